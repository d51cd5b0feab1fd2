/*
 * Reads a case's data files from a batch output folder and answers with JSON or plain text. The
 * commands decode the same two arguments and end in one shared read, which checks the identifier,
 * then containment, then loads the text; the JSON readers add a parse. Nothing is cached, so each
 * call reads the disk again.
 */
#include "commands/cases.hpp"

#include <filesystem>

#include "commands/file_text.hpp"
#include "commands/output_path.hpp"
#include "lib/args.hpp"
#include "lib/ids.hpp"
#include "lib/json_text.hpp"

namespace wrenby::cases {
namespace {

namespace fs = std::filesystem;

// A case folder or file planted as a link must not hand the page a file from
// elsewhere. What does not exist is left to the read, which names it.
Status check_contained(const fs::path& output, const fs::path& folder, const fs::path& file) {
  auto root = output_path::canonical_output(output.string());
  if (!root) return Done{};
  // The folder goes first, so when the case folder itself leads out, the refusal names it and not
  // the file.
  for (const fs::path* p : {&folder, &file}) {
    if (output_path::leads_out(root.value(), *p)) return output_path::outside_refusal(p->string());
  }
  return Done{};
}

Result<std::string> read_case_file(const std::string& party_id, const std::string& output, const std::string& name) {
  const std::string prefix = "读 " + name + " 失败: ";
  // Must come before the join: an absolute right side of `/` drops everything to its left, so a
  // `party_id` of "/x" would give "/x/index.json".
  if (auto ok = check_identifier(party_id, prefix); !ok) return Failure{ok.error()};
  const fs::path folder = fs::path(output) / "files" / party_id;
  const fs::path file = folder / name;
  if (auto inside = check_contained(output, folder, file); !inside) return Failure{inside.error()};
  auto text = read_bounded_utf8_file(file);
  if (!text) return Failure{prefix + text.error()};
  return text;
}

Outcome read_case_json(const std::string& party_id, const std::string& output, const std::string& name) {
  auto text = read_case_file(party_id, output, name);
  if (!text) return Failure{text.error()};
  auto value = json_text::parse(text.value());
  // A file that loads but does not parse gets "解析 checks.json 失败: ", while a failed load gets "读
  // checks.json 失败: ", so the message tells which stage failed.
  if (!value) return Failure{"解析 " + name + " 失败: " + value.error()};
  return value;
}

// Both keys of the reader: partyId, then output.
struct CaseArgs {
  std::string party_id;
  std::string output;
};

Result<CaseArgs> decode(const char* command, const nlohmann::json& a) {
  Args args(command, a);
  // Braces evaluate left to right, which keeps partyId read before output.
  CaseArgs out{args.text("partyId"), args.text("output")};
  if (!args.ok()) return args.failure();
  return out;
}

}  // namespace

Outcome read_index(const std::string& party_id, const std::string& output) {
  auto value = read_case_json(party_id, output, "index.json");
  if (!value) return value;
  auto& v = value.value();
  // Renames only when the newer key is absent: {"甲方识别码": "A1"} becomes {"案件识别码": "A1"}. If both
  // are present, both stay as they are, and a value that is no object is returned unchanged. The
  // file on disk is not touched.
  if (v.is_object() && !v.contains("案件识别码") && v.contains("甲方识别码")) {
    v["案件识别码"] = std::move(v["甲方识别码"]);
    // The move leaves the old key in place with an emptied value, so it has to be erased.
    v.erase("甲方识别码");
  }
  return value;
}

Outcome read_checks(const std::string& party_id, const std::string& output) {
  return read_case_json(party_id, output, "checks.json");
}

Outcome read_jurisdiction(const std::string& party_id, const std::string& output) {
  return read_case_json(party_id, output, "jurisdiction.json");
}

Result<std::string> read_storyline(const std::string& party_id, const std::string& output) {
  return read_case_file(party_id, output, "storyline.md");
}

Outcome cmd_read_index(Services&, const nlohmann::json& a) {
  auto c = decode("read_index", a);
  if (!c) return Failure{c.error()};
  return read_index(c.value().party_id, c.value().output);
}

Outcome cmd_read_checks(Services&, const nlohmann::json& a) {
  auto c = decode("read_checks", a);
  if (!c) return Failure{c.error()};
  return read_checks(c.value().party_id, c.value().output);
}

Outcome cmd_read_jurisdiction(Services&, const nlohmann::json& a) {
  auto c = decode("read_jurisdiction", a);
  if (!c) return Failure{c.error()};
  return read_jurisdiction(c.value().party_id, c.value().output);
}

Outcome cmd_read_storyline(Services&, const nlohmann::json& a) {
  auto c = decode("read_storyline", a);
  if (!c) return Failure{c.error()};
  auto text = read_storyline(c.value().party_id, c.value().output);
  if (!text) return Failure{text.error()};
  // The Markdown goes back as one JSON string, not parsed.
  return nlohmann::json(std::move(text).value());
}

}  // namespace wrenby::cases

/*
 * Builds the argument lists for filing runs and signals of the court_rpa module, and reads preview
 * screenshots back as Base64. A filing command reads its arguments into RunOptions, has a builder
 * turn them into an ArgList and awaits a streaming run; the signal command uses a quiet run
 * instead. The batch command checks its list before any run starts and may hand it over by file.
 * The preview command starts no run and works on the file directly.
 */
#include "commands/court_rpa.hpp"

#include "commands/arg_files.hpp"
#include "commands/arg_list.hpp"
#include "commands/file_text.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"
#include "lib/base64.hpp"
#include "lib/json_text.hpp"

namespace wrenby::court_rpa {
namespace {

using python::ArgList;

constexpr const char* kAtom = "court_rpa";

// Shared by both filing forms, so the options come out in one order after the positional part.
// With batch "b1", submit true and headless false it adds --batch b1 --submit --no-headless.
void add_run_options(ArgList& out, const RunOptions& options) {
  args::add_non_empty(out, "--batch", options.batch);
  args::add_switch(out, "--submit", options.submit);
  // The outer test asks whether a choice was given, the inner one which: an explicit false still
  // adds an option, while an absent value adds none.
  if (options.headless) out.emplace_back(*options.headless ? "--headless" : "--no-headless");
}

// Names a JSON value for the error texts of check_folders. The integer test must precede
// is_number, which is also true for integers; otherwise 3 would be reported as floating point.
const char* type_name(const nlohmann::json& v) {
  if (v.is_object()) return "map";
  if (v.is_array()) return "sequence";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "boolean";
  if (v.is_number_integer()) return "integer";
  if (v.is_number()) return "floating point";
  return "null";
}

// Names the one option whose value may go into a file. The spelling must stay equal to the one in
// file_batch_args.
std::vector<arg_files::Movable> folders_movable() { return {arg_files::Movable::value("--folders-json")}; }

// The keys after the batch and the case (or the list), in the table's order.
void read_run_switches(Args& args, RunOptions& options) {
  // An absent submit counts as false, whereas an absent headless stays empty so that no option is
  // sent for it.
  options.submit = args.opt_flag("submit").value_or(false);
  options.headless = args.opt_flag("headless");
}

std::string read_failure(const std::string& why) { return "读取预览截图失败: " + why; }

// The text after the last dot of the last component; none when that dot is
// the component's first character or there is no dot.
std::string extension_of(const std::string& path) {
  // The folders are cut off first, so a dot in a folder name does not count: "/a.b/shot" gives an
  // empty text, "/a.b/shot.x.png" gives "png" and "/a/.png" gives an empty text.
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

ArgList file_args(const std::string& party_id, const RunOptions& options) {
  ArgList out{"file", "--party-id", party_id};
  add_run_options(out, options);
  return out;
}

ArgList file_batch_args(const std::string& folders_json, const RunOptions& options) {
  ArgList out{"file-batch", "--folders-json", folders_json};
  add_run_options(out, options);
  return out;
}

ArgList signal_args(const std::string& name) { return ArgList{"signal", "--name", name}; }

Status check_folders(const std::string& folders_json) {
  auto parsed = json_text::parse(folders_json);
  if (!parsed) return Failure{"folders_json 解析失败: " + parsed.error()};
  const auto& list = parsed.value();
  if (!list.is_array()) {
    return Failure{std::string("folders_json 解析失败: invalid type: ") + type_name(list) + ", expected a sequence"};
  }
  // The first element that is not a text ends the check: ["a", 3] fails with "invalid type:
  // integer at index 1, expected a string".
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_string()) {
      return Failure{std::string("folders_json 解析失败: invalid type: ") + type_name(list[i]) + " at index " +
                     std::to_string(i) + ", expected a string"};
    }
  }
  // An empty array gets through the loop, so it needs this test and its own message.
  if (list.empty()) return Failure{"未选择案件"};
  return Done{};
}

Result<std::string> read_preview(const std::string& path) {
  // The comparison is case-sensitive, so "shot.PNG" is refused, and it comes before the file is
  // opened.
  if (extension_of(path) != "png") return Failure{"仅支持读取 .png 预览截图"};
  // Never through a link, never waiting on a FIFO, never past the reading limit.
  auto bytes = read_bounded_regular_file(path);
  if (!bytes) return Failure{read_failure(bytes.error())};
  return base64::encode(bytes.value());
}

asio::awaitable<Outcome> cmd_court_rpa_file(Services& s, nlohmann::json a) {
  Args args("court_rpa_file", a);
  RunOptions options;
  options.batch = args.opt_text("batch");
  std::string party_id = args.text("partyId");
  read_run_switches(args, options);
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_streaming(s.app, kAtom, file_args(party_id, options));
}

asio::awaitable<Outcome> cmd_court_rpa_file_batch(Services& s, nlohmann::json a) {
  Args args("court_rpa_file_batch", a);
  RunOptions options;
  options.batch = args.opt_text("batch");
  std::string folders_json = args.text("foldersJson");
  read_run_switches(args, options);
  if (!args.ok()) co_return args.failure();
  // Runs before anything is written or started, so a malformed or empty list comes back as a
  // failure without a run.
  if (auto checked = check_folders(folders_json); !checked) co_return Failure{checked.error()};
  // The robot checks every case of the list before it files any: the whole
  // list goes to one run, by file when it is too long for the command line.
  arg_files::ArgFiles handed;
  // `handed` is a local of the coroutine and so lives until the awaited run has returned; it must
  // not be moved into a narrower scope.
  auto fitted = arg_files::fit(file_batch_args(folders_json, options), folders_movable(), handed);
  if (!fitted) co_return Failure{fitted.error()};
  co_return co_await modules::run_streaming(s.app, kAtom, std::move(fitted).value());
}

asio::awaitable<Outcome> cmd_write_rpa_signal(Services&, nlohmann::json a) {
  Args args("write_rpa_signal", a);
  std::string name = args.text("name");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, signal_args(name));
}

asio::awaitable<Outcome> cmd_read_rpa_preview(Services&, nlohmann::json a) {
  Args args("read_rpa_preview", a);
  std::string path = args.text("path");
  if (!args.ok()) co_return args.failure();
  auto encoded = read_preview(path);
  if (!encoded) co_return Failure{encoded.error()};
  co_return nlohmann::json(std::move(encoded).value());
}

}  // namespace wrenby::court_rpa

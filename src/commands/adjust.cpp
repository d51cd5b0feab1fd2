/*
 * Maps a correction domain to its module and runs that module with an argument list built from the
 * command's JSON. Each command reads its fields, checks them once with ok(), and only then looks
 * up the domain and builds the list. Chat runs through run_streaming; the other commands go
 * through run_in_domain, which runs quietly. Export and import also check their file path before
 * the run. The list builders are pure functions that share no state with the commands.
 */
#include "commands/adjust.hpp"

#include <array>
#include <utility>

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"

namespace wrenby::adjust {
namespace {

using python::ArgList;
using wrenby::args::add_non_empty;

// Both views point at string literals, so the table entries never dangle.
struct DomainAtom {
  std::string_view domain;
  std::string_view atom;
};

// Keep the size equal to the number of rows: a spare entry would have an empty domain and so match
// an empty domain text. Atom names don't always follow the domain: "evidence" runs dir_adjust.
constexpr std::array<DomainAtom, 6> kDomains{{
    {"complaint", "complaint_adjust"},
    {"evidence", "dir_adjust"},
    {"material", "material_adjust"},
    {"basic", "basic_adjust"},
    {"element", "element_adjust"},
    {"case", "case_adjust"},
}};

// The domain is checked before anything else, so an unknown one starts no child.
asio::awaitable<Outcome> run_in_domain(const std::string& domain, ArgList list) {
  auto atom = adjust_atom(domain);
  if (!atom) co_return Failure{atom.error()};
  co_return co_await modules::run_quiet(std::move(atom).value(), std::move(list));
}

}  // namespace

// Scans the table and returns a copy of the atom, so the caller may move it on. "material" stops
// at the third row and gives "material_adjust"; "Material" matches no row and comes back inside
// the failure text.
Result<std::string> adjust_atom(std::string_view domain) {
  for (const auto& d : kDomains) {
    if (d.domain == domain) return std::string(d.atom);
  }
  return Failure{"未知调整域: " + std::string(domain)};
}

// With no history and party id "p1" the list has seven elements: the action word, then the batch,
// message and party id flags, each followed by its value.
ArgList chat_args(const ChatOptions& o) {
  ArgList out{"chat", "--batch", o.batch, "--message", o.message};
  add_non_empty(out, "--history", o.history);
  add_non_empty(out, "--party-id", o.party_id);
  return out;
}

// The party id is required here, while chat and apply leave its flag out when it is absent or
// empty.
ArgList preview_args(const std::string& batch, const std::string& party_id) {
  return ArgList{"preview", "--batch", batch, "--party-id", party_id};
}

ArgList apply_args(const ApplyOptions& o) {
  ArgList out{"apply", "--batch", o.batch, "--operations", o.operations};
  add_non_empty(out, "--message", o.message);
  add_non_empty(out, "--party-id", o.party_id);
  add_non_empty(out, "--scope", o.scope);
  return out;
}

ArgList list_args(const std::string& batch) { return ArgList{"list", "--batch", batch}; }

ArgList revoke_args(const std::string& batch, const std::string& rule_id) {
  return ArgList{"revoke", "--batch", batch, "--rule-id", rule_id};
}

ArgList clear_args(const std::string& batch) { return ArgList{"clear", "--batch", batch}; }

ArgList export_args(const std::string& batch, const std::string& path) {
  return ArgList{"export", "--batch", batch, "--out", path};
}

// value_or replaces only an absent mode. A mode that is present but empty is passed on as an empty
// argument after the flag.
ArgList import_args(const std::string& batch, const std::string& path, const std::optional<std::string>& mode) {
  return ArgList{"import", "--batch", batch, "--from", path, "--mode", mode.value_or("merge")};
}

asio::awaitable<Outcome> cmd_chat_adjust(Services& s, nlohmann::json a) {
  Args args("chat_adjust", a);
  std::string domain = args.text("domain");
  ChatOptions o;
  o.batch = args.text("batch");
  o.message = args.text("message");
  o.history = args.opt_text("history");
  o.party_id = args.opt_text("partyId");
  if (!args.ok()) co_return args.failure();
  // The atom is resolved here and not in run_in_domain, because that helper runs quietly, while
  // this run needs s.app for streaming.
  auto atom = adjust_atom(domain);
  if (!atom) co_return Failure{atom.error()};
  co_return co_await modules::run_streaming(s.app, std::move(atom).value(), chat_args(o));
}

asio::awaitable<Outcome> cmd_preview_adjust(Services&, nlohmann::json a) {
  Args args("preview_adjust", a);
  std::string domain = args.text("domain");
  std::string batch = args.text("batch");
  std::string party_id = args.text("partyId");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_in_domain(domain, preview_args(batch, party_id));
}

asio::awaitable<Outcome> cmd_apply_adjust(Services&, nlohmann::json a) {
  Args args("apply_adjust", a);
  std::string domain = args.text("domain");
  ApplyOptions o;
  o.batch = args.text("batch");
  o.operations = args.text("operations");
  o.message = args.opt_text("message");
  o.party_id = args.opt_text("partyId");
  o.scope = args.opt_text("scope");
  // Covers the optional fields as well as the required ones, since it comes after all the reads.
  if (!args.ok()) co_return args.failure();
  co_return co_await run_in_domain(domain, apply_args(o));
}

asio::awaitable<Outcome> cmd_list_adjust_rules(Services&, nlohmann::json a) {
  Args args("list_adjust_rules", a);
  std::string domain = args.text("domain");
  std::string batch = args.text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_in_domain(domain, list_args(batch));
}

asio::awaitable<Outcome> cmd_revoke_adjust_rule(Services&, nlohmann::json a) {
  Args args("revoke_adjust_rule", a);
  std::string domain = args.text("domain");
  std::string batch = args.text("batch");
  std::string rule_id = args.text("ruleId");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_in_domain(domain, revoke_args(batch, rule_id));
}

asio::awaitable<Outcome> cmd_clear_adjust_rules(Services&, nlohmann::json a) {
  Args args("clear_adjust_rules", a);
  std::string domain = args.text("domain");
  std::string batch = args.text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_in_domain(domain, clear_args(batch));
}

asio::awaitable<Outcome> cmd_export_adjust_rules(Services&, nlohmann::json a) {
  Args args("export_adjust_rules", a);
  std::string domain = args.text("domain");
  std::string batch = args.text("batch");
  std::string path = args.text("path");
  if (!args.ok()) co_return args.failure();
  // Looked up ahead of the path check, so with both a bad domain and a bad path the domain error
  // is the one returned. run_in_domain repeats the lookup to get the atom itself.
  if (auto atom = adjust_atom(domain); !atom) co_return Failure{atom.error()};
  // The path is checked as a file to be written; a refusal ends the call before the child starts.
  if (auto ok = path_kind::check_target(path, "写入规则文件失败: "); !ok) co_return Failure{ok.error()};
  co_return co_await run_in_domain(domain, export_args(batch, path));
}

asio::awaitable<Outcome> cmd_import_adjust_rules(Services&, nlohmann::json a) {
  Args args("import_adjust_rules", a);
  std::string domain = args.text("domain");
  std::string batch = args.text("batch");
  std::string path = args.text("path");
  auto mode = args.opt_text("mode");
  if (!args.ok()) co_return args.failure();
  if (auto atom = adjust_atom(domain); !atom) co_return Failure{atom.error()};
  // Import reads the file, so the path is checked as a source here, where export checks it as a
  // target. The order is the same: fields, domain, path, run.
  if (auto ok = path_kind::check_source(path, "读取规则文件失败: "); !ok) co_return Failure{ok.error()};
  co_return co_await run_in_domain(domain, import_args(batch, path, mode));
}

}  // namespace wrenby::adjust

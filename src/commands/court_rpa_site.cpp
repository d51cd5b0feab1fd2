/*
 * Runs the actions on a single case at the court site: view, status sync, delete, withdraw and
 * mark as deleted. Each command gets its arguments through case_args, has a builder make the
 * ArgList and awaits a quiet run. Delete and withdraw share confirmed_action, whose builders yield
 * a Result because they can refuse; the other builders always yield a list.
 */
#include "commands/court_rpa_site.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::court_rpa {
namespace {

using python::ArgList;

constexpr const char* kAtom = "court_rpa";

// The common head of every list here; the builders append their options after it.
ArgList case_action(const char* action, const std::string& party_id) { return ArgList{action, "--party-id", party_id}; }

// Makes the list for an action that needs a confirmation. With "delete", case "p1", batch "b1" and
// yes true it gives delete --party-id p1 --yes --batch b1.
Result<ArgList> confirmed_action(const char* action, const char* refusal, const std::string& party_id,
                                 const std::optional<std::string>& batch, bool yes) {
  // Without the confirmation no list exists at all, only the caller's refusal text, so --yes below
  // can be added without a condition.
  if (!yes) return Failure{refusal};
  ArgList out = case_action(action, party_id);
  out.emplace_back("--yes");
  args::add_non_empty(out, "--batch", batch);
  return out;
}

struct CaseArgs {
  std::string party_id;
  std::optional<std::string> batch;
  bool yes = false;
};

// Reads what the case commands have in common and reports under the name of the calling command.
Result<CaseArgs> case_args(const char* command, const nlohmann::json& a, bool with_yes) {
  Args args(command, a);
  CaseArgs out;
  out.batch = args.opt_text("batch");
  out.party_id = args.text("partyId");
  // Read only for commands that take a confirmation; for the others `yes` stays false whatever the
  // page sent. An absent value counts as not confirmed.
  if (with_yes) out.yes = args.opt_flag("yes").value_or(false);
  if (!args.ok()) return args.failure();
  return out;
}

}  // namespace

ArgList view_args(const std::string& party_id, const std::optional<std::string>& batch) {
  ArgList out = case_action("view", party_id);
  args::add_non_empty(out, "--batch", batch);
  return out;
}

ArgList sync_status_args(const std::string& party_id, const std::optional<std::string>& batch) {
  ArgList out = case_action("sync-status", party_id);
  args::add_non_empty(out, "--batch", batch);
  return out;
}

Result<ArgList> delete_args(const std::string& party_id, const std::optional<std::string>& batch, bool yes) {
  return confirmed_action("delete", "删除需界面显式确认", party_id, batch, yes);
}

Result<ArgList> withdraw_args(const std::string& party_id, const std::optional<std::string>& batch, bool yes) {
  return confirmed_action("withdraw", "撤回需界面显式确认", party_id, batch, yes);
}

ArgList mark_deleted_args(const std::string& party_id, const std::optional<std::string>& batch, bool yes) {
  ArgList out = case_action("mark-deleted", party_id);
  args::add_non_empty(out, "--batch", batch);
  // Unlike delete and withdraw, a missing confirmation is not refused here: the list is still
  // built, just without --yes.
  args::add_switch(out, "--yes", yes);
  return out;
}

asio::awaitable<Outcome> cmd_court_rpa_view(Services&, nlohmann::json a) {
  auto c = case_args("court_rpa_view", a, false);
  if (!c) co_return Failure{c.error()};
  co_return co_await modules::run_quiet(kAtom, view_args(c.value().party_id, c.value().batch));
}

asio::awaitable<Outcome> cmd_court_rpa_sync_status(Services&, nlohmann::json a) {
  auto c = case_args("court_rpa_sync_status", a, false);
  if (!c) co_return Failure{c.error()};
  co_return co_await modules::run_quiet(kAtom, sync_status_args(c.value().party_id, c.value().batch));
}

asio::awaitable<Outcome> cmd_court_rpa_delete(Services&, nlohmann::json a) {
  auto c = case_args("court_rpa_delete", a, true);
  if (!c) co_return Failure{c.error()};
  // The builder's Result is handed over unopened, so a refusal travels into run_quiet in place of
  // a list. The same holds for withdraw.
  co_return co_await modules::run_quiet(kAtom, delete_args(c.value().party_id, c.value().batch, c.value().yes));
}

asio::awaitable<Outcome> cmd_court_rpa_withdraw(Services&, nlohmann::json a) {
  auto c = case_args("court_rpa_withdraw", a, true);
  if (!c) co_return Failure{c.error()};
  co_return co_await modules::run_quiet(kAtom, withdraw_args(c.value().party_id, c.value().batch, c.value().yes));
}

asio::awaitable<Outcome> cmd_court_rpa_mark_deleted(Services&, nlohmann::json a) {
  auto c = case_args("court_rpa_mark_deleted", a, true);
  if (!c) co_return Failure{c.error()};
  // The flag is read as for delete, but it only decides whether --yes is in the list.
  co_return co_await modules::run_quiet(kAtom, mark_deleted_args(c.value().party_id, c.value().batch, c.value().yes));
}

}  // namespace wrenby::court_rpa

/*
 * Turns command arguments into the command line of a processing module and streams its run. Each
 * command reads its named arguments through Args, returns the recorded error before anything is
 * started, and otherwise hands the list from one of the builders to run_step. run_case_step is the
 * shared path for the steps that need only a case identifier and an optional batch.
 */
#include "commands/steps.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::steps {
namespace {

using python::ArgList;
using wrenby::args::add_flag;

// The steps that take only the case identifier and the batch.
asio::awaitable<Outcome> run_case_step(Services& s, const char* command, const char* atom, const nlohmann::json& a) {
  // `command` appears only in error texts, while `atom` picks the module. `a` is a reference into
  // the calling command's frame, which stays alive because that command awaits this coroutine.
  Args args(command, a);
  std::string party_id = args.text("partyId");
  // An absent batch and a null one are both taken as none; an empty text is still a batch and is
  // passed on.
  auto batch = args.opt_text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_step(s, atom, case_args(party_id, batch));
}

}  // namespace

ArgList extract_args(const std::string& folder, const std::optional<std::string>& batch) {
  ArgList out{"--folder", folder};
  add_flag(out, "--batch", batch);
  return out;
}

ArgList ocr_args(const std::string& folder, const std::string& party_id, const std::optional<std::string>& batch) {
  ArgList out{"--folder", folder, "--party-id", party_id};
  add_flag(out, "--batch", batch);
  return out;
}

ArgList case_args(const std::string& party_id, const std::optional<std::string>& batch) {
  ArgList out{"--party-id", party_id};
  add_flag(out, "--batch", batch);
  return out;
}

ArgList sync_args(const std::optional<std::string>& batch) {
  // Carries no case identifier; without a batch the action flag stands alone.
  ArgList out{"--sync-tables"};
  add_flag(out, "--batch", batch);
  return out;
}

ArgList set_court_args(const std::string& batch, const std::string& party_id, const std::string& court) {
  // The batch is required here, so it is written straight into the list instead of through
  // add_flag.
  return ArgList{"--set-court", "--batch", batch, "--party-id", party_id, "--court", court};
}

// `atom` and `args` are taken by value so that the coroutine owns them; `s` is a reference and
// must outlive the run.
asio::awaitable<Outcome> run_step(Services& s, std::string atom, ArgList args) {
  co_return co_await modules::run_streaming(s.app, std::move(atom), std::move(args));
}

asio::awaitable<Outcome> cmd_run_extract(Services& s, nlohmann::json a) {
  Args args("run_extract", a);
  std::string folder = args.text("folder");
  auto batch = args.opt_text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_step(s, "extract", extract_args(folder, batch));
}

asio::awaitable<Outcome> cmd_run_ocr(Services& s, nlohmann::json a) {
  Args args("run_ocr", a);
  std::string folder = args.text("folder");
  std::string party_id = args.text("partyId");
  auto batch = args.opt_text("batch");
  // Covers the three reads above: the first one that fails sets the error, and no module is
  // started.
  if (!args.ok()) co_return args.failure();
  co_return co_await run_step(s, "ocr", ocr_args(folder, party_id, batch));
}

asio::awaitable<Outcome> cmd_run_jurisdiction(Services& s, nlohmann::json a) {
  co_return co_await run_case_step(s, "run_jurisdiction", "jurisdiction", a);
}

asio::awaitable<Outcome> cmd_run_complaint(Services& s, nlohmann::json a) {
  co_return co_await run_case_step(s, "run_complaint", "complaint", a);
}

asio::awaitable<Outcome> cmd_run_evidence_dir(Services& s, nlohmann::json a) {
  co_return co_await run_case_step(s, "run_evidence_dir", "evidence_dir", a);
}

asio::awaitable<Outcome> cmd_run_checks(Services& s, nlohmann::json a) {
  co_return co_await run_case_step(s, "run_checks", "checks", a);
}

asio::awaitable<Outcome> cmd_run_storyline(Services& s, nlohmann::json a) {
  co_return co_await run_case_step(s, "run_storyline", "storyline", a);
}

asio::awaitable<Outcome> cmd_run_jurisdiction_sync(Services& s, nlohmann::json a) {
  Args args("run_jurisdiction_sync", a);
  auto batch = args.opt_text("batch");
  if (!args.ok()) co_return args.failure();
  // The same module as cmd_run_jurisdiction runs; the leading action flag in the list tells the
  // two uses apart.
  co_return co_await run_step(s, "jurisdiction", sync_args(batch));
}

asio::awaitable<Outcome> cmd_jurisdiction_set_court(Services& s, nlohmann::json a) {
  Args args("jurisdiction_set_court", a);
  // All three are required and read in this order, so when several are wrong the message names the
  // first of them, with the batch ahead of the identifier and the court.
  std::string batch = args.text("batch");
  std::string party_id = args.text("partyId");
  std::string court = args.text("court");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_step(s, "jurisdiction", set_court_args(batch, party_id, court));
}

}  // namespace wrenby::steps

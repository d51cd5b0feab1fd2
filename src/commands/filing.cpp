/*
 * Serves the filing commands, each by one quiet child of the filing module whose result goes back
 * as it came. The three settings commands hand their JSON straight to module_settings, adding only
 * the command name and kAtom. The other four read their own fields, stop at args.failure() when
 * one is bad, and pass the values through a builder that turns them into flags. Nothing is kept
 * here between calls.
 */
#include "commands/filing.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "commands/module_settings.hpp"
#include "lib/args.hpp"

namespace wrenby::filing {
namespace {

using python::ArgList;

constexpr const char* kAtom = "filing";

}  // namespace

ArgList test_connection_args(const std::optional<std::string>& batch) {
  ArgList out = args::action("test-connection");
  args::add_non_empty(out, "--batch", batch);
  return out;
}

// An absent and an empty party id give the same list: with batch "B" both leave {"list-pending",
// "--batch", "B"}, so the module is not handed an empty --party-id.
ArgList list_pending_args(const std::string& batch, const std::optional<std::string>& party_id) {
  ArgList out{"list-pending", "--batch", batch};
  args::add_non_empty(out, "--party-id", party_id);
  return out;
}

ArgList upload_args(const std::string& batch, const std::string& party_id,
                    const std::optional<std::string>& caseitem_id) {
  ArgList out{"upload", "--batch", batch, "--party-id", party_id};
  args::add_non_empty(out, "--caseitem-id", caseitem_id);
  return out;
}

ArgList upload_batch_args(const std::string& batch, const std::optional<std::string>& case_package_id) {
  ArgList out{"upload-batch", "--batch", batch};
  args::add_non_empty(out, "--case-package-id", case_package_id);
  return out;
}

// Not a coroutine itself: it returns the awaitable of module_settings, whose body starts only when
// awaited, after this function has returned. That works because the callee takes its strings and
// JSON by value, so its frame owns them; reference parameters bound to temporaries here would
// dangle.
asio::awaitable<Outcome> cmd_get_filing_config(Services&, nlohmann::json a) {
  return module_settings::get_config("get_filing_config", kAtom, std::move(a));
}

asio::awaitable<Outcome> cmd_save_filing_config(Services&, nlohmann::json a) {
  return module_settings::save_config("save_filing_config", kAtom, std::move(a));
}

asio::awaitable<Outcome> cmd_save_filing_batch_config(Services&, nlohmann::json a) {
  return module_settings::save_batch_config("save_filing_batch_config", kAtom, std::move(a));
}

asio::awaitable<Outcome> cmd_test_filing_connection(Services&, nlohmann::json a) {
  Args args("test_filing_connection", a);
  auto batch = args.opt_text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, test_connection_args(batch));
}

asio::awaitable<Outcome> cmd_list_filing_pending(Services&, nlohmann::json a) {
  Args args("list_filing_pending", a);
  std::string batch = args.text("batch");
  auto party_id = args.opt_text("partyId");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, list_pending_args(batch, party_id));
}

asio::awaitable<Outcome> cmd_run_filing_upload(Services&, nlohmann::json a) {
  Args args("run_filing_upload", a);
  std::string batch = args.text("batch");
  std::string party_id = args.text("partyId");
  // Optional, unlike the two fields above; without it the list ends at --party-id and its value.
  auto caseitem_id = args.opt_text("caseitemId");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, upload_args(batch, party_id, caseitem_id));
}

asio::awaitable<Outcome> cmd_run_filing_upload_batch(Services&, nlohmann::json a) {
  Args args("run_filing_upload_batch", a);
  std::string batch = args.text("batch");
  auto case_package_id = args.opt_text("casePackageId");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, upload_batch_args(batch, case_package_id));
}

}  // namespace wrenby::filing

#include "commands/inspect.hpp"

#include <asio/this_coro.hpp>

#include "commands/dashboard_changes.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"
#include "lib/free_memory.hpp"

namespace wrenby::inspect {
namespace {

using python::ArgList;

// Both inspections of one case read partyId, then output.
asio::awaitable<Outcome> run_case_inspection(const char* command, const nlohmann::json& a,
                                             ArgList (*build)(const std::string&, const std::string&)) {
  Args args(command, a);
  std::string party_id = args.text("partyId");
  std::string output = args.text("output");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("inspect", build(party_id, output));
}

}  // namespace

ArgList dashboard_args(const std::string& output) { return ArgList{"--output", output}; }

ArgList docx_args(const std::string& party_id, const std::string& output) {
  return ArgList{"--party-id", party_id, "--output", output, "--docx"};
}

ArgList evidence_args(const std::string& party_id, const std::string& output) {
  return ArgList{"--party-id", party_id, "--output", output, "--evidence"};
}

asio::awaitable<Outcome> cmd_inspect_dashboard(Services&, nlohmann::json a) {
  Args args("inspect_dashboard", a);
  std::string output = args.text("output");
  if (!args.ok()) co_return args.failure();
  // The page waits on this with nothing else to show of the batch.
  auto text = co_await modules::run_quiet_text("inspect", dashboard_args(output), python::kAwaitedNiceness);
  // The answer grows with the batch; what its reading freed goes back once it is on its way.
  auto executor = co_await asio::this_coro::executor;
  memory::trim_soon(executor);
  if (!text) co_return Failure{text.error()};
  // The page takes this as its copy: later reloads send only what changed since.
  co_return dashboard::whole_from_text(output, text.value());
}

asio::awaitable<Outcome> cmd_inspect_docx(Services&, nlohmann::json a) {
  co_return co_await run_case_inspection("inspect_docx", a, docx_args);
}

asio::awaitable<Outcome> cmd_inspect_evidence(Services&, nlohmann::json a) {
  co_return co_await run_case_inspection("inspect_evidence", a, evidence_args);
}

}  // namespace wrenby::inspect

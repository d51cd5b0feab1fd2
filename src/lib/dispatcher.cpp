/*
 * Routes a call by name to its table row and turns every ending into one reply. A synchronous body
 * runs inside `dispatch`; a task is spawned on the executor and answers from its completion
 * handler. Tasks use the services by reference, so these must outlive them.
 */
#include "lib/dispatcher.hpp"

#include <exception>
#include <memory>
#include <string>

#include <asio/co_spawn.hpp>

namespace wrenby {
namespace {

std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "未知错误";
  }
}

}  // namespace

Dispatcher::Dispatcher(Services& services, asio::any_io_executor tasks, std::span<const Command> table,
                       BatchRunEnded batch_run_ended)
    : services_(services), tasks_(std::move(tasks)), table_(table), batch_run_ended_(std::move(batch_run_ended)) {}

std::string Dispatcher::not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const Command* Dispatcher::find(std::string_view name) const {
  for (const auto& c : table_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void Dispatcher::dispatch(std::string_view name, nlohmann::json args, Reply reply) {
  const Command* command = find(name);
  if (!command) {
    reply(Failure{not_found(name)});
    return;
  }
  if (command->sync) {
    Outcome outcome = Failure{""};
    try {
      outcome = command->sync(services_, args);
    } catch (...) {
      outcome = Failure{describe(std::current_exception())};
    }
    // Outside the try block, so an exception thrown by the reply itself is not caught here and
    // answered a second time.
    reply(std::move(outcome));
    return;
  }
  // The hook gets the arguments as they were called: the body takes its own copy.
  BatchRunEnded run_end;
  nlohmann::json run_args;
  if (command->ends_batch_run && batch_run_ended_) {
    run_end = batch_run_ended_;
    // Copied before `args` is moved into the task below; afterwards the original no longer holds
    // the call's values.
    run_args = args;
  }
  asio::co_spawn(tasks_, command->task(services_, std::move(args)),
                 [reply = std::move(reply), run_end = std::move(run_end), run_args = std::move(run_args)](
                     std::exception_ptr e, Outcome outcome) {
                   // Runs after a task that threw as well, since `e` is looked at only afterwards.
                   if (run_end) run_end(run_args);  // before the reply: the caller's next look sees fresh counts
                   if (e) {
                     reply(Failure{describe(e)});
                   } else {
                     reply(std::move(outcome));
                   }
                 });
}

}  // namespace wrenby

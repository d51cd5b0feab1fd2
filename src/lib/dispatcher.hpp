// The one boundary between the page's calls and the command bodies: looks a
// name up, runs the body on the main thread or as a task, and answers every
// call exactly once (an unknown name, a bad argument and a thrown exception
// included).
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "lib/command.hpp"

namespace wrenby {

class Dispatcher {
 public:
  // Called once with the call's outcome; may be called from any thread.
  using Reply = std::function<void(Outcome)>;
  // Any thread. Called with the arguments of a command marked
  // `ends_batch_run` once its task has finished, before its reply goes out.
  using BatchRunEnded = std::function<void(const nlohmann::json& args)>;

  Dispatcher(Services& services, asio::any_io_executor tasks, std::span<const Command> table,
             BatchRunEnded batch_run_ended = {});

  // Main thread. A main-thread body has replied when this returns; a task has
  // been started and replies from a worker.
  void dispatch(std::string_view name, nlohmann::json args, Reply reply);

  static std::string not_found(std::string_view name);

 private:
  const Command* find(std::string_view name) const;

  Services& services_;
  asio::any_io_executor tasks_;
  std::span<const Command> table_;
  BatchRunEnded batch_run_ended_;
};

}  // namespace wrenby

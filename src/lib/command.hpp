// One entry of the command table: a name and either a body that runs on the
// main thread or a body that runs as a task on the async run time. Each body
// is a thin adapter: it decodes its arguments with `Args` and calls a typed
// function of its group.
#pragma once

#include <span>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby {

using SyncBody = Outcome (*)(Services&, const nlohmann::json& args);
using TaskBody = asio::awaitable<Outcome> (*)(Services&, nlohmann::json args);

struct Command {
  std::string_view name;
  SyncBody sync = nullptr;
  TaskBody task = nullptr;
  // The task runs a child over a batch's files: when it has finished, the
  // dispatcher calls the batch-run hook it was given with the call's arguments.
  bool ends_batch_run = false;
};

constexpr Command main_thread(std::string_view name, SyncBody body) { return Command{name, body, nullptr}; }

// A plain body that reads files: run as a task, so that a large file never
// holds the window while it is read and parsed.
template <SyncBody body>
asio::awaitable<Outcome> as_task(Services& services, nlohmann::json args) {
  co_return body(services, args);
}
template <SyncBody body>
constexpr Command reader(std::string_view name) {
  return Command{name, nullptr, as_task<body>};
}
constexpr Command task(std::string_view name, TaskBody body) { return Command{name, nullptr, body}; }
constexpr Command batch_run(std::string_view name, TaskBody body) { return Command{name, nullptr, body, true}; }

}  // namespace wrenby

// The program's spine: builds the application, runs the setup step and the
// event loop on the main thread until the application ends.
#pragma once

#include <span>

#include "lib/command.hpp"
#include "lib/dispatcher.hpp"
#include "lib/services.hpp"

namespace wrenby {

// What the layer of the command groups hands to the application at start-up,
// so the run time and the platform know no group themselves.
struct AppParts {
  std::span<const Command> commands;
  Dispatcher::BatchRunEnded batch_run_ended;
  // Main thread, on the window's close request: true keeps the window open
  // (it is hidden instead).
  bool (*close_requested)(Services&) = nullptr;
};

// Main thread. Returns the process exit status.
int run(int argc, char** argv, AppParts parts);

}  // namespace wrenby

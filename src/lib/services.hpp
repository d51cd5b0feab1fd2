// What a command body receives besides its arguments: the app handle and the
// stop controls of the stoppable runs. Owned by the application (or a test's
// harness), alive until exit.
#pragma once

#include "lib/app_handle.hpp"
#include "python/stop_controls.hpp"

namespace wrenby {

struct Services {
  AppHandle& app;
  python::StopControls& stops;

  python::KillControl& stop_control(python::RunKind kind) { return stops[kind]; }
};

}  // namespace wrenby

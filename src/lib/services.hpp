// What a command body receives besides its arguments: the app handle and the
// two managed stop controls. Owned by the application, alive until exit.
#pragma once

#include "lib/app_handle.hpp"
#include "python/kill_control.hpp"

namespace wrenby {

struct Services {
  AppHandle& app;
  python::PipelineControl& pipeline;
  python::OnboardControl& onboard;
};

}  // namespace wrenby

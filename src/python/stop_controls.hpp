// The application's stop controls, one for each kind of stoppable run, made
// with the application and alive until it ends. A new stoppable run adds its
// kind to RunKind and nothing else.
#pragma once

#include <array>
#include <cstddef>

#include "python/kill_control.hpp"

namespace wrenby::python {

enum class RunKind {
  pipeline,  // whole-batch runs: run_pipeline, stop_pipeline, the close guard
  onboard,   // onboarding: run_onboard, stop_onboard
  count_,    // keep last
};

class StopControls {
 public:
  KillControl& operator[](RunKind kind) { return controls_[static_cast<std::size_t>(kind)]; }
  const KillControl& operator[](RunKind kind) const { return controls_[static_cast<std::size_t>(kind)]; }

 private:
  std::array<KillControl, static_cast<std::size_t>(RunKind::count_)> controls_;
};

}  // namespace wrenby::python

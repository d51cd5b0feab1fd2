// Stop controls for the long runs (whole-batch pipeline, onboarding): one
// registered run at a time, stoppable from another command.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "lib/outcome.hpp"

namespace wrenby::python {

// The receiving side of a stop, owned by the run. `fire` runs the run's stop
// action (kill the process group, end the read) at most once, from any thread.
class StopHandle {
 public:
  explicit StopHandle(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {}
  void fire();
  bool fired() const;

 private:
  mutable std::mutex mutex_;
  bool fired_ = false;
  std::function<void()> on_stop_;
};

class KillControl {
 public:
  // Any thread. True while a run is registered.
  bool is_running() const;

  // Registers a run. Refused (with a text that does not contain `kStopped`)
  // while another run is registered; the registered run goes on untouched.
  Status set_kill_handle(const std::shared_ptr<StopHandle>& handle);

  // Takes the registered run out and stops it. Nothing registered: success.
  // A run that is already gone: "停止信号发送失败".
  Status kill();

  // Drops the registration of `handle` only; another run's registration stays.
  void clear(const std::shared_ptr<StopHandle>& handle);

  static constexpr const char* kBusy = "已有任务在运行，请先停止或等待完成";

 private:
  mutable std::mutex mutex_;  // guards handle_
  std::weak_ptr<StopHandle> handle_;
  bool registered_ = false;
};

}  // namespace wrenby::python

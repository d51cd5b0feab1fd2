// The app handle of the real window: events through the pump, window and
// notification requests moved onto the main thread.
#pragma once

#include <atomic>
#include <memory>

#include <gtk/gtk.h>

#include "lib/app_handle.hpp"
#include "platform/main_window.hpp"

namespace wrenby::platform {

class GtkAppHandle : public AppHandle {
 public:
  explicit GtkAppHandle(GtkApplication* app) : app_(app) {}

  // Main thread, once the window exists, and with null before it goes;
  // events before it and after it are dropped.
  void attach(MainWindow* window) {
    window_.store(window);
    events_.store(window ? window->events() : nullptr);
  }

  void emit(const std::string& event, const std::string& payload) override;
  void hide_main_window() override;
  void show_main_window() override;
  void notify(const std::string& title, const std::string& body) override;
  void open_file(const std::string& path, std::function<void(Status)> done) override;

 private:
  GtkApplication* app_;
  std::atomic<MainWindow*> window_{nullptr};
  // Held apart from the window: an emit under way on a worker keeps the pump.
  std::atomic<std::shared_ptr<EventPump>> events_;
};

}  // namespace wrenby::platform

// What the back end needs of the window and the desktop. src/platform
// implements it over GTK; the unit tests fake it. Every method may be called
// from any thread; the implementation moves the work onto the main thread.
#pragma once

#include <functional>
#include <string>

#include "lib/outcome.hpp"

namespace wrenby {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Delivers one event to the page. Events keep the order in which they were
  // emitted, across all threads.
  virtual void emit(const std::string& event, const std::string& payload) = 0;

  // Hides / shows and focuses the window "main".
  virtual void hide_main_window() = 0;
  virtual void show_main_window() = 0;

  // Posts a desktop notification; a failure to show it is ignored.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // Hands the file at `path` to the desktop's default application for its
  // type. `done` gets the opener's answer as soon as it has accepted or
  // refused the request (on any thread); the application is never waited for.
  // A handle without a desktop refuses.
  virtual void open_file(const std::string& path, std::function<void(Status)> done) {
    done(Failure{"没有可用的系统打开方式: " + path});
  }
};

}  // namespace wrenby

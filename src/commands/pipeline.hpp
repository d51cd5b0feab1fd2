// Whole-batch runs of the `pipeline` module: start, pause, resume, stop, the
// completion notice, and the window-close guard that keeps a run alive with
// the window hidden.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/app_handle.hpp"
#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::pipeline {

struct RunOptions {
  std::optional<std::string> batch = std::nullopt;
  std::optional<std::string> start = std::nullopt;
  std::optional<std::uint64_t> limit = std::nullopt;
  std::optional<std::string> only_folder = std::nullopt;
  std::optional<std::string> end = std::nullopt;
  std::optional<std::string> folders_json = std::nullopt;
  std::optional<bool> resume = std::nullopt;
};

// The module's flags, each only when its option is given. `folders_json` must
// be a JSON array of strings; a non-empty one is passed as received, byte for
// byte. A given batch name must be a single path component.
Result<python::ArgList> run_args(const RunOptions& o);

struct Notice {
  std::string title;
  std::string body;
};

// The completion notice of one run's outcome.
Notice done_notice(const Outcome& outcome);

// Any thread. Posts done_notice(outcome).
void notify_pipeline_done(AppHandle& app, const Outcome& outcome);

// Worker. Runs the module until it ends or is stopped, then posts the notice.
// While another run is registered the start is refused with the stop
// control's busy text, no child is left running and no notice is posted.
asio::awaitable<Outcome> run_pipeline(Services& s, RunOptions o);

// Main thread. Create (or empty) / remove the pause flag `.pipeline.pause` in
// `output`. A link or anything else that is not a plain file in the flag's
// place is refused by the pause and never followed by either.
Status pause_pipeline(const std::filesystem::path& output);
Status resume_pipeline(const std::filesystem::path& output);

// Main thread. Stops the registered run, if any; does not wait for it.
Status stop_pipeline(python::KillControl& control);

// Main thread, on a window's close request. True when the close must be
// prevented: a run is active, so the window is hidden instead and the console
// is told that the run goes on in the background.
bool handle_close_request(Services& s);

asio::awaitable<Outcome> cmd_run_pipeline(Services&, nlohmann::json args);
Outcome cmd_pause_pipeline(Services&, const nlohmann::json& args);
Outcome cmd_resume_pipeline(Services&, const nlohmann::json& args);
Outcome cmd_stop_pipeline(Services&, const nlohmann::json& args);

}  // namespace wrenby::pipeline

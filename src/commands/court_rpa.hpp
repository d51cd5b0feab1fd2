// Filing runs of the court-site robot `atoms.court_rpa`: one case or a list
// of cases, their lines streamed to the page, and the two short calls a page
// makes while a robot waits at the site's preview screen (its signal and its
// screenshot). The back end keeps no filing state; the robot records it.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::court_rpa {

// How a run is made: the batch only when not empty, `--submit` only when
// true, and `--headless`/`--no-headless` only when the choice was given.
struct RunOptions {
  std::optional<std::string> batch;
  bool submit = false;
  std::optional<bool> headless;
};

python::ArgList file_args(const std::string& party_id, const RunOptions& options);
// The list is passed as received, after the check of `check_folders`.
python::ArgList file_batch_args(const std::string& folders_json, const RunOptions& options);
python::ArgList signal_args(const std::string& name);

// The list must be a JSON array of texts and not empty; the failure text
// otherwise. The elements are not examined further.
Status check_folders(const std::string& folders_json);

// The Base64 of the PNG at `path`: only a regular file whose last component
// has the extension "png" is read (a FIFO or a device would block the task).
Result<std::string> read_preview(const std::string& path);

// Batch runs: the robot writes the cases' filing records.
asio::awaitable<Outcome> cmd_court_rpa_file(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_file_batch(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_write_rpa_signal(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_read_rpa_preview(Services&, nlohmann::json args);

}  // namespace wrenby::court_rpa

// "A child run of batch B has ended": the one signal that the back end's
// caches of a batch's output folder (progress statistics, search index) use
// to stop trusting what they hold. A run changes files inside the case data
// folders and the document folders, which the folder times the caches also
// compare cannot see.
//
// The signal is raised for every command registered with `batch_run(...)` in
// the command table: `run_ended` is the hook the dispatcher is given at
// start-up, called after the task has finished and before its reply goes
// out. A cache reads `epoch` before it computes and keeps the value beside
// its entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wrenby::batch_runs {

// Any thread. A number that grows whenever a run of `batch`, or a run that
// named no batch, has ended. An entry computed under one epoch is stale under
// another.
std::uint64_t epoch(std::string_view batch);

// Any thread. A run of `batch` has ended; without a batch every batch's
// entries end (such a run may have worked on any batch, the default one
// included).
void ended(const std::optional<std::string>& batch);

// What a cache entry of a batch's output folder was computed under: the time
// of its `files` folder (a case data folder came or went) and the batch's run
// epoch (a run ended). An entry whose stamp differs from the current one is stale.
struct OutputStamp {
  std::uint64_t mtime = 0;
  std::uint64_t epoch = 0;
  std::string batch;
  bool operator==(const OutputStamp&) const = default;
};

// Any thread. The stamp of `output` for `batch` now; taken before the entry
// is computed, so a change during the computation leaves the entry stale.
OutputStamp stamp_of(const std::string& batch, const std::filesystem::path& output);

// The batch a command's arguments name: their `batch` text, else none.
std::optional<std::string> batch_of(const nlohmann::json& args);

// Any thread. The dispatcher's hook for a finished batch run: the batch its
// arguments name has ended (none named: every batch).
void run_ended(const nlohmann::json& args);

}  // namespace wrenby::batch_runs

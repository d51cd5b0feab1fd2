// The output folder of a batch that a whole-batch run is working on, as the
// batch module answered when the run started. The run's module writes into
// that folder until it ends, so the console lines of the run belong there
// too, and a run that prints for hours does not start a child for every
// flush of its lines. Every other lookup asks the batch module afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

namespace wrenby::batches {

class RunFolderLookup;

// Held by a whole-batch run for as long as it runs: while it lives,
// run_output_dir_of answers its batch with the folder looked up at its start.
class RunOutputDir {
 public:
  RunOutputDir() = default;  // holds no folder
  ~RunOutputDir();
  RunOutputDir(RunOutputDir&& other) noexcept;
  RunOutputDir& operator=(RunOutputDir&& other) noexcept;
  RunOutputDir(const RunOutputDir&) = delete;
  RunOutputDir& operator=(const RunOutputDir&) = delete;

  // Any thread. Holds what `lookup` answers as the folder of `batch`'s run.
  RunOutputDir(const std::string& batch, std::shared_ptr<RunFolderLookup> lookup);

 private:
  std::uint64_t id_ = 0;  // 0: holds nothing
};

// Worker. Starts asking the batch module for `batch`'s folder, once, and
// returns without waiting for the answer, so the run's module starts beside
// the lookup instead of after it. The holder holds whatever the lookup
// answers; a run without a batch name, or whose lookup fails, holds nothing
// (its module reports its own refusal).
asio::awaitable<RunOutputDir> hold_run_output_dir(std::optional<std::string> batch);

// Worker. The folder held by a run of `batch` still running, if any; while
// that run's lookup is under way, its answer is waited for rather than
// asked again.
asio::awaitable<std::optional<std::string>> run_output_dir_of(std::string batch);

}  // namespace wrenby::batches

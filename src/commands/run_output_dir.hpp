// The output folder of a batch that a whole-batch run is working on, as the
// batch module answered when the run started. The run's module writes into
// that folder until it ends, so the console lines of the run belong there
// too, and a run that prints for hours does not start a child for every
// flush of its lines. Every other lookup asks the batch module afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

namespace wrenby::batches {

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

  // Any thread. Holds `dir` as the folder of `batch`'s run.
  RunOutputDir(const std::string& batch, const std::string& dir);

 private:
  std::uint64_t id_ = 0;  // 0: holds nothing
};

// Worker. Asks the batch module for `batch`'s folder once and holds it; a
// run without a batch name, or whose lookup fails, holds nothing (its
// module reports its own refusal).
asio::awaitable<RunOutputDir> hold_run_output_dir(std::optional<std::string> batch);

// Any thread. The folder held by a run of `batch` still running, if any.
std::optional<std::string> run_output_dir_of(const std::string& batch);

}  // namespace wrenby::batches

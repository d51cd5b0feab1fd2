// Progress statistics of a batch: how many case data folders its output
// folder holds, how many have passed each step, and a summary of its last
// whole-batch run. Counted by the back end itself and cached per output
// folder until a case data folder comes or goes or a run of the batch ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/batch_runs.hpp"
#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::progress {

// Any thread. The statistics of `output` as they are on disk now:
// {case_count, last_run, steps{checks, complaint, evidence, extract, jurisdiction, ocr}}.
nlohmann::json scan(const std::filesystem::path& output);

// Any thread. {started_at, status, totals} of .pipeline/run.json, each null
// where the record lacks it; null when there is no readable JSON record.
nlohmann::json last_run(const std::filesystem::path& output);

class ProgressCache {
 public:
  // Any thread. The stored statistics of `output` while the time of its
  // `files` folder and the run epoch of `batch` are those they were counted
  // under; otherwise a fresh scan, stored. The lock is never held while
  // scanning, so two misses at once both scan and the later store wins.
  nlohmann::json stats(const std::string& batch, const std::string& output);

  // How many scans this cache has made (for tests and benchmarks).
  std::uint64_t scans() const;

 private:
  struct Entry {
    batch_runs::OutputStamp stamp;
    nlohmann::json stats;
  };
  mutable std::mutex mutex_;  // guards entries_ and scans_
  std::map<std::string, Entry> entries_;
  std::uint64_t scans_ = 0;
};

// The one cache of the process, alive until it ends.
ProgressCache& process_cache();

// Worker. Resolves the batch's output folder (one child), then answers from
// the process cache.
asio::awaitable<Outcome> batch_progress_stats(std::string batch);

asio::awaitable<Outcome> cmd_batch_progress_stats(Services&, nlohmann::json args);

}  // namespace wrenby::progress

// The output folder of each batch as the batch module last answered it, so
// that the commands a run calls many times (console writes, progress figures,
// the run record) do not start a child for every call. Any command that
// creates, changes, renames or deletes a batch forgets every answer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace wrenby::batches {

class OutputDirCache {
 public:
  // Any thread. The kept answer for `batch`, if any.
  std::optional<std::string> find(const std::string& batch) const;

  // Any thread. The generation a lookup starts under; hand it to keep().
  std::uint64_t generation() const;

  // Any thread. Keeps `dir` for `batch`, unless the answers were forgotten
  // since `started` (the lookup may have read the store before the change).
  void keep(const std::string& batch, const std::string& dir, std::uint64_t started);

  // Any thread. Forgets every answer, and every lookup still under way.
  void forget_all();

 private:
  mutable std::mutex mutex_;  // guards entries_ and generation_
  std::map<std::string, std::string> entries_;
  std::uint64_t generation_ = 0;
};

// The one cache of the process, alive until it ends.
OutputDirCache& output_dir_cache();

}  // namespace wrenby::batches

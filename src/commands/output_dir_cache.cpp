/*
 * Maps batch names to folders under one mutex. A caller reads generation() before its lookup and
 * passes the number to keep(), which compares it with the current one.
 */
#include "commands/output_dir_cache.hpp"

namespace wrenby::batches {

std::optional<std::string> OutputDirCache::find(const std::string& batch) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(batch);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t OutputDirCache::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void OutputDirCache::keep(const std::string& batch, const std::string& dir, std::uint64_t started) {
  std::lock_guard lock(mutex_);
  // A lookup started at 4 is dropped if forget_all() has since made it 5.
  if (started != generation_) return;
  entries_[batch] = dir;
}

void OutputDirCache::forget_all() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  ++generation_;
}

OutputDirCache& output_dir_cache() {
  static OutputDirCache cache;
  return cache;
}

}  // namespace wrenby::batches

#include "commands/run_output_dir.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "commands/batches.hpp"

namespace wrenby::batches {
namespace {

struct Held {
  std::string batch;
  std::string dir;
};

// The folders of the runs under way, by the id of their holder: two runs of
// one batch that race (the runner refuses the second) each let go of their
// own entry only.
class RunFolders {
 public:
  std::uint64_t add(const std::string& batch, const std::string& dir) {
    std::lock_guard lock(mutex_);
    held_.emplace(++last_, Held{batch, dir});
    return last_;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    held_.erase(id);
  }
  std::optional<std::string> find(const std::string& batch) const {
    std::lock_guard lock(mutex_);
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (it->second.batch == batch) return it->second.dir;
    }
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;  // guards held_ and last_
  std::map<std::uint64_t, Held> held_;
  std::uint64_t last_ = 0;
};

RunFolders& run_folders() {
  static RunFolders folders;
  return folders;
}

}  // namespace

RunOutputDir::RunOutputDir(const std::string& batch, const std::string& dir) : id_(run_folders().add(batch, dir)) {}

RunOutputDir::~RunOutputDir() {
  if (id_ != 0) run_folders().remove(id_);
}

RunOutputDir::RunOutputDir(RunOutputDir&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

RunOutputDir& RunOutputDir::operator=(RunOutputDir&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) run_folders().remove(id_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

asio::awaitable<RunOutputDir> hold_run_output_dir(std::optional<std::string> batch) {
  if (!batch) co_return RunOutputDir();
  auto dir = co_await resolve_batch_output_dir(*batch);
  if (!dir) co_return RunOutputDir();
  co_return RunOutputDir(*batch, dir.value());
}

std::optional<std::string> run_output_dir_of(const std::string& batch) { return run_folders().find(batch); }

}  // namespace wrenby::batches

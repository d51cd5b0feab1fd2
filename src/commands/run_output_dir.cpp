#include "commands/run_output_dir.hpp"

#include <map>
#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "commands/batches.hpp"
#include "lib/shared_answer.hpp"

namespace wrenby::batches {

// One run's lookup of its folder: answered once, waited for by any number of callers.
class RunFolderLookup : public SharedAnswer<std::optional<std::string>> {
 public:
  using SharedAnswer::SharedAnswer;
};

namespace {

struct Held {
  std::string batch;
  std::shared_ptr<RunFolderLookup> lookup;
};

// The folders of the runs under way, by the id of their holder: two runs of
// one batch that race (the runner refuses the second) each let go of their
// own entry only.
class RunFolders {
 public:
  std::uint64_t add(const std::string& batch, std::shared_ptr<RunFolderLookup> lookup) {
    std::lock_guard lock(mutex_);
    held_.emplace(++last_, Held{batch, std::move(lookup)});
    return last_;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    held_.erase(id);
  }
  std::shared_ptr<RunFolderLookup> find(const std::string& batch) const {
    std::lock_guard lock(mutex_);
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (it->second.batch == batch) return it->second.lookup;
    }
    return nullptr;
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

asio::awaitable<void> look_up(std::string batch, std::shared_ptr<RunFolderLookup> lookup) {
  std::optional<std::string> dir;
  try {
    auto found = co_await resolve_batch_output_dir(std::move(batch));
    if (found) dir = std::move(found).value();
  } catch (...) {
    // Nothing held: the lines of the run then ask for the folder themselves.
  }
  lookup->answer(std::move(dir));
}

}  // namespace

RunOutputDir::RunOutputDir(const std::string& batch, std::shared_ptr<RunFolderLookup> lookup)
    : id_(run_folders().add(batch, std::move(lookup))) {}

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
  auto ex = co_await asio::this_coro::executor;
  auto lookup = std::make_shared<RunFolderLookup>(ex);
  asio::co_spawn(ex, look_up(*batch, lookup), asio::detached);
  co_return RunOutputDir(*batch, std::move(lookup));
}

asio::awaitable<std::optional<std::string>> run_output_dir_of(std::string batch) {
  auto lookup = run_folders().find(batch);
  if (!lookup) co_return std::nullopt;
  co_return co_await lookup->get();
}

}  // namespace wrenby::batches

#include "commands/batch_runs.hpp"

#include <map>
#include <mutex>

#include "commands/case_discovery.hpp"

namespace wrenby::batch_runs {
namespace {

// Runs that named a batch, and runs that named none. Both counts only grow,
// so their sum grows whenever either does.
struct Counts {
  std::mutex mutex;  // guards both members
  std::map<std::string, std::uint64_t, std::less<>> per_batch;
  std::uint64_t unnamed = 0;
};

Counts& counts() {
  static Counts c;
  return c;
}

}  // namespace

OutputStamp stamp_of(const std::string& batch, const std::filesystem::path& output) {
  const std::uint64_t mtime = discovery::dir_mtime(output / "files");
  return OutputStamp{mtime, epoch(batch), batch};
}

std::uint64_t epoch(std::string_view batch) {
  auto& c = counts();
  std::lock_guard lock(c.mutex);
  auto it = c.per_batch.find(batch);
  return c.unnamed + (it == c.per_batch.end() ? 0 : it->second);
}

void ended(const std::optional<std::string>& batch) {
  auto& c = counts();
  std::lock_guard lock(c.mutex);
  if (batch) {
    ++c.per_batch[*batch];
  } else {
    ++c.unnamed;
  }
}

std::optional<std::string> batch_of(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("batch");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void run_ended(const nlohmann::json& args) { ended(batch_of(args)); }

}  // namespace wrenby::batch_runs

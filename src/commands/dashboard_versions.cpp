#include "commands/dashboard_versions.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace wrenby::dashboard {
namespace {

struct Shaped {
  std::string version;
  Shape shape;
};

// A folder's newest copy and the one before it: a run's closing reload and
// a reload it overtook both start from the copy the page showed, and whichever
// ends last still finds it.
struct Held {
  Shaped now;
  std::optional<Shaped> before;
  std::uint64_t used = 0;  // the count of the call that recorded it
};

class Versions {
 public:
  Recorded record(const std::string& folder, const std::string& since, Shape now) {
    std::lock_guard lock(mutex_);
    const std::uint64_t call = ++calls_;
    Recorded out{std::to_string(call), std::nullopt};
    auto [held, fresh] = by_folder_.try_emplace(folder);
    Held& h = held->second;
    if (!fresh && h.now.version == since) {
      out.before = h.now.shape;
    } else if (!fresh && h.before && h.before->version == since) {
      out.before = h.before->shape;
    }
    if (!fresh) h.before = std::move(h.now);
    h.now = Shaped{out.version, std::move(now)};
    h.used = call;
    if (by_folder_.size() > kHeldFolders) {
      auto oldest = std::min_element(by_folder_.begin(), by_folder_.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      by_folder_.erase(oldest);
    }
    return out;
  }

 private:
  std::mutex mutex_;  // guards both members
  std::uint64_t calls_ = 0;
  std::map<std::string, Held> by_folder_;
};

Versions& versions() {
  static Versions instance;
  return instance;
}

}  // namespace

Recorded record(const std::string& folder, const std::string& since, Shape now) {
  return versions().record(folder, since, std::move(now));
}

}  // namespace wrenby::dashboard

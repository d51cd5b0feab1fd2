#include "lib/free_memory.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <memory>

#include <asio/steady_timer.hpp>

namespace wrenby::memory {
namespace {

std::atomic<bool> waiting{false};
std::atomic<std::uint64_t> done{0};

// Held by the waiting handler: whether it ran or was dropped with its run
// time, the next call may ask again once it is gone.
struct Waiting {
  Waiting() = default;
  ~Waiting() { waiting = false; }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
};

}  // namespace

void prefer_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool fix_thresholds() {
  return ::mallopt(M_MMAP_THRESHOLD, kMapFromBytes) == 1 && ::mallopt(M_TRIM_THRESHOLD, kKeepTopBytes) == 1;
}

void trim_soon(const asio::any_io_executor& executor, std::chrono::milliseconds delay) {
  if (waiting.exchange(true)) return;
  auto held = std::make_shared<Waiting>();
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  timer->async_wait([timer, held](const asio::error_code& ec) {
    if (ec) return;
    ::malloc_trim(0);
    ++done;
  });
}

std::uint64_t trims() { return done; }

}  // namespace wrenby::memory

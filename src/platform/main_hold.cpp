#include "platform/main_hold.hpp"

#include <time.h>

#include <cstdint>
#include <cstdio>

#include <glib.h>

namespace wrenby::platform {
namespace {

constexpr std::int64_t kThresholdNs = 1'000'000;

// Touched only by the thread that iterates the default context.
GPollFunc original_poll = nullptr;
std::FILE* log_file = nullptr;
std::int64_t last_return = 0;
std::int64_t last_return_cpu = 0;

std::int64_t ns_of(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// What the loop did between two polls (dispatching what was ready) is the
// time the thread could answer nothing else; of it, the thread's processor
// time tells its own work from its waits for a processor.
gint watching_poll(GPollFD* fds, guint nfds, gint timeout) {
  const std::int64_t entered = ns_of(CLOCK_MONOTONIC);
  if (last_return != 0 && entered - last_return >= kThresholdNs) {
    const std::int64_t cpu = ns_of(CLOCK_THREAD_CPUTIME_ID) - last_return_cpu;
    std::fprintf(log_file, "%lld %lld %lld\n", static_cast<long long>(entered),
                 static_cast<long long>(entered - last_return), static_cast<long long>(cpu));
    std::fflush(log_file);
  }
  gint ready = original_poll(fds, nfds, timeout);
  last_return = ns_of(CLOCK_MONOTONIC);
  last_return_cpu = ns_of(CLOCK_THREAD_CPUTIME_ID);
  return ready;
}

}  // namespace

void watch_main_holds() {
  const char* path = g_getenv("WRENBY_MAIN_HOLD_LOG");
  if (!path || !*path || log_file) return;
  log_file = std::fopen(path, "a");
  if (!log_file) return;
  GMainContext* context = g_main_context_default();
  original_poll = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, watching_poll);
}

}  // namespace wrenby::platform

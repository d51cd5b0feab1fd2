/*
 * Keeps the bound as an atomic millisecond count, so its reader and its setter need no lock across
 * threads.
 */
#include "python/exit_bound.hpp"

#include <atomic>
#include <cstdint>

namespace wrenby::python {
namespace {

std::atomic<std::int64_t> bound_ms{kExitBound.count()};

}  // namespace

std::chrono::milliseconds exit_bound() { return std::chrono::milliseconds(bound_ms.load()); }

void set_exit_bound(std::chrono::milliseconds bound) { bound_ms.store(bound.count()); }

}  // namespace wrenby::python

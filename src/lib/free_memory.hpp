// Handing memory the process has freed back to the system. glibc keeps what
// a large answer freed (a 10,000-case dashboard read, parsed and written out
// again is some 100 MiB of small blocks across the workers' arenas) for later
// use: 10 s after a 10,000-case run the app held 445 MiB, of which a trim gave
// back 190 MiB. A trim a moment after such work keeps the process's size to
// what it holds.
#pragma once

#include <chrono>
#include <cstdint>

#include <asio/any_io_executor.hpp>

namespace wrenby::memory {

// Any thread. Trims the heap once, on `executor`, `delay` from now; calls
// made while one waits join it.
void trim_soon(const asio::any_io_executor& executor,
               std::chrono::milliseconds delay = std::chrono::milliseconds(2000));

// How many trims have run (for tests).
std::uint64_t trims();

}  // namespace wrenby::memory

// Handing memory the process has freed back to the system. A 10,000-case
// dashboard read, parsed and written out again is some 100 MiB of small
// blocks and a few texts of 10-16 MiB, on whichever worker thread (and so in
// whichever of glibc's per-thread arenas) ran the command.
//
// Left to its defaults, glibc raises its mmap threshold to the size of the
// largest mapped block freed so far (the 16 MiB read buffer of the first
// dashboard) and its trim threshold to twice that. From then on the answers'
// texts come from the arenas too, and a worker arena gives back the free
// space at its top only once that exceeds 32 MiB: malloc_trim releases the
// free blocks inside every arena but never the top of a thread's arena. How
// much a run left resident so depended on which workers had run the reloads,
// not on what the process still held.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <asio/any_io_executor.hpp>

namespace wrenby::memory {

// Blocks from this size up are mapped for themselves and unmapped when freed.
inline constexpr int kMapFromBytes = 1 << 20;
// Free space above this at the top of an arena goes back when a block is freed.
inline constexpr int kKeepTopBytes = 1 << 20;

// Main thread, first thing in main, before any other thread exists. Fixes
// both thresholds, which also stops glibc from moving them. False when the
// allocator refused (then the defaults stay).
bool fix_thresholds();

// Any thread. Trims the heap once, on `executor`, `delay` from now; calls
// made while one waits join it. The trim goes through every arena, whichever
// thread runs it.
void trim_soon(const asio::any_io_executor& executor,
               std::chrono::milliseconds delay = std::chrono::milliseconds(2000));

// Any thread. Asks the system to back the whole 2 MiB pages of `bytes`
// from `data` on with huge pages, before they are first written: each 4 KiB
// page of fresh memory costs a fault (11 MiB took 41 ms here, 12 ms in huge
// pages). Nothing where the system does not offer them.
void prefer_huge_pages(const void* data, std::size_t bytes);

// How many trims have run (for tests).
std::uint64_t trims();

}  // namespace wrenby::memory

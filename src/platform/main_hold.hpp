// A record of how long the main thread is kept from its loop, for the
// benchmarks. With WRENBY_MAIN_HOLD_LOG naming a file, every turn of the main
// loop that kept the thread from polling for a millisecond or more is
// appended to it as "<end> <hold> <processor time>\n" in nanoseconds: the
// end on CLOCK_MONOTONIC, the main thread's own processor time during the
// hold (the rest it waited for a processor). Without it nothing is watched.
#pragma once

namespace wrenby::platform {

// Main thread, before the main loop runs.
void watch_main_holds();

}  // namespace wrenby::platform

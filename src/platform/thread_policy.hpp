// Every thread of the app runs time-shared.
//
// WebKit gives some of its threads a real-time policy (SCHED_RR) wherever it
// may, directly when the process is allowed to, else through RealtimeKit:
// in this process the ones that receive from its web and network processes,
// in a web process whose page is shown its event and storage threads. Such a
// thread frees memory into the engine's allocator, whose lock the process's
// main thread holds now and then (while it commits memory, say). A real-time
// thread that finds the lock taken spins on sched_yield, which gives its
// processor to no time-shared thread, so the main thread that holds the lock
// does not run there. On two busy cores that stalled the whole window, page
// and all, for up to 0.95 s, until the kernel's real-time throttling let the
// others run. Time sharing costs those threads nothing they need: they hand
// work on to the main threads.
#pragma once

namespace wrenby::platform {

// Any thread. Moves every thread of this process and of the processes it
// started (WebKit's among them) that runs under a real-time policy (round
// robin or first in, first out) to time sharing; batch and idle threads keep
// theirs. Returns how many it moved.
int timeshare_realtime_threads();

// Main thread. The same, at most once a second: for places that run often.
void timeshare_realtime_threads_now_and_then();

}  // namespace wrenby::platform

// How long a run that cannot be stopped waits for its child's exit once the
// child's standard output has ended. A child that closed its output and runs
// on would otherwise hold the caller's answer for ever; past the bound the
// runner ends the child's process group and answers from what it read.
#pragma once

#include <chrono>

namespace wrenby::python {

inline constexpr std::chrono::milliseconds kExitBound{5000};

// Any thread. The bound in force: kExitBound unless set otherwise.
std::chrono::milliseconds exit_bound();

// Any thread. The bound for the waits that begin afterwards (tests shorten
// or lengthen it).
void set_exit_bound(std::chrono::milliseconds bound);

}  // namespace wrenby::python

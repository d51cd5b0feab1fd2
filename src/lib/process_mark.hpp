// The mark that names what a process leaves in a shared place (the app's
// hand-over folders, the stand-in's temporary files): the host, the boot, and
// the pid with its start time. A name reads "<kind>_<host>_<boot>_<pid>_<start>_<rest>";
// only a name with the whole mark is ever taken for a left-over, and only one
// of this host and this boot whose process is gone: a pid that is free or
// that another process holds now. The stand-in's temporary names follow the
// same form (resources/atoms/_base/temp_names.py).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace wrenby::process_mark {

struct Mark {
  std::string host;  // bytes outside [A-Za-z0-9.-] as "-", at most 64
  std::string boot;  // the boot id's 32 hex digits, no dashes
  pid_t pid = 0;
  unsigned long long start = 0;  // clock ticks after boot (field 22 of its stat)
};

// Any thread. This process's mark; its boot is empty when the boot id cannot
// be read (then nothing is ever left over).
Mark own();

// Any thread. "<kind>_<host>_<boot>_<pid>_<start>_": the start of a name
// (a blank boot written as zeros).
std::string name_start(std::string_view kind, const Mark& mark);

// A name read back: its mark, and what follows the mark.
struct Named {
  Mark mark;
  std::string rest;
};

// Any thread. The mark of `name` when it begins with the whole mark of
// `kind` (name_start's form); nothing else is read as marked.
std::optional<Named> read_name(std::string_view name, std::string_view kind);

// Any thread. True when what `mark` names is left over: of this host and
// this boot, and its process is gone, a zombie, or another process holds the pid.
bool left_over(const Mark& mark);

// Any thread. The start time of process `pid`, or nothing.
std::optional<unsigned long long> start_time(pid_t pid);

}  // namespace wrenby::process_mark

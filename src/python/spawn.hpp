// Starting child processes without fork(): posix_spawn with close-on-exec
// pipes, every other descriptor closed in the child, and a pidfd to await the
// exit. Safe in a multithreaded process. Every child starts as the app's
// launcher (src/launcher/child_launcher.c, beside the executable), which
// ties it to the app's life and then becomes the program asked for in the
// same process: a child never outlives its app, even one that was killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "lib/outcome.hpp"
#include "lib/unique_fd.hpp"

namespace wrenby::python {

enum class Stdio { inherit, null, pipe };

struct SpawnRequest {
  // A path (with a "/") is used as given; a bare name is looked up on
  // `search_path` like execvp does.
  std::string program;
  std::vector<std::string> args;  // after argv[0], each passed unchanged
  std::string cwd;
  std::vector<std::string> env;  // the whole environment, "NAME=value"
  std::string search_path;       // a PATH value
  Stdio in = Stdio::inherit;     // inherit or null; nothing writes to a child
  Stdio out = Stdio::pipe;
  Stdio err = Stdio::pipe;
  bool own_group = false;  // the child leads a new process group
  int niceness = 0;        // 0 to 19, added to the child's nice value
};

struct Spawned {
  pid_t pid = -1;
  UniqueFd pidfd;
  UniqueFd out;  // read ends, for Stdio::pipe
  UniqueFd err;
};

// Any thread. Starts the child; the failure is the system's error text, or
// names the launcher when it is missing. The caller owns the child from here
// on and must reap it.
Result<Spawned> spawn_process(const SpawnRequest& req);

// Any thread. Where execvp would find `name` on `search_path` (relative
// entries count from `cwd`); the failure is the system's error text.
Result<std::string> find_program(const std::string& name, const std::string& search_path, const std::string& cwd);

// Any thread. The process environment, "NAME=value" each.
std::vector<std::string> inherited_environment();

// Any thread. The inherited PATH, or the C library's default when unset.
std::string inherited_search_path();

}  // namespace wrenby::python

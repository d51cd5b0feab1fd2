// How a module run is started: the interpreter with "-u -m module args" in
// the working folder, over the app's environment with PYTHONPATH and
// PYTHONUTF8 set, stdin inherited, stdout and stderr piped, in a process group
// of its own so that a stop reaches every process it started.
#pragma once

#include <string>
#include <vector>

#include "python/spawn.hpp"

namespace wrenby::python {

// Any thread. The inherited environment with PYTHONPATH = `cwd` and
// PYTHONUTF8 = "1" in place of any inherited values.
std::vector<std::string> child_environment(const std::string& cwd);

// Any thread. The spawn request of one module run.
SpawnRequest python_command(const std::string& interpreter, const std::string& module,
                            const std::vector<std::string>& args, const std::string& cwd);

}  // namespace wrenby::python

/*
 * Builds the spawn request for one module run, replacing two Python variables in the inherited
 * environment.
 */
#include "python/python_command.hpp"

#include "python/command_line.hpp"

namespace wrenby::python {
namespace {

// The '=' must follow the name directly: "PYTHONPATH=/x" matches, "PYTHONPATHS=/x" does not.
bool sets(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

std::vector<std::string> child_environment(const std::string& cwd) {
  std::vector<std::string> env;
  for (auto& e : inherited_environment()) {
    // Inherited values are dropped before ours are appended, so each name occurs once and no
    // lookup can find the old one.
    if (sets(e, "PYTHONPATH") || sets(e, "PYTHONUTF8")) continue;
    env.push_back(std::move(e));
  }
  env.push_back("PYTHONPATH=" + cwd);
  env.push_back("PYTHONUTF8=1");
  return env;
}

SpawnRequest python_command(const std::string& interpreter, const std::string& module,
                            const std::vector<std::string>& args, const std::string& cwd) {
  SpawnRequest req;
  req.program = interpreter;
  req.args = python_args(module, args);
  req.cwd = cwd;
  req.env = child_environment(cwd);
  req.search_path = inherited_search_path();
  req.in = Stdio::inherit;
  req.out = Stdio::pipe;
  req.err = Stdio::pipe;
  req.own_group = true;
  return req;
}

}  // namespace wrenby::python

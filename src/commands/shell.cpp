/*
 * Wraps the project root path in JSON as the answer, reading no arguments.
 */
#include "commands/shell.hpp"

#include "project_root/project_root.hpp"

namespace wrenby::shell {

Outcome cmd_get_project_root(Services&, const nlohmann::json&) {
  return nlohmann::json(project_root::project_root_path());
}

}  // namespace wrenby::shell

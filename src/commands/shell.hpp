// The shell's own command.
#pragma once

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::shell {

// Main thread. The project root folder as text; takes no arguments.
Outcome cmd_get_project_root(Services&, const nlohmann::json& args);

}  // namespace wrenby::shell

// The command table: every command the back end answers, grouped by
// subsystem, handed to the dispatcher at start-up.
#pragma once

#include <span>

#include "lib/command.hpp"

namespace wrenby {

// Any thread. The table's lines, in the order they are written.
std::span<const Command> command_table();

}  // namespace wrenby

// What fits on a child's command line. Linux refuses one argument of
// MAX_ARG_STRLEN (128 KiB) or more, and all arguments with the environment
// beyond ARG_MAX; the app keeps clear of both, because the interpreter's
// path, the module's name and the environment count too.
#pragma once

#include <cstddef>

#include "python/runner.hpp"

namespace wrenby::arg_limits {

// The longest single argument handed to a child, in bytes: 8 KiB below the
// system's limit.
inline constexpr std::size_t kArgumentBytes = 120 * 1024;

// Any thread. The bytes a module's arguments may take in all: ARG_MAX less
// the child's environment and a margin for the interpreter and the module.
std::size_t list_budget();

// The bytes `args` take on a command line: each with its NUL and its pointer.
std::size_t bytes_of(const python::ArgList& args);

// Any thread. No argument above kArgumentBytes and all within list_budget().
bool fits(const python::ArgList& args);

}  // namespace wrenby::arg_limits

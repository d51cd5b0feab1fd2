/*
 * Measures a child's command line against what the system accepts: strings count with their
 * overhead, and the environment and a margin come off ARG_MAX.
 */
#include "commands/arg_limits.hpp"

#include <unistd.h>

#include <algorithm>

#include "project_root/project_root.hpp"
#include "python/python_command.hpp"

namespace wrenby::arg_limits {
namespace {

// The interpreter's path, "-u", "-m" and the module, with room to spare.
constexpr std::size_t kMargin = 32 * 1024;
// Linux never offers less (32 pages).
constexpr long kSmallestArgMax = 128 * 1024;

std::size_t entry_bytes(const std::string& s) { return s.size() + 1 + sizeof(char*); }

}  // namespace

std::size_t list_budget() {
  // sysconf gives -1 when it has no figure; the maximum replaces it before the cast could make it
  // a huge number.
  const std::size_t arg_max = static_cast<std::size_t>(std::max(::sysconf(_SC_ARG_MAX), kSmallestArgMax));
  std::size_t used = kMargin + sizeof(char*);
  for (const auto& e : python::child_environment(project_root::project_root_path())) used += entry_bytes(e);
  // The subtraction is unsigned: without the test a large environment would wrap to a huge budget.
  return arg_max > used ? arg_max - used : 0;
}

std::size_t bytes_of(const python::ArgList& args) {
  std::size_t n = 0;
  for (const auto& a : args) n += entry_bytes(a);
  return n;
}

bool fits(const python::ArgList& args) {
  for (const auto& a : args) {
    if (a.size() > kArgumentBytes) return false;
  }
  return bytes_of(args) <= list_budget();
}

}  // namespace wrenby::arg_limits

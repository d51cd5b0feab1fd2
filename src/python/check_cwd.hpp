// The working folder of a run must exist and be a folder before anything else
// happens.
#pragma once

#include <string>

#include "lib/outcome.hpp"

namespace wrenby::python {

// Any thread. "cwd 不存在: {}" when the path cannot be read (links followed),
// "cwd 不是目录: {}" when it is not a folder.
Status check_cwd(const std::string& cwd);

}  // namespace wrenby::python

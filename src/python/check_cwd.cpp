/*
 * Turns one stat call into a Status; any stat error, even denied access, reads as 不存在.
 */
#include "python/check_cwd.hpp"

#include <sys/stat.h>

namespace wrenby::python {

Status check_cwd(const std::string& cwd) {
  struct stat st {};
  if (stat(cwd.c_str(), &st) != 0) return Failure{"cwd 不存在: " + cwd};
  if (!S_ISDIR(st.st_mode)) return Failure{"cwd 不是目录: " + cwd};
  return Done{};
}

}  // namespace wrenby::python

/*
 * Checks a path's file type before a child gets it, following links for reading but not for
 * writing.
 */
#include "commands/path_kind.hpp"

#include <sys/stat.h>

namespace wrenby::path_kind {
namespace {

Failure refusal(std::string_view failed, const std::string& path, std::string_view why) {
  return Failure{std::string(failed) + path + std::string(why)};
}

}  // namespace

Status check_source(const std::string& path, std::string_view failed) {
  struct stat st {};
  // Any stat failure passes, a dangling link included.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return Done{};
  return refusal(failed, path, " 不是普通文件");
}

Status check_target(const std::string& path, std::string_view failed) {
  struct stat st {};
  // lstat describes the link itself; with stat the link test below could never hold.
  if (::lstat(path.c_str(), &st) != 0) return Done{};
  if (S_ISLNK(st.st_mode)) return refusal(failed, path, " 是符号链接，拒绝覆盖");
  if (!S_ISREG(st.st_mode)) return refusal(failed, path, " 不是普通文件，拒绝覆盖");
  return Done{};
}

}  // namespace wrenby::path_kind

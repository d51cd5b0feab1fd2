// Refusals of a path by the kind of file it names, made before a child is
// started with it: a child that opens a FIFO to read it waits for a writer
// for ever, and one that writes its result at a path that is a link or a
// device writes where nobody asked. A path that names nothing passes: the
// child reports a missing file in its own words.
#pragma once

#include <string>
#include <string_view>

#include "lib/outcome.hpp"

namespace wrenby::path_kind {

// A file a child is to read: a regular file, links followed. Else the
// failure is `failed` (the failed action and "失败: "), the path and
// " 不是普通文件".
Status check_source(const std::string& path, std::string_view failed);

// A file a child is to write whole: nothing there yet, or a regular file
// that is not a link. Else `failed`, the path and " 是符号链接，拒绝覆盖" or
// " 不是普通文件，拒绝覆盖".
Status check_target(const std::string& path, std::string_view failed);

}  // namespace wrenby::path_kind

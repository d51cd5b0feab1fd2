/*
 * Resolves paths through the file system and compares them component by component, and words the
 * refusals and system errors that go with it.
 */
#include "commands/output_path.hpp"

#include <algorithm>

#include "commands/body_util.hpp"

namespace wrenby::output_path {

namespace fs = std::filesystem;

bool within(const fs::path& outer, const fs::path& inner) {
  // Stops at the shorter path: for outer /a/out, inner /a/out/x uses up `outer` and passes, while
  // /a/out-2 differs at the last component and /a ends too early.
  auto mismatch = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return mismatch.first == outer.end();
}

bool leads_out(const fs::path& root, const fs::path& inner) {
  std::error_code ec;
  fs::path real = fs::canonical(inner, ec);
  return !ec && !within(root, real);
}

Failure outside_refusal(const std::string& shown) { return Failure{"路径越出批次输出目录，拒绝: " + shown}; }

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

Result<fs::path> canonical_output(const std::string& output) {
  std::error_code ec;
  fs::path real = fs::canonical(output, ec);
  if (ec) return Failure{"批次输出目录不可用: " + error_text(ec)};
  return real;
}

}  // namespace wrenby::output_path

#include "commands/file_text.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "commands/body_util.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Failure{os_error_text(EISDIR)};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Failure{os_error_text(errno)};
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return Failure{"read error"};
  std::string text = std::move(buf).str();
  // U+0000 is text like any other character.
  if (!python::is_utf8(text)) return Failure{"stream did not contain valid UTF-8"};
  return text;
}

}  // namespace wrenby

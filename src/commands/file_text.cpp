#include "commands/file_text.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wrenby {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Failure{"Is a directory (os error 21)"};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int err = errno;
    return Failure{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return Failure{"read error"};
  std::string text = std::move(buf).str();
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return Failure{"stream did not contain valid UTF-8"};
  }
  return text;
}

}  // namespace wrenby

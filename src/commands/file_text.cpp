#include "commands/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "commands/body_util.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One open, one fstat and the reads: the case index reads thousands of these.
// With `limit`, a regular file above it is refused before any read, and no
// more than `limit` + 1 bytes are read of one that grows meanwhile or has no
// size of its own (a pipe, a device).
Result<std::string> read_file(const std::filesystem::path& path, std::optional<std::uintmax_t> limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Failure{os_error_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failure{os_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Failure{os_error_text(EISDIR)};
  const auto size = static_cast<std::uintmax_t>(st.st_size > 0 ? st.st_size : 0);
  if (limit && S_ISREG(st.st_mode) && size > *limit) return Failure{too_large_text(size)};
  std::string text;
  if (S_ISREG(st.st_mode) && size > 0) text.reserve(static_cast<std::size_t>(size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{"read error"};
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (limit && text.size() > *limit) return Failure{too_large_text(text.size())};
  }
  // U+0000 is text like any other character.
  if (!python::is_utf8(text)) return Failure{"stream did not contain valid UTF-8"};
  return text;
}

}  // namespace

std::string too_large_text(std::uintmax_t size) {
  return "文件过大（" + std::to_string(size) + " 字节，上限 " + std::to_string(kMaxReadBytes) + " 字节）";
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) { return read_file(path, std::nullopt); }

Result<std::string> read_bounded_utf8_file(const std::filesystem::path& path) { return read_file(path, kMaxReadBytes); }

}  // namespace wrenby

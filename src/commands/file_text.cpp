#include "commands/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

// One open, one fstat and the reads: the case index reads thousands of these.
Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Failure{os_error_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failure{os_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Failure{os_error_text(EISDIR)};
  std::string text;
  if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{"read error"};
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  // U+0000 is text like any other character.
  if (!python::is_utf8(text)) return Failure{"stream did not contain valid UTF-8"};
  return text;
}

}  // namespace wrenby

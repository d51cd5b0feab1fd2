#include "commands/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "commands/body_util.hpp"
#include "lib/unique_fd.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby {
namespace {

struct ReadRules {
  std::optional<std::uintmax_t> limit;
  bool utf8 = true;
  // Only a regular file reached without a link; else a link is followed and
  // a folder gets the system's own words.
  bool strict = false;
};

// The refusal of what is there when it is no regular file.
std::string kind_refusal(const struct stat& st, const ReadRules& rules) {
  if (S_ISDIR(st.st_mode) && !rules.strict) return os_error_text(EISDIR);
  return kNotRegularText;
}

// Why `path` did not open: what is there is refused for its kind when it is
// no regular file (a socket cannot be opened at all, and in strict mode a
// link is not), the same whether or not it opened; else the system's message.
std::string open_failure(const std::filesystem::path& path, const ReadRules& rules, int err) {
  struct stat st {};
  const int found = rules.strict ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (found == 0 && !S_ISREG(st.st_mode)) return kind_refusal(st, rules);
  return os_error_text(err);
}

// One open, one fstat and the reads: the case index reads thousands of these.
// The open never waits (O_NONBLOCK: a FIFO without a writer would block it);
// what it opened is then read only when it is a regular file. With `limit`,
// a file above it is refused before any read, and no more than `limit` + 1
// bytes are read of one that grows meanwhile.
Result<std::string> read_file(const std::filesystem::path& path, const ReadRules& rules) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (rules.strict ? O_NOFOLLOW : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return Failure{open_failure(path, rules, errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failure{os_error_text(errno)};
  if (!S_ISREG(st.st_mode)) return Failure{kind_refusal(st, rules)};
  const auto size = static_cast<std::uintmax_t>(st.st_size > 0 ? st.st_size : 0);
  if (rules.limit && size > *rules.limit) return Failure{too_large_text(size)};
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{os_error_text(errno)};
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (rules.limit && text.size() > *rules.limit) return Failure{too_large_text(text.size())};
  }
  // U+0000 is text like any other character.
  if (rules.utf8 && !python::is_utf8(text)) return Failure{"stream did not contain valid UTF-8"};
  return text;
}

}  // namespace

std::string too_large_text(std::uintmax_t size) {
  return "文件过大（" + std::to_string(size) + " 字节，上限 " + std::to_string(kMaxReadBytes) + " 字节）";
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) { return read_file(path, ReadRules{}); }

Result<std::string> read_bounded_utf8_file(const std::filesystem::path& path) {
  return read_file(path, ReadRules{kMaxReadBytes});
}

Result<std::string> read_bounded_regular_file(const std::filesystem::path& path) {
  return read_file(path, ReadRules{kMaxReadBytes, false, true});
}

}  // namespace wrenby

/*
 * Writes a process's identity into a name and later decides from such a name whether that process
 * is gone. own() gathers the mark from uname, the boot id and /proc, name_start joins it with
 * underscores, and read_name takes it apart again under the same bounds. left_over then compares a
 * mark with this host and boot and looks the pid up in /proc. When it can't tell, it answers
 * false, so that what a living process may still use is kept.
 */
#include "lib/process_mark.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace wrenby::process_mark {
namespace {

constexpr std::size_t kHostBytes = 64;
constexpr std::size_t kBootDigits = 32;
constexpr std::size_t kPidDigits = 7;     // pid_max is at most 2^22
constexpr std::size_t kStartDigits = 19;  // always fits 64 bits

// ASCII only, whatever the locale.
bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string this_host() {
  struct utsname u {};
  std::string host;
  if (::uname(&u) == 0) {
    // An underscore becomes a dash too, which keeps the host from splitting into two fields when
    // the name is read back.
    for (const char* p = u.nodename; *p && host.size() < kHostBytes; ++p) host.push_back(host_char(*p) ? *p : '-');
  }
  // Never empty, since read_name refuses an empty host.
  return host.empty() ? "-" : host;
}

// Whole or not at all: a short read of /proc is the whole file.
std::optional<std::string> read_small(const char* path, int& err) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  std::string text;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (err) return std::nullopt;
  return text;
}

// The boot id's text made lower-case without its dashes, in place: empty
// unless that gives 32 hex digits.
void boot_digits(std::string& text) {
  std::size_t n = 0;
  for (char c : text) {
    if (c == '-' || c == '\n') continue;
    // Writing in place works because n never runs ahead of the character being read. A usual id of
    // 36 characters and a newline loses 4 dashes and the newline, which leaves 32.
    text[n++] = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  text.resize(n);
  if (n != kBootDigits) text.clear();
  if (std::find_if_not(text.begin(), text.end(), hex_digit) != text.end()) text.clear();
}

std::string this_boot() {
  int err = 0;
  std::string text = read_small("/proc/sys/kernel/random/boot_id", err).value_or("");
  boot_digits(text);
  return text;
}

const std::string& own_host() {
  // Read once for the process; the first call fills it, and later calls from any thread share it.
  static const std::string host = this_host();
  return host;
}

const std::string& own_boot() {
  static const std::string boot = this_boot();
  return boot;
}

template <class T>
std::optional<T> number(std::string_view digits, std::size_t most) {
  if (digits.empty() || digits.size() > most) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "12a" stops at the a and gives nothing.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct ProcStat {
  char state = 0;
  unsigned long long start = 0;
};

// The state (field 3) and the start time (field 22) of `pid`; else `err`
// holds why not (0 when the text did not parse).
std::optional<ProcStat> read_stat(pid_t pid, int& err) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  auto text = read_small(path.c_str(), err);
  if (!text) return std::nullopt;
  // The name in parentheses may hold anything, a ")" included.
  std::size_t at = text->rfind(')');
  if (at == std::string::npos) return std::nullopt;
  // What follows the last ")" begins with field 3. For "12 (a) b) S 1 ..." the rest is " S 1 ...",
  // so the state is S; counting fields from the start of the line would go wrong on the space in
  // the name.
  std::string_view rest = std::string_view(*text).substr(at + 1);
  ProcStat st;
  for (int field = 3; field <= 22; ++field) {
    std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    std::string_view value = rest.substr(0, rest.find(' '));
    rest.remove_prefix(value.size());
    if (field == 3) st.state = value.front();
    if (field == 22) {
      auto start = number<unsigned long long>(value, kStartDigits);
      if (!start) return std::nullopt;
      st.start = *start;
    }
  }
  return st;
}

// The next "_"-ended field of `s`, taken off it.
std::optional<std::string_view> field(std::string_view& s) {
  std::size_t end = s.find('_');
  // `s` stays as it was when no underscore is left, so each later call fails as well.
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view f = s.substr(0, end);
  s.remove_prefix(end + 1);
  return f;
}

}  // namespace

std::optional<unsigned long long> start_time(pid_t pid) {
  int err = 0;
  auto st = read_stat(pid, err);
  if (!st) return std::nullopt;
  return st->start;
}

Mark own() {
  static const pid_t pid = ::getpid();
  static const unsigned long long start = start_time(pid).value_or(0);
  return Mark{own_host(), own_boot(), pid, start};
}

std::string name_start(std::string_view kind, const Mark& mark) {
  std::string name(kind);
  // A blank boot still takes its full 32 digits, because read_name refuses a boot of any other
  // length.
  name += "_" + mark.host + "_" + (mark.boot.empty() ? std::string(kBootDigits, '0') : mark.boot) + "_" +
          std::to_string(mark.pid) + "_" + std::to_string(mark.start) + "_";
  return name;
}

std::optional<Named> read_name(std::string_view name, std::string_view kind) {
  // The underscore must follow at once: kind "run" does not match "runner_...". The size is
  // compared first so that the index stays inside the name.
  if (!name.starts_with(kind) || name.size() == kind.size() || name[kind.size()] != '_') return std::nullopt;
  std::string_view s = name.substr(kind.size() + 1);
  auto host = field(s);
  auto boot = field(s);
  auto pid = field(s);
  auto start = field(s);
  // Checking the last field is enough: had an earlier one failed, this one would have failed too.
  if (!start) return std::nullopt;
  if (host->empty() || host->size() > kHostBytes) return std::nullopt;
  for (char c : *host)
    if (!host_char(c)) return std::nullopt;
  if (boot->size() != kBootDigits) return std::nullopt;
  for (char c : *boot)
    if (!hex_digit(c)) return std::nullopt;
  // std::to_string writes no leading zero, so "0" and "042" did not come from name_start for a
  // real pid.
  if (pid->empty() || pid->front() == '0') return std::nullopt;
  auto pid_value = number<pid_t>(*pid, kPidDigits);
  auto start_value = number<unsigned long long>(*start, kStartDigits);
  if (!pid_value || !start_value) return std::nullopt;
  // What is left may be empty or hold underscores of its own: after "run_<host>_<boot>_412_9001_"
  // the rest "a_b" is returned whole.
  return Named{Mark{std::string(*host), std::string(*boot), *pid_value, *start_value}, std::string(s)};
}

bool left_over(const Mark& mark) {
  if (own_boot().empty() || mark.host != own_host() || mark.boot != own_boot()) return false;
  int err = 0;
  // A different start time means the pid was given out again: a mark of pid 412 and start 9001 is
  // left over once 412 shows a start of 15000.
  if (auto st = read_stat(mark.pid, err)) return st->state == 'Z' || st->state == 'X' || st->start != mark.start;
  // ENOENT and ESRCH say that no such process was seen. Any other error, or 0 for a stat that did
  // not parse, proves nothing.
  if (err != ENOENT && err != ESRCH) return false;
  // /proc may hide another user's processes: only the kernel's word counts.
  return ::kill(mark.pid, 0) != 0 && errno == ESRCH;
}

}  // namespace wrenby::process_mark

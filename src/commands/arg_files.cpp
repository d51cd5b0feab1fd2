#include "commands/arg_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "commands/arg_limits.hpp"
#include "lib/process_mark.hpp"

namespace wrenby::arg_files {
namespace {

using python::ArgList;

constexpr const char* kFailed = "启动 python 失败: ";

// A folder's name: the mark, then mkdtemp's six letters.
constexpr std::string_view kFolderKind = "wrenby-args";
constexpr std::size_t kFolderLetters = 6;

std::string os_error(int err) { return std::strerror(err); }

bool is_folder_name(std::string_view name, process_mark::Mark& mark) {
  auto named = process_mark::read_name(name, kFolderKind);
  if (!named || named->rest.size() != kFolderLetters) return false;
  for (char c : named->rest) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  mark = named->mark;
  return true;
}

// The folder `name` in `parent` and the files in it, never through a link;
// what is not this user's, or holds a folder, stays.
void remove_folder(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (dirent* e = ::readdir(dir)) {
    if (e->d_type == DT_DIR) continue;  // "." and "..", and whatever is not ours
    ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(dir);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

std::string temp_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir == '/' ? dir : "/tmp";
}

Status write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{os_error(errno)};
    done += static_cast<std::size_t>(n);
  }
  return Done{};
}

// A movable flag found in the list: where it stands and what its values take.
struct Span {
  std::size_t at = 0;  // the flag's index
  std::size_t values = 0;
  std::size_t bytes = 0;
};

// Where flag `m` stands in a line as the app builds it (arg_list.hpp): the
// action words, then each flag followed by its values (a list flag of
// `movable`: its count; any other: one), switches last. Found by position, a
// value never passes for a flag, whatever it spells ("--files" as the value
// of --files, a message or a batch name that reads "--history").
std::optional<Span> span_of(const ArgList& args, const Movable& m, const std::vector<Movable>& movable) {
  std::size_t at = 0;
  while (at < args.size() && args[at].rfind("--", 0) != 0) ++at;
  while (at < args.size()) {
    std::size_t values = 1;
    for (const auto& other : movable) {
      if (other.flag == args[at]) values = other.values;
    }
    if (args[at] == m.flag) {
      if (at + values >= args.size()) return std::nullopt;
      Span s{at, values, 0};
      for (std::size_t i = 1; i <= values; ++i) s.bytes += args[at + i].size() + 1;
      return s;
    }
    at += 1 + values;
  }
  return std::nullopt;
}

// One value as it is; several, each ended by a NUL byte (no argument holds one).
std::string file_content(const ArgList& args, const Span& s, bool list) {
  if (!list) return args[s.at + 1];
  std::string out;
  out.reserve(s.bytes);
  for (std::size_t i = 1; i <= s.values; ++i) {
    out += args[s.at + i];
    out.push_back('\0');
  }
  return out;
}

}  // namespace

ArgFiles::~ArgFiles() {
  for (const auto& f : files_) ::unlink(f.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

Status ArgFiles::make_folder() {
  if (!folder_.empty()) return Done{};
  std::string tmpl =
      temp_root() + "/" + process_mark::name_start(kFolderKind, process_mark::own()) + std::string(kFolderLetters, 'X');
  if (!::mkdtemp(tmpl.data())) return Failure{"创建临时文件夹失败: " + os_error(errno)};
  folder_ = tmpl;  // mkdtemp makes it 0700
  return Done{};
}

Result<std::string> ArgFiles::write(const std::string& name, const std::string& bytes) {
  if (auto made = make_folder(); !made) return Failure{made.error()};
  const std::string path = folder_ + "/" + std::to_string(files_.size() + 1) + "-" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{"创建参数文件失败: " + os_error(errno)};
  files_.push_back(path);
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = Failure{os_error(errno)};
  if (!written) return Failure{"写入参数文件失败: " + written.error()};
  return path;
}

void sweep_left_over_folders() {
  const std::string root = temp_root();
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> left;
  while (dirent* e = ::readdir(dir)) {
    process_mark::Mark mark;
    if (is_folder_name(e->d_name, mark) && process_mark::left_over(mark)) left.emplace_back(e->d_name);
  }
  for (const auto& name : left) remove_folder(fd, name.c_str());
  ::closedir(dir);
}

Result<ArgList> fit(ArgList args, const std::vector<Movable>& movable, ArgFiles& files) {
  if (arg_limits::fits(args)) return args;
  // The longest first: the fewest files, and a value above the one-argument
  // limit is always among them.
  std::vector<std::pair<std::size_t, const Movable*>> order;
  for (const auto& m : movable) {
    if (auto s = span_of(args, m, movable); s && s->values > 0) order.emplace_back(s->bytes, &m);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [bytes, m] : order) {
    // Looked up again: an earlier move shifted what follows it.
    const Span span = *span_of(args, *m, movable);
    auto path = files.write(m->flag.substr(2), file_content(args, span, m->list));
    if (!path) return Failure{kFailed + path.error()};
    ArgList next(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(span.at));
    next.push_back(m->flag + "-file");
    next.push_back(std::move(path).value());
    next.insert(next.end(), args.begin() + static_cast<std::ptrdiff_t>(span.at + span.values + 1), args.end());
    args = std::move(next);
    if (arg_limits::fits(args)) return args;
  }
  return Failure{std::string(kFailed) + "参数过长（" + std::to_string(arg_limits::bytes_of(args)) +
                 " 字节），超出系统对命令行的限制"};
}

}  // namespace wrenby::arg_files

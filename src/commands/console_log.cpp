#include "commands/console_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/body_util.hpp"
#include "commands/file_text.hpp"
#include "lib/json_text.hpp"
#include "lib/unique_fd.hpp"

namespace wrenby::console {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One mutex per log file, so that an append, a rotation and a clear of the
// same file never interleave. Two spellings of one file share the mutex; each
// spelling is resolved once, so an append does not ask the file system for
// it again. The registry's own lock covers only the lookup.
class FileLocks {
 public:
  std::shared_ptr<std::mutex> lock_for(const fs::path& file) {
    {
      std::lock_guard guard(mutex_);
      if (auto it = by_path_.find(file.native()); it != by_path_.end()) return it->second;
    }
    const std::string key = resolved(file);  // outside the lock: it asks the file system
    std::lock_guard guard(mutex_);
    auto& lock = by_key_[key];
    if (!lock) lock = std::make_shared<std::mutex>();
    by_path_.emplace(file.native(), lock);
    return lock;
  }

 private:
  static std::string resolved(const fs::path& file) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(file, ec), ec);
    return ec ? file.lexically_normal().native() : key.native();
  }

  std::mutex mutex_;  // guards the two maps; one entry per log file the process has used
  std::map<std::string, std::shared_ptr<std::mutex>> by_path_;
  std::map<std::string, std::shared_ptr<std::mutex>> by_key_;
};

FileLocks& file_locks() {
  static FileLocks locks;
  return locks;
}

fs::path rotated(const fs::path& file) {
  fs::path out = file;
  out += ".1";
  return out;
}

bool file_exists(const fs::path& file, off_t* size = nullptr) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  if (size) *size = st.st_size;
  return true;
}

// A failed rename leaves the file in place; the append then writes on into it.
void rotate_if_due(const fs::path& file) {
  off_t size = 0;
  if (file_exists(file, &size) && static_cast<std::uintmax_t>(size) > kRotateBytes) {
    ::rename(file.c_str(), rotated(file).c_str());
  }
}

void cut_content(json& value) {
  if (!value.is_object()) return;
  auto it = value.find("content");
  if (it == value.end() || !it->is_string()) return;
  auto& text = it->get_ref<std::string&>();
  if (text.size() > kContentChars) text = std::string(utf8_prefix(text, kContentChars));
}

// The text of all lines of one append, written as one buffer.
Result<std::string> render_lines(const std::string& lines_json) {
  auto parsed = json_text::parse(lines_json);
  if (!parsed) return Failure{"解析 console 行失败: " + parsed.error()};
  json& lines = parsed.value();
  if (!lines.is_array()) {
    return Failure{std::string("解析 console 行失败: invalid type: ") + lines.type_name() + ", expected a sequence"};
  }
  std::string out;
  for (auto& value : lines) {
    cut_content(value);
    out += json_text::dump(value);
    out += '\n';
  }
  return out;
}

Status make_log_folder(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Failure{"创建 log 目录失败: " + os_error_text(ec.value())};
  return Done{};
}

int open_for_append(const fs::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// Opens the log for appending, making its folder when it is missing, and
// moves a file above the threshold aside first. The size is the file's before
// the append. Four system calls in the usual case: open, fstat, then the
// caller's write and close.
Status open_log(const fs::path& file, UniqueFd& fd, off_t& size) {
  fd.reset(open_for_append(file));
  if (fd.get() < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    if (auto made = make_log_folder(file); !made) return made;
    fd.reset(open_for_append(file));
  }
  if (fd.get() < 0) return Failure{"打开 console.jsonl 失败: " + os_error_text(errno)};
  struct stat st {};
  size = ::fstat(fd.get(), &st) == 0 ? st.st_size : -1;
  // A failed rename leaves the file in place; the append then writes on into it.
  if (size >= 0 && static_cast<std::uintmax_t>(size) > kRotateBytes &&
      ::rename(file.c_str(), rotated(file).c_str()) == 0) {
    fd.reset(open_for_append(file));
    if (fd.get() < 0) return Failure{"打开 console.jsonl 失败: " + os_error_text(errno)};
    size = 0;
  }
  return Done{};
}

// Appends `text` whole or not at all: a write that stops part-way is cut back
// to the size before it, so the next append does not start inside a half line.
Status append_text(const fs::path& file, const std::string& text) {
  UniqueFd fd;
  off_t before = -1;
  if (auto opened = open_log(file, fd, before); !opened) return opened;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      if (done > 0 && before >= 0) (void)::ftruncate(fd.get(), before);
      return Failure{"写 console.jsonl 失败: " + os_error_text(err)};
    }
    done += static_cast<std::size_t>(n);
  }
  return Done{};
}

// Reads `want` bytes at `offset` completely; false on a read error or a file
// that shrank underneath.
bool read_at(int fd, char* out, std::size_t want, off_t offset) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, out + got, want - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The line being put together from the end of the file backwards: the pieces
// from later blocks, latest first, so no piece is ever copied twice.
class LineBehind {
 public:
  // `earlier` comes before everything held so far.
  void prepend(std::string_view earlier) {
    if (overlong_) return;
    size_ += earlier.size();
    if (size_ > kMaxReadBytes) {
      overlong_ = true;
      pieces_.clear();
      return;
    }
    pieces_.emplace_back(earlier);
  }
  // The whole line with `first` in front; nothing for a line above
  // kMaxReadBytes.
  std::optional<std::string_view> with_front(std::string_view first) {
    if (overlong_ || size_ + first.size() > kMaxReadBytes) return std::nullopt;
    if (pieces_.empty()) return first;
    joined_.assign(first);
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) joined_ += *it;
    return std::string_view(joined_);
  }
  void clear() {
    pieces_.clear();
    size_ = 0;
    overlong_ = false;
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
  bool overlong_ = false;
  std::string joined_;
};

// Visits the lines of the first `size` bytes of the file from the last to the
// first, each with the offset at which it starts, until `visit` returns false.
// A final line feed is not followed by a line. A line above kMaxReadBytes is
// passed over unread, as a line that does not parse would be skipped.
template <class Visit>
void for_each_line_backwards(int fd, off_t size, Visit visit) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> block(kBlock);
  LineBehind carry;  // the later part of the line being assembled
  off_t pos = size;
  while (pos > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(pos, kBlock));
    pos -= static_cast<off_t>(n);
    if (!read_at(fd, block.data(), n, pos)) return;
    std::size_t seg_end = n;
    for (std::size_t i = n; i-- > 0;) {
      if (block[i] != '\n') continue;
      const off_t start = pos + static_cast<off_t>(i) + 1;
      if (start != size) {
        auto line = carry.with_front(std::string_view(block.data() + i + 1, seg_end - i - 1));
        if (line && !visit(start, *line)) return;
      }
      carry.clear();
      seg_end = i;
    }
    carry.prepend(std::string_view(block.data(), seg_end));
  }
  if (size > 0) {
    if (auto line = carry.with_front({})) visit(0, *line);
  }
}

// The stored `ts` when it is a JSON integer that fits a signed 64-bit value.
std::int64_t time_value(const json& entry) {
  auto it = entry.find("ts");
  if (it == entry.end()) return 0;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

}  // namespace

fs::path log_file_of(const fs::path& output_dir) { return output_dir / "log" / "console.jsonl"; }

Status append_lines(const fs::path& log_file, const std::string& lines_json) {
  auto text = render_lines(lines_json);
  auto lock = file_locks().lock_for(log_file);
  std::lock_guard guard(*lock);
  if (!text) {
    // Refused lines still leave the folder made and a due rotation done.
    if (auto made = make_log_folder(log_file); !made) return made;
    rotate_if_due(log_file);
    return Failure{text.error()};
  }
  return append_text(log_file, text.value());
}

json tail_lines(const fs::path& log_file, std::uint64_t limit) {
  const std::uint64_t want = std::max<std::uint64_t>(limit, 1);
  UniqueFd fd;
  off_t size = 0;
  {
    // Appends are whole under this lock, so the size seen here ends on a line
    // boundary; later appends only add bytes beyond it.
    auto lock = file_locks().lock_for(log_file);
    std::lock_guard guard(*lock);
    fd.reset(::open(log_file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0) size = st.st_size;
  }
  std::vector<json> newest_first;
  if (!fd) return json::array();
  for_each_line_backwards(fd.get(), size, [&](off_t start, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto parsed = json_text::parse(line);
    if (!parsed || !parsed.value().is_object()) return true;
    json& entry = parsed.value();
    const std::int64_t ts = time_value(entry);
    entry["id"] = std::to_string(ts) + "-" + std::to_string(start);
    entry["timestamp"] = ts;
    newest_first.push_back(std::move(entry));
    return newest_first.size() < want;
  });
  json out = json::array();
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) out.push_back(std::move(*it));
  return out;
}

void set_aside(const fs::path& log_file) {
  auto lock = file_locks().lock_for(log_file);
  std::lock_guard guard(*lock);
  if (file_exists(log_file)) ::rename(log_file.c_str(), rotated(log_file).c_str());
}

}  // namespace wrenby::console

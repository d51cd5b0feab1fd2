#include "commands/case_discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "commands/file_text.hpp"
#include "lib/json_text.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby::discovery {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle open_dir(const fs::path& p) { return DirHandle(::opendir(p.c_str())); }

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// The entry's own type, links not followed; DT_UNKNOWN only when even lstat
// cannot tell (the file system gives no type in its listing otherwise).
unsigned char entry_type(DIR* d, const dirent* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type;
  struct stat st {};
  if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_LNK;  // any other kind counts as nothing, like a link
}

// Whether the entry's path is a folder once links are followed.
bool is_folder_followed(DIR* d, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// A data file's JSON; none when it cannot be read, is not UTF-8 or is no JSON
// the back end reads.
std::optional<json> read_json(const fs::path& p) {
  auto text = read_utf8_file(p);
  if (!text) return std::nullopt;
  auto v = json_text::parse(text.value());
  if (!v) return std::nullopt;
  return std::move(v).value();
}

// The case identifier a data file gives: "案件识别码" when the file has that
// key, else the older "甲方识别码"; text only.
std::optional<std::string> identifier_of(const json& v) {
  if (!v.is_object()) return std::nullopt;
  if (auto it = v.find("案件识别码"); it != v.end()) {
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  if (auto it = v.find("甲方识别码"); it != v.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::string name_of(const json& v) {
  if (!v.is_object()) return {};
  auto it = v.find("被告名称");
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Where a folder's link count tells whether it has subfolders: on these file
// systems a folder has two links and one more for each folder in it, so two
// means none. Elsewhere (btrfs, network and FUSE file systems, or a folder
// on another file system mounted below) the count says nothing and the
// folder is read. Reading a folder costs far more than its status: ext4
// hashes every entry of even a one-block folder to list it.
struct LinkCounts {
  bool counted = false;
  dev_t device = 0;
};

LinkCounts link_counts_of(const fs::path& root) {
  struct statfs sf {};
  struct stat st {};
  if (::statfs(root.c_str(), &sf) != 0 || ::stat(root.c_str(), &st) != 0) return {};
  switch (static_cast<unsigned long>(sf.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return {true, st.st_dev};
    default:
      return {};
  }
}

// Whether the folder entry `e` of `d` holds no folder, known from its status
// alone, and can be listed; false when that cannot be told. (A folder that
// cannot be listed adds nothing, not even itself: the right to read it is
// asked for as a listing's open would ask, without opening it, which costs
// a third of the walk.)
bool has_no_subfolders(DIR* d, const dirent* e, const LinkCounts& counts) {
  if (!counts.counted) return false;
  struct stat st {};
  if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_dev != counts.device || st.st_nlink != 2) return false;
  return ::faccessat(::dirfd(d), e->d_name, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

struct Sub {
  FolderName name;
  bool leaf;  // holds no folder: a case, whatever files it holds
};

// Discovery below the folder whose path under `root` is `raw` on disk and
// `shown` as text. The two differ only below a name that is not UTF-8:
// walking on with the shown name would open nothing and lose the cases.
void collect_below(const fs::path& root, const std::string& raw, const std::string& shown, const LinkCounts& counts,
                   std::vector<std::string>& out) {
  DirHandle dir = open_dir(raw.empty() ? root : root / raw);
  if (!dir) return;
  std::vector<Sub> subs;
  bool holds_file = false;
  while (const dirent* e = ::readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;  // hidden, and "." / ".."
    unsigned char type = entry_type(dir.get(), e);
    if (type == DT_DIR) {
      subs.push_back({{python::utf8_lossy(e->d_name), e->d_name}, has_no_subfolders(dir.get(), e, counts)});
    } else if (type == DT_REG) {
      holds_file = true;
    }
  }
  dir.reset();  // one handle open per level, not one per depth
  if (!shown.empty() && (holds_file || subs.empty())) {
    out.push_back(shown);
    return;
  }
  std::stable_sort(subs.begin(), subs.end(), [](const Sub& a, const Sub& b) { return a.name.shown < b.name.shown; });
  for (const auto& sub : subs) {
    std::string sub_shown = shown.empty() ? sub.name.shown : shown + "/" + sub.name.shown;
    if (sub.leaf) {
      out.push_back(std::move(sub_shown));
      continue;
    }
    collect_below(root, raw.empty() ? sub.name.raw : raw + "/" + sub.name.raw, sub_shown, counts, out);
  }
}

}  // namespace

std::vector<FolderName> folder_entries(const fs::path& dir_path) {
  std::vector<FolderName> names;
  struct stat st {};
  if (::stat(dir_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return names;
  DirHandle dir = open_dir(dir_path);
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir.get())) {
    if (is_dot_or_dotdot(e->d_name)) continue;
    if (is_folder_followed(dir.get(), e)) names.push_back({python::utf8_lossy(e->d_name), e->d_name});
  }
  return names;
}

void collect_case_dirs(const fs::path& root, const std::string& rel, std::vector<std::string>& out) {
  collect_below(root, rel, rel, link_counts_of(root), out);
}

std::vector<CaseIndex> build_batch_index(const std::string& batch, const fs::path& output) {
  const fs::path files = output / "files";
  std::vector<CaseIndex> index;
  for (auto& folder : folder_entries(files)) {
    CaseIndex entry{batch, folder.shown, "", folder.shown, false};
    const fs::path data = files / folder.raw;  // by its own bytes: the shown name may open nothing
    if (auto v = read_json(data / "index.json")) {
      entry.has_index = true;
      if (auto id = identifier_of(*v)) entry.party_id = *id;
      entry.name = name_of(*v);
    }
    if (!entry.has_index || entry.name.empty()) {
      if (auto v = read_json(data / "basic.json")) {
        entry.name = name_of(*v);
        if (!entry.has_index) {
          if (auto id = identifier_of(*v)) entry.party_id = *id;
        }
      }
    }
    index.push_back(std::move(entry));
  }
  return index;
}

json to_json(const CaseIndex& e) {
  return json{
      {"batch", e.batch}, {"party_id", e.party_id}, {"name", e.name}, {"folder", e.folder}, {"has_index", e.has_index}};
}

std::uint64_t dir_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

bool dir_has_suffix(const fs::path& dir_path, std::string_view suffix) {
  DirHandle dir = open_dir(dir_path);
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir.get())) {
    if (is_dot_or_dotdot(e->d_name)) continue;
    if (ends_with(python::utf8_lossy(e->d_name), suffix)) return true;
  }
  return false;
}

std::unordered_set<std::string> dash_suffix_ids(const fs::path& dir_path, std::string_view ext) {
  std::unordered_set<std::string> ids;
  DirHandle dir = open_dir(dir_path);
  if (!dir) return ids;
  while (const dirent* e = ::readdir(dir.get())) {
    if (is_dot_or_dotdot(e->d_name)) continue;
    std::string name = python::utf8_lossy(e->d_name);
    if (!ends_with(name, ext)) continue;
    // Every "-" may start the suffix: an identifier may hold "-" itself.
    std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
    for (std::size_t dash = stem.find('-'); dash != std::string_view::npos; dash = stem.find('-', dash + 1)) {
      ids.emplace(stem.substr(dash + 1));
    }
  }
  return ids;
}

}  // namespace wrenby::discovery

/*
 * Settles where the project root and the data directory are, then keeps the result for the
 * process. process_inputs gathers the facts, settle turns them into two paths and prepares the
 * data directory, and init stores the paths for the accessors. Init must finish before other
 * threads read, as the accessors take no lock.
 */
#include "project_root/project_root.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace wrenby::project_root {
namespace fs = std::filesystem;
namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Platform paths are bytes; the page and the children get UTF-8 text.
std::string to_utf8_lossy(const fs::path& p) {
  // Invalid bytes are replaced, so the text may no longer name the folder; file access needs the
  // path itself.
  const std::string& raw = p.native();
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// The first qualifying folder wins. For /opt/a/bin/x without a resource folder the order is
// /opt/a/Resources, /opt/a/bin/resources, /opt/a/bin, /opt/a, /opt, /.
std::optional<fs::path> find_root(const fs::path& exe, const std::optional<fs::path>& resource_dir) {
  if (resource_dir && qualifies(*resource_dir)) return resource_dir;
  fs::path x = exe.parent_path();
  if (x.has_parent_path() && x.parent_path() != x) {
    fs::path bundle = x.parent_path() / "Resources";
    if (qualifies(bundle)) return bundle;
  }
  if (qualifies(x / "resources")) return x / "resources";
  for (fs::path p = x;; p = p.parent_path()) {
    if (qualifies(p)) return p;
    // The parent of "/" is "/" itself and a relative path shrinks to empty; without both tests the
    // loop would not end.
    if (p == p.parent_path() || p.empty()) break;
  }
  return std::nullopt;
}

struct Cells {
  std::once_flag root_once;
  std::once_flag data_once;
  fs::path root;
  std::string root_text;
  fs::path data_dir;
  bool root_set = false;
  bool data_set = false;
};

Cells& cells() {
  static Cells c;
  return c;
}

}  // namespace

bool qualifies(const fs::path& dir) { return is_dir(dir / "atoms") && is_dir(dir / "shared"); }

Result<Settled> settle(const Inputs& in) {
  auto exe = in.current_exe();
  if (!exe) return Failure{"获取当前可执行文件路径失败: " + exe.error()};
  if (!exe.value().has_parent_path()) return Failure{"可执行文件没有父目录"};

  // resource_dir may be left unset, while current_exe is called unchecked and must hold a
  // function.
  auto resource_dir = in.resource_dir ? in.resource_dir() : std::nullopt;
  auto root = find_root(exe.value(), resource_dir);
  if (!root) {
    return Failure{"无法定位项目根目录（在 " + to_utf8_lossy(exe.value()) + " 及其父目录中未找到 atoms/ 和 shared/）"};
  }

  // An empty KESTRELO_DATA_DIR counts as unset; a relative one is anchored at
  // start-up so the app and its children agree on one folder.
  fs::path data;
  if (in.data_dir_env && !in.data_dir_env->empty()) {
    data = fs::path(*in.data_dir_env);
    // With working directory /home/u, "data" becomes /home/u/data.
    if (data.is_relative()) data = in.working_dir / data;
  } else if (resource_dir && qualifies(*resource_dir)) {
    // Reached when the root is the resource folder: data then goes to the per-user folder, not
    // beside atoms/.
    auto app_data = in.app_data_dir();
    if (!app_data) return Failure{"获取 app_data_dir 失败: " + app_data.error()};
    data = app_data.value();
  } else {
    data = *root;
  }

  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return Failure{"创建 data_dir 失败: " + to_utf8_lossy(data) + " (" + ec.message() + ")"};

  std::error_code stat_ec;
  auto config = fs::status(data / "config.yaml", stat_ec);
  // A config that cannot be examined counts as missing too; copy_file without options refuses an
  // existing target, so nothing is overwritten.
  bool config_missing = stat_ec || config.type() == fs::file_type::not_found;
  if (config_missing && fs::is_regular_file(*root / "config.example.yaml", stat_ec)) {
    std::error_code copy_ec;  // a failed seed is not a failed start
    fs::copy_file(*root / "config.example.yaml", data / "config.yaml", copy_ec);
  }
  return Settled{*root, data};
}

Inputs process_inputs() {
  Inputs in;
  in.current_exe = []() -> Result<fs::path> {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Failure{ec.message()};
    return p;
  };
  // An installed app keeps its project root in <prefix>/share/wrenby.
  in.resource_dir = [exe = in.current_exe]() -> std::optional<fs::path> {
    // The lambda holds its own copy of the function, as `in` is returned by value. /usr/bin/x
    // gives /usr/share/wrenby.
    auto p = exe();
    if (!p || !p.value().parent_path().has_parent_path()) return std::nullopt;
    return p.value().parent_path().parent_path() / "share" / "wrenby";
  };
  in.app_data_dir = []() -> Result<fs::path> {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return Failure{"无用户数据目录"};
    return fs::path(base) / "com.kestrelo.app";
  };
  if (const char* env = std::getenv("KESTRELO_DATA_DIR")) in.data_dir_env = std::string(env);
  std::error_code ec;
  in.working_dir = fs::current_path(ec);
  return in;
}

// Settling comes first, so its failure leaves both cells unset and init can be called again. Once
// they are stored, call_once skips the lambda, `stored` stays false and the call fails.
Status init(const Inputs& in) {
  auto settled = settle(in);
  if (!settled) return Failure{settled.error()};
  auto& c = cells();
  bool stored = false;
  std::call_once(c.root_once, [&] {
    c.root = settled.value().root;
    c.root_text = to_utf8_lossy(c.root);
    c.root_set = true;
    stored = true;
  });
  if (!stored) return Failure{"project_root 已初始化"};
  stored = false;
  std::call_once(c.data_once, [&] {
    c.data_dir = settled.value().data_dir;
    c.data_set = true;
    stored = true;
  });
  if (!stored) return Failure{"data_dir 已初始化"};
  // Replaces the inherited value, so children started later get the settled folder.
  g_setenv("KESTRELO_DATA_DIR", c.data_dir.c_str(), TRUE);
  return Done{};
}

const std::string& project_root_path() {
  auto& c = cells();
  if (!c.root_set) {
    std::fputs("project_root 未初始化\n", stderr);
    std::abort();
  }
  return c.root_text;
}

const fs::path& project_root_dir() {
  // Called only for its check that aborts before init.
  project_root_path();
  return cells().root;
}

}  // namespace wrenby::project_root

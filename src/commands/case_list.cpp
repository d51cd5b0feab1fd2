#include "commands/case_list.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "commands/case_discovery.hpp"
#include "lib/args.hpp"

namespace wrenby::case_list {

Result<std::vector<std::string>> list_cases(const std::string& cases_dir) {
  struct stat st {};
  if (::stat(cases_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Failure{"读 cases_dir 失败: " + cases_dir + " 不是目录"};
  }
  std::vector<std::string> folders;
  discovery::collect_case_dirs(cases_dir, "", folders);
  // Discovery orders each level; the list wants one order over whole paths
  // ("A-x" before "A/B", as "-" is below "/").
  std::stable_sort(folders.begin(), folders.end());
  // Names that differ only in bytes that are not UTF-8 read the same once
  // replaced: one row, as a row is known by its name.
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

asio::awaitable<Outcome> cmd_list_cases(Services&, nlohmann::json a) {
  Args args("list_cases", a);
  std::string cases_dir = args.text("casesDir");
  if (!args.ok()) co_return args.failure();
  auto folders = list_cases(cases_dir);
  if (!folders) co_return Failure{folders.error()};
  co_return nlohmann::json(std::move(folders).value());
}

}  // namespace wrenby::case_list

/*
 * Reads, saves and clears the brand through the account module: each command builds an argument
 * list that starts with its action word and hands it to account::run_account, after decoding its
 * arguments if it takes any.
 */
#include "commands/brand.hpp"

#include "commands/account.hpp"
#include "commands/arg_list.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"

namespace wrenby::brand {

using python::ArgList;

// An empty text counts as not given, so it cannot clear a stored value from here. With a name and
// an empty title the list is "brand-save", "--name" and the name; with neither it is the action
// word alone.
ArgList save_args(const std::optional<std::string>& name, const std::optional<std::string>& title) {
  ArgList out{"brand-save"};
  args::add_non_empty(out, "--name", name);
  args::add_non_empty(out, "--title", title);
  return out;
}

ArgList logo_args(const std::string& path) { return {"brand-logo", "--path", path}; }

asio::awaitable<Outcome> cmd_account_brand_get(Services&, nlohmann::json) {
  co_return co_await account::run_account(args::action("brand-get"));
}

asio::awaitable<Outcome> cmd_account_brand_save(Services&, nlohmann::json a) {
  Args args("account_brand_save", a);
  auto name = args.opt_text("name");
  auto title = args.opt_text("title");
  if (!args.ok()) co_return args.failure();
  co_return co_await account::run_account(save_args(name, title));
}

asio::awaitable<Outcome> cmd_account_brand_logo(Services&, nlohmann::json a) {
  Args args("account_brand_logo", a);
  std::string path = args.text("path");
  if (!args.ok()) co_return args.failure();
  // The path is tested after decoding and before the run, so a refused one ends the command
  // without starting a child.
  if (auto ok = path_kind::check_source(path, "读取 logo 文件失败: "); !ok) co_return Failure{ok.error()};
  co_return co_await account::run_account(logo_args(path));
}

asio::awaitable<Outcome> cmd_account_brand_logo_clear(Services&, nlohmann::json) {
  co_return co_await account::run_account(args::action("brand-logo-clear"));
}

}  // namespace wrenby::brand

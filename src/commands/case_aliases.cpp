/*
 * Runs the alias and chat commands of the caselist module. Each handler decodes its arguments,
 * stops if that failed, and has a builder put them in order behind the action word. Listing and
 * saving a single alias go straight to the child; the alias map and the chat first pass through
 * arg_files::fit, which gets the flags whose values may travel by file.
 */
#include "commands/case_aliases.hpp"

#include "commands/arg_files.hpp"
#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::case_aliases {

using python::ArgList;

namespace {

// These names must match the flags chat_args writes. `--batch` is not among them, so its value is
// not offered for moving to a file.
std::vector<arg_files::Movable> chat_movable() {
  using arg_files::Movable;
  return {Movable::value("--message"), Movable::value("--history"), Movable::value("--folders-json")};
}

std::vector<arg_files::Movable> aliases_movable() { return {arg_files::Movable::value("--aliases-json")}; }

}  // namespace

ArgList list_aliases_args(const std::string& batch) { return ArgList{"list-aliases", "--batch", batch}; }

ArgList save_alias_args(const std::string& batch, const std::string& folder, const std::string& label) {
  return ArgList{"save-alias", "--batch", batch, "--folder", folder, "--label", label};
}

// The map is passed on as the text it came as; it is not parsed here.
ArgList save_aliases_args(const std::string& batch, const std::string& aliases_json) {
  return ArgList{"save-aliases", "--batch", batch, "--aliases-json", aliases_json};
}

// `--message` is there even for an empty message, while history and folders_json are left out when
// missing or empty. A chat with only a message therefore has five entries: the action word and two
// flags with their values.
ArgList chat_args(const std::string& batch, const std::string& message, const std::optional<std::string>& history,
                  const std::optional<std::string>& folders_json) {
  ArgList out{"chat", "--batch", batch, "--message", message};
  args::add_non_empty(out, "--history", history);
  args::add_non_empty(out, "--folders-json", folders_json);
  return out;
}

asio::awaitable<Outcome> cmd_caselist_list_aliases(Services&, nlohmann::json a) {
  Args args("caselist_list_aliases", a);
  std::string batch = args.text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("caselist", list_aliases_args(batch));
}

asio::awaitable<Outcome> cmd_caselist_save_alias(Services&, nlohmann::json a) {
  Args args("caselist_save_alias", a);
  std::string batch = args.text("batch");
  std::string folder = args.text("folder");
  std::string label = args.text("label");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("caselist", save_alias_args(batch, folder, label));
}

asio::awaitable<Outcome> cmd_caselist_save_aliases(Services&, nlohmann::json a) {
  Args args("caselist_save_aliases", a);
  std::string batch = args.text("batch");
  std::string aliases_json = args.text("aliasesJson");
  if (!args.ok()) co_return args.failure();
  // The module refuses the whole map for one bad entry before it saves any:
  // the map goes to one run, by file when it is too long for the command line.
  arg_files::ArgFiles handed;
  // `handed` stays in this coroutine's frame until the awaited run is over, so what fit keeps in
  // it lasts as long as the child. A failed fit is not tested here: the Result goes on to
  // run_quiet whole.
  auto fitted = arg_files::fit(save_aliases_args(batch, aliases_json), aliases_movable(), handed);
  co_return co_await modules::run_quiet("caselist", std::move(fitted));
}

asio::awaitable<Outcome> cmd_caselist_chat(Services&, nlohmann::json a) {
  Args args("caselist_chat", a);
  std::string batch = args.text("batch");
  std::string message = args.text("message");
  auto history = args.opt_text("history");
  auto folders_json = args.opt_text("foldersJson");
  if (!args.ok()) co_return args.failure();
  // The chat reads the whole list: one too long for the command line goes by file.
  arg_files::ArgFiles handed;
  // As with the alias map, `handed` must outlive the await below; moving it into an inner block
  // would end it before the child has run.
  auto fitted = arg_files::fit(chat_args(batch, message, history, folders_json), chat_movable(), handed);
  co_return co_await modules::run_quiet("caselist", std::move(fitted));
}

}  // namespace wrenby::case_aliases

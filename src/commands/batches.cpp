/*
 * Turns batch commands into command lines for the batch module and runs them as children. A
 * handler with arguments decodes them, stops if that failed, and gives the fields to a builder,
 * which checks the batch name and returns an argument list or a Failure; run_batch_module takes
 * either as one Result. The output folder lookup adds sharing: the first caller for a batch puts
 * its answer object in a map under a mutex, later callers wait on that object, and the entry
 * leaves the map before the answer is given.
 */
#include "commands/batches.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/this_coro.hpp>

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"
#include "lib/ids.hpp"
#include "lib/shared_answer.hpp"

namespace wrenby::batches {
namespace {

using python::ArgList;
using wrenby::args::action;
using wrenby::args::add_flag;
using wrenby::args::add_non_empty;
using wrenby::args::add_switch;

// The settings that create and update both take, decoded in table order.
template <class Options>
void read_settings(Args& args, Options& o) {
  o.output = args.opt_text("output");
  o.folder_pattern = args.opt_text("folderPattern");
  o.column_map = args.opt_text("columnMap");
  o.profile = args.opt_text("profile");
  o.jurisdiction_basis = args.opt_text("jurisdictionBasis");
  o.jurisdiction_court = args.opt_text("jurisdictionCourt");
}

}  // namespace

// Both checks come before the list is built, so a refused name or source gives a Failure and no
// arguments. The three required values are written even when empty; the optional ones follow only
// when given.
Result<ArgList> create_args(const CreateOptions& o) {
  if (auto ok = check_identifier(o.name, "创建批次失败: "); !ok) return Failure{ok.error()};
  if (auto ok = path_kind::check_source(o.taizhang_path, "创建批次失败: "); !ok) return Failure{ok.error()};
  ArgList out{"create", "--name", o.name, "--cases-dir", o.cases_dir, "--taizhang", o.taizhang_path};
  add_flag(out, "--output", o.output);
  add_flag(out, "--folder-pattern", o.folder_pattern);
  add_flag(out, "--column-map", o.column_map);
  add_flag(out, "--profile", o.profile);
  // An empty basis or court on create means "the module's default", so the
  // flag is left out; on update an empty value clears the stored one.
  add_non_empty(out, "--jurisdiction-basis", o.jurisdiction_basis);
  add_non_empty(out, "--jurisdiction-court", o.jurisdiction_court);
  return out;
}

// `batch` finds the stored batch and `name` is its new name, so both must pass the identifier
// check. A setting that is not given adds no flag, while one given as empty does: an empty
// jurisdiction_court adds "--jurisdiction-court" and "", where create_args would add nothing.
Result<ArgList> update_args(const UpdateOptions& o) {
  if (auto ok = check_identifier(o.batch, "更新批次失败: "); !ok) return Failure{ok.error()};
  if (o.name) {
    if (auto ok = check_identifier(*o.name, "更新批次失败: "); !ok) return Failure{ok.error()};
  }
  if (o.taizhang_path) {
    if (auto ok = path_kind::check_source(*o.taizhang_path, "更新批次失败: "); !ok) return Failure{ok.error()};
  }
  ArgList out{"update", "--batch", o.batch};
  add_flag(out, "--name", o.name);
  add_flag(out, "--cases-dir", o.cases_dir);
  add_flag(out, "--taizhang", o.taizhang_path);
  add_flag(out, "--output", o.output);
  add_flag(out, "--folder-pattern", o.folder_pattern);
  add_flag(out, "--column-map", o.column_map);
  add_flag(out, "--profile", o.profile);
  add_flag(out, "--jurisdiction-basis", o.jurisdiction_basis);
  add_flag(out, "--jurisdiction-court", o.jurisdiction_court);
  return out;
}

Result<ArgList> delete_args(const DeleteOptions& o) {
  if (auto ok = check_identifier(o.batch, "删除批次失败: "); !ok) return Failure{ok.error()};
  ArgList out{"delete", "--batch", o.batch};
  add_switch(out, "--with-rules", o.with_rules);
  add_switch(out, "--with-output", o.with_output);
  return out;
}

Result<ArgList> pending_items_args(const std::string& batch) {
  if (auto ok = check_identifier(batch, "读取待确认项失败: "); !ok) return Failure{ok.error()};
  return ArgList{"pending-items", "--batch", batch};
}

// The builder checks the batch name alone; item_id and choice go to the module as they came.
Result<ArgList> confirm_item_args(const std::string& batch, const std::string& item_id, const std::string& choice) {
  if (auto ok = check_identifier(batch, "确认待确认项失败: "); !ok) return Failure{ok.error()};
  return ArgList{"confirm-item", "--batch", batch, "--item-id", item_id, "--choice", choice};
}

Result<ArgList> show_output_args(const std::string& batch) {
  if (auto ok = check_identifier(batch, "查询批次输出目录失败: "); !ok) return Failure{ok.error()};
  return ArgList{"show-output", "--batch", batch};
}

// A result that is no object, has no output_dir or holds something other than text there gives the
// same Failure. An empty text passes as an answer.
Result<std::string> output_dir_of(const nlohmann::json& result) {
  if (result.is_object()) {
    auto it = result.find("output_dir");
    if (it != result.end() && it->is_string()) return it->get<std::string>();
  }
  return Failure{"批次配置缺少 output_dir"};
}

// The list is taken by value, so it lives in the coroutine's frame and a caller may pass a
// temporary.
asio::awaitable<Outcome> run_batch_module(Result<ArgList> args) {
  co_return co_await modules::run_quiet("batch", std::move(args));
}

namespace {

using OutputDirAnswer = SharedAnswer<Result<std::string>>;

// The lookups of output folders under way, by batch name.
class OutputDirLookups {
 public:
  // The lookup of `batch` under way, if there is one; otherwise `mine` is now that lookup and null is returned.
  std::shared_ptr<OutputDirAnswer> join(const std::string& batch, const std::shared_ptr<OutputDirAnswer>& mine) {
    std::lock_guard lock(mutex_);
    // Search and insertion are one step under the lock, so two callers for one batch cannot both
    // become the first. If an entry exists, it stays as it is and its answer object is returned
    // for waiting.
    auto [it, added] = under_way_.try_emplace(batch, mine);
    return added ? nullptr : it->second;
  }
  void done(const std::string& batch, const std::shared_ptr<OutputDirAnswer>& mine) {
    std::lock_guard lock(mutex_);
    auto it = under_way_.find(batch);
    // The pointer is compared as well as the name: once this lookup is off the list, a newer one
    // for the same batch may have its own entry, which must stay.
    if (it != under_way_.end() && it->second == mine) under_way_.erase(it);
  }

 private:
  std::mutex mutex_;  // guards under_way_
  std::map<std::string, std::shared_ptr<OutputDirAnswer>> under_way_;
};

// One list for the whole process; sharing works only because every lookup goes through this same
// object.
OutputDirLookups& output_dir_lookups() {
  static OutputDirLookups lookups;
  return lookups;
}

// Holds `batch` by reference, so the caller must keep the string alive until the await is over;
// resolve_batch_output_dir does so with its own parameter.
asio::awaitable<Result<std::string>> ask_output_dir(const std::string& batch) {
  auto result = co_await run_batch_module(show_output_args(batch));
  if (!result) co_return Failure{result.error()};
  co_return output_dir_of(result.value());
}

// Keeps a lookup on the list until it ends, however it ends: a coroutine
// destroyed unfinished (its run time stopped under it) takes its entry along,
// so no later caller joins a lookup that will never answer.
class ListedLookup {
 public:
  ListedLookup(std::string batch, std::shared_ptr<OutputDirAnswer> mine)
      : batch_(std::move(batch)), mine_(std::move(mine)) {}
  ~ListedLookup() { end(); }
  ListedLookup(const ListedLookup&) = delete;
  ListedLookup& operator=(const ListedLookup&) = delete;
  void end() {
    // The exchange empties mine_, so the entry is removed once: after an explicit end() the
    // destructor finds null and does nothing.
    if (mine_) output_dir_lookups().done(batch_, std::exchange(mine_, nullptr));
  }

 private:
  std::string batch_;
  std::shared_ptr<OutputDirAnswer> mine_;
};

}  // namespace

// If three callers ask for one batch together, the first gets null from join and runs the child,
// and the other two await its answer. A fourth that comes after listed.end() starts a new child.
asio::awaitable<Result<std::string>> resolve_batch_output_dir(std::string batch) {
  // The answer object is made before it is known whether it is needed, because join must insert it
  // in the same locked step that finds no entry.
  auto mine = std::make_shared<OutputDirAnswer>(co_await asio::this_coro::executor);
  if (auto other = output_dir_lookups().join(batch, mine)) co_return co_await other->get();
  ListedLookup listed(batch, mine);
  Result<std::string> dir;
  try {
    // An ordinary Failure, such as a refused name, is a value here and not an exception: it takes
    // the normal path below and reaches the waiting callers with its own text.
    dir = co_await ask_output_dir(batch);
  } catch (...) {
    // The callers waiting on it fail; this one's error goes on as it came.
    listed.end();
    mine->answer(Failure{"查询批次输出目录失败"});
    throw;
  }
  // Taken off the list before it is answered: a caller from now on asks afresh.
  listed.end();
  mine->answer(dir);
  co_return dir;
}

asio::awaitable<Outcome> cmd_list_batches(Services&, nlohmann::json) {
  co_return co_await run_batch_module(action("list"));
}

asio::awaitable<Outcome> cmd_list_profiles(Services&, nlohmann::json) {
  co_return co_await run_batch_module(action("list-profiles"));
}

asio::awaitable<Outcome> cmd_create_batch(Services&, nlohmann::json a) {
  Args args("create_batch", a);
  CreateOptions o;
  o.name = args.text("name");
  o.cases_dir = args.text("casesDir");
  o.taizhang_path = args.text("taizhangPath");
  read_settings(args, o);
  // Nothing read above is used until this test has passed; the same order holds in every handler
  // here that decodes arguments.
  if (!args.ok()) co_return args.failure();
  co_return co_await run_batch_module(create_args(o));
}

asio::awaitable<Outcome> cmd_update_batch(Services&, nlohmann::json a) {
  Args args("update_batch", a);
  UpdateOptions o;
  o.batch = args.text("batch");
  o.name = args.opt_text("name");
  o.cases_dir = args.opt_text("casesDir");
  o.taizhang_path = args.opt_text("taizhangPath");
  read_settings(args, o);
  if (!args.ok()) co_return args.failure();
  co_return co_await run_batch_module(update_args(o));
}

asio::awaitable<Outcome> cmd_delete_batch(Services&, nlohmann::json a) {
  Args args("delete_batch", a);
  DeleteOptions o;
  o.batch = args.text("batch");
  o.with_rules = args.flag("withRules");
  o.with_output = args.flag("withOutput");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_batch_module(delete_args(o));
}

asio::awaitable<Outcome> cmd_batch_pending_items(Services&, nlohmann::json a) {
  Args args("batch_pending_items", a);
  std::string batch = args.text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_batch_module(pending_items_args(batch));
}

asio::awaitable<Outcome> cmd_batch_confirm_item(Services&, nlohmann::json a) {
  Args args("batch_confirm_item", a);
  std::string batch = args.text("batch");
  std::string item_id = args.text("itemId");
  std::string choice = args.text("choice");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_batch_module(confirm_item_args(batch, item_id, choice));
}

}  // namespace wrenby::batches

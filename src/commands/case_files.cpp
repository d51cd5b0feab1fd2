/*
 * Serves two page commands: opening one file of a case's folder through the app handle, and
 * running the `batch` module's `detect` on a ledger path. An open request passes through argument
 * decoding, name checks, batch lookup and a containment test before it reaches the opener, and the
 * first stage to fail ends it. No state is kept between calls.
 */
#include "commands/case_files.hpp"

#include <filesystem>
#include <memory>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "commands/batches.hpp"
#include "commands/body_util.hpp"
#include "commands/module_run.hpp"
#include "commands/output_path.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"
#include "lib/ids.hpp"

namespace wrenby::case_files {
namespace {

namespace fs = std::filesystem;

// The opener's answer comes back on whatever thread the app handle chooses;
// the coroutine resumes on its own executor.
asio::awaitable<Status> open_with_default_app(AppHandle& app, std::string path) {
  auto ex = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Status)>(
      [&app, ex](auto handler, std::string p) {
        // The handler can be moved but not copied; sharing it lets the callback be copied. Calling
        // the handler uses it up, so the callback may fire only once, and until it does the
        // coroutine stays suspended.
        auto pending = std::make_shared<decltype(handler)>(std::move(handler));
        app.open_file(p, [pending, ex](Status s) {
          asio::post(ex, [pending, s = std::move(s)]() mutable { (*pending)(std::move(s)); });
        });
      },
      asio::use_awaitable, std::move(path));
}

}  // namespace

Status check_names(const OpenOptions& o) {
  if (!is_identifier(o.filename)) return Failure{"非法文件名：" + o.filename};
  if (!is_identifier(o.party_id)) return Failure{"非法文件名：" + o.party_id};
  return Done{};
}

asio::awaitable<Outcome> open_case_file(AppHandle& app, OpenOptions o) {
  if (auto ok = check_names(o); !ok) co_return Failure{ok.error()};
  auto output = co_await batches::resolve_batch_output_dir(o.batch);
  if (!output) co_return Failure{output.error()};

  const fs::path path = fs::path(output.value()) / "files" / o.party_id / o.filename;
  std::error_code ec;
  // Links are followed here. With `ec` passed, a status error reads as false instead of throwing,
  // so a path that cannot be examined is also reported as not existing.
  if (!fs::is_regular_file(path, ec)) co_return Failure{"文件不存在：" + path.string()};

  // A link in the case folder must not hand the opener a file from elsewhere.
  auto root = output_path::canonical_output(output.value());
  if (!root) co_return Failure{root.error()};
  // The resolved path is both what the containment test judges and what the opener receives, so
  // keep the two on `real`.
  fs::path real = fs::canonical(path, ec);
  if (ec) co_return Failure{"打开文件失败: " + output_path::error_text(ec)};
  if (!output_path::within(root.value(), real)) co_return output_path::outside_refusal(path.string());

  Status opened = co_await open_with_default_app(app, real.string());
  if (!opened) co_return Failure{"打开文件失败: " + opened.error()};
  // A null value is the success answer.
  co_return nlohmann::json(nullptr);
}

python::ArgList detect_args(const std::string& taizhang_path) { return {"detect", "--taizhang", taizhang_path}; }

asio::awaitable<Outcome> cmd_open_case_file(Services& s, nlohmann::json a) {
  Args args("open_case_file", a);
  OpenOptions o;
  o.batch = args.text("batch");
  o.party_id = args.text("partyId");
  o.filename = args.text("filename");
  if (!args.ok()) co_return args.failure();
  co_return co_await open_case_file(s.app, std::move(o));
}

asio::awaitable<Outcome> cmd_detect_columns(Services&, nlohmann::json a) {
  Args args("detect_columns", a);
  std::string path = args.text("taizhangPath");
  if (!args.ok()) co_return args.failure();
  // Refuses a bad source path before the module is run.
  if (auto ok = path_kind::check_source(path, "读取台账失败: "); !ok) co_return Failure{ok.error()};
  co_return co_await modules::run_quiet("batch", detect_args(path));
}

}  // namespace wrenby::case_files

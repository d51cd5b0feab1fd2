/*
 * Builds the argument lists of the `export` module and runs it, and copies a single file out of a
 * batch's output folder without it. Each command reads its arguments first and returns their
 * failure before any work starts. The commands that take an `outPath` then have that target
 * checked, so a bad one is refused before the module runs. The copy instead looks up the batch's
 * output folder and leaves the path checks to copy_out_of.
 */
#include "commands/exports.hpp"

#include "commands/arg_files.hpp"
#include "commands/arg_list.hpp"
#include "commands/batches.hpp"
#include "commands/body_util.hpp"
#include "commands/module_run.hpp"
#include "commands/output_path.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"

namespace wrenby::exports {

namespace fs = std::filesystem;
using python::ArgList;

namespace {

// Built outside the coroutines: g++ 12 cannot keep a braced list in a coroutine frame.
std::vector<arg_files::Movable> paths_movable(std::size_t n) { return {arg_files::Movable::list_of("--paths", n)}; }
// Handed to the target check by the three commands that take an `outPath`; copy_out_of has a
// prefix of its own.
constexpr const char* kExportFailed = "导出失败: ";

}  // namespace

ArgList tables_args(const std::string& batch, const std::string& out_dir) {
  return {"tables", "--batch", batch, "--out-dir", out_dir};
}

ArgList batch_package_args(const std::string& batch, const std::string& out_path, bool with_evidence) {
  ArgList out{"batch", "--batch", batch, "--out", out_path};
  args::add_switch(out, "--with-evidence", with_evidence);
  return out;
}

ArgList case_package_args(const std::string& batch, const std::string& party_id, const std::string& out_path) {
  return {"case", "--batch", batch, "--party-id", party_id, "--out", out_path};
}

Result<ArgList> files_zip_args(const std::string& batch, const std::string& out_path,
                               const std::vector<std::string>& paths) {
  if (paths.empty()) return Failure{"未选择任何文件"};
  // `--paths` stands last so that its values run to the end of the list: paths a and b end it as
  // `--paths a b`.
  ArgList out{"files", "--batch", batch, "--out", out_path, "--paths"};
  out.insert(out.end(), paths.begin(), paths.end());
  return out;
}

// The checks run from source to target, and nothing is created on disk until both have passed.
Status copy_out_of(const std::string& output, const std::string& src, const std::string& dst) {
  auto root = output_path::canonical_output(output);
  if (!root) return Failure{root.error()};
  fs::path source = fs::path(src).is_absolute() ? fs::path(src) : root.value() / src;

  std::error_code ec;
  // canonical needs the file to exist, so a missing one fails here. It also resolves links and
  // "..", which the folder test below depends on: with output /b/out, the source "../x" becomes
  // /b/x and is refused. From here on `real` is used, not `source`, so that what was tested is
  // what gets copied.
  fs::path real = fs::canonical(source, ec);
  if (ec) return Failure{"文件不存在：" + src};
  if (!output_path::within(root.value(), real)) return output_path::outside_refusal(src);
  // An error while asking also yields false, and so ends in this refusal.
  if (!fs::is_regular_file(real, ec)) return Failure{"不是文件：" + src};

  fs::path target(dst);
  if (auto ok = path_kind::check_target(dst, "复制失败: "); !ok) return ok;
  // A bare file name such as "a.pdf" has an empty parent, for which there is no folder to create.
  if (target.has_parent_path()) {
    // Folders that already exist are no error, and the return value is false for them, so only
    // `ec` tells of a failure.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Failure{"创建目标目录失败: " + output_path::error_text(ec)};
  }
  // Without overwrite_existing, a file already at the target would make the copy fail.
  fs::copy_file(real, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return Failure{"复制失败: " + output_path::error_text(ec)};
  return Done{};
}

asio::awaitable<Outcome> cmd_export_tables(Services&, nlohmann::json a) {
  Args args("export_tables", a);
  std::string batch = args.text("batch");
  std::string out_dir = args.text("outDir");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("export", tables_args(batch, out_dir));
}

asio::awaitable<Outcome> cmd_export_files_zip(Services&, nlohmann::json a) {
  Args args("export_files_zip", a);
  std::string batch = args.text("batch");
  std::string out_path = args.text("outPath");
  std::vector<std::string> paths = args.text_list("paths");
  if (!args.ok()) co_return args.failure();
  // Comes before the list is built, so when the target is bad and no file was chosen, the target
  // is what gets reported.
  if (auto ok = path_kind::check_target(out_path, kExportFailed); !ok) co_return Failure{ok.error()};
  auto listed = files_zip_args(batch, out_path, paths);
  if (!listed) co_return Failure{listed.error()};
  // One archive holds them all: a list too long for the command line goes by file.
  arg_files::ArgFiles handed;
  // The count must equal the number of paths files_zip_args put after `--paths`. `handed` is a
  // local of this coroutine and so lives until the awaited run has ended.
  auto fitted = arg_files::fit(std::move(listed).value(), paths_movable(paths.size()), handed);
  co_return co_await modules::run_quiet("export", std::move(fitted));
}

// The packages can take long: their progress lines stream to the console.
asio::awaitable<Outcome> cmd_export_batch_package(Services& s, nlohmann::json a) {
  Args args("export_batch_package", a);
  std::string batch = args.text("batch");
  std::string out_path = args.text("outPath");
  bool with_evidence = args.flag("withEvidence");
  if (!args.ok()) co_return args.failure();
  if (auto ok = path_kind::check_target(out_path, kExportFailed); !ok) co_return Failure{ok.error()};
  co_return co_await modules::run_streaming(s.app, "export", batch_package_args(batch, out_path, with_evidence));
}

asio::awaitable<Outcome> cmd_export_case_package(Services& s, nlohmann::json a) {
  Args args("export_case_package", a);
  std::string batch = args.text("batch");
  std::string party_id = args.text("partyId");
  std::string out_path = args.text("outPath");
  if (!args.ok()) co_return args.failure();
  if (auto ok = path_kind::check_target(out_path, kExportFailed); !ok) co_return Failure{ok.error()};
  co_return co_await modules::run_streaming(s.app, "export", case_package_args(batch, party_id, out_path));
}

asio::awaitable<Outcome> cmd_export_output_file(Services&, nlohmann::json a) {
  Args args("export_output_file", a);
  std::string batch = args.text("batch");
  std::string src = args.text("src");
  std::string dst = args.text("dst");
  if (!args.ok()) co_return args.failure();
  // copy_out_of needs a folder, not the batch's name, so a batch that does not resolve ends here
  // with the resolver's own error.
  auto output = co_await batches::resolve_batch_output_dir(batch);
  if (!output) co_return Failure{output.error()};
  co_return null_or_failure(copy_out_of(output.value(), src, dst));
}

}  // namespace wrenby::exports

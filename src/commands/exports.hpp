// Exports of a batch: the tables, the batch and case packages and a zip of
// chosen files through the `atoms.export` module, and the copy of one file
// out of the batch output folder, which the back end does itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::exports {

// Argument lists after the module name, every value passed unchanged.
python::ArgList tables_args(const std::string& batch, const std::string& out_dir);
python::ArgList batch_package_args(const std::string& batch, const std::string& out_path, bool with_evidence);
python::ArgList case_package_args(const std::string& batch, const std::string& party_id, const std::string& out_path);
// Every path follows `--paths` as its own argument; an empty list is refused
// with "未选择任何文件".
Result<python::ArgList> files_zip_args(const std::string& batch, const std::string& out_path,
                                       const std::vector<std::string>& paths);

// Worker. Copies `src` (relative to `output`, or absolute) to `dst` when it is
// a regular file inside the output folder once links and ".." are resolved;
// creates the missing parents of `dst` and replaces a file there.
Status copy_out_of(const std::string& output, const std::string& src, const std::string& dst);

asio::awaitable<Outcome> cmd_export_tables(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_export_batch_package(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_export_case_package(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_export_files_zip(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_export_output_file(Services&, nlohmann::json args);

}  // namespace wrenby::exports

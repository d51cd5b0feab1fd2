// Opening one file of a case's data folder with the desktop's default
// application, and ledger column detection through `atoms.batch`.
#pragma once

#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/app_handle.hpp"
#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::case_files {

struct OpenOptions {
  std::string batch;
  std::string party_id;
  std::string filename;  // a plain name directly inside the case's data folder
};

// "非法文件名：{}" for a file name or case identifier that is not one plain
// path component; checked before anything runs.
Status check_names(const OpenOptions& o);

// Worker. Resolves the batch's output folder, finds the file at
// <output>/files/<partyId>/<filename> and hands it to the opener when it is a
// regular file that, links resolved, still lies inside the output folder.
// Returns once the opener has accepted the request.
asio::awaitable<Outcome> open_case_file(AppHandle& app, OpenOptions o);

python::ArgList detect_args(const std::string& taizhang_path);

asio::awaitable<Outcome> cmd_open_case_file(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_detect_columns(Services&, nlohmann::json args);

}  // namespace wrenby::case_files

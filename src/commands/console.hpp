// The console log commands: a batch name becomes its log file through the
// batch's output folder, looked up afresh on every call; only the lines
// appended during a whole-batch run of the batch go to the folder that run
// works in (run_output_dir.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::console {

// Worker. <output folder of the batch>/log/console.jsonl.
asio::awaitable<Result<std::filesystem::path>> console_path_async(std::string batch);

// Worker. Null on success.
asio::awaitable<Outcome> console_append(std::string batch, std::string lines_json);
// Worker. The tail entries, oldest first.
asio::awaitable<Outcome> console_tail(std::string batch, std::uint64_t limit);
// Worker. Null; the log is set aside as console.jsonl.1.
asio::awaitable<Outcome> console_clear(std::string batch);

asio::awaitable<Outcome> cmd_console_append(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_console_tail(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_console_clear(Services&, nlohmann::json args);

}  // namespace wrenby::console

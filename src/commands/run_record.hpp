// The run record of a batch's last whole-batch run, `.pipeline/run.json` in
// its output folder, handed to the page as the pipeline wrote it.
#pragma once

#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::run_record {

// Any thread. The record of the output folder, any JSON value unchanged; null
// when there is none.
Outcome read_run_record(const std::filesystem::path& output_dir);

// Worker. Finds the batch's output folder, then reads its record.
asio::awaitable<Outcome> pipeline_run_record(std::string batch);

asio::awaitable<Outcome> cmd_pipeline_run_record(Services&, nlohmann::json args);

}  // namespace wrenby::run_record

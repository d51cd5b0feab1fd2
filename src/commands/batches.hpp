// The batch store and the pending confirmations: command lines of the
// `atoms.batch` module, which keeps every batch configuration, and the one way
// a batch name becomes its output folder.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::batches {

struct CreateOptions {
  std::string name;
  std::string cases_dir;
  std::string taizhang_path;
  std::optional<std::string> output = std::nullopt;
  std::optional<std::string> folder_pattern = std::nullopt;
  std::optional<std::string> column_map = std::nullopt;
  std::optional<std::string> profile = std::nullopt;
  std::optional<std::string> jurisdiction_basis = std::nullopt;
  std::optional<std::string> jurisdiction_court = std::nullopt;
};

struct UpdateOptions {
  std::string batch;  // the batch's current name
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> cases_dir = std::nullopt;
  std::optional<std::string> taizhang_path = std::nullopt;
  std::optional<std::string> output = std::nullopt;
  std::optional<std::string> folder_pattern = std::nullopt;
  std::optional<std::string> column_map = std::nullopt;
  std::optional<std::string> profile = std::nullopt;
  std::optional<std::string> jurisdiction_basis = std::nullopt;
  std::optional<std::string> jurisdiction_court = std::nullopt;
};

struct DeleteOptions {
  std::string batch;
  bool with_rules = false;
  bool with_output = false;
};

// Argument lists after the module name. Batch names become file names in the
// batch store, so each builder refuses a name that is no single path component.
Result<python::ArgList> create_args(const CreateOptions& o);
Result<python::ArgList> update_args(const UpdateOptions& o);
Result<python::ArgList> delete_args(const DeleteOptions& o);
Result<python::ArgList> pending_items_args(const std::string& batch);
Result<python::ArgList> confirm_item_args(const std::string& batch, const std::string& item_id,
                                          const std::string& choice);
Result<python::ArgList> show_output_args(const std::string& batch);

// The `output_dir` text of a `show-output` result, unchanged.
Result<std::string> output_dir_of(const nlohmann::json& result);

// Worker. One quiet `atoms.batch` child in the project root; its RESULT unchanged.
asio::awaitable<Outcome> run_batch_module(Result<python::ArgList> args);

// Worker. The batch's output folder as the batch module reports it now (not
// tested for existence): the store is the module's and may be changed beside
// the app at any time, so nothing of an answer is kept. Callers that ask for
// one batch while its lookup is under way share that lookup's answer: a batch
// opening asks for its run record, its console log and its statistics at
// once, and each child costs a tenth of a second of processor time.
asio::awaitable<Result<std::string>> resolve_batch_output_dir(std::string batch);

asio::awaitable<Outcome> cmd_list_batches(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_create_batch(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_update_batch(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_delete_batch(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_list_profiles(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_batch_pending_items(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_batch_confirm_item(Services&, nlohmann::json args);

}  // namespace wrenby::batches

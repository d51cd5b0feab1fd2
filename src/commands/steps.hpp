// The per-case processing steps and the two court commands: each turns its
// arguments into the command line of one `atoms` module and streams the run
// on "atom:log"; the module writes the case's data files and documents.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::steps {

// Argument lists after the module name. "--batch" and the name go last
// whenever a batch is given, the empty text included; no value is tested or
// changed here (the modules refuse what they cannot use).
python::ArgList extract_args(const std::string& folder, const std::optional<std::string>& batch);
python::ArgList ocr_args(const std::string& folder, const std::string& party_id,
                         const std::optional<std::string>& batch);
// jurisdiction, complaint, evidence_dir, checks, storyline.
python::ArgList case_args(const std::string& party_id, const std::optional<std::string>& batch);
python::ArgList sync_args(const std::optional<std::string>& batch);
// The one form with "--batch" second, right after the action flag.
python::ArgList set_court_args(const std::string& batch, const std::string& party_id, const std::string& court);

// Worker. Streams `atoms.<atom>` in the project root; its RESULT unchanged.
asio::awaitable<Outcome> run_step(Services& s, std::string atom, python::ArgList args);

asio::awaitable<Outcome> cmd_run_extract(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_ocr(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_jurisdiction(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_complaint(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_evidence_dir(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_checks(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_storyline(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_jurisdiction_sync(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_jurisdiction_set_court(Services&, nlohmann::json args);

}  // namespace wrenby::steps

// The dashboard inspections of the `atoms.inspect` module: the batch's one
// picture of its cases (rows with step flags, the three case tables), and the
// inspection of one case's complaint or evidence catalogue. Given the output
// folder itself; run quietly, RESULT passed back unchanged.
#pragma once

#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::inspect {

python::ArgList dashboard_args(const std::string& output);
python::ArgList docx_args(const std::string& party_id, const std::string& output);
python::ArgList evidence_args(const std::string& party_id, const std::string& output);

asio::awaitable<Outcome> cmd_inspect_dashboard(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_inspect_docx(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_inspect_evidence(Services&, nlohmann::json args);

}  // namespace wrenby::inspect

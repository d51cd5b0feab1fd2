// A case's parties (`atoms.basic_adjust`) and the upload flags of its
// material files (`atoms.material_adjust`): one quiet child per call, its
// RESULT handed back unchanged. JSON texts pass through as one argument.
#pragma once

#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::parties {

python::ArgList parties_get_args(const std::string& batch, const std::string& party_id);
python::ArgList parties_set_args(const std::string& batch, const std::string& party_id, const std::string& payload);
// `--off` last, only when `off` holds.
python::ArgList upload_flag_args(const std::string& batch, const std::string& party_id,
                                 const std::string& filenames_json, bool off);

asio::awaitable<Outcome> cmd_parties_get(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_parties_set(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_material_set_upload_flag(Services&, nlohmann::json args);

}  // namespace wrenby::parties

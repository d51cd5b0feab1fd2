// The language-model endpoints and their routing, kept by `atoms.modelcfg`:
// one quiet child per call, its RESULT unchanged. API keys travel only inside
// the saved payload and never come back.
#pragma once

#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::models {

// The payload passes as one argument, exactly as received.
python::ArgList save_args(const std::string& payload);
python::ArgList test_args(const std::string& name);

asio::awaitable<Outcome> cmd_list_models(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_save_models(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_test_model(Services&, nlohmann::json args);

}  // namespace wrenby::models

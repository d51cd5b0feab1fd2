// Onboarding of a new asset package through `atoms.onboard`, its stop, and the
// reader of the reports it leaves below <root>/合帙/设计/接入记录.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::onboard {

struct OnboardOptions {
  std::string cases_dir;
  std::string taizhang;
  std::string name;  // the package name, which names its profile file
  std::optional<std::string> batch_name = std::nullopt;
  std::optional<std::uint64_t> max_rounds = std::nullopt;
  std::optional<std::uint64_t> sample_cases = std::nullopt;
  std::optional<bool> allow_code_fix = std::nullopt;
  std::optional<bool> force = std::nullopt;
};

// `run` and the flags in the module's order. The package name and a given
// batch name become file names, so each must be a single path component.
Result<python::ArgList> onboard_args(const OnboardOptions& o);

// Worker. Streams the module's lines on "onboard:log" until it ends or is
// stopped. While another onboarding run is registered the start is refused
// with the stop control's busy text and the other run goes on.
asio::awaitable<Outcome> run_onboard(Services& s, OnboardOptions o);

// Main thread. Stops the registered onboarding run, if any.
Status stop_onboard(python::KillControl& control);

// Main thread. The text of a report file below the reports folder of `root`;
// `path` is canonicalised first, so ".." and symbolic links cannot lead out.
Result<std::string> read_onboard_report(const std::filesystem::path& root, const std::string& path);

asio::awaitable<Outcome> cmd_run_onboard(Services&, nlohmann::json args);
Outcome cmd_stop_onboard(Services&, const nlohmann::json& args);
Outcome cmd_read_onboard_report(Services&, const nlohmann::json& args);

}  // namespace wrenby::onboard

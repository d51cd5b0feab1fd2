// The project root (the folder with atoms/ and shared/) and the data
// directory, settled once at start-up and read-only afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/outcome.hpp"

namespace wrenby::project_root {

// What start-up knows about the machine; tests build it by hand.
struct Inputs {
  std::function<Result<std::filesystem::path>()> current_exe;
  // The application's resource folder, when the platform has one.
  std::function<std::optional<std::filesystem::path>()> resource_dir;
  // The per-user data folder of the application identifier.
  std::function<Result<std::filesystem::path>()> app_data_dir;
  // KESTRELO_DATA_DIR as inherited (nullopt when unset).
  std::optional<std::string> data_dir_env;
  // Where a relative KESTRELO_DATA_DIR is anchored.
  std::filesystem::path working_dir;
};

struct Settled {
  std::filesystem::path root;
  std::filesystem::path data_dir;
};

bool qualifies(const std::filesystem::path& dir);

// Finds the root and the data directory, creates the data directory and seeds
// config.yaml. Touches no process-wide state.
Result<Settled> settle(const Inputs& in);

// Inputs of the running process (executable, XDG data folder, environment).
Inputs process_inputs();

// Main thread, once: settles, stores both cells and exports KESTRELO_DATA_DIR.
Status init(const Inputs& in);

// Any thread. The project root as UTF-8 text; aborts when init has not run.
const std::string& project_root_path();

// Any thread. The project root as a path; aborts when init has not run.
const std::filesystem::path& project_root_dir();

}  // namespace wrenby::project_root

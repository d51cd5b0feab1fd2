// The runner tests' fixture root: made once per test binary, removed at its end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "runner_fixture.hpp"

namespace wrenby::testing {

class RunnerRootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { runner_process_root(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(runner_process_root().dir, ec);
  }
};

inline const auto* const kRunnerRootEnvironment = ::testing::AddGlobalTestEnvironment(new RunnerRootEnvironment);

}  // namespace wrenby::testing

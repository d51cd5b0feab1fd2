// Lists longer than one command line takes, for the tests of the commands
// that hand a child a batch-sized list: long Chinese names, the runs the
// stand-in recorded with what each was given, and the files a run handed
// over by file (gone once the run has ended).
#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/arg_limits.hpp"
#include "standin_harness.hpp"

namespace wrenby::testing {

// A name numbered `i` of about `bytes` bytes (within the 255 bytes of a path
// component by default), Chinese apart from the number.
inline std::string long_name(std::size_t i, std::size_t bytes = 240) {
  static const std::string unit = "很长的债务人案件文件夹名称";
  std::string number = std::to_string(i);
  number.insert(0, 4 - std::min<std::size_t>(4, number.size()), '0');
  std::string out;
  while (out.size() + unit.size() + number.size() + 1 <= bytes) out += unit;
  return out + "_" + number;
}

// One run the stand-in recorded: its module and its arguments.
struct RecordedRun {
  std::string module;
  std::vector<std::string> args;

  // The argument after `flag`, empty when there is none.
  std::string after(const std::string& flag) const {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == flag) return args[i + 1];
    }
    return {};
  }
  bool has(const std::string& flag) const { return std::find(args.begin(), args.end(), flag) != args.end(); }
};

// The runs of `module` with `action` first (any action when empty) that `log` recorded, in order.
inline std::vector<RecordedRun> recorded_runs(const CallLog& log, const std::string& module,
                                              const std::string& action = {}) {
  std::vector<RecordedRun> runs;
  std::istringstream lines(log.lines());
  for (std::string line; std::getline(lines, line);) {
    auto v = nlohmann::json::parse(line, nullptr, false);
    if (!v.is_array() || v.empty() || v[0] != module) continue;
    RecordedRun run{module, {}};
    for (std::size_t i = 1; i < v.size(); ++i) run.args.push_back(v[i].get<std::string>());
    if (!action.empty() && (run.args.empty() || run.args[0] != action)) continue;
    runs.push_back(std::move(run));
  }
  return runs;
}

// Checks that a run got `flag` through a file (`flag-file`, not `flag`) and
// that the file and its private folder are gone now.
inline void expect_handed_by_file(const RecordedRun& run, const std::string& flag) {
  EXPECT_FALSE(run.has(flag)) << flag << " is on the command line";
  const std::string path = run.after(flag + "-file");
  ASSERT_FALSE(path.empty()) << flag << "-file missing";
  EXPECT_FALSE(std::filesystem::exists(path)) << "left behind: " << path;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path())) << "its folder left behind";
}

// Checks that every argument of every run stays within one argument's limit.
inline void expect_each_fits(const std::vector<RecordedRun>& runs) {
  for (const auto& run : runs) {
    for (const auto& a : run.args) EXPECT_LE(a.size(), arg_limits::kArgumentBytes);
  }
}

// The "[run] " lines emitted on `event`.
inline std::vector<std::string> run_lines(const FakeApp& app, const std::string& event = "atom:log") {
  std::vector<std::string> out;
  for (const auto& p : app.payloads(event)) {
    if (p.rfind("[run] ", 0) == 0) out.push_back(p);
  }
  return out;
}

}  // namespace wrenby::testing

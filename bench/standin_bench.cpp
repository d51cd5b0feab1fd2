// What a quick stand-in action costs against a bare start of the same
// interpreter: `python3 -c pass` against `python3 -u -m atoms.batch list` (and
// a few other quick actions), interleaved in one run so both see the same
// machine load. Prints medians and ratios; it is no test.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "python/python_command.hpp"
#include "python/spawn.hpp"

namespace {

namespace fs = std::filesystem;
namespace python = wrenby::python;
using wrenby::bench::median;

// Runs the interpreter with `args` and answers the wall time in milliseconds
// (-1 on failure).
double run_ms(const std::string& interpreter, const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env) {
  python::SpawnRequest req;
  req.program = interpreter;
  req.args = args;
  req.cwd = cwd;
  req.env = env;
  req.search_path = python::inherited_search_path();
  return wrenby::bench::spawn_ms(std::move(req));
}

}  // namespace

// The first argument may name another project root (to compare stand-ins).
int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(WRENBY_RESOURCES);
  const std::string cwd = root.string();
  const std::string interpreter = (root / "python-env" / "macos" / "bin" / "python3").string();
  const wrenby::bench::Scratch data("wrenby-standin-bench");
  setenv("KESTRELO_DATA_DIR", data.path().c_str(), 1);

  struct Action {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Action> actions = {
      {"python3 -c pass", {"-c", "pass"}},
      // The floor of any child that speaks JSON: the interpreter, -u and json.
      {"python3 -u -c 'import json'", {"-u", "-c", "import json"}},
      {"atoms.batch list", {"-u", "-m", "atoms.batch", "list"}},
      {"atoms.batch show-output", {"-u", "-m", "atoms.batch", "show-output", "--batch", "示例批次"}},
      {"atoms.batch list-profiles", {"-u", "-m", "atoms.batch", "list-profiles"}},
      {"atoms.account status", {"-u", "-m", "atoms.account", "status"}},
  };
  // The app's children inherit its environment. Where that tells Python not
  // to write byte-code caches, every child compiles the modules it imports;
  // the second pass shows the usual case, with the caches written.
  struct Condition {
    const char* name;
    std::vector<std::string> env;
  };
  std::vector<Condition> conditions = {{"environment as inherited", python::child_environment(cwd)}};
  if (std::getenv("PYTHONDONTWRITEBYTECODE")) {
    std::vector<std::string> cached;
    for (const auto& e : python::child_environment(cwd)) {
      if (e.rfind("PYTHONDONTWRITEBYTECODE=", 0) != 0) cached.push_back(e);
    }
    conditions.push_back({"byte-code caches written", cached});
  }
  constexpr int kRounds = 60;
  std::printf("interpreter: %s, %d interleaved rounds\n", interpreter.c_str(), kRounds);
  for (const auto& c : conditions) {
    // The first runs seed the store (and write the caches where allowed).
    for (const auto& a : actions) {
      for (int i = 0; i < 3; ++i) run_ms(interpreter, a.args, cwd, c.env);
    }
    std::vector<std::vector<double>> ms(actions.size());
    for (int i = 0; i < kRounds; ++i) {
      for (std::size_t k = 0; k < actions.size(); ++k)
        ms[k].push_back(run_ms(interpreter, actions[k].args, cwd, c.env));
    }
    const double bare = median(ms[0]);
    std::printf("%s:\n", c.name);
    for (std::size_t k = 0; k < actions.size(); ++k) {
      bool failed = std::any_of(ms[k].begin(), ms[k].end(), [](double v) { return v < 0; });
      std::printf("  %-28s median %6.1f ms  ratio %.2fx  (+%.1f ms)%s\n", actions[k].name, median(ms[k]),
                  median(ms[k]) / bare, median(ms[k]) - bare, failed ? "  (some runs FAILED)" : "");
    }
  }
  return 0;
}

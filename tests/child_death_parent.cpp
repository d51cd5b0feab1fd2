// The app for child_death_test: starts a child through the real runner, as a
// run of the app does, and waits for it; the test kills it meanwhile. A run
// that fails prints its failure text.
//
//   child_death_parent ROOT STEP...     (the steps of fixtures/runner_root/atoms/steps.py)
#include <cstdio>
#include <string>

#include "python/runner.hpp"
#include "runner_fixture.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  wrenby::testing::init_project_root(root);
  wrenby::testing::FakeApp app;
  wrenby::testing::TestRuntime rt;
  auto outcome = rt.block_on(wrenby::python::run_atom(app, root, "steps", {argv + 2, argv + argc}));
  if (!outcome) std::printf("%s\n", outcome.error().c_str());
  return outcome ? 0 : 1;
}

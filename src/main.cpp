#include "commands/arg_files.hpp"
#include "commands/batch_runs.hpp"
#include "commands/command_table.hpp"
#include "commands/pipeline.hpp"
#include "lib/app.hpp"
#include "lib/free_memory.hpp"

int main(int argc, char** argv) {
  // Before any thread: what a large answer freed must not stay with the
  // worker that happened to read it.
  wrenby::memory::fix_thresholds();
  // What an earlier app left when it was killed: nothing else removes it.
  wrenby::arg_files::sweep_left_over_folders();
  return wrenby::run(argc, argv,
                     {wrenby::command_table(), wrenby::batch_runs::run_ended, wrenby::pipeline::handle_close_request});
}

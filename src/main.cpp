#include "commands/batch_runs.hpp"
#include "commands/command_table.hpp"
#include "commands/pipeline.hpp"
#include "lib/app.hpp"

int main(int argc, char** argv) {
  return wrenby::run(argc, argv,
                     {wrenby::command_table(), wrenby::batch_runs::run_ended, wrenby::pipeline::handle_close_request});
}

// The program's spine: builds the application, runs the setup step and the
// event loop on the main thread until the application ends.
#pragma once

namespace wrenby {

// Main thread. Returns the process exit status.
int run(int argc, char** argv);

}  // namespace wrenby

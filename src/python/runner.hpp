// The child-process runner: runs a module of the `atoms` package or the
// `pipeline` module in the project root and turns the run into the JSON of the
// child's "RESULT " line or a failure text. All forms run on the async run
// time and never block a worker while the child runs. Once the child has
// exited, its output is read for a short while more and the run answers: a
// process it left behind may hold the pipes, and keeps running. A child of a
// form that cannot be stopped whose standard output has ended gets the exit
// bound (exit_bound.hpp) to exit; past it, its process group is ended and the
// run answers as if it had exited with success. No failure text carries a
// secret the arguments gave the child (command_line.hpp, secret_values).
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "lib/app_handle.hpp"
#include "lib/outcome.hpp"
#include "python/kill_control.hpp"

namespace wrenby::python {

using ArgList = std::vector<std::string>;

// Streams every output line on `event`; the last parsable RESULT wins.
asio::awaitable<Outcome> run_module_ev(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                       std::string event);
// run_module_ev on "atom:log".
asio::awaitable<Outcome> run_module(AppHandle& app, std::string cwd, std::string module, ArgList args);
// run_module with the module "atoms.<atom>".
asio::awaitable<Outcome> run_atom(AppHandle& app, std::string cwd, std::string atom, ArgList args);
// Added to a quiet child's nice value (0 to 19): a share of about a third
// of a processor that the window or a run also wants.
inline constexpr int kQuietNiceness = 5;
// For the one quiet child the page waits on with nothing else to show (a
// batch's whole dashboard as it opens): an equal share.
inline constexpr int kAwaitedNiceness = 0;

// Emits nothing; the first RESULT line decides, whatever the exit status.
asio::awaitable<Outcome> run_atom_quiet(std::string cwd, std::string atom, ArgList args);
// The same with the RESULT line's JSON text as it came (valid UTF-8), unread.
asio::awaitable<Result<std::string>> run_atom_quiet_text(std::string cwd, std::string atom, ArgList args,
                                                         int niceness = kQuietNiceness);

// Streaming run registered with `control` until its child has exited and its
// output is read (even when the child closed its output early); a stop at any
// moment kills the child's whole process group and the run fails with `kStopped` (stopped.hpp).
asio::awaitable<Outcome> run_cancellable_module_ev(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                                   KillControl& control, std::string event);
asio::awaitable<Outcome> run_cancellable_module(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                                KillControl& control);

}  // namespace wrenby::python

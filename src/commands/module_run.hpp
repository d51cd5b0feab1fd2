// Running a module of the package for a command body: the one place that says
// a command's child runs in the project root, quietly or with its lines
// streamed to the page.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "lib/app_handle.hpp"
#include "lib/outcome.hpp"
#include "python/runner.hpp"

namespace wrenby::modules {

// Worker. `atoms.<atom>` with `args`, nothing shown; its RESULT unchanged.
asio::awaitable<Outcome> run_quiet(std::string atom, python::ArgList args);

// Worker. The same with the RESULT's JSON text, unread (python::run_atom_quiet_text).
asio::awaitable<Result<std::string>> run_quiet_text(std::string atom, python::ArgList args,
                                                    int niceness = python::kQuietNiceness);

// Worker. The same for a list its builder may have refused: the refusal is
// the answer, and no child starts.
asio::awaitable<Outcome> run_quiet(std::string atom, Result<python::ArgList> args);

// Worker. `atoms.<atom>` with every output line sent to the page as
// "atom:log"; its RESULT unchanged.
asio::awaitable<Outcome> run_streaming(AppHandle& app, std::string atom, python::ArgList args);

// Worker. The same with the lines sent as `event`, for a group whose page
// view listens to its own stream.
asio::awaitable<Outcome> run_streaming_on(AppHandle& app, std::string atom, python::ArgList args, std::string event);

}  // namespace wrenby::modules

// Per-item work over a list too long for one command line, where the module
// carries out or refuses each item on its own (applying plan actions): the
// list cut into parts that each fit, one run of the module per part, one
// after another, and their answers joined into the one answer a single run
// gives. A module that checks the whole list before it does anything must
// get it in one run (arg_files.hpp): cut, its first parts would be carried
// out before a later part is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "python/runner.hpp"

namespace wrenby::split_runs {

// The command line of one run, given the JSON text of its part of the list.
using ArgsFor = std::function<python::ArgList(const std::string& part)>;
// One run of the module with that command line.
using RunOne = std::function<asio::awaitable<Outcome>(python::ArgList)>;
// What one run's answer reports, as lines for the user (its counts, then
// one line per error), told when a later run fails.
using Report = std::function<std::string(const nlohmann::json& answer)>;

// Worker. `list` is the JSON text of an array, or of an object whose entries
// are the items. When the whole list fits (arg_limits.hpp): one run with the
// text unchanged. Else one run per part, in the list's order, and the answers
// joined. A run that fails, or answers `ok` false with an `error` text (its
// part refused whole), ends the work: no later part runs, and the command
// fails with that error, how many items were done before it, and then what
// each earlier run reported (`report` of its answer, under the run's number).
asio::awaitable<Outcome> run_split(std::string list, ArgsFor args_for, RunOne run, Report report);

// A part of the list: its JSON text and how many items it holds.
struct Part {
  std::string text;
  std::size_t items = 0;
};

// The parts of `list` whose command lines fit, each as long as fits, in the
// list's order; a list that is no array or object, or an item that fits in
// no command line, is refused.
Result<std::vector<Part>> parts_of(const std::string& list, const ArgsFor& args_for);

// The answers of two runs as the answer of one: numbers added, lists joined
// in order, a boolean true only when both are; anything else (a state after
// the run, a name) is the later run's.
nlohmann::json join(nlohmann::json earlier, const nlohmann::json& later);

}  // namespace wrenby::split_runs

// Lists too long for a child's command line, handed over through files. The
// value of `--flag` goes into a file and the child gets `--flag-file PATH`
// in its place (the values of a flag that takes several, each ended by a NUL
// byte); the module's flag reader takes the file's content as the flag's
// value. What fits stays on the command line as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/outcome.hpp"
#include "python/runner.hpp"

namespace wrenby::arg_files {

// The files of one run, in a folder of their own that only the user can
// enter, with a name nobody can guess, marked with this process
// (process_mark.hpp). Removed with the holder, whatever the run's end: keep
// it alive until the child has exited.
class ArgFiles {
 public:
  ArgFiles() = default;
  ~ArgFiles();
  ArgFiles(const ArgFiles&) = delete;
  ArgFiles& operator=(const ArgFiles&) = delete;

  // Any thread. A new owner-only file holding `bytes`; its path.
  Result<std::string> write(const std::string& name, const std::string& bytes);

  // The folder, empty until the first file is written.
  const std::string& folder() const { return folder_; }

 private:
  Status make_folder();

  std::string folder_;
  std::vector<std::string> files_;
};

// Main thread, at start-up. Removes the folders of ArgFiles that an app
// which was killed left in the temporary folder: only folders of this user
// whose whole name is such a folder's, of this host and boot, whose process
// is gone (process_mark::left_over).
void sweep_left_over_folders();

// A flag whose value may travel by file: a value flag, or a flag followed by
// `values` arguments of a list (paths, one argument each).
struct Movable {
  std::string flag;
  std::size_t values = 1;
  bool list = false;

  static Movable value(std::string flag) { return {std::move(flag), 1, false}; }
  static Movable list_of(std::string flag, std::size_t values) { return {std::move(flag), values, true}; }
};

// Worker. `args` unchanged when they fit (arg_limits.hpp); else the longest
// movable values moved into `files`, one flag after another, until they fit.
// A flag is found at its place in the line (the action words, then each flag
// with its values, switches last: arg_list.hpp), never in a value that spells
// it. A flag of `movable` that `args` lack is passed over. Fails when they
// cannot be made to fit or a file cannot be written.
Result<python::ArgList> fit(python::ArgList args, const std::vector<Movable>& movable, ArgFiles& files);

}  // namespace wrenby::arg_files

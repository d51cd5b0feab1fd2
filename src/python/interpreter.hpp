// Choosing the Python interpreter of a run: the project's own python-env,
// else "python3", else "python" from PATH; each candidate must pass
// "--version". Chosen again for every run, so a repaired environment is
// picked up without a restart.
#pragma once

#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "lib/outcome.hpp"

namespace wrenby::python {

struct PythonSearch {
  std::filesystem::path root;  // holds python-env/macos/bin/python3
  std::string search_path;     // a PATH value for the bare names
};

// On the async run time. The interpreter (the absolute path of python-env's,
// or a bare name), or "未找到 Python 解释器（cwd={}）；最后尝试: {}". Each
// probe runs in `cwd`.
asio::awaitable<Result<std::string>> resolve_python_in(PythonSearch search, std::string cwd);

// resolve_python_in with the project root and the inherited PATH.
asio::awaitable<Result<std::string>> resolve_python(std::string cwd);

}  // namespace wrenby::python

/*
 * Finds an interpreter by starting each candidate as a real child and judging its wait status, so
 * a file that exists but cannot run is passed over. The probes run one after another, a later one
 * only when those before it failed. The note of the last failure goes into the error text.
 */
#include "python/interpreter.hpp"

#include <sys/wait.h>

#include <memory>
#include <optional>
#include <system_error>

#include <asio/this_coro.hpp>

#include "project_root/project_root.hpp"
#include "python/child_process.hpp"
#include "python/spawn.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby::python {
namespace {

struct Probe {
  bool started = false;
  // A raw wait status, not an exit code: it is 0 only for a normal exit with code 0, so a death by
  // signal fails the same test.
  int status = 0;     // when started
  std::string error;  // when not started
};

// "X --version" with all three streams on /dev/null: nothing to read, so the
// probe costs one short child and one pidfd wait.
asio::awaitable<Probe> probe(const std::string& candidate, const std::string& search_path, const std::string& cwd) {
  SpawnRequest req;
  req.program = candidate;
  req.args = {"--version"};
  req.cwd = cwd;
  req.env = inherited_environment();
  req.search_path = search_path;
  req.in = Stdio::null;
  req.out = Stdio::null;
  req.err = Stdio::null;
  auto spawned = spawn_process(req);
  if (!spawned) co_return Probe{false, 0, spawned.error()};
  // The child leads no group, so a kill reaches it alone. If the wait fails, the destructor kills
  // and reaps it, and no probe outlives this call.
  ChildProcess child(co_await asio::this_coro::executor, spawned.value().pid, std::move(spawned.value().pidfd), false,
                     ChildProcess::OnDrop::kill);
  auto status = co_await child.wait();
  if (!status) co_return Probe{false, 0, status.error()};
  co_return Probe{true, status.value(), {}};
}

std::string exit_note(const std::string& name, int status) {
  // Exit code 3 reads "Some(3)", an end by signal "None".
  std::string code = WIFEXITED(status) ? "Some(" + std::to_string(WEXITSTATUS(status)) + ")" : "None";
  return name + " --version 退出码 " + code;
}

}  // namespace

asio::awaitable<Result<std::string>> resolve_python_in(PythonSearch search, std::string cwd) {
  std::filesystem::path bundled = search.root / "python-env" / "macos" / "bin" / "python3";
  std::error_code ec;
  // The error_code overload makes an unreadable path count as no file instead of throwing.
  if (std::filesystem::is_regular_file(bundled, ec)) {
    Probe p = co_await probe(bundled.string(), search.search_path, cwd);
    if (p.started && p.status == 0) co_return utf8_lossy(bundled.native());
  }

  // Overwritten in each round, so the failure reported is that of "python"; a bundled interpreter
  // that failed its probe leaves no note.
  std::optional<std::string> note;
  for (const char* name : {"python3", "python"}) {
    Probe p = co_await probe(name, search.search_path, cwd);
    if (p.started && p.status == 0) co_return std::string(name);
    note = p.started ? exit_note(name, p.status) : std::string(name) + " 无法启动: " + p.error;
  }
  co_return Failure{"未找到 Python 解释器（cwd=" + cwd + "）；最后尝试: " + note.value_or("无")};
}

asio::awaitable<Result<std::string>> resolve_python(std::string cwd) {
  // Named first: g++ 12 destroys temporaries of a co_await expression twice.
  PythonSearch search{project_root::project_root_dir(), inherited_search_path()};
  auto found = co_await resolve_python_in(std::move(search), std::move(cwd));
  co_return found;
}

}  // namespace wrenby::python

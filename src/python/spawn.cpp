#include "python/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string_view>
#include <system_error>

#include "lib/job_thread.hpp"

extern char** environ;

namespace wrenby::python {
namespace {

std::string system_text(int err) { return std::system_category().message(err); }

// Releases posix_spawn's attribute objects on every path out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_ok = false;
  bool attr_ok = false;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

// Wires fd `target` of the child; the parent's read end goes to `read_end`.
int add_stdio(posix_spawn_file_actions_t* actions, int target, Stdio how, std::vector<UniqueFd>& write_ends,
              UniqueFd& read_end) {
  switch (how) {
    case Stdio::inherit:
      return 0;
    case Stdio::null:
      return posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    case Stdio::pipe: {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return errno;
      read_end = UniqueFd(fds[0]);
      write_ends.emplace_back(fds[1]);
      return posix_spawn_file_actions_adddup2(actions, fds[1], target);
    }
  }
  return EINVAL;
}

bool is_executable_file(const std::string& path, bool& exists) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  exists = true;
  return S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

constexpr const char* kLauncherName = "wrenby-child-launcher";

// Where the launcher lies: beside the running executable.
const std::string& launcher_path() {
  static const std::string path = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (exe.parent_path() / kLauncherName).string();
  }();
  return path;
}

// The thread every child is spawned from. A child's parent-death signal
// comes when the thread that spawned it ends, not the process: a worker of a
// run time that ends early would take its children along. Made on the first
// spawn, joined at the process's exit.
JobThread& spawning_thread() {
  static JobThread thread;
  return thread;
}

// On the spawning thread. posix_spawn's error number.
int spawn_there(pid_t& pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                char* const* argv, char* const* envp) {
  std::promise<int> done;
  std::future<int> rc = done.get_future();
  spawning_thread().post([&] { done.set_value(posix_spawn(&pid, path, actions, attr, argv, envp)); });
  return rc.get();
}

}  // namespace

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::string inherited_search_path() {
  const char* p = std::getenv("PATH");
  return p ? std::string(p) : std::string("/bin:/usr/bin");
}

Result<std::string> find_program(const std::string& name, const std::string& search_path, const std::string& cwd) {
  if (name.find('/') != std::string::npos) return name;
  bool denied = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = search_path.find(':', start);
    std::string_view entry =
        std::string_view(search_path).substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry means the current folder, as for execvp.
    std::string candidate;
    if (entry.empty() || entry.front() != '/') candidate = cwd + "/";
    candidate.append(entry.empty() ? std::string_view(".") : entry);
    candidate += "/" + name;
    bool exists = false;
    if (is_executable_file(candidate, exists)) return candidate;
    denied = denied || exists;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return Failure{system_text(denied ? EACCES : ENOENT)};
}

Result<Spawned> spawn_process(const SpawnRequest& req) {
  auto program = find_program(req.program, req.search_path, req.cwd);
  if (!program) return Failure{program.error()};
  // Without it the child would outlive a killed app: no child starts then.
  const std::string& launcher = launcher_path();
  bool launcher_exists = false;
  if (launcher.empty() || !is_executable_file(launcher, launcher_exists)) {
    return Failure{"找不到子进程启动器 " + (launcher.empty() ? std::string(kLauncherName) : launcher)};
  }

  SpawnSetup setup;
  if (int rc = posix_spawn_file_actions_init(&setup.actions)) return Failure{system_text(rc)};
  setup.actions_ok = true;
  if (int rc = posix_spawnattr_init(&setup.attr)) return Failure{system_text(rc)};
  setup.attr_ok = true;

  Spawned child;
  std::vector<UniqueFd> write_ends;  // closed here once the child holds its copies
  UniqueFd unused;
  if (req.in == Stdio::pipe) return Failure{system_text(EINVAL)};
  int rc = add_stdio(&setup.actions, 0, req.in, write_ends, unused);
  if (!rc) rc = add_stdio(&setup.actions, 1, req.out, write_ends, child.out);
  if (!rc) rc = add_stdio(&setup.actions, 2, req.err, write_ends, child.err);
  // Nothing of the app (sockets, WebKit's descriptors, other children's pipes)
  // leaks into the child, even descriptors opened without O_CLOEXEC.
  if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!rc && !req.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&setup.actions, req.cwd.c_str());
  if (rc) return Failure{system_text(rc)};

  // The child starts with default signal dispositions and an empty mask, so
  // an ignored SIGPIPE of the app does not leak into it.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (req.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  // The launcher, then what it executes: the program found above (the
  // child's folder applies to both, the launcher's path is absolute) with
  // the argv asked for.
  const std::string parent = std::to_string(::getpid());
  const std::string niceness = std::to_string(std::clamp(req.niceness, 0, 19));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launcher.c_str()));
  argv.push_back(const_cast<char*>(parent.c_str()));
  argv.push_back(const_cast<char*>(niceness.c_str()));
  argv.push_back(const_cast<char*>(program.value().c_str()));
  argv.push_back(const_cast<char*>(req.program.c_str()));
  for (const auto& a : req.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : req.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = spawn_there(pid, launcher.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc) return Failure{system_text(rc)};
  child.pid = pid;

  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    int err = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Failure{system_text(err)};
  }
  child.pidfd = UniqueFd(pidfd);
  return child;
}

}  // namespace wrenby::python

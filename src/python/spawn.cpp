#include "python/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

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

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(req.program.c_str()));
  for (const auto& a : req.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : req.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = posix_spawn(&pid, program.value().c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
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

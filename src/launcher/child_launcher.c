/* The first step of every child of the app: ties the child to the app's life
 * and becomes the program asked for. posix_spawn runs no code of ours in the
 * child, so the parent-death signal is set here, then the program is executed
 * in this same process (same pid, process group, descriptors, environment).
 *
 *   wrenby-child-launcher PARENT-PID NICENESS PROGRAM ARGV0 [ARG...]
 *
 * NICENESS (0 to 19) is added to the child's nice value before it becomes
 * the program; PROGRAM is a path (the app has looked it up already); ARGV0
 * and the ARGs are its argv as given. The signal is sent when the thread
 * that spawned us ends, so the app spawns from a thread that lives as long
 * as it does. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

/* The exit status of a program that could not be executed, as a shell has it. */
enum { kCannotRun = 127 };

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "wrenby-child-launcher: usage: PARENT-PID NICENESS PROGRAM ARGV0 [ARG...]\n");
    return kCannotRun;
  }
  char* end = NULL;
  long parent = strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || parent <= 0) {
    fprintf(stderr, "wrenby-child-launcher: not a pid: %s\n", argv[1]);
    return kCannotRun;
  }
  long niceness = strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || niceness < 0 || niceness > 19) {
    fprintf(stderr, "wrenby-child-launcher: not a niceness: %s\n", argv[2]);
    return kCannotRun;
  }
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    fprintf(stderr, "wrenby-child-launcher: prctl: %s\n", strerror(errno));
    return kCannotRun;
  }
  /* The app may have died before the signal was set: then nobody sends it. */
  if (getppid() != (pid_t)parent) return kCannotRun;
  /* A lower priority only lets the window go first; a child that cannot
   * have it runs as it would have. */
  if (niceness > 0) {
    errno = 0;
    int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) (void)setpriority(PRIO_PROCESS, 0, now + (int)niceness);
  }
  execv(argv[3], argv + 4);
  fprintf(stderr, "wrenby-child-launcher: %s: %s\n", argv[3], strerror(errno));
  return kCannotRun;
}

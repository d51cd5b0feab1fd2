/* The first step of every child of the app: ties the child to the app's life
 * and becomes the program asked for. posix_spawn runs no code of ours in the
 * child, so the parent-death signal is set here, then the program is executed
 * in this same process (same pid, process group, descriptors, environment).
 *
 *   wrenby-child-launcher PARENT-PID PROGRAM ARGV0 [ARG...]
 *
 * PROGRAM is a path (the app has looked it up already); ARGV0 and the ARGs
 * are its argv as given. The signal is sent when the thread that spawned us
 * ends, so the app spawns from a thread that lives as long as it does. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

/* The exit status of a program that could not be executed, as a shell has it. */
enum { kCannotRun = 127 };

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "wrenby-child-launcher: usage: PARENT-PID PROGRAM ARGV0 [ARG...]\n");
    return kCannotRun;
  }
  char* end = NULL;
  long parent = strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || parent <= 0) {
    fprintf(stderr, "wrenby-child-launcher: not a pid: %s\n", argv[1]);
    return kCannotRun;
  }
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    fprintf(stderr, "wrenby-child-launcher: prctl: %s\n", strerror(errno));
    return kCannotRun;
  }
  /* The app may have died before the signal was set: then nobody sends it. */
  if (getppid() != (pid_t)parent) return kCannotRun;
  execv(argv[2], argv + 3);
  fprintf(stderr, "wrenby-child-launcher: %s: %s\n", argv[2], strerror(errno));
  return kCannotRun;
}

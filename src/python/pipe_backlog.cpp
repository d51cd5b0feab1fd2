/*
 * Asks the kernel for the unread byte count; failure reads as 0.
 */
#include "python/pipe_backlog.hpp"

#include <sys/ioctl.h>

namespace wrenby::python {

std::size_t pipe_backlog(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace wrenby::python

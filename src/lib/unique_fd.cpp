#include "lib/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace wrenby {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    // A caller reads errno of the open that gave `fd`: the close keeps it.
    const int err = errno;
    ::close(fd_);
    errno = err;
  }
  fd_ = fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails, EINTR included:
  // closing it again could close one that another thread opened meanwhile.
  int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

}  // namespace wrenby

// How much a pipe holds that has not been read yet.
#pragma once

#include <cstddef>

namespace wrenby::python {

// Any thread. The bytes waiting in the pipe (or socket) `fd`; 0 when the
// system cannot tell.
std::size_t pipe_backlog(int fd);

}  // namespace wrenby::python

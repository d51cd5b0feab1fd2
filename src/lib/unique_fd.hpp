// The one holder of a file descriptor: every descriptor the back end opens
// is closed by its holder, on every path out.
#pragma once

namespace wrenby {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release();

  // Closes the held descriptor (if any) and holds `fd` instead.
  void reset(int fd = -1);

  // Closes now, for a caller that must know whether the close failed (a
  // write is complete only once its close has succeeded): 0, or the errno
  // of the failed close. The descriptor is gone either way.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace wrenby

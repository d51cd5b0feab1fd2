// Reads one output stream of a child line by line. Lines may be of any length;
// the text is repaired to valid UTF-8 and loses its trailing CR/LF bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/error_code.hpp>
#include <asio/posix/stream_descriptor.hpp>

namespace wrenby::python {

struct LineRead {
  enum class Kind { line, end, error };
  Kind kind = Kind::end;
  std::string text;        // the line, for Kind::line
  asio::error_code error;  // for Kind::error
};

class LossyLines {
 public:
  explicit LossyLines(asio::posix::stream_descriptor stream);

  // After a read that emptied the pipe, the next read waits until `pace` has
  // passed since that one, so a child that prints a line at a time is read a
  // few lines at a time, not woken for line by line. A read that filled the
  // buffer is followed at once: a burst is read as fast as it comes. Zero
  // (the default) reads whenever something is there.
  void set_pace(std::chrono::milliseconds pace) { pace_ = pace; }

  // On the stream's executor. The next line, the end of the stream, or the
  // read error. A last line without LF is still a line; an empty line is an
  // empty text, never the end. A read that is cancelled (operation_aborted)
  // loses nothing: the next call goes on with the part of the line it had.
  asio::awaitable<LineRead> next_line();

  // Bytes read from the stream so far, and whether a whole line of them is
  // still waiting to be taken: together they tell when every byte that was
  // in the pipe at some moment has gone out as lines.
  std::size_t bytes_read() const { return bytes_read_; }
  bool holds_whole_line() const;

  // The descriptor, to ask how much the pipe still holds.
  int native_handle() { return stream_.native_handle(); }

  static constexpr std::size_t kReadBuffer = 8192;

 private:
  LineRead finish_line();

  asio::posix::stream_descriptor stream_;
  std::array<char, kReadBuffer> buf_{};
  std::size_t begin_ = 0;  // unread bytes of buf_ are [begin_, end_)
  std::size_t end_ = 0;
  std::string line_;  // bytes of the line being read, kept across a cancelled read
  std::size_t bytes_read_ = 0;
  std::chrono::milliseconds pace_{0};
  // When the last read that emptied the pipe ended, while pacing.
  std::chrono::steady_clock::time_point drained_at_{};
  bool drained_ = false;
};

}  // namespace wrenby::python

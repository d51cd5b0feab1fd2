#include "python/lossy_lines.hpp"

#include <cstring>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "python/utf8_lossy.hpp"

namespace wrenby::python {

LossyLines::LossyLines(asio::posix::stream_descriptor stream) : stream_(std::move(stream)) {}

LineRead LossyLines::finish_line() {
  // "a\r\r\n" and a stream that ends in CR both lose every trailing CR/LF.
  std::size_t keep = line_.size();
  while (keep > 0 && (line_[keep - 1] == '\n' || line_[keep - 1] == '\r')) --keep;
  LineRead r;
  r.kind = LineRead::Kind::line;
  r.text = utf8_lossy(std::string_view(line_.data(), keep));
  line_.clear();
  return r;
}

asio::awaitable<LineRead> LossyLines::next_line() {
  // line_ may hold the start of a line from a read that was cancelled.
  for (;;) {
    if (begin_ < end_) {
      const char* start = buf_.data() + begin_;
      const std::size_t avail = end_ - begin_;
      if (const void* lf = std::memchr(start, '\n', avail)) {
        const std::size_t take = static_cast<const char*>(lf) - start + 1;
        line_.append(start, take);
        begin_ += take;
        co_return finish_line();
      }
      line_.append(start, avail);
      begin_ = end_ = 0;
    }

    asio::error_code ec;
    if (drained_) {
      drained_ = false;
      asio::steady_timer paced(stream_.get_executor(), drained_at_ + pace_);
      co_await paced.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // A cancellation that came while the wait's end was on its way to us
      // reached no operation: it counts here, before a read that could wait
      // for good on a pipe a process left behind holds open.
      auto state = co_await asio::this_coro::cancellation_state;
      if (!ec && state.cancelled() != asio::cancellation_type::none) ec = asio::error::operation_aborted;
      if (ec) {
        // Cancelled before anything was read: the next call waits no more.
        LineRead r;
        r.kind = LineRead::Kind::error;
        r.error = ec;
        co_return r;
      }
    }
    std::size_t n = co_await stream_.async_read_some(asio::buffer(buf_), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof || (!ec && n == 0)) {
      if (line_.empty()) co_return LineRead{};
      co_return finish_line();
    }
    if (ec) {
      LineRead r;
      r.kind = LineRead::Kind::error;
      r.error = ec;
      co_return r;
    }
    begin_ = 0;
    end_ = n;
    bytes_read_ += n;
    if (pace_.count() > 0 && n < buf_.size()) {
      drained_ = true;
      drained_at_ = std::chrono::steady_clock::now();
    }
  }
}

bool LossyLines::holds_whole_line() const {
  return begin_ < end_ && std::memchr(buf_.data() + begin_, '\n', end_ - begin_) != nullptr;
}

}  // namespace wrenby::python

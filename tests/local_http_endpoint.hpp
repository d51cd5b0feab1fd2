// A one-thread HTTP endpoint on 127.0.0.1 with a free port, for the children
// that call a model or filing endpoint: it records every request it gets and
// answers each with the same status and body. By default it closes each
// connection after its answer ("Connection: close"); with `per_connection`
// it keeps a connection for that many requests (0: until the client closes)
// and then closes it without a word, as a server with a keep-alive limit does.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wrenby::testing {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class LocalHttpEndpoint {
 public:
  LocalHttpEndpoint(int status, std::string body, std::size_t per_connection = 1)
      : status_(status), body_(std::move(body)), per_connection_(per_connection) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LocalHttpEndpoint() {
    char one = 1;
    (void)!::write(stop_[1], &one, 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  LocalHttpEndpoint(const LocalHttpEndpoint&) = delete;
  LocalHttpEndpoint& operator=(const LocalHttpEndpoint&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // How many connections were accepted.
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

  // A port on which nothing listens: bound once, then released.
  static int closed_port() {
    LocalHttpEndpoint probe(200, "");
    return probe.port();
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      handle(conn);
      ::close(conn);
    }
  }

  void handle(int conn) {
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    std::string data;
    for (std::size_t served = 0; per_connection_ == 0 || served < per_connection_; ++served) {
      HttpRequest req;
      if (!read_request(conn, data, req)) return;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
      }
      std::string answer =
          "HTTP/1.1 " + std::to_string(status_) +
          " Answer\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n" +
          (per_connection_ == 1 ? "Connection: close\r\n" : "") + "\r\n" + body_;
      (void)!::write(conn, answer.data(), answer.size());
    }
  }

  // Reads into `data` until one whole request is there, then takes it out
  // of `data`; false when the client closes first or the endpoint stops.
  bool read_request(int conn, std::string& data, HttpRequest& req) {
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!read_some(conn, data)) return false;
    }
    req = parse_head(data.substr(0, head_end));
    std::size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    while (data.size() < head_end + 4 + length) {
      if (!read_some(conn, data)) return false;
    }
    req.body = data.substr(head_end + 4, length);
    data.erase(0, head_end + 4 + length);
    return true;
  }

  bool read_some(int conn, std::string& data) {
    pollfd fds[2] = {{conn, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return false;
    char buf[4096];
    ssize_t n = ::read(conn, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  static HttpRequest parse_head(const std::string& head) {
    HttpRequest req;
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    std::size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
    req.method = first.substr(0, sp1);
    req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        req.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      at = end + 2;
    }
    return req;
  }

  int status_;
  std::string body_;
  std::size_t per_connection_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;  // guards requests_ and connections_
  std::vector<HttpRequest> requests_;
  std::size_t connections_ = 0;
};

}  // namespace wrenby::testing

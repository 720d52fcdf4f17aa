#pragma once
// A stand-in crash-report tunnel for tests: a tiny HTTP/1.1 server on 127.0.0.1 (ephemeral port,
// one thread) that keeps every request it receives and answers with a chosen status. It can also
// hold its answers back, to play a tunnel that never replies. Also serves as a recording proxy.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sentry_test_helpers.hpp"

namespace sentry_test {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string name) const {
    auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text;
    };
    name = lower(name);
    for (const auto& [key, value] : headers) {
      if (lower(key) == name) return value;
    }
    return std::nullopt;
  }
};

class TunnelStandin {
 public:
  TunnelStandin() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
      throw std::runtime_error("stand-in tunnel: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    // Tests fork while this thread runs: let it get past its start-up (which allocates) first, so
    // that no child inherits an allocator lock held by it.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return serving_; });
    ++parked_threads;
  }

  ~TunnelStandin() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    [[maybe_unused]] auto ignored = write(wake_[1], "x", 1);
    thread_.join();
    --parked_threads;
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }

  TunnelStandin(const TunnelStandin&) = delete;
  TunnelStandin& operator=(const TunnelStandin&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string tunnel_url() const { return base_url() + "/sentry"; }

  void answer_with(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  // Requests are still recorded, but no answer is sent until release_answers().
  void hold_answers() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release_answers() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }

  std::size_t answers_sent() const {
    std::lock_guard lock(mutex_);
    return answers_sent_;
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // True once at least `count` requests have arrived; false if `limit` passes first.
  bool wait_for_requests(std::size_t count,
                         std::chrono::seconds limit = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

 private:
  void serve() {
    {
      std::lock_guard lock(mutex_);
      serving_ = true;
    }
    changed_.notify_all();
    for (;;) {
      pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) continue;
      if (watched[1].revents != 0) return;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      handle(connection);
      close(connection);
    }
  }

  static constexpr std::chrono::seconds kMaxHold{15};

  void handle(int connection) {
    timeval limit{10, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto request = read_request(connection);
    if (!request) return;
    std::unique_lock lock(mutex_);
    requests_.push_back(std::move(*request));
    changed_.notify_all();
    // A held answer goes out after all once kMaxHold has passed, so that a client without a time
    // limit shows up as a slow call rather than a test that never ends.
    changed_.wait_for(lock, kMaxHold, [&] { return !holding_ || stopping_; });
    if (stopping_) return;
    const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                               " Stand-in\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ++answers_sent_;
    lock.unlock();
    [[maybe_unused]] auto ignored = send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  static std::optional<RecordedRequest> read_request(int connection) {
    std::string data;
    std::size_t header_end;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!receive_more(connection, data)) return std::nullopt;
    }
    RecordedRequest request;
    std::size_t line_end = data.find("\r\n");
    const std::string request_line = data.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    std::size_t body_length = 0;
    while (line_end < header_end) {
      const std::size_t next = data.find("\r\n", line_end + 2);
      const std::string line = data.substr(line_end + 2, next - line_end - 2);
      line_end = next;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    if (auto length = request.header("Content-Length")) body_length = std::stoul(*length);
    while (data.size() < header_end + 4 + body_length) {
      if (!receive_more(connection, data)) return std::nullopt;
    }
    request.body = data.substr(header_end + 4, body_length);
    return request;
  }

  static bool receive_more(int connection, std::string& data) {
    char chunk[4096];
    const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    data.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  int status_ = 200;
  bool holding_ = false;
  bool stopping_ = false;
  bool serving_ = false;
  std::size_t answers_sent_ = 0;
};

// A loopback port on which nothing listens (bound, then released).
inline int closed_loopback_port() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

}  // namespace sentry_test

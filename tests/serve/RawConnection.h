// A bare TCP connection to a server on the loopback interface, for the tests of the web server:
// what an HTTP client would not send (a head sent slowly, a body without end, a client that says
// nothing) and what it would not show (the answer's bytes as they come, the connection's close).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace mervale_test {

// One connection to 127.0.0.1 on a port, closed with the object.
class RawConnection {
 public:
  explicit RawConnection(int port) : descriptor_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = descriptor_ >= 0 &&
                 connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawConnection() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& text) {
    return send(descriptor_, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
  }
  // Sends `text` if it fits now; -1 when the connection is gone, 0 when it would wait.
  int SendIfRoom(const std::string& text) {
    const ssize_t sent = send(descriptor_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(text.size())) return 1;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return sent < 0 ? -1 : 1;  // a part went: good enough for a stream of filler
  }
  bool Readable(int milliseconds) {
    pollfd one{descriptor_, POLLIN, 0};
    return poll(&one, 1, milliseconds) > 0;
  }
  // What the server sends until it closes the connection or `milliseconds` pass; `closed` tells
  // which.
  std::string ReadFor(int milliseconds, bool* closed = nullptr) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (!Readable(static_cast<int>(std::max<int64_t>(left.count(), 1)))) continue;
      char buffer[4096];
      const ssize_t got = recv(descriptor_, buffer, sizeof(buffer), 0);
      if (got <= 0) ended = true;
      if (got > 0) text.append(buffer, static_cast<size_t>(got));
    }
    if (closed != nullptr) *closed = ended;
    return text;
  }

 private:
  int descriptor_;
  bool connected_ = false;
};

}  // namespace mervale_test

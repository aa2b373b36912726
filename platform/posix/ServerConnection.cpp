// POSIX implementation of one server connection: poll with a deadline, recv and send without
// blocking and without SIGPIPE, getpeername and getsockname, and the owner of a loopback peer
// from /proc/net/tcp (or tcp6), where the kernel lists every TCP socket with its user.

#include "platform/ServerConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

int Wait(int descriptor, short events, int milliseconds) {
  pollfd one{descriptor, events, 0};
  int ready = 0;
  do {
    ready = poll(&one, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  return ready > 0 ? 1 : 0;
}

// Milliseconds from now to `end`, 0 once it has passed.
int MillisecondsTo(std::chrono::steady_clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An address as /proc/net/tcp writes it: each 32-bit word of the address in the machine's order
// as 8 hex digits, a colon, the port as 4.
std::string KernelForm(const sockaddr_storage& address) {
  char text[64] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    std::snprintf(text, sizeof(text), "%08X:%04X", v4.sin_addr.s_addr, ntohs(v4.sin_port));
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    uint32_t words[4];
    std::memcpy(words, &v6.sin6_addr, sizeof(words));
    std::snprintf(text, sizeof(text), "%08X%08X%08X%08X:%04X", words[0], words[1], words[2],
                  words[3], ntohs(v6.sin6_port));
  }
  return text;
}

}  // namespace

int WaitReadable(int descriptor, int milliseconds) {
  return Wait(descriptor, POLLIN, milliseconds);
}

long ReceiveWithin(int descriptor, char* buffer, size_t size, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    const ssize_t got = recv(descriptor, buffer, size, MSG_DONTWAIT);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (Wait(descriptor, POLLIN, MillisecondsTo(end)) <= 0) return -1;
  }
}

long SendWithin(int descriptor, const char* buffer, size_t size, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    const ssize_t sent = send(descriptor, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) return static_cast<long>(sent);
    if (sent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (Wait(descriptor, POLLOUT, MillisecondsTo(end)) <= 0) return -1;
  }
}

bool ConnectionAddress(int descriptor, bool local, std::string* address, int* port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  auto* any = reinterpret_cast<sockaddr*>(&storage);
  if ((local ? getsockname(descriptor, any, &length) : getpeername(descriptor, any, &length)) != 0)
    return false;
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
    *port = ntohs(v4.sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
    *port = ntohs(v6.sin6_port);
  } else {
    return false;
  }
  *address = text;
  return true;
}

long PeerUser(int descriptor) {
  sockaddr_storage peer{}, self{};
  socklen_t peerLength = sizeof(peer), selfLength = sizeof(self);
  if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      getsockname(descriptor, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0) {
    return -1;
  }
  // The peer's socket is the line whose local end is our remote one and the other way round.
  const std::string peerEnd = KernelForm(peer), selfEnd = KernelForm(self);
  std::ifstream table(peer.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits;
    long user = -1;
    if (!(fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >>
          user)) {
      continue;
    }
    if (localEnd == peerEnd && remoteEnd == selfEnd) return user;
  }
  return -1;
}

long CurrentUser() { return static_cast<long>(getuid()); }

void CloseConnection(int descriptor) {
  shutdown(descriptor, SHUT_RDWR);
  close(descriptor);
}

}  // namespace platform

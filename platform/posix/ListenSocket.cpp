// POSIX implementation of the local listener's options: SO_REUSEADDR, never SO_REUSEPORT (which
// lets a second socket of the same user share the port and take its connections), and
// TCP_NODELAY, which accepted sockets inherit on Linux. A listening socket shut for reading leaves
// the listening state, which makes a blocked accept() return EINVAL.

#include "platform/ListenSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

bool SetLocalListenerOptions(int descriptor) {
  int yes = 1;
  const bool reuse = setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) == 0;
  const bool noDelay = setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes)) == 0;
  return reuse && noDelay;
}

bool SetListenBacklog(int descriptor, int backlog) { return listen(descriptor, backlog) == 0; }

void ShutListener(int descriptor) { (void)shutdown(descriptor, SHUT_RDWR); }

}  // namespace platform

// POSIX implementation of the sole listener's options: SO_REUSEADDR, and never SO_REUSEPORT
// (which lets a second socket of the same user share the port and take its connections).

#include "platform/ListenSocket.h"

#include <sys/socket.h>

namespace platform {

bool SetSoleListenerOptions(int descriptor) {
  int yes = 1;
  return setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) == 0;
}

}  // namespace platform

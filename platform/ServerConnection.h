// One accepted connection of a local server, by its descriptor: waiting with a deadline, reading
// and writing without ever blocking past it, the addresses of both ends, and the user that owns
// the other end when it is a socket of this machine. The server's own code reaches the socket
// only through these. Each connection belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Waits up to `milliseconds` (0: not at all) for `descriptor` to have bytes to read (or an end);
// 1 when it has, 0 when the time ran out, -1 on an error.
int WaitReadable(int descriptor, int milliseconds);
// Reads at most `size` bytes, waiting up to `milliseconds` for the first: the count, 0 at the
// end, -1 on an error or when the time ran out.
long ReceiveWithin(int descriptor, char* buffer, size_t size, int milliseconds);
// Writes at most `size` bytes, waiting up to `milliseconds` for room, never raising SIGPIPE: the
// count written (at least 1), -1 on an error or when the time ran out.
long SendWithin(int descriptor, const char* buffer, size_t size, int milliseconds);
// The address and port of the other end (`local`: of this end); false when unknown.
bool ConnectionAddress(int descriptor, bool local, std::string* address, int* port);
// The user id that owns the other end of `descriptor` when it is a TCP socket of this machine
// (looked up in the kernel's table of sockets); -1 when it cannot be told.
long PeerUser(int descriptor);
// This process's user id.
long CurrentUser();
// Ends the connection both ways and closes the descriptor.
void CloseConnection(int descriptor);

}  // namespace platform

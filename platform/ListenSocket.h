// The options of a listening socket for a local server: its port's only listener (the address
// may be taken again at once after a restart, while old connections close, but no second socket,
// of this process or another, may listen on the same port beside it), and small answers sent at
// once instead of waiting for the peer's acknowledgement (which costs tens of milliseconds a
// request on a kept-alive connection); and its stop, which wakes a thread waiting to accept.
#pragma once

namespace platform {

// Sets those options on the socket `descriptor` before it is bound; the connections it accepts
// take them over. False when the system refused one of them.
bool SetLocalListenerOptions(int descriptor);
// Lets `backlog` connections wait to be accepted on the listening socket `descriptor` (a burst of
// clients beyond the queue would wait seconds for their connection's retry). False when refused.
bool SetListenBacklog(int descriptor, int backlog);
// Stops the listening socket `descriptor` taking connections: an accept() waiting on it returns
// at once with an error, and so does every later one. The descriptor stays open, so that its
// number is given to no other file while a thread may still be about to accept on it; close it
// (CloseConnection, platform/ServerConnection.h) once no thread can.
void ShutListener(int descriptor);

}  // namespace platform

// The options of a listening socket that must be its port's only listener: the address may be
// taken again at once after a restart (old connections still closing), but no second socket, of
// this process or another, may listen on the same port beside it.
#pragma once

namespace platform {

// Sets those options on the socket `descriptor` before it is bound. False when the system
// refused them.
bool SetSoleListenerOptions(int descriptor);

}  // namespace platform

// Sockets that a library opened (curl's) and that the program must end itself.
#pragma once

#include <cstdint>

namespace platform {

// Ends all sending and receiving on the connected socket `socket` (a POSIX descriptor or a
// Windows SOCKET) without closing it: nothing more goes to the peer, and its owner's next
// write or read fails at once instead of waiting. The owner still closes it. Failures are
// ignored (the socket may already be closed).
void ShutdownSocket(uint64_t socket);

}  // namespace platform

// Sockets on POSIX systems.
#include "platform/Socket.h"

#include <sys/socket.h>

namespace platform {

void ShutdownSocket(uint64_t socket) { ::shutdown(int(socket), SHUT_RDWR); }

}  // namespace platform

// Sockets on Windows (Windows Sockets 2).
#include "platform/Socket.h"

#include <winsock2.h>

namespace platform {

void ShutdownSocket(uint64_t socket) { ::shutdown(SOCKET(socket), SD_BOTH); }

}  // namespace platform

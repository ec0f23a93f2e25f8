// Console interrupts on Windows: the console control handler runs on a thread of its own and
// sets a flag for Ctrl+C and Ctrl+Break; for the next one it declines, so the default handler
// ends the process. (Closing the console ends the process whatever a handler answers.)
#include <windows.h>

#include <atomic>

#include "platform/Interrupt.h"

namespace platform {

namespace {

std::atomic<bool> gRequested{false};

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return gRequested.exchange(true) ? FALSE : TRUE;
    default: return FALSE;
  }
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool InterruptRequested() { return gRequested.load(); }

}  // namespace platform

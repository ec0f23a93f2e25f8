// Console interrupts on POSIX: the first SIGINT or SIGTERM sets a flag and gives both signals
// their default action back for the next one.
#include <signal.h>

#include <atomic>

#include "platform/Interrupt.h"

namespace platform {

namespace {

// Lock-free, so setting it is safe inside a signal handler.
std::atomic<bool> gRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) {
  gRequested.store(true);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGINT, &fallback, nullptr);  // async-signal-safe
  sigaction(SIGTERM, &fallback, nullptr);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() { return gRequested.load(); }

}  // namespace platform

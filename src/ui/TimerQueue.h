// The timers of the default message loop (console and scripted front ends), on the platform's
// monotonic clock, so tests that fake Env's time and sleeping run them without waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/UI.h"

namespace ui {

class TTimerQueue : public std::enable_shared_from_this<TTimerQueue> {
 public:
  struct TEntry {
    unsigned Interval = 1000;
    bool Enabled = false;
    uint64_t Due = 0;
    std::function<void()> Handler;
  };

  // A new timer registered here; it unregisters itself when destroyed.
  std::unique_ptr<ITimer> Create();

  // Sleeps until the first enabled timer is due, restarts its interval and runs its handler.
  // Answers false, without waiting, when no timer is enabled.
  bool FireNext();

 private:
  friend class TQueuedTimer;
  std::vector<TEntry*> FEntries;
};

}  // namespace ui

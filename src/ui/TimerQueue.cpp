#include "ui/TimerQueue.h"

#include <algorithm>

#include "platform/Env.h"

namespace ui {

class TQueuedTimer : public ITimer {
 public:
  explicit TQueuedTimer(std::shared_ptr<TTimerQueue> queue) : FQueue(std::move(queue)) {
    FQueue->FEntries.push_back(&FEntry);
  }
  ~TQueuedTimer() override { std::erase(FQueue->FEntries, &FEntry); }

  void SetInterval(unsigned ms) override {
    FEntry.Interval = ms;
    Restart();
  }
  unsigned Interval() const override { return FEntry.Interval; }
  void SetEnabled(bool enabled) override {
    FEntry.Enabled = enabled;
    Restart();
  }
  bool Enabled() const override { return FEntry.Enabled; }
  void SetOnTimer(std::function<void()> handler) override { FEntry.Handler = std::move(handler); }

 private:
  void Restart() { FEntry.Due = platform::Env::Default().TickCountMs() + FEntry.Interval; }

  std::shared_ptr<TTimerQueue> FQueue;
  TTimerQueue::TEntry FEntry;
};

std::unique_ptr<ITimer> TTimerQueue::Create() {
  return std::make_unique<TQueuedTimer>(shared_from_this());
}

bool TTimerQueue::FireNext() {
  TEntry* next = nullptr;
  for (TEntry* e : FEntries)  // a timer with interval 0 never fires, as on the platform
    if (e->Enabled && e->Interval > 0 && (!next || e->Due < next->Due)) next = e;
  if (!next) return false;
  platform::Env& env = platform::Env::Default();
  const uint64_t now = env.TickCountMs();
  if (next->Due > now) env.Sleep(unsigned(std::min<uint64_t>(next->Due - now, 0xFFFFFFFFu)));
  next->Due = env.TickCountMs() + next->Interval;
  // The handler may free its own timer: run a copy.
  const std::function<void()> handler = next->Handler;
  if (handler) handler();
  return true;
}

}  // namespace ui

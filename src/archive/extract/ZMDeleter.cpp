/*
 * Queues files under FLock and removes them on threads started on demand, with the lock released
 * during each removal. The time each removal takes feeds FSlowInARow, which decides whether Delete
 * wakes and adds threads eagerly or lets files gather into batches. Destruction drains the queue
 * before it returns.
 */
#include "archive/extract/ZMDeleter.h"

#include <algorithm>
#include <system_error>

TZMDeleter::~TZMDeleter() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // The caller waits for the files still queued: where removals wait for the disk, as many
    // threads as they need.
    if (Slow())
      while (FThreads.size() < std::min(size_t(kMaxThreads), FQueue.size()) && StartThread()) {
      }
    FStop = true;
  }
  FWork.notify_all();
  for (auto& t : FThreads) t.join();
  // Threads leave only once the queue is empty, so files remain here only if no thread ever
  // started; after the joins no lock is needed.
  for (const TFile& f : FQueue) f.Folder->DeleteFile(f.Name);  // when none started
}

bool TZMDeleter::StartThread() {
  try {
    FThreads.emplace_back([this] { Run(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void TZMDeleter::Delete(std::shared_ptr<platform::TFolder> folder, String name) {
  bool wake = false;
  {
    std::unique_lock<std::mutex> g(FLock);
    if (FQueue.size() >= kMaxQueued && !FThreads.empty()) {
      FWaitingForRoom = true;
      FWork.notify_all();
      FRoom.wait(g, [&] { return FQueue.size() < kMaxQueued; });
      FWaitingForRoom = false;
    }
    FQueue.push_back({std::move(folder), std::move(name)});
    if (FIdle > 0) {
      const auto now = std::chrono::steady_clock::now();
      // Without a wake the file simply stays queued until a later Delete, a busy thread or the
      // destructor gets to it.
      wake = Slow() || FQueue.size() >= kBatch || now - FLastWake >= kDelay;
      if (wake) FLastWake = now;
    } else if (FThreads.empty() ||
               (FThreads.size() < size_t(kMaxThreads) && Slow() && FQueue.size() > 1)) {
      StartThread();  // the destructor removes what no thread took
    }
  }
  if (wake) FWork.notify_one();
}

void TZMDeleter::Run() {
  std::unique_lock<std::mutex> g(FLock);
  while (true) {
    if (FQueue.empty()) {
      // Checked only on an empty queue, so a stop never abandons queued files.
      if (FStop) return;
      ++FIdle;
      FWork.wait(g, [&] { return FStop || !FQueue.empty(); });
      --FIdle;
      continue;
    }
    const TFile file = std::move(FQueue.front());
    FQueue.pop_front();
    if (FWaitingForRoom) FRoom.notify_one();
    g.unlock();
    const auto start = std::chrono::steady_clock::now();
    file.Folder->DeleteFile(file.Name);
    const auto took = std::chrono::steady_clock::now() - start;
    g.lock();
    // Four removals of 120 microseconds in a row count as slow, as does a single one of 6 ms; one
    // of 50 resets the count.
    if (took >= kVerySlowDelete)
      FSlowInARow = kSlowInARow;
    else if (took >= kSlowDelete)
      FSlowInARow = std::min(FSlowInARow + 1, kSlowInARow);
    else
      FSlowInARow = 0;
  }
}

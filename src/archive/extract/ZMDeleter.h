// Removes files on threads of its own: the files an extraction replaced, left under temporary
// names, which the extraction need not wait for one by one.
//
// Removing a file may wait for the disk as long as writing a small file takes (a file system
// that discards freed blocks at once waits for each one). One deleter keeps up with quick
// removals, handed over in batches; while removals wait for the disk, more deleters overlap
// those waits. More of them where removing is quick would only contend for the same folders.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/String.h"
#include "platform/Folder.h"

class TZMDeleter {
 public:
  // Removals that wait for the disk overlap there: one that discards freed blocks at once
  // takes many at a time (20,000 small files replaced: 1.9 s with 8 threads, 1.6 s with 32).
  // The threads wait rather than compute, so there may be more than processors.
  static constexpr int kMaxThreads = 32;
  // A removal is slow from kSlowDelete on (the smallest file takes about 150 microseconds where
  // freed blocks are discarded at once, 10-40 otherwise), several in a row (a thread pushed
  // aside for a moment makes one slow, not all), or one of kVerySlowDelete.
  static constexpr std::chrono::microseconds kSlowDelete{100};
  static constexpr std::chrono::milliseconds kVerySlowDelete{5};
  static constexpr int kSlowInARow = 4;
  // Quick removals wait for a batch of kBatch files, or kDelay after the last batch began: a
  // few folders behind the extraction, so that removing does not wait on the lock of the
  // folder where files are being replaced (20,000 small files back to back: 4% faster than
  // with batches of 16 and 2 ms).
  static constexpr size_t kBatch = 256;
  static constexpr std::chrono::milliseconds kDelay{10};
  // Files waiting at most: Delete waits for room beyond, so that memory stays the same however
  // many files an archive replaces on however slow a disk.
  static constexpr size_t kMaxQueued = 4096;

  TZMDeleter() = default;
  // Removes every file still queued (with as many threads as slow removals need), then stops.
  ~TZMDeleter();
  TZMDeleter(const TZMDeleter&) = delete;
  TZMDeleter& operator=(const TZMDeleter&) = delete;

  // Removes the file `name` in `folder` soon, at the latest when the object goes; no result.
  // Waits while kMaxQueued files wait.
  void Delete(std::shared_ptr<platform::TFolder> folder, String name);

 private:
  struct TFile {
    std::shared_ptr<platform::TFolder> Folder;
    String Name;
  };
  void Run();
  // Starts one more thread; false when none could start. Called with FLock held.
  bool StartThread();
  bool Slow() const { return FSlowInARow >= kSlowInARow; }

  std::mutex FLock;
  std::condition_variable FWork;  // files to remove, or stop
  std::condition_variable FRoom;  // the queue fell below kMaxQueued
  bool FWaitingForRoom = false;
  std::deque<TFile> FQueue;
  std::vector<std::thread> FThreads;
  int FIdle = 0;
  int FSlowInARow = 0;  // up to kSlowInARow
  bool FStop = false;   // once the files queued are removed
  std::chrono::steady_clock::time_point FLastWake;
};

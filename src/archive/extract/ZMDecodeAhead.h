// Decoding ahead of the extraction loop on worker threads.
//
// The loop (on the calling thread) stays the only place where anything is seen from outside:
// events, messages, checks, folders, and putting a file in place, all in directory order. The
// workers only decode entries that follow the current one into new temporary files beside their
// planned destinations, recording the progress steps (bytes read, bytes written) the decoding
// made. When the loop reaches such an entry and has computed the same destination, it takes
// the prepared file, replays the recorded steps through its progress handling and goes on as if
// it had decoded the entry itself; otherwise, or when the worker met anything unusual or any
// failure, it decodes the entry itself, which gives exactly the sequential results. A worker
// reports nothing and records no message. Files that are not taken are deleted, at the latest
// when the object goes (the run stopped, failed or was cancelled).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/extract/ZMDeleter.h"
#include "core/String.h"
#include "platform/Env.h"
#include "platform/Folder.h"

class TZMEntryBase;
struct TZMAheadState;  // one decoding thread's engine and blocks

// One entry to decode ahead: what the loop planned, and what the worker made of it.
struct TZMAheadJob {
  TZMAheadJob() = default;
  TZMAheadJob(const TZMAheadJob&) = delete;
  TZMAheadJob& operator=(const TZMAheadJob&) = delete;
  // Deletes the temporary file unless it was handed over (TempName cleared).
  ~TZMAheadJob();

  // --- planned (calling thread) ---
  int Index = 0;  // the entry's place among the selected entries
  // The destination's folder, held open (disk form, with trailing separator), and the
  // destination (disk form) in it.
  std::shared_ptr<platform::TFolder> Folder;
  String Disk;
  int64_t HeaderOffset = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  std::string RawName;          // the central name's bytes; the local header must carry the same
  uint32_t NameExtraGuess = 0;  // central name and extra lengths, to read the header in one go
  platform::TFileTimes Times;   // the file's times (those that are non-zero)

  // --- made (worker) ---
  bool Ready = false;  // decoded without failure into TempName (the CRC is still to check)
  String TempName;     // the temporary file in Folder, closed
  bool TimesFailed = false;
  uint32_t Crc = 0;
  // The progress steps of the decoding in order: bytes read as positive, written as negative
  // (each at most one block). A decoding of more than kMaxSteps steps is left to the loop, so
  // that the memory a queued job holds stays small whatever sizes the archive claims.
  static constexpr size_t kMaxSteps = 32 * 1024;
  std::vector<int32_t> Steps;
};

class TZMDecodeAhead {
 public:
  // The number of workers worth starting on this machine (0 when there is one processor);
  // SetWorkers overrides it for the process (a negative value restores the default).
  static int Workers();
  static void SetWorkers(int count);
  // Prepared files the extraction loop has taken since the process started (for tests and
  // diagnostics), and the loop's note that it took one.
  static int64_t Taken();
  static void CountTaken();

  // Opens one reading handle on the archive per worker and starts them. Started() is false when
  // the archive cannot be opened again (the loop then decodes everything itself).
  TZMDecodeAhead(const String& archivePath, int workers);
  // Stops the workers and deletes every file not taken.
  ~TZMDecodeAhead();
  TZMDecodeAhead(const TZMDecodeAhead&) = delete;
  TZMDecodeAhead& operator=(const TZMDecodeAhead&) = delete;

  bool Started() const { return !FThreads.empty(); }
  // Whether the workers read the file of this identity (device, inode, size, write time).
  bool SameFile(const platform::TFileIdentity& id) const;
  // Jobs queued and not yet taken or dropped, and their uncompressed bytes.
  size_t Queued() const;
  int64_t QueuedBytes() const;
  // Queues jobs, in increasing Index (workers take them in that order), and wakes the workers
  // once for all of them.
  void Add(std::vector<std::unique_ptr<TZMAheadJob>> jobs);
  // The job of the entry at `index`, once it is finished; jobs of earlier entries are dropped
  // (their entries were passed without needing them). Null when that entry has no job. A job
  // that is not Ready comes back without a file. Rather than wait idle, the calling thread
  // decodes queued jobs itself, as a worker would (silently): that entry's job when no worker
  // has begun it, else the next one queued (with a reading handle of its own, opened with the
  // workers'; without one it only waits).
  std::unique_ptr<TZMAheadJob> Take(int index);
  // Deletes the file `name` in `folder` soon, on a thread of its own (a file replaced and left
  // under a temporary name); at the latest when the object goes.
  void DeleteLater(std::shared_ptr<platform::TFolder> folder, String name);
  // Drops the jobs of entries before `index` that are finished (the others go with Take or
  // with the object).
  void DropBefore(int index);

 private:
  struct TSlot {
    std::unique_ptr<TZMAheadJob> Job;
    int State = 0;  // 0 queued, 1 running, 2 done
  };
  void Run(platform::TFileHandle& archive);
  // Decodes a queued slot with `archive` and `state`; called and returns with FLock held by `g`,
  // which it releases while decoding.
  void RunSlot(TSlot& slot, platform::TFileHandle& archive, TZMAheadState& state,
               std::unique_lock<std::mutex>& g);

  TZMDeleter FDeleter;  // destroyed after the workers are joined
  mutable std::mutex FLock;
  std::condition_variable FWork;                // a job was queued, or stop
  std::condition_variable FDone;                // a job was finished
  std::deque<std::shared_ptr<TSlot>> FSlots;    // every job not taken or dropped, in order
  std::deque<std::shared_ptr<TSlot>> FPending;  // those still queued (state 0), in order
  bool FStop = false;
  std::atomic<bool> FAbort{false};  // workers give up the job in hand
  int64_t FQueuedBytes = 0;
  std::vector<std::unique_ptr<platform::TFileHandle>> FArchives;
  std::vector<std::thread> FThreads;
  std::unique_ptr<platform::TFileHandle> FOwnArchive;  // the calling thread's, for Take
  std::unique_ptr<TZMAheadState> FOwnState;
};

#include "archive/extract/ZMDecodeAhead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "archive/ZMEntry.h"
#include "archive/extract/ZMEngine.h"
#include "archive/extract/ZMStreams.h"

// The per-thread decoding state: an engine and the blocks its streams use.
struct TZMAheadState {
  TZMDecompressor Engine{-32768};
  TZMReadAhead ReadAhead;
  std::vector<uint8_t> First;
  std::vector<uint8_t> Gather;
};

namespace {

platform::Env& Env() { return platform::Env::Default(); }

std::atomic<int> gWorkers{-1};
std::atomic<int64_t> gTaken{0};

// The header, name and extra field of an entry and, for small entries, its data too are read
// with one call of at most this many bytes.
constexpr size_t kFirstRead = 64 * 1024;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The plain case only: anything else is left to the extraction loop.
struct TAborted {};

bool Decode(TZMAheadJob& job, platform::TFileHandle& archive, TZMAheadState& w,
            const std::atomic<bool>& abort) {
  int64_t pos = 0;
  const size_t want =
      size_t(std::min<int64_t>(kFirstRead, 30 + int64_t(job.NameExtraGuess) + job.CompressedSize));
  if (w.First.size() < want) w.First.resize(want);
  size_t got = 0;
  if (archive.ReadAt(job.HeaderOffset, w.First.data(), want, got) != 0 || got < 30) return false;
  const uint8_t* h = w.First.data();
  if (Le32(h) != 0x04034B50) return false;
  const uint16_t flag = Le16(h + 6), method = Le16(h + 8);
  const size_t nameLen = Le16(h + 26), extraLen = Le16(h + 28);
  if ((flag & 1) != 0 || (method != 0 && method != 8)) return false;
  if (nameLen != job.RawName.size() || 30 + nameLen > got ||
      std::memcmp(h + 30, job.RawName.data(), nameLen) != 0)
    return false;
  const size_t dataStart = 30 + nameLen + extraLen;

  TZMMemoryIn inMemory(h + std::min(dataStart, got),
                       int64_t(got > dataStart ? got - dataStart : 0));
  TZMHandleIn inFile(archive);
  TZMStream* in = &inMemory;
  if (dataStart + size_t(job.CompressedSize) > got) {
    // Not all read yet: the data from its start, read ahead in large blocks.
    if (archive.Seek(job.HeaderOffset + int64_t(dataStart), platform::TSeekOrigin::Begin, pos) != 0)
      return false;
    w.ReadAhead.Reset(&inFile, job.CompressedSize);
    in = &w.ReadAhead;
  }

  std::unique_ptr<platform::TFileHandle> file;
  if (ZMCreateTempFile(*job.Folder, job.TempName, file) != 0) return false;
  TZMEngine& e = w.Engine;
  e.SetInStrm(in);
  e.SetInSize(job.CompressedSize);
  e.SetOutSize(job.UncompressedSize);
  e.SetRewind([&] {
    if (in == &inMemory) {
      inMemory.Restart();
      return true;
    }
    if (archive.Seek(job.HeaderOffset + int64_t(dataStart), platform::TSeekOrigin::Begin, pos) != 0)
      return false;
    w.ReadAhead.Reset(&inFile, job.CompressedSize);
    return true;
  });
  if (e.Prepare(method) != 0) return false;
  TZMFileOut out(*file, w.Gather);
  e.SetOutStrm(&out);
  job.Steps.clear();
  e.SetOnProgress([&job, &abort](TZMEngine*, int64_t count, bool isRead) {
    if (abort.load(std::memory_order_relaxed) || job.Steps.size() >= TZMAheadJob::kMaxSteps ||
        count > INT32_MAX)
      throw TAborted();
    job.Steps.push_back(int32_t(isRead ? count : -count));
  });
  int r = w.Engine.Decompress();
  e.SetOutStrm(nullptr);
  e.SetOnProgress(nullptr);
  e.SetRewind(nullptr);
  if (r >= 0) r = out.Flush();
  if (r < 0) return false;
  job.Crc = e.CRC();
  // Set and closed here, so that a job waiting to be taken holds no open file.
  if (!job.Times.Empty()) job.TimesFailed = file->SetTimes(job.Times) != 0;
  file.reset();
  return true;
}

}  // namespace

int TZMDecodeAhead::Workers() {
  const int set = gWorkers.load();
  if (set >= 0) return set;
  // The loop keeps a processor busy too (and decodes whatever it reaches first): one worker
  // fewer than processors. More would work in the same folders as each other, where each
  // creation waits for the others on the folder's lock.
  const unsigned n = std::thread::hardware_concurrency();
  return n <= 1 ? 0 : int(std::min(n - 1, 4u));
}

void TZMDecodeAhead::SetWorkers(int count) { gWorkers.store(count < 0 ? -1 : count); }

int64_t TZMDecodeAhead::Taken() { return gTaken.load(); }

void TZMDecodeAhead::CountTaken() { ++gTaken; }

TZMDecodeAhead::TZMDecodeAhead(const String& archivePath, int workers) {
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<platform::TFileHandle> h;
    if (Env().OpenFile(archivePath, platform::TAccess::Read, platform::TShare::DenyWrite,
                       platform::TCreate::OpenExisting, h) != 0)
      break;
    FArchives.push_back(std::move(h));
  }
  if (FArchives.size() != size_t(workers)) {
    FArchives.clear();
    return;
  }
  if (Env().OpenFile(archivePath, platform::TAccess::Read, platform::TShare::DenyWrite,
                     platform::TCreate::OpenExisting, FOwnArchive) == 0)
    FOwnState = std::make_unique<TZMAheadState>();
  else
    FOwnArchive.reset();
  for (auto& a : FArchives) FThreads.emplace_back([this, h = a.get()] { Run(*h); });
}

bool TZMDecodeAhead::SameFile(const platform::TFileIdentity& id) const {
  std::vector<platform::TFileHandle*> handles;
  for (const auto& a : FArchives) handles.push_back(a.get());
  if (FOwnArchive) handles.push_back(FOwnArchive.get());
  for (platform::TFileHandle* a : handles) {
    platform::TFileIdentity mine;
    if (a->Identity(mine) != 0 || mine.Device != id.Device || mine.Inode != id.Inode ||
        mine.Size != id.Size || mine.ModifyTimeNs != id.ModifyTimeNs)
      return false;
  }
  return !FArchives.empty();
}

TZMAheadJob::~TZMAheadJob() {
  if (!TempName.empty()) Folder->DeleteFile(TempName);
}

TZMDecodeAhead::~TZMDecodeAhead() {
  FAbort = true;
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
  }
  FWork.notify_all();
  for (auto& t : FThreads) t.join();
}

void TZMDecodeAhead::DeleteLater(std::shared_ptr<platform::TFolder> folder, String name) {
  FDeleter.Delete(std::move(folder), std::move(name));
}

size_t TZMDecodeAhead::Queued() const {
  std::lock_guard<std::mutex> g(FLock);
  return FSlots.size();
}

int64_t TZMDecodeAhead::QueuedBytes() const {
  std::lock_guard<std::mutex> g(FLock);
  return FQueuedBytes;
}

void TZMDecodeAhead::Add(std::vector<std::unique_ptr<TZMAheadJob>> jobs) {
  if (jobs.empty()) return;
  std::vector<std::shared_ptr<TSlot>> slots;
  for (auto& job : jobs) {
    slots.push_back(std::make_shared<TSlot>());
    slots.back()->Job = std::move(job);
  }
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto& slot : slots) {
      FQueuedBytes += slot->Job->UncompressedSize;
      FPending.push_back(slot);
      FSlots.push_back(std::move(slot));
    }
  }
  if (slots.size() == 1)
    FWork.notify_one();
  else
    FWork.notify_all();
}

void TZMDecodeAhead::DropBefore(int index) {
  std::vector<std::unique_ptr<TZMAheadJob>> dropped;  // their files go outside the lock
  std::lock_guard<std::mutex> g(FLock);
  while (!FSlots.empty() && FSlots.front()->State == 2 && FSlots.front()->Job->Index < index) {
    FQueuedBytes -= FSlots.front()->Job->UncompressedSize;
    dropped.push_back(std::move(FSlots.front()->Job));
    FSlots.pop_front();
  }
}

std::unique_ptr<TZMAheadJob> TZMDecodeAhead::Take(int index) {
  std::vector<std::unique_ptr<TZMAheadJob>> dropped;
  std::unique_lock<std::mutex> g(FLock);
  if (std::none_of(FSlots.begin(), FSlots.end(),
                   [index](const auto& s) { return s->Job->Index == index; }))
    return nullptr;
  while (true) {
    std::shared_ptr<TSlot> front = FSlots.front();
    while (front->State != 2) {
      // Queued jobs of entries passed already are dropped below without decoding.
      while (!FPending.empty() && FPending.front()->Job->Index < index) {
        FPending.front()->State = 2;
        FPending.pop_front();
      }
      if (front->State == 2) break;
      if (!FPending.empty() && FOwnArchive) {
        std::shared_ptr<TSlot> queued = std::move(FPending.front());
        FPending.pop_front();
        RunSlot(*queued, *FOwnArchive, *FOwnState, g);
      } else {
        FDone.wait(g);
      }
    }
    FSlots.pop_front();
    FQueuedBytes -= front->Job->UncompressedSize;
    if (front->Job->Index == index) {
      g.unlock();
      return std::move(front->Job);
    }
    dropped.push_back(std::move(front->Job));
  }
}

void TZMDecodeAhead::RunSlot(TSlot& slot, platform::TFileHandle& archive, TZMAheadState& state,
                             std::unique_lock<std::mutex>& g) {
  slot.State = 1;
  TZMAheadJob& job = *slot.Job;
  g.unlock();
  bool ok = false;
  try {
    ok = Decode(job, archive, state, FAbort);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    if (!job.TempName.empty()) job.Folder->DeleteFile(job.TempName);
    job.TempName.clear();
    job.Steps.clear();
  }
  job.Ready = ok;
  g.lock();
  slot.State = 2;
  FDone.notify_all();
}

void TZMDecodeAhead::Run(platform::TFileHandle& archive) {
  TZMAheadState state;
  std::unique_lock<std::mutex> g(FLock);
  while (true) {
    FWork.wait(g, [&] { return FStop || !FPending.empty(); });
    if (FStop) return;
    std::shared_ptr<TSlot> slot = std::move(FPending.front());
    FPending.pop_front();
    RunSlot(*slot, archive, state, g);
  }
}

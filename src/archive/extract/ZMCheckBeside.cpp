#include "archive/extract/ZMCheckBeside.h"

#include <system_error>

TZMCheckBeside::TZMCheckBeside(TZMDeflateCheck& check)
    : FCheck(check), FRing(new uint8_t[kSlots * kChunk]) {
  try {
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
  }
}

TZMCheckBeside::~TZMCheckBeside() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
  }
  FWork.notify_one();
  if (FThread.joinable()) FThread.join();
}

uint8_t* TZMCheckBeside::Space(size_t& room) {
  if (FFilled == 0) {
    // A block is reused only once the check has followed it (or needs no more bytes).
    std::unique_lock<std::mutex> g(FLock);
    FSpace.wait(g, [&] { return FFinished || FHanded - FFollowed < kSlots; });
  }
  room = kChunk - FFilled;
  return FRing.get() + (FHanded % kSlots) * kChunk + FFilled;
}

bool TZMCheckBeside::Commit(size_t size, bool last) {
  FFilled += size;
  if (FFilled == kChunk || last) Push(last);
  std::lock_guard<std::mutex> g(FLock);
  return FVerdict != TZMDeflateCheck::Unclean;
}

void TZMCheckBeside::Push(bool last) {
  const TChunk chunk{FRing.get() + (FHanded % kSlots) * kChunk, FFilled, last};
  ++FHanded;
  FFilled = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FFinished) return;  // the check needs no more
    FQueue.push_back(chunk);
  }
  FWork.notify_one();
}

TZMDeflateCheck::TVerdict TZMCheckBeside::Verdict() {
  std::unique_lock<std::mutex> g(FLock);
  FSpace.wait(g, [&] { return FFinished; });
  return FVerdict;
}

void TZMCheckBeside::Run() {
  std::unique_lock<std::mutex> g(FLock);
  while (true) {
    FWork.wait(g, [&] { return FStop || !FQueue.empty(); });
    if (FStop) return;
    const TChunk chunk = FQueue.front();
    FQueue.pop_front();
    g.unlock();
    const TZMDeflateCheck::TVerdict v = FCheck.Feed(chunk.Bytes, chunk.Size, chunk.Last);
    g.lock();
    ++FFollowed;
    FVerdict = v;
    if (v != TZMDeflateCheck::Going || chunk.Last) {
      FFinished = true;
      FQueue.clear();
    }
    FSpace.notify_all();
  }
}

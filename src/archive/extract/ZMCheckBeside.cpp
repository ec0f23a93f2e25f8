#include "archive/extract/ZMCheckBeside.h"

#include <algorithm>
#include <system_error>

TZMCheckBeside::TZMCheckBeside(TZMDeflateCheck& check) : FCheck(check) {
  FFilling.Bytes.reserve(kChunk);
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

bool TZMCheckBeside::Feed(const uint8_t* data, size_t size, bool last) {
  while (size > 0) {
    const size_t n = std::min(size, kChunk - FFilling.Bytes.size());
    FFilling.Bytes.insert(FFilling.Bytes.end(), data, data + n);
    data += n;
    size -= n;
    if (FFilling.Bytes.size() == kChunk) Push(false);
  }
  if (last) Push(true);
  std::lock_guard<std::mutex> g(FLock);
  return FVerdict != TZMDeflateCheck::Unclean;
}

void TZMCheckBeside::Push(bool last) {
  TChunk chunk;
  chunk.Last = last;
  chunk.Bytes.swap(FFilling.Bytes);
  FFilling.Bytes.reserve(kChunk);
  const size_t bytes = chunk.Bytes.size();
  std::unique_lock<std::mutex> g(FLock);
  FSpace.wait(g, [&] { return FFinished || FQueuedBytes + bytes <= kMaxQueued; });
  if (FFinished) return;  // the check needs no more
  FQueuedBytes += bytes;
  FQueue.push_back(std::move(chunk));
  g.unlock();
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
    TChunk chunk = std::move(FQueue.front());
    FQueue.pop_front();
    g.unlock();
    const TZMDeflateCheck::TVerdict v =
        FCheck.Feed(chunk.Bytes.data(), chunk.Bytes.size(), chunk.Last);
    g.lock();
    FQueuedBytes -= chunk.Bytes.size();
    FVerdict = v;
    if (v != TZMDeflateCheck::Going || chunk.Last) {
      FFinished = true;
      FQueue.clear();
      FQueuedBytes = 0;
    }
    FSpace.notify_all();
  }
}

#include "archive/extract/ZMStreams.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "archive/messages/ZMMsg.h"
#include "platform/OsError.h"

namespace {
constexpr size_t kChunk = 256 * 1024;
}

void TZMReadAhead::Reset(TZMStream* source, int64_t limit) {
  FSource = source;
  FLimit = limit < 0 ? 0 : limit;
  FPos = FLen = 0;
}

int64_t TZMReadAhead::Read(void* buffer, int64_t count) {
  if (count <= 0 || !FSource) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  if (FPos < FLen) {
    const size_t n = std::min(size_t(count), FLen - FPos);
    std::memcpy(out, FBuf.data() + FPos, n);
    FPos += n;
    done = int64_t(n);
    if (done == count) return done;
  }
  const int64_t want = count - done;
  if (size_t(want) >= kChunk || FLimit <= want) {
    // Large reads, and the entry's last bytes, go straight through.
    const int64_t n = FSource->Read(out + done, std::min(want, std::max<int64_t>(FLimit, 0)));
    if (n < 0) return done ? done : n;
    FLimit -= n;
    return done + n;
  }
  if (FBuf.size() < kChunk) FBuf.resize(kChunk);
  const int64_t n = FSource->Read(FBuf.data(), std::min<int64_t>(int64_t(kChunk), FLimit));
  if (n < 0) return done ? done : n;
  FLimit -= n;
  FLen = size_t(n);
  FPos = std::min(size_t(want), FLen);
  std::memcpy(out + done, FBuf.data(), FPos);
  return done + int64_t(FPos);
}

int64_t TZMReadAhead::Seek(int64_t offset, TSeekOrigin origin) {
  FPos = FLen = 0;
  return FSource ? FSource->Seek(offset, origin) : -1;
}

TZMFileOut::TZMFileOut(platform::TFileHandle& h, std::vector<uint8_t>& buffer)
    : FHandle(h), FBuf(buffer) {}

int64_t TZMFileOut::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (FLen + size_t(count) > kChunk) {
    if (Flush() != 0) return MakeExtErr(ZM_ZMEngine, __LINE__, ZS_WriteFileError);
    if (size_t(count) >= kChunk)
      return FHandle.Write(in, size_t(count)) == 0
                 ? count
                 : MakeExtErr(ZM_ZMEngine, __LINE__, ZS_WriteFileError);
  }
  // Grows as files need it: many small files keep a small block.
  if (FBuf.size() < FLen + size_t(count))
    FBuf.resize(std::min(kChunk, std::max(FLen + size_t(count), 2 * FBuf.size())));
  std::memcpy(FBuf.data() + FLen, in, size_t(count));
  FLen += size_t(count);
  return count;
}

int TZMFileOut::Flush() {
  if (FLen == 0) return 0;
  const int r = FHandle.Write(FBuf.data(), FLen);
  FLen = 0;
  return r == 0 ? 0 : MakeExtErr(ZM_ZMEngine, __LINE__, ZS_WriteFileError);
}

int64_t TZMMemoryIn::Read(void* buffer, int64_t count) {
  const int64_t n = std::min(count, FSize - FPos);
  if (n <= 0) return 0;
  std::memcpy(buffer, FData + FPos, size_t(n));
  FPos += n;
  return n;
}

int64_t TZMHandleIn::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t got = 0;
  if (FHandle.Read(buffer, size_t(count), got) != 0) return -1;
  return int64_t(got);
}

int64_t TZMHandleIn::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t pos = 0;
  return FHandle.Seek(offset, origin, pos) == 0 ? pos : -1;
}

int ZMCreateTempFile(platform::TFolder& folder, String& name,
                     std::unique_ptr<platform::TFileHandle>& handle) {
  static std::atomic<uint64_t> counter{platform::Env::Default().TickCountMs() * 7919};
  int r = platform::kErrorFileExists;
  for (int attempt = 0;
       attempt < 100 && (r == platform::kErrorFileExists || r == platform::kErrorAlreadyExists);
       ++attempt) {
    name = u".qz" + IntToHex(++counter & 0xFFFFFFFFu, 8) + u".tmp";
    r = folder.CreateTempFile(name, handle);
  }
  if (r != 0) name.clear();
  return r;
}

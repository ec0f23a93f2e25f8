// Streams.
#include "archive/ZMStream.h"

#include <algorithm>
#include <cstring>

int64_t TZMStream::Size() {
  const int64_t pos = Position();
  if (pos < 0) return -1;
  const int64_t end = Seek(0, TSeekOrigin::End);
  Seek(pos, TSeekOrigin::Begin);
  return end;
}

int64_t TZMMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPos >= int64_t(FData.size())) return 0;
  const int64_t n = std::min<int64_t>(count, int64_t(FData.size()) - FPos);
  std::memcpy(buffer, FData.data() + FPos, size_t(n));
  FPos += n;
  return n;
}

int64_t TZMMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FPos + count > int64_t(FData.size())) FData.resize(size_t(FPos + count));
  std::memcpy(FData.data() + FPos, buffer, size_t(count));
  FPos += count;
  return count;
}

int64_t TZMMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::Current) base = FPos;
  if (origin == TSeekOrigin::End) base = int64_t(FData.size());
  const int64_t pos = base + offset;
  if (pos < 0) return -1;
  FPos = pos;
  return FPos;
}

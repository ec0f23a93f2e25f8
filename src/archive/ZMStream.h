// The byte streams the component reads archives from and writes entries to.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Env.h"

using platform::TSeekOrigin;

// A stream of bytes with a position. Results: byte counts or positions, negative on failure.
class TZMStream {
 public:
  virtual ~TZMStream() = default;
  // Reads up to `count` bytes at the position; fewer only at the end; negative on failure.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes `count` bytes at the position; the count written, negative on failure.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position, or -1 on failure.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  // The size, or -1 when unknown.
  virtual int64_t Size();
};

// A stream over bytes in memory (a caller's stream in tests and tools).
class TZMMemoryStream : public TZMStream {
 public:
  TZMMemoryStream() = default;
  explicit TZMMemoryStream(std::string bytes) : FData(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(FData.size()); }
  const std::string& Data() const { return FData; }
  std::string& Data() { return FData; }
  void Clear() {
    FData.clear();
    FPos = 0;
  }

 private:
  std::string FData;
  int64_t FPos = 0;
};

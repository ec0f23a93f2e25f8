// The package file as the archive component's outside stream: the component reads the very file
// the signature was checked on, through the same open handle, whatever happens to its name.
#pragma once

#include "archive/ZMStream.h"
#include "platform/Env.h"

class TPackageStream : public TZMStream {
 public:
  explicit TPackageStream(platform::TFileHandle& file) : FFile(file) {}
  int64_t Read(void* buffer, int64_t count) override {
    size_t got = 0;
    return count < 0 || FFile.Read(buffer, size_t(count), got) ? -1 : int64_t(got);
  }
  // The package is only read.
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t position = 0;
    return FFile.Seek(offset, origin, position) ? -1 : position;
  }
  int64_t Size() override {
    int64_t size = 0;
    return FFile.Size(size) ? -1 : size;
  }

 private:
  platform::TFileHandle& FFile;
};

// Streams of the decoding path that cut the number of system calls: the engine moves 32 KiB
// blocks, these move up to 256 KiB per call underneath.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ZMStream.h"
#include "platform/Env.h"
#include "platform/Folder.h"

// Reads one entry's data from the archive stream ahead of the engine, never beyond the bytes
// the entry has left (so nothing of the next entry is read).
class TZMReadAhead : public TZMStream {
 public:
  // Starts an entry: `limit` bytes may be read from the source's current position.
  void Reset(TZMStream* source, int64_t limit);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return -1; }
  // Only the source's position counts; buffered bytes are dropped.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  TZMStream* FSource = nullptr;
  int64_t FLimit = 0;  // bytes the source may still give for this entry
  std::vector<uint8_t> FBuf;
  size_t FPos = 0, FLen = 0;
};

// Writes to an open file, gathering small writes into large ones. Flush before closing.
// `buffer` belongs to the caller and is reused from file to file (its contents do not matter),
// so that writing many small files does not allocate and clear a block for each.
class TZMFileOut : public TZMStream {
 public:
  TZMFileOut(platform::TFileHandle& h, std::vector<uint8_t>& buffer);
  int64_t Read(void*, int64_t) override { return -1; }
  // The count, or a negative code (133) when the file cannot take the bytes.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }
  // 0, or a negative code when the gathered bytes cannot be written.
  int Flush();

 private:
  platform::TFileHandle& FHandle;
  std::vector<uint8_t>& FBuf;
  size_t FLen = 0;
};

// Reads a block of memory as a stream (an entry's data already read with its header).
class TZMMemoryIn : public TZMStream {
 public:
  TZMMemoryIn(const uint8_t* data, int64_t size) : FData(data), FSize(size) {}
  // Back to the first byte.
  void Restart() { FPos = 0; }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

 private:
  const uint8_t* FData;
  int64_t FSize, FPos = 0;
};

// Reads an open file handle from where it stands.
class TZMHandleIn : public TZMStream {
 public:
  explicit TZMHandleIn(platform::TFileHandle& h) : FHandle(h) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  platform::TFileHandle& FHandle;
};

// Creates a new file with a name of its own (".qz" and 8 hex digits, ".tmp") in `folder`, never
// replacing anything: 0 with `name` (the new file's name in the folder) and `handle` set, or
// the system error (name cleared). Safe on any thread.
int ZMCreateTempFile(platform::TFolder& folder, String& name,
                     std::unique_ptr<platform::TFileHandle>& handle);

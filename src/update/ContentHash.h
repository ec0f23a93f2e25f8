// SHA-256 of file contents, in the lower-case hex form the release manifest uses.
#pragma once

#include <memory>
#include <string>

#include "core/String.h"
#include "platform/Env.h"

namespace update {

// A running SHA-256.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  void Update(const void* data, size_t size);
  // The hash of everything given so far, in hex; the object is spent.
  std::string HexFinal();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Hashes an open file from its start to its end; `size` gets its length. Answers a system error
// code.
int HashOpenFile(platform::TFileHandle& file, std::string& sha256, int64_t& size);

// Hashes the regular file `path` (opened for reading, others may not write it meanwhile).
// Answers a system error code (2 when there is no such file).
int HashFile(const String& path, std::string& sha256, int64_t& size);

}  // namespace update

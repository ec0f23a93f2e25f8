#include "archive/extract/ZMCoDec.h"

#include <zlib.h>

#include "archive/ZMCrc32.h"
#include "archive/messages/ZMMsg.h"

int ZMZLibError(int zstatus, int line) {
  int id = ZS_ZLibUnknownError;
  switch (zstatus) {
    case Z_DATA_ERROR: id = ZS_ZLibDataError; break;
    case Z_ERRNO: id = ZS_ZLibFileError; break;
    case Z_VERSION_ERROR: id = ZS_ZLibVersionError; break;
    case Z_MEM_ERROR: id = ZS_ZLibMemoryError; break;
    case Z_STREAM_ERROR: id = ZS_ZLibStreamError; break;
    default: break;
  }
  return MakeExtErr(ZM_ZMCoDec, line, id);
}

int TZMCoDecs::Initial(int compressionType) {
  return Supports(compressionType) ? 0 : MakeExtErr(ZM_ZMCoDec, __LINE__, ZS_LogicError);
}

int TZMCoDecStore::Execute() {
  TZMEngine& e = FMyEngine;
  e.SetToBeWritten(e.OutSize());
  e.SetOutSize(0);
  uint8_t* buf = e.InBuffer().BufPtr();
  const int64_t size = e.InBuffer().Size();
  uint32_t crc = 0;
  int64_t result = 0;
  while (true) {
    const int64_t n = e.ReadIn(buf, size);
    if (n <= 0) {
      result = n;
      break;
    }
    crc = ZMCrc32(crc, buf, size_t(n));
    result = e.WriteOut(buf, n);
    if (result < 0) break;
  }
  e.SetCRC(crc);
  return int(result);
}

namespace {

// Ends the inflate stream on every path.
struct TInflateStream {
  z_stream Z{};
  bool Open = false;
  ~TInflateStream() {
    if (Open) inflateEnd(&Z);
  }
};

}  // namespace

int TZMCoDecInflate::Execute() {
  TZMEngine& e = FMyEngine;
  e.SetToBeWritten(e.OutSize());
  e.SetOutSize(0);
  TInflateStream zs;
  const int init = inflateInit2(&zs.Z, -MAX_WBITS);
  if (init != Z_OK && init != Z_BUF_ERROR) return ZMZLibError(init, __LINE__);
  zs.Open = true;

  uint8_t* in = e.InBuffer().BufPtr();
  const int64_t inSize = e.InBuffer().Size();
  uint8_t* out = e.OutBuffer().BufPtr();
  const unsigned outSize = e.OutBuffer().Size();
  uint32_t crc = 0;
  int64_t result = 0;
  // The run ends only when the entry's compressed bytes are used up; stream end and buffer
  // errors are not failures (a short stream is caught by the length or CRC check).
  struct TSetCrc {
    TZMEngine& E;
    uint32_t& Crc;
    ~TSetCrc() { E.SetCRC(Crc); }
  } setCrc{e, crc};
  while (true) {
    const int64_t n = e.ReadIn(in, inSize);
    if (n <= 0) {
      result = n;
      break;
    }
    zs.Z.next_in = in;
    zs.Z.avail_in = unsigned(n);
    do {
      zs.Z.next_out = out;
      zs.Z.avail_out = outSize;
      const int r = inflate(&zs.Z, Z_NO_FLUSH);
      if (r < 0 && r != Z_BUF_ERROR) return ZMZLibError(r, __LINE__);
      const unsigned produced = outSize - zs.Z.avail_out;
      if (produced) {
        crc = ZMCrc32(crc, out, produced);
        result = e.WriteOut(out, produced);
        if (result < 0) return int(result);
      }
    } while (zs.Z.avail_out == 0);
  }
  return int(result);
}

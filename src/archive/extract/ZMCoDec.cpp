#include "archive/extract/ZMCoDec.h"

#include <zlib.h>

#include <algorithm>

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
  e.WholeIn().SetSize(kStoreBlock);
  uint8_t* buf = e.WholeIn().BufPtr();
  uint32_t crc = 0;
  int64_t result = 0;
  while (true) {
    const int64_t n = e.ReadIn(buf, kStoreBlock);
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

TZMCoDecInflate::TZMCoDecInflate(TZMEngine& engine) : TZMCoDecs(engine) {}

TZMCoDecInflate::~TZMCoDecInflate() = default;

int TZMCoDecInflate::Execute() {
  TZMEngine& e = FMyEngine;
  e.SetToBeWritten(e.OutSize());
  e.SetOutSize(0);
  if (e.Encrypted()) return Stream();
  return Fast();
}

namespace {

// Leaves the CRC of what was written in the engine on every path, unless switched off.
struct TSetCrc {
  TZMEngine& E;
  uint32_t& Crc;
  bool On = true;
  ~TSetCrc() {
    if (On) E.SetCRC(Crc);
  }
};

// The decoder's output: into the CRC and out to the entry's file, counted.
struct TWriteOut final : TZMInflate::TSink {
  TZMEngine& E;
  uint32_t Crc = 0;
  uint64_t Written = 0;
  int Failed = 0;  // the write error that stopped the decoder
  explicit TWriteOut(TZMEngine& e) : E(e) {}
  bool Put(const uint8_t* data, size_t size) override {
    Crc = ZMCrc32(Crc, data, size);
    const int64_t w = E.WriteOut(data, int64_t(size));
    if (w < 0) {
      Failed = int(w);
      return false;
    }
    Written += size;
    return true;
  }
};

}  // namespace

int TZMCoDecInflate::Fast() {
  TZMEngine& e = FMyEngine;
  if (!FFast) FFast = std::make_unique<TZMInflate>();
  TZMInflate& inflate = *FFast;
  inflate.Reset();
  TWriteOut sink(e);
  TSetCrc setCrc{e, sink.Crc};
  // An entry of up to kWholeEntryLimit bytes, compressed and decoded, is read in one piece (the
  // read-ahead passes it straight through), a larger one in blocks of kStreamBlock: each read
  // reports progress, where a cancel is seen. The bytes after the stream's end are read and
  // ignored, as zlib does.
  const int64_t inSize = e.InSize(), outSize = e.ToBeWritten();
  const bool whole =
      inSize > 0 && inSize <= kWholeEntryLimit && outSize > 0 && outSize <= kWholeEntryLimit;
  const size_t piece = whole ? size_t(inSize) : size_t(kStreamBlock);
  int64_t read = 0;
  while (true) {
    const int64_t n = e.ReadIn(inflate.Space(piece), int64_t(piece));
    if (n < 0) return int(n);
    read += n;
    const bool last = n == 0 || read == inSize;
    const TZMInflate::TVerdict v = inflate.Commit(size_t(n), last, sink);
    if (v == TZMInflate::Stopped) return sink.Failed;
    if (v == TZMInflate::Unclean) break;
    if (last) return 0;  // ended
  }
  // zlib decides: from the first byte again, writing only after what the decoder has written
  // (the same bytes up to there).
  setCrc.On = false;
  return Restart(sink.Written);
}

int TZMCoDecInflate::Restart(uint64_t written) {
  // Without a way back to the first byte, zlib cannot be asked: the unclean stream is taken
  // as zlib's data error.
  if (!FMyEngine.RewindIn()) return ZMZLibError(Z_DATA_ERROR, __LINE__);
  return Stream(written);
}

int TZMCoDecInflate::Stream(uint64_t skip) {
  TZMEngine& e = FMyEngine;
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
  TSetCrc setCrc{e, crc};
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
        const unsigned done = unsigned(std::min<uint64_t>(skip, produced));
        skip -= done;
        if (produced > done) {
          result = e.WriteOut(out + done, produced - done);
          if (result < 0) return int(result);
        }
      }
    } while (zs.Z.avail_out == 0);
  }
  return int(result);
}

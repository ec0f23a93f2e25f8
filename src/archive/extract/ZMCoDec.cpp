#include "archive/extract/ZMCoDec.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "archive/ZMCrc32.h"
#include "archive/extract/ZMCheckBeside.h"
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

namespace {
std::atomic<bool> gCheckBeside{std::thread::hardware_concurrency() > 1};
}  // namespace

bool TZMCoDecInflate::CheckBeside() { return gCheckBeside.load(); }
void TZMCoDecInflate::SetCheckBeside(bool on) { gCheckBeside.store(on); }

TZMCoDecInflate::TZMCoDecInflate(TZMEngine& engine) : TZMCoDecs(engine) {}

TZMCoDecInflate::~TZMCoDecInflate() {
  if (FWhole) libdeflate_free_decompressor(FWhole);
}

int TZMCoDecInflate::Execute() {
  TZMEngine& e = FMyEngine;
  e.SetToBeWritten(e.OutSize());
  e.SetOutSize(0);
  if (e.Encrypted()) return Stream(nullptr, 0);
  const int64_t inSize = e.InSize(), outSize = e.ToBeWritten();
  if (!FCheck) FCheck = std::make_unique<TZMDeflateCheck>();
  FCheck->Reset();
  if (inSize <= 0 || inSize > kWholeEntryLimit || outSize <= 0 || outSize > kWholeEntryLimit)
    return StreamFast();
  if (!FWhole && !(FWhole = libdeflate_alloc_decompressor())) throw std::bad_alloc();

  // Every compressed byte first (one read: the read-ahead passes it straight through).
  TZMBuffer& in = e.WholeIn();
  in.SetSize(unsigned(inSize));
  size_t got = 0;
  while (got < size_t(inSize)) {
    const int64_t n = e.ReadIn(in.BufPtr() + got, inSize - int64_t(got));
    if (n < 0) return int(n);
    if (n == 0) break;
    got += size_t(n);
  }
  // A stream zlib would not decode to its end, bad data for libdeflate, or more output than the
  // stored size: zlib decides what that means.
  if (FCheck->Feed(in.BufPtr(), got, true) != TZMDeflateCheck::Ended)
    return Stream(in.BufPtr(), got);
  TZMBuffer& out = e.WholeOut();
  out.SetSize(unsigned(outSize));
  size_t produced = 0;
  const libdeflate_result r = libdeflate_deflate_decompress_ex(
      FWhole, in.BufPtr(), got, out.BufPtr(), size_t(outSize), nullptr, &produced);
  if (r != LIBDEFLATE_SUCCESS) return Stream(in.BufPtr(), got);
  e.SetCRC(ZMCrc32(0, out.BufPtr(), produced));
  const int64_t w = e.WriteOut(out.BufPtr(), int64_t(produced));
  return w < 0 ? int(w) : 0;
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

}  // namespace

int TZMCoDecInflate::StreamFast() {
  TZMEngine& e = FMyEngine;
  if (!FFast) FFast = std::make_unique<inflate_state>();
  inflate_state& s = *FFast;
  isal_inflate_init(&s);
  s.crc_flag = ISAL_DEFLATE;  // raw deflate: no header, no check of its own

  // Written in blocks of kStreamBlock: ISA-L decodes straight into a large block, but goes
  // through its own small buffer near the end of each one.
  TZMBuffer& outBuffer = e.WholeOut();
  outBuffer.SetSize(kStreamBlock);
  uint8_t* out = outBuffer.BufPtr();
  const unsigned outSize = kStreamBlock;
  uint32_t crc = 0;
  uint64_t written = 0;
  TSetCrc setCrc{e, crc};
  auto byZlib = [&] {
    setCrc.On = false;
    return Restart(written);
  };
  // Decodes `size` bytes at `data` (all of them unless the stream ends first); false when ISA-L
  // fails; `failed` holds a write error then.
  int failed = 0;
  auto decode = [&](uint8_t* data, int64_t size) {
    s.next_in = data;
    s.avail_in = uint32_t(size);
    do {
      s.next_out = out;
      s.avail_out = outSize;
      if (isal_inflate(&s) < 0) return false;
      const unsigned produced = outSize - s.avail_out;
      if (produced) {
        crc = ZMCrc32(crc, out, produced);
        const int64_t w = e.WriteOut(out, produced);
        if (w < 0) {
          failed = int(w);
          return false;
        }
        written += produced;
      }
    } while (s.avail_out == 0 && s.block_state != ISAL_BLOCK_FINISH);
    return true;
  };

  if (CheckBeside()) {
    // The check on a thread beside: ISA-L decodes each block as soon as it is read. What it
    // writes before the check meets a fault is what zlib writes too up to that fault (both
    // decode the same format; they differ only in what they accept), so zlib goes on from there.
    // The bytes are read into the check's ring and decoded from there.
    TZMCheckBeside beside(*FCheck);
    if (beside.Started()) {
      while (true) {
        size_t room = 0;
        uint8_t* const at = beside.Space(room);
        const int64_t n = e.ReadIn(at, int64_t(room));
        if (n < 0) return int(n);
        if (n > 0 && s.block_state != ISAL_BLOCK_FINISH && !decode(at, n))
          return failed < 0 ? failed : byZlib();
        if (!beside.Commit(size_t(n), n == 0)) return byZlib();
        if (n == 0) break;
      }
      if (beside.Verdict() != TZMDeflateCheck::Ended) return byZlib();
      return s.block_state == ISAL_BLOCK_FINISH ? 0 : byZlib();
    }
  }

  // Without it, two input blocks: ISA-L decodes each one only after the check has followed the
  // next (the check holds back up to a KiB until a header or symbol is whole), so everything
  // ISA-L has decoded is also what zlib decodes.
  const unsigned inSize = e.InBuffer().Size();
  TZMBuffer& inBuffer = e.WholeIn();
  inBuffer.SetSize(2 * inSize);
  uint8_t* const in[2] = {inBuffer.BufPtr(), inBuffer.BufPtr() + inSize};
  int current = 0;
  int64_t pending = 0;  // bytes of the other block still to decode
  while (true) {
    const int64_t n = e.ReadIn(in[current], inSize);
    if (n < 0) return int(n);
    if (FCheck->Feed(in[current], size_t(n), n == 0) == TZMDeflateCheck::Unclean) return byZlib();
    // Later bytes than the stream's end are not decoded.
    if (pending > 0 && s.block_state != ISAL_BLOCK_FINISH && !decode(in[current ^ 1], pending))
      return failed < 0 ? failed : byZlib();
    if (n == 0) break;
    pending = n;
    current ^= 1;
  }
  // The check saw the stream end; ISA-L must have ended it too.
  return s.block_state == ISAL_BLOCK_FINISH ? 0 : byZlib();
}

int TZMCoDecInflate::Restart(uint64_t written) {
  // Without a way back to the first byte, zlib cannot be asked: the unclean stream is taken
  // as zlib's data error.
  if (!FMyEngine.RewindIn()) return ZMZLibError(Z_DATA_ERROR, __LINE__);
  return Stream(nullptr, 0, written);
}

int TZMCoDecInflate::Stream(const uint8_t* held, size_t heldSize, uint64_t skip) {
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
    int64_t n;
    if (heldSize > 0) {
      n = int64_t(std::min<size_t>(heldSize, size_t(inSize)));
      zs.Z.next_in = const_cast<uint8_t*>(held);
      held += n;
      heldSize -= size_t(n);
    } else {
      n = e.ReadIn(in, inSize);
      if (n <= 0) {
        result = n;
        break;
      }
      zs.Z.next_in = in;
    }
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

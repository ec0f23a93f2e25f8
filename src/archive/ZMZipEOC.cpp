// Finding the end-of-central-directory record and the Zip64 records.
#include "archive/ZMZipEOC.h"

#include <algorithm>
#include <vector>

#include "archive/ZMEntry.h"
#include "archive/messages/ZMException.h"

namespace {

constexpr int kEOCSize = 22;
constexpr int64_t kMaxEOCSearch = 65535 + kEOCSize;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

}  // namespace

void TZMZipEOC::ClearEOC() {
  FZipComment.clear();
  FCommentLen = 0;
  FMultiDisk = false;
  FDiskNr = 0;
  FTotalDisks = 0;
  FCentralDiskNo = 0;
  FCentralEntries = 0;
  FTotalEntries = 0;
  FCentralSize = 0;
  FCentralOffset = 0;
  FEOCOffset = 0;
  FVersionMadeBy = 0;
  FVersionNeeded = 0;
  FZ64 = false;
  FZ64EOCOffset = -1;
}

int TZMZipEOC::OpenEOC(const String& FileName, bool EOConly) {
  if (!IsOpen()) {
    const String name = FileName.empty() ? FArchiveName : FileName;
    if (!File_Open(name, ZMArchiveOpenMode)) {
      if (!platform::Env::Default().FileExists(name))
        return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_NoInFile);
      return FBody.PrepareErrMsg(ZS_FileOpen, {name}, __LINE__, ZM_ZMZipEOC);
    }
  }
  ClearEOC();
  bool needZip64 = false;
  int result = FindEOC(needZip64);
  if (result >= 0 && needZip64 && !EOConly) {
    const int z = ReadZip64EOC(FDiskNr == 0xFFFF);
    result = z < 0 ? z : (result | z);
  } else if (result >= 0 && !EOConly) {
    // Zip64 end records may stand before an end record that needs none of their values (Info-ZIP
    // zip writes them for an entry over 4 GiB): where a locator and a Zip64 record are found, the
    // directory ends at the Zip64 record. Anything else there leaves the plain end record alone.
    const int diskNr = FDiskNr, totalDisks = FTotalDisks;
    const int z = ReadZip64EOC(false);
    if (z >= 0 && FZ64EOCOffset >= 0) {
      result |= z;
    } else {
      FZ64 = false;
      FZ64EOCOffset = -1;
      FVersionNeeded = FVersionMadeBy = 0;
      FDiskNr = diskNr;
      FTotalDisks = totalDisks;
    }
  }
  if (result >= 0) {
    FMultiDisk = FTotalDisks > 1;
    result &= ZM_EOCWarnComment | ZM_EOCWarnOffsets;
    const int sig = ReadSignature();
    if (sig < 0) result = sig;
  }
  if (result < 0) File_Close();
  return result;
}

int TZMZipEOC::FindEOC(bool& needZip64) {
  int warnings = 0;
  const int64_t atEnd = Seek(-kEOCSize, TSeekOrigin::End);
  if (atEnd < 0) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_NoValidZip);
  const int64_t size = atEnd + kEOCSize;
  FFile_Size = size;
  uint8_t rec[kEOCSize];
  if (!CheckRead(rec, kEOCSize)) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_EOCBadRead);
  const uint8_t* eoc = rec;
  std::vector<uint8_t> buf;
  if (Le32(rec) == ZM_EOCSig) {
    FEOCOffset = size - kEOCSize;
    FCommentLen = Le16(rec + 20);
    if (FCommentLen != 0) warnings |= ZM_EOCWarnComment;
  } else {
    // Search the last 64 KiB + 22 bytes backwards for the signature.
    const int64_t len = std::min(kMaxEOCSearch, size);
    if (Seek(size - len, TSeekOrigin::Begin) < 0)
      return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_SeekInput);
    buf.resize(size_t(len));
    if (!CheckRead(buf.data(), len)) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_EOCBadRead);
    int64_t pos = len - (kEOCSize + 1);
    for (; pos >= 0; --pos)
      if (Le32(buf.data() + pos) == ZM_EOCSig) break;
    if (pos < 0) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_NoValidZip);
    eoc = buf.data() + pos;
    FEOCOffset = size - (len - pos);
    const int64_t after = len - pos - kEOCSize;
    FCommentLen = Le16(eoc + 20);
    const int64_t commentLen = std::min<int64_t>(FCommentLen, after);
    FZipComment.assign(reinterpret_cast<const char*>(eoc + kEOCSize), size_t(commentLen));
    if (after > commentLen) {
      FFile_Size -= after - commentLen;
      warnings |= ZM_EOCWarnComment;
    }
  }
  const uint16_t thisDisk = Le16(eoc + 4);
  FDiskNr = thisDisk;
  FTotalDisks = thisDisk + 1;
  FCentralDiskNo = Le16(eoc + 6);
  FCentralEntries = Le16(eoc + 8);
  FTotalEntries = Le16(eoc + 10);
  FCentralSize = Le32(eoc + 12);
  FCentralOffset = Le32(eoc + 16);
  needZip64 = FTotalEntries == 0xFFFF || FCentralOffset == 0xFFFFFFFF ||
              FCentralEntries == 0xFFFF || FCentralSize == 0xFFFFFFFF || thisDisk == 0xFFFF ||
              FCentralDiskNo == 0xFFFF;
  return warnings;
}

int TZMZipEOC::ReadZip64EOC(bool eocDiskAllOnes) {
  if (FEOCOffset < 20) return 0;
  uint8_t loc[20];
  if (Seek(FEOCOffset - 20, TSeekOrigin::Begin) < 0)
    return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_SeekInput);
  if (!CheckRead(loc, 20)) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_EOCBadRead);
  const uint32_t locTotalDisks = Le32(loc + 16);
  const bool accepted =
      Le32(loc) == ZM_EOC64LocatorSig && !(eocDiskAllOnes && locTotalDisks < 0xFFFF);
  int64_t base = FEOCOffset;
  if (accepted) {
    FZ64 = true;
    const int64_t diskNr = int64_t(locTotalDisks) - 1;
    if (diskNr != int64_t(Le32(loc + 4)) || diskNr > 0xFFFF)
      return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_EOCBadRead);
    FTotalDisks = int(locTotalDisks);
    FDiskNr = int(diskNr);
    const uint64_t recOffset = Le64(loc + 8);
    if (recOffset > uint64_t(INT64_MAX) || Seek(int64_t(recOffset), TSeekOrigin::Begin) < 0)
      return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_SeekInput);
    uint8_t rec[56];
    if (!CheckRead(rec, 56)) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_EOCBadRead);
    if (Le32(rec) == ZM_EOC64Sig) {
      FVersionNeeded = Le16(rec + 14);
      if ((FVersionNeeded & 0xFF) > 45 || Le64(rec + 4) < 44)
        return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_UnknownZipVersion);
      FVersionMadeBy = Le16(rec + 12);
      FZ64EOCOffset = int64_t(recOffset);
      base = FZ64EOCOffset;
      // Values stored as all ones in the end record come from the Zip64 record. Counts keep
      // their low 32 bits; sizes and offsets beyond the signed 64-bit range cannot be real.
      if (FCentralDiskNo == 0xFFFF)
        FCentralDiskNo = int(std::min<uint32_t>(Le32(rec + 20), 0xFFFF));
      if (FTotalEntries == 0xFFFF) FTotalEntries = uint32_t(Le64(rec + 32));
      if (FCentralEntries == 0xFFFF) FCentralEntries = uint32_t(Le64(rec + 24));
      if (FCentralSize == 0xFFFFFFFF)
        FCentralSize = int64_t(std::min<uint64_t>(Le64(rec + 40), INT64_MAX / 4));
      if (FCentralOffset == 0xFFFFFFFF)
        FCentralOffset = int64_t(std::min<uint64_t>(Le64(rec + 48), INT64_MAX / 4));
    }
  }
  return base - FCentralSize - FCentralOffset != 0 ? ZM_EOCWarnOffsets : 0;
}

int TZMZipEOC::ReadSignature() {
  if (Seek(0, TSeekOrigin::Begin) < 0) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_SeekInput);
  uint8_t head[8] = {};
  const int64_t got = Read(head, 8);
  if (got < 4) return MakeExtErr(ZM_ZMZipEOC, __LINE__, ZS_NoValidZip);
  if (head[0] == 'M' && head[1] == 'Z')
    FSig = TZipFileSigs::ZfsDOS;
  else if (Le32(head) == ZM_LocalHeaderSig)
    FSig = TZipFileSigs::ZfsLocal;
  else if (got == 8 && Le32(head) == ZM_SpanSig && Le32(head + 4) == ZM_LocalHeaderSig)
    FSig = TZipFileSigs::ZfsMulti;
  else
    FSig = TZipFileSigs::ZfsNone;
  return 0;
}

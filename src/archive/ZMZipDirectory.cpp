// The entry list, the central-directory load and the name index.
#include "archive/ZMZipDirectory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "archive/messages/ZMException.h"
#include "core/Format.h"

namespace {

// Bucket counts of an index sized for a request.
const unsigned kHTSizes[] = {61,    131,   257,   389,   521,   641,   769,   1031,  1283,  1543,
                             2053,  2579,  3593,  4099,  5147,  6151,  7177,  8209,  10243, 12289,
                             14341, 16411, 18433, 20483, 22521, 24593, 28687, 32771, 40961, 65537};
constexpr unsigned kHTDefaultSize = 1283;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the archive forward through a buffer: the central directory in large reads instead of
// two reads per record. Reads ahead no further than the directory's stated end unless a
// record needs more.
class TDirReader {
 public:
  TDirReader(TZMZipDirectory& zip, int64_t start, int64_t end)
      : FZip(zip), FPos(start), FEnd(end) {}
  // Points at `n` buffered bytes, or nullptr when fewer remain in the file.
  const uint8_t* Get(size_t n) {
    if (FAvail - FOff < n && !Fill(n)) return nullptr;
    const uint8_t* p = FBuf.data() + FOff;
    FOff += n;
    return p;
  }

 private:
  bool Fill(size_t need) {
    const size_t keep = FAvail - FOff;
    if (keep) std::memmove(FBuf.data(), FBuf.data() + FOff, keep);
    FOff = 0;
    FAvail = keep;
    int64_t want = std::max<int64_t>(int64_t(need - keep), std::min<int64_t>(kChunk, FEnd - FPos));
    if (FBuf.size() < keep + size_t(want)) FBuf.resize(keep + size_t(want));
    const int64_t got = FZip.Read(FBuf.data() + keep, want);
    if (got > 0) {
      FAvail += size_t(got);
      FPos += got;
    }
    return FAvail >= need;
  }
  static constexpr int64_t kChunk = 256 * 1024;
  TZMZipDirectory& FZip;
  std::vector<uint8_t> FBuf;
  size_t FOff = 0, FAvail = 0;
  int64_t FPos, FEnd;
};

}  // namespace

TZMZipDirectory::TZMZipDirectory(TZMBody& body) : TZMZipEOC(body) {}

TZMZipDirectory::~TZMZipDirectory() {
  ClearEntries();
  ClearSelectArgs();
}

void TZMZipDirectory::ClearEntries() {
  HTClear();
  for (TZMEntryBase* e : FAdded) delete e;
  FAdded.clear();
  for (size_t b = 0; b < FEntryBlocks.size(); ++b) {
    const size_t n = b + 1 == FEntryBlocks.size() ? FEntriesInLast : kEntriesPerBlock;
    for (size_t k = 0; k < n; ++k)
      std::launder(reinterpret_cast<TZMEntryReader*>(FEntryBlocks[b][k].Bytes))->~TZMEntryReader();
  }
  FEntryBlocks.clear();
  FEntriesInLast = 0;
  FRecs.clear();
  FRecs.shrink_to_fit();
  FInBlockOrder = true;
  FKept.clear();
  FKeptFree = 0;
  FFirstRec = FLastRec = nullptr;
  FCount = 0;
  FSelCount = 0;
}

TZMEntryReader* TZMZipDirectory::NewEntry() {
  if (FEntryBlocks.empty() || FEntriesInLast == kEntriesPerBlock) {
    FEntryBlocks.push_back(std::make_unique<TEntrySlot[]>(kEntriesPerBlock));
    FEntriesInLast = 0;
  }
  auto* rec = new (FEntryBlocks.back()[FEntriesInLast].Bytes) TZMEntryReader(this);
  ++FEntriesInLast;
  return rec;
}

void TZMZipDirectory::LeaveBlockOrder() {
  if (!FInBlockOrder) return;
  FRecs.reserve(size_t(FCount) + 1);
  for (TZMEntryBase* e = FFirstRec; e; e = e->FNext) FRecs.push_back(e);
  FInBlockOrder = false;
}

void TZMZipDirectory::Add(TZMEntryBase* Rec) {
  LeaveBlockOrder();
  FAdded.push_back(Rec);
  AddRec(Rec);
}

void TZMZipDirectory::AddRec(TZMEntryBase* Rec) {
  Rec->FNext = nullptr;
  Rec->FMyFile = this;
  Rec->FExtIndex = FCount;
  if (FLastRec)
    FLastRec->FNext = Rec;
  else
    FFirstRec = Rec;
  FLastRec = Rec;
  if (!FInBlockOrder) FRecs.push_back(Rec);
  ++FCount;
}

void TZMZipDirectory::InsertAfter(TZMEntryBase* NewRec, TZMEntryBase* ARec) {
  if (!ARec) {
    Add(NewRec);
    return;
  }
  LeaveBlockOrder();
  FAdded.push_back(NewRec);
  NewRec->FMyFile = this;
  NewRec->FNext = ARec->FNext;
  ARec->FNext = NewRec;
  if (FLastRec == ARec) FLastRec = NewRec;
  auto it = std::find(FRecs.begin(), FRecs.end(), ARec);
  FRecs.insert(it == FRecs.end() ? FRecs.end() : it + 1, NewRec);
  ++FCount;
}

std::string_view TZMZipDirectory::KeepBytes(const uint8_t* data, size_t size) {
  constexpr size_t kBlock = 256 * 1024;
  if (size == 0) return std::string_view();
  char* at;
  if (size > kBlock / 4) {
    // A large record gets a block of its own, placed before the current one.
    FKept.insert(FKept.empty() ? FKept.end() : FKept.end() - 1, std::make_unique<char[]>(size));
    at = (FKept.size() == 1 ? FKept.back() : FKept[FKept.size() - 2]).get();
    if (FKept.size() == 1) FKeptFree = 0;
  } else {
    if (FKeptFree < size) {
      FKept.push_back(std::make_unique<char[]>(kBlock));
      FKeptFree = kBlock;
    }
    at = FKept.back().get() + (kBlock - FKeptFree);
    FKeptFree -= size;
  }
  std::memcpy(at, data, size);
  return std::string_view(at, size);
}

TZMEntryBase* TZMZipDirectory::RecAtN(int N) const {
  if (N < 0 || N >= FCount) return nullptr;
  if (!FInBlockOrder) return FRecs[size_t(N)];
  return std::launder(reinterpret_cast<TZMEntryReader*>(
      FEntryBlocks[size_t(N) / kEntriesPerBlock][size_t(N) % kEntriesPerBlock].Bytes));
}

int TZMZipDirectory::LoadZip() {
  if (!IsOpen())
    return FBody.PrepareErrMsg(ZS_FileOpen, {FArchiveName}, __LINE__, ZM_ZMZipDirectory);
  if (!(FInfo & ZfiLoading)) return MakeExtErr(ZM_ZMZipDirectory, __LINE__, ZS_UnknownError);
  ClearEntries();
  if (FOnChange) FOnChange(this, 0, TZCChanges::ZccBegin);
  bool ok = false;
  try {
    int64_t expected = FCentralOffset;
    if (FCentralDiskNo != FDiskNr) {
      SeekDisk(FCentralDiskNo, false);
      FFile_Size = FStream->Size();
    } else if (!FZ64) {
      expected = FFile_Size - (int64_t(FZipComment.size()) + FCentralSize + 22);
    }
    FSOCOfs = expected;
    if (FCentralOffset != expected) {
      ShowErrorEx(ZS_ZipStructureWarning, __LINE__, ZM_ZMZipDirectory);
      CheckSeek(FCentralOffset, TSeekOrigin::Begin, ZS_SeekReadError);
      uint8_t sig[4];
      CheckRead(sig, 4, ZS_CEHBadRead);
      if (Le32(sig) == ZM_CentralHeaderSig) FSOCOfs = FCentralOffset;
    }
    CheckSeek(FSOCOfs, TSeekOrigin::Begin, ZS_SeekReadError);
    FProgress.NewXtraItem(ZS_CapLoadDir, FTotalEntries);
    ReadEntries();
    MarkOverlaps();
    FInfo = (FInfo & ~uint32_t(ZfiWriteBits)) | ZfiLoaded;
    FCentralOffset = FSOCOfs;
    ok = true;
  } catch (...) {
    FArchiveName.clear();
    File_Close();
    FProgress.EndXtraItem();
    if (FOnChange) FOnChange(this, FCount, TZCChanges::ZccEnd);
    throw;
  }
  FProgress.EndXtraItem();
  if (FOnChange) FOnChange(this, FCount, TZCChanges::ZccEnd);
  return ok ? 0 : -1;
}

void TZMZipDirectory::ReadEntries() {
  TDirReader in(*this, FSOCOfs, FSOCOfs + FCentralSize);
  for (uint32_t i = 0; i < FTotalEntries; ++i) {
    TZMEntryReader* rec = NewEntry();
    AddRec(rec);
    rec->SetStatusBit(ZsbUnread);
    int r;
    const uint8_t* fixed = in.Get(TZipCentralHeader::Size);
    if (!fixed) {
      r = MakeExtErr(ZM_ZMZipDirectory, __LINE__, ZS_CEHBadRead);
    } else if (Le32(fixed) != ZM_CentralHeaderSig) {
      r = MakeExtErr(ZM_ZMZipDirectory, __LINE__, ZS_CEHWrongSig);
    } else {
      uint8_t head[TZipCentralHeader::Size];
      std::memcpy(head, fixed, sizeof head);
      const size_t vlen = size_t(head[28] | head[29] << 8) + size_t(head[30] | head[31] << 8) +
                          size_t(head[32] | head[33] << 8);
      const uint8_t* variable = in.Get(vlen);
      if (!variable) {
        Trace(u"Error reading variable fields");
        r = MakeExtErr(ZM_ZMZipDirectory, __LINE__, ZS_CEHBadRead);
      } else {
        r = rec->ReadFrom(head, variable);
      }
    }
    if (r < 0) throw EZipManager::CreateMsg(FBody, r, 0, 0);
    if (r > 0) FZ64 = true;
    if (FOnChange) FOnChange(this, int(i), TZCChanges::ZccAdd);
    FProgress.AdvanceXtra(1);
    CheckCancel();
  }
}

void TZMZipDirectory::MarkOverlaps() {
  // Each stretch: [start, end) on its part. An entry's starts at its local header and covers
  // at least the header's 30 fixed bytes and the compressed data (its name and extra field,
  // whose local lengths are not known here, are left out, so no sound archive is refused).
  // 16 bytes a stretch (the end is worked out again from the entry while scanning): a large
  // directory makes this array while all its entries are held.
  struct TSpan {
    int64_t Start;
    uint32_t Disk;
    uint32_t Index;  // the entry's position, or kCentral for the central directory
  };
  constexpr uint32_t kCentral = UINT32_MAX;
  constexpr int64_t kLocalFixed = 30;
  auto endOf = [](int64_t start, int64_t size) {
    size = std::max<int64_t>(size, 0);
    return start > INT64_MAX - kLocalFixed
               ? INT64_MAX
               : start + kLocalFixed + std::min(size, INT64_MAX - start - kLocalFixed);
  };
  const int64_t cdStart = std::max<int64_t>(FSOCOfs, 0);
  const int64_t cdSize = std::clamp<int64_t>(FCentralSize, 1, INT64_MAX - cdStart);
  std::vector<TSpan> spans;
  spans.reserve(size_t(FCount) + 1);
  uint32_t index = 0;
  for (TZMEntryBase* e = FFirstRec; e; e = e->FNext, ++index)
    spans.push_back({std::max<int64_t>(e->RelOffLocalHdr(), 0), e->StartOnDisk(), index});
  spans.push_back({cdStart, uint32_t(FCentralDiskNo), kCentral});
  std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) {
    return a.Disk != b.Disk ? a.Disk < b.Disk : a.Start < b.Start;
  });
  // A stretch overlaps another when it starts before the furthest end of those that start
  // before it, or when the next one starts before its own end.
  int64_t furthest = 0;
  int overlapped = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const TSpan& s = spans[i];
    TZMEntryBase* rec = s.Index == kCentral ? nullptr : RecAtN(int(s.Index));
    const int64_t end = rec ? endOf(s.Start, rec->CompressedSize()) : cdStart + cdSize;
    if (i == 0 || spans[i - 1].Disk != s.Disk) furthest = INT64_MIN;
    const bool hit = s.Start < furthest || (i + 1 < spans.size() && spans[i + 1].Disk == s.Disk &&
                                            spans[i + 1].Start < end);
    furthest = std::max(furthest, end);
    if (hit && rec) {
      rec->SetStatusBit(ZsbOverlapped);
      ++overlapped;
    }
  }
  if (overlapped)
    FBody.Diag(Format(u"%d entries overlap another entry or the central directory", {overlapped}));
}

// --- name index ------------------------------------------------------------------------------

void TZMZipDirectory::HTClear() {
  for (THTBucket& bucket : FHashTable)
    for (THTGroup& g : bucket)
      for (TZMEntryBase* e = g.First; e;) {
        TZMEntryBase* next = e->FHTNextSame;
        e->ClearStatusBit(ZsbIndexed);
        e->FHTNextSame = e->FHTLast = nullptr;
        e = next;
      }
  FHashTable.clear();
  FHTSize = 0;
  FHTCount = 0;
}

void TZMZipDirectory::HTAutoSize(unsigned Req) {
  unsigned size = kHTSizes[0];
  if (Req < 12000) {
    size = kHTSizes[std::size(kHTSizes) - 1];
    for (unsigned s : kHTSizes)
      if (s >= Req) {
        size = s;
        break;
      }
  } else {
    for (unsigned s : kHTSizes)
      if (s < Req) size = s;
  }
  size = std::clamp(size, 61u, 65537u);
  HTClear();
  FHashTable.resize(size);
  FHTSize = int(size);
  Trace(u"Made Hash table size = " + IntToStr(size));
}

TZMZipDirectory::THTGroup* TZMZipDirectory::HTGroupOf(uint32_t hash, StringView name) {
  if (FHashTable.empty()) return nullptr;
  for (THTGroup& g : FHashTable[BucketOf(hash)])
    if (g.Hash == hash && ZMSameName(g.First->HTFileName(), name)) return &g;
  return nullptr;
}

TZMEntryBase* TZMZipDirectory::FirstMatching(TZMEntryBase* from, const TZMEntryBase* notMe) {
  for (TZMEntryBase* e = from; e; e = e->FHTNextSame)
    if (e != notMe && !e->TestStatusBit(ZsbIgnored)) return e;
  return nullptr;
}

TZMEntryBase* TZMZipDirectory::HTAdd(TZMEntryBase* AnEntry, bool AllowDuplicate) {
  if (FHashTable.empty()) {
    FHashTable.resize(kHTDefaultSize);
    FHTSize = int(kHTDefaultSize);
  }
  if (AnEntry->TestStatusBit(ZsbIndexed)) return nullptr;
  const uint32_t h = AnEntry->Hash();
  const String name = AnEntry->HTFileName();
  THTGroup* g = HTGroupOf(h, name);
  TZMEntryBase* same = nullptr;
  if (g && !AnEntry->TestStatusBit(ZsbIgnored)) same = FirstMatching(g->First, AnEntry);
  if (same && !AllowDuplicate) return same;
  AnEntry->FHTNextSame = AnEntry->FHTLast = nullptr;
  if (!g) {
    FHashTable[BucketOf(h)].push_back(THTGroup{h, AnEntry});
    AnEntry->FHTLast = AnEntry;
  } else if (g->First->FHTLast->FExtIndex < AnEntry->FExtIndex) {
    // After the last entry (entries usually arrive in order).
    g->First->FHTLast->FHTNextSame = AnEntry;
    g->First->FHTLast = AnEntry;
  } else if (AnEntry->FExtIndex < g->First->FExtIndex) {
    // A new first entry of the group.
    AnEntry->FHTNextSame = g->First;
    AnEntry->FHTLast = g->First->FHTLast;
    g->First->FHTLast = nullptr;
    g->First = AnEntry;
  } else {
    // After the last entry with a smaller FExtIndex.
    TZMEntryBase* at = g->First;
    while (at->FHTNextSame && at->FHTNextSame->FExtIndex < AnEntry->FExtIndex) at = at->FHTNextSame;
    AnEntry->FHTNextSame = at->FHTNextSame;
    at->FHTNextSame = AnEntry;
  }
  AnEntry->SetStatusBit(ZsbIndexed);
  ++FHTCount;
  return same;
}

void TZMZipDirectory::HTRemove(TZMEntryBase* AnEntry) {
  if (!AnEntry->TestStatusBit(ZsbIndexed)) return;
  AnEntry->ClearStatusBit(ZsbIndexed);
  --FHTCount;
  THTBucket& bucket = FHashTable[BucketOf(AnEntry->Hash())];
  for (auto g = bucket.begin(); g != bucket.end(); ++g) {
    if (g->First == AnEntry) {
      // The first entry goes: the next of its name heads the group, or the group goes.
      if (TZMEntryBase* next = AnEntry->FHTNextSame) {
        next->FHTLast = AnEntry->FHTLast;
        g->First = next;
      } else {
        bucket.erase(g);
      }
      break;
    }
    TZMEntryBase* prev = g->First;
    while (prev->FHTNextSame && prev->FHTNextSame != AnEntry) prev = prev->FHTNextSame;
    if (prev->FHTNextSame == AnEntry) {
      prev->FHTNextSame = AnEntry->FHTNextSame;
      if (g->First->FHTLast == AnEntry) g->First->FHTLast = prev;
      break;
    }
  }
  AnEntry->FHTNextSame = AnEntry->FHTLast = nullptr;
}

TZMEntryBase* TZMZipDirectory::HTFirstDup(TZMEntryBase* AnEntry) {
  if (AnEntry->TestStatusBit(ZsbIgnored)) return nullptr;
  const THTGroup* g = HTGroupOf(AnEntry->Hash(), AnEntry->HTFileName());
  return g ? FirstMatching(g->First, AnEntry) : nullptr;
}

TZMEntryBase* TZMZipDirectory::HTNextDup(TZMEntryBase* AnEntry) {
  if (AnEntry->TestStatusBit(ZsbIgnored) || !AnEntry->TestStatusBit(ZsbIndexed)) return nullptr;
  return FirstMatching(AnEntry->FHTNextSame, nullptr);
}

TZMEntryBase* TZMZipDirectory::FindName(const String& Name, const TZMEntryBase* NotMe) {
  if (FHashTable.empty()) {
    HTAutoSize(unsigned(FCount));
    for (TZMEntryBase* e = FFirstRec; e; e = e->FNext) HTAdd(e, true);
  }
  const THTGroup* g = HTGroupOf(ZMNameHash(Name), Name);
  return g ? FirstMatching(g->First, NotMe) : nullptr;
}

// --- selection -------------------------------------------------------------------------------

void TZMZipDirectory::ClearSelection() {
  for (TZMEntryBase* e = FFirstRec; e; e = e->FNext) e->SetSelected(false);
  FSelCount = 0;
}

void TZMZipDirectory::AddSelectArgs(TZMSelectArgs* Args) {
  Args->FNext = FSelectArgsList;
  FSelectArgsList = Args;
}

void TZMZipDirectory::FreeSelectArgs(TZMSelectArgs* Args) {
  for (TZMSelectArgs** link = &FSelectArgsList; *link; link = &(*link)->FNext) {
    if (*link == Args) {
      *link = Args->FNext;
      break;
    }
  }
  for (TZMEntryBase* e = FFirstRec; e; e = e->FNext)
    if (e->FSelectArgs == Args) e->FSelectArgs = nullptr;
  delete Args;
}

void TZMZipDirectory::ClearSelectArgs() {
  for (TZMEntryBase* e = FFirstRec; e; e = e->FNext) e->FSelectArgs = nullptr;
  while (FSelectArgsList) {
    TZMSelectArgs* next = FSelectArgsList->FNext;
    delete FSelectArgsList;
    FSelectArgsList = next;
  }
}

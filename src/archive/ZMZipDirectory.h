// The directory layer of the archive object: the entry list in central-directory order, the
// name index, and the selection state of entries.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "archive/ZMEntry.h"
#include "archive/ZMStream.h"
#include "archive/ZMZipEOC.h"

enum class TZCChanges { ZccBegin, ZccAdd, ZccEnd };
// Owner callback: (Sender, Idx, Change).
using TZCChangeEvent = std::function<void(TZMZipDirectory* Sender, int Idx, TZCChanges Change)>;
enum class TZMSelects { ZzsClear, ZzsSet, ZzsToggle };

class TZMZipDirectory : public TZMZipEOC {
 public:
  explicit TZMZipDirectory(TZMBody& body);
  ~TZMZipDirectory() override;

  // Reads the central directory (needs an open file and ZfiLoading). 0 or a negative code;
  // errors inside the records raise EZipManager.
  int LoadZip();

  // --- the entry list ----------------------------------------------------------------------
  // Appends an entry made with new (the directory owns it and deletes it).
  void Add(TZMEntryBase* Rec);
  void InsertAfter(TZMEntryBase* NewRec, TZMEntryBase* ARec);
  int Count() const { return FCount; }
  TZMEntryBase* FirstRec() const { return FFirstRec; }
  TZMEntryBase* LastRec() const { return FLastRec; }
  TZMEntryBase* RecAtN(int N) const;
  // Frees all entries and clears the name index.
  void ClearEntries();

  // --- the name index ----------------------------------------------------------------------
  // Adds an entry. Without AllowDuplicate an entry of the same name is answered and nothing is
  // inserted; an entry already in its bucket answers nullptr; otherwise the entry is inserted
  // and the first entry of the same name in the bucket (or nullptr) is answered.
  TZMEntryBase* HTAdd(TZMEntryBase* AnEntry, bool AllowDuplicate);
  // Sizes an empty index for Req entries.
  void HTAutoSize(unsigned Req);
  void HTClear();
  // The first / next other entry with the same name.
  TZMEntryBase* HTFirstDup(TZMEntryBase* AnEntry);
  TZMEntryBase* HTNextDup(TZMEntryBase* AnEntry);
  void HTRemove(TZMEntryBase* AnEntry);
  // The first entry with that name other than NotMe (entries marked ZsbIgnored never match).
  TZMEntryBase* FindName(const String& Name, const TZMEntryBase* NotMe);
  int HTSize() const { return int(FHashTable.size()); }
  // A copy of `size` bytes kept, at the same address, until the entries are cleared: the
  // variable fields of the central records, in large blocks rather than one allocation each.
  std::string_view KeepBytes(const uint8_t* data, size_t size);

  // --- selection ---------------------------------------------------------------------------
  // Marks the entries matching Pattern and not Reject that SelArgs accepts; answers how many.
  // (Implemented with the filespec matching.)
  int SelectRec(const String& Pattern, const String& Reject, TZMSelects How,
                TZMSelectArgs* SelArgs);
  // Selected entries in directory order, leaving out entries with status bit 0x4.
  // (Implemented with the filespec matching.)
  TZMEntryBase* FirstSelected();
  TZMEntryBase* NextSelected(TZMEntryBase* Current);
  // Clears every selection mark and the selection count.
  void ClearSelection();
  int SelCount() const { return FSelCount; }
  void SetSelCount(int v) { FSelCount = v; }
  // The argument list: objects added here are freed with the directory.
  void AddSelectArgs(TZMSelectArgs* Args);
  // Unlinks and frees one argument object (entries pointing at it are cleared).
  void FreeSelectArgs(TZMSelectArgs* Args);
  void ClearSelectArgs();

  void SetOnChange(TZCChangeEvent e) { FOnChange = std::move(e); }
  int OpenRet() const { return FOpenRet; }
  int64_t SOCOfs() const { return FSOCOfs; }
  // Marks the object as not to be reused.
  void Invalidate() { FInfo |= ZfiInvalid; }

 protected:
  // Reads FTotalEntries records from FSOCOfs through a read-ahead buffer.
  void ReadEntries();
  // A new entry placed in the directory's entry blocks (appended by the caller with AddRec).
  TZMEntryReader* NewEntry();
  void AddRec(TZMEntryBase* Rec);
  // Marks with ZsbOverlapped every entry whose stretch of the archive (local header and data)
  // overlaps another entry's or the central directory: the layout of zip bombs in which many
  // entries share one compressed stream or quote each other's headers. Linear after a sort.
  void MarkOverlaps();
  unsigned BucketOf(uint32_t hash) const { return hash % unsigned(FHashTable.size()); }

  // The name index: each bucket holds one group per distinct name, with the name's hash beside
  // it (a search compares hashes in one contiguous block first); a group chains the entries of
  // that name in FExtIndex order through the entries (FHTNextSame), and its first entry knows
  // the last (FHTLast). Many entries of one name cost one group, so adding (in order) and
  // finding stay constant-time however often a name repeats.
  struct THTGroup {
    uint32_t Hash;
    TZMEntryBase* First;
  };
  using THTBucket = std::vector<THTGroup>;
  // The group of `name` in its bucket, or nullptr.
  THTGroup* HTGroupOf(uint32_t hash, StringView name);
  // The first entry of a group, from `from` on, that takes part in name matching and is not
  // `notMe`.
  static TZMEntryBase* FirstMatching(TZMEntryBase* from, const TZMEntryBase* notMe);

  TZMEntryBase* FFirstRec = nullptr;
  TZMEntryBase* FLastRec = nullptr;
  // RecAtN: while the entries are those read, in their blocks' order, the N-th is found in the
  // blocks; once an entry is added or inserted from outside, FRecs lists them all.
  bool FInBlockOrder = true;
  std::vector<TZMEntryBase*> FRecs;
  void LeaveBlockOrder();
  int FCount = 0;
  std::vector<THTBucket> FHashTable;
  int FHTSize = 0;
  int FHTCount = 0;
  TZCChangeEvent FOnChange;
  int FOpenRet = 0;
  int FSelCount = 0;
  int64_t FSOCOfs = 0;
  std::unique_ptr<TZMMemoryStream> FStub;
  std::vector<std::unique_ptr<char[]>> FKept;  // the blocks of KeepBytes
  size_t FKeptFree = 0;                        // bytes left in the last one
  // The entries read from the archive, in blocks rather than one allocation each; entries
  // appended from outside (Add) are in FAdded.
  struct alignas(TZMEntryReader) TEntrySlot {
    unsigned char Bytes[sizeof(TZMEntryReader)];
  };
  static constexpr size_t kEntriesPerBlock = 2048;
  std::vector<std::unique_ptr<TEntrySlot[]>> FEntryBlocks;
  size_t FEntriesInLast = 0;
  std::vector<TZMEntryBase*> FAdded;
  TZMSelectArgs* FSelectArgsList = nullptr;
};

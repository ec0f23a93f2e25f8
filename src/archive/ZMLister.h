// The lister layer of the body: the current archive object and the public entry list that the
// component exposes as Count and DirEntry.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "archive/ZMBody.h"
#include "archive/ZMZipReader.h"

class TZMLister;

// The public read-only view of an entry. Views go dead (answer 0 or empty) once another
// archive object is installed.
class TZMDirEntry {
 public:
  virtual ~TZMDirEntry() = default;
  virtual int64_t CompressedSize() const = 0;
  virtual uint16_t CompressionMethod() const = 0;
  virtual uint32_t CRC32() const = 0;
  virtual uint32_t DateTime() const = 0;
  virtual TZMEncodingOpts Encoded() const = 0;
  virtual bool Encrypted() const = 0;
  virtual uint32_t ExtFileAttrib() const = 0;
  virtual std::string ExtraField() const = 0;
  virtual String FileComment() const = 0;
  virtual String FileName() const = 0;
  virtual uint16_t Flag() const = 0;
  virtual uint16_t IntFileAttrib() const = 0;
  virtual bool IsDirOnly() const = 0;
  virtual int64_t RelOffLocalHdr() const = 0;
  virtual uint32_t StartOnDisk() const = 0;
  virtual int64_t UncompressedSize() const = 0;
  virtual uint16_t VersionMadeBy() const = 0;
  virtual uint16_t VersionNeeded() const = 0;
  virtual uint32_t StatusBits() const = 0;
};

// A listed entry. The lister's list holds views only while their entries live: installing
// another archive object (which counts up LockKey) empties the list first, so a view never
// outlives its entry; a view is two words, as a large directory lists hundreds of thousands.
class TZMExtEntry : public TZMDirEntry {
 public:
  TZMExtEntry(TZMLister& lister, TZMEntryBase* rec);
  int64_t CompressedSize() const override;
  uint16_t CompressionMethod() const override;
  uint32_t CRC32() const override;
  uint32_t DateTime() const override;
  TZMEncodingOpts Encoded() const override;
  bool Encrypted() const override;
  uint32_t ExtFileAttrib() const override;
  std::string ExtraField() const override;
  String FileComment() const override;
  String FileName() const override;
  uint16_t Flag() const override;
  uint16_t IntFileAttrib() const override;
  bool IsDirOnly() const override;
  int64_t RelOffLocalHdr() const override;
  uint32_t StartOnDisk() const override;
  int64_t UncompressedSize() const override;
  uint16_t VersionMadeBy() const override;
  uint16_t VersionNeeded() const override;
  uint32_t StatusBits() const override;
  // The wrapped entry.
  TZMEntryBase* Rec() const { return FMyRec; }

 private:
  TZMEntryBase* FMyRec;
};

class TZMLister : public TZMBody {
 public:
  explicit TZMLister(TCustomZipManager* master);
  ~TZMLister() override;

  // Forgets the current list, stores the name and, unless ZloNoLoad, loads it (ZloSilent: no
  // OnDirUpdate). A negative load result is shown and recorded.
  void Set_ZipFileName(const String& Zname, TZMLoadOpts Load);
  // Installs a fresh archive object for ZipName (or the caller's stream) and opens it. A
  // missing archive records 86 and answers 0. Answers 0, warnings, or a negative code.
  int LoadZip(const String& ZipName, bool NoEvent);
  // The archive object for an operation: raises 109 without a ZipFileName, 105 when MustExist
  // and it is not loaded, 139 when SafePart and a refused part is refused again.
  TZMZipReader* CurrentZip(bool MustExist, bool SafePart);
  // The current archive object (may be nullptr).
  TZMZipReader* Current() const { return FCurrent.get(); }
  // The current archive object, installing a fresh one when there is none or it is invalid.
  TZMZipReader& EnsureCurrent();

  int Count() const { return int(FRecList.size()); }
  int DirOnlyCnt() const { return FDirOnlyCount; }
  // The view at Idx; out of range: nullptr, and message 112 is reported.
  TZMDirEntry* DirEntry(int Idx);
  // Reloads the named archive.
  int List();
  // Rebuilds the public list from the current archive object.
  void Refresh();
  std::string ZipComment() const;
  int64_t ZipEOC() const;
  int64_t ZipSOC() const;
  uint32_t SFXOffset() const;
  int64_t ZipFileSize() const;
  int TotalDisks() const;
  bool IsSpanned() const;

  int LockKey() const { return FLockKey; }
  TZMReloads Reload() const { return FReload; }
  void SetReload(TZMReloads v) { FReload = v; }
  const String& ZipFileName() const { return FZipFileName; }
  void SetZipFileNameField(const String& v) { FZipFileName = v; }
  bool UseDirOnlyEntries() const { return FUseDirOnlyEntries; }
  void SetUseDirOnlyEntries(bool v);
  // A caller's stream to read the archive from instead of a file (never freed here).
  TZMStream* ExtStream() const { return FExtStream; }
  void SetExtStream(TZMStream* s) { FExtStream = s; }
  uint32_t ListStatusBits() const { return FStatusBits; }
  // Drops the current archive object (closing its file) and empties the public list.
  void ClearCurrent();

  void SetEncoding(TZMEncodingOpts value) override;
  void SetEncoding_CP(unsigned value) override;
  void PrepareRun() override;
  void Clear() override;

  // Fires OnDirUpdate.
  void DirUpdate();

 protected:
  void ClearList();
  void OnDirChange(TZMZipDirectory* sender, int idx, TZCChanges change);
  void AddToList(TZMEntryBase* rec);
  void Install(std::unique_ptr<TZMZipReader> reader);

  std::unique_ptr<TZMZipReader> FCurrent;
  std::deque<TZMExtEntry> FRecList;  // in place, addresses stable while the list grows
  int FDirOnlyCount = 0;
  int FLockKey = 0;
  TZMReloads FReload = ZlrNone;
  uint32_t FStatusBits = 0;
  bool FUseDirOnlyEntries = false;
  std::string FZipComment;
  String FZipFileName;
  TZMStream* FExtStream = nullptr;
};

// One central-directory record of an archive: TZMEntryBase (the virtual getters, name index
// links, status bits) and TZMEntryReader (the record as stored, read from the file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/ZMTypes.h"
#include "core/DateTime.h"
#include "core/String.h"

class TZMBody;
class TZMZipDirectory;
class TZMEntryBase;

// Entry status bits.
enum : uint32_t {
  ZsbSelected = 0x00000002,
  ZsbDirOnly = 0x00000010,  // the raw name ends with "/"
  ZsbUnread = 0x00000020,   // the record is not completely read
  ZsbInvalid = 0x00000040,  // never set while reading; extraction refuses such an entry
  ZsbIgnored = 0x00000080,  // takes no part in name comparisons and searches
  ZsbHashed = 0x00000100,
  ZsbIndexed = 0x00000200,     // in its directory's name index
  ZsbOverlapped = 0x00001000,  // its data overlaps another entry's or the central directory
  ZsbEncodingMask = 0x00070000,
};

// Extra field tags read here.
enum : uint16_t {
  ZM_Zip64Tag = 0x0001,
  ZM_NTFSTag = 0x000A,
  ZM_UPathTag = 0x7075,
  ZM_UCommentTag = 0x6375,
};

constexpr uint32_t ZM_CentralHeaderSig = 0x02014B50;
constexpr uint32_t ZM_LocalHeaderSig = 0x04034B50;
constexpr uint32_t ZM_EOCSig = 0x06054B50;
constexpr uint32_t ZM_EOC64LocatorSig = 0x07064B50;
constexpr uint32_t ZM_EOC64Sig = 0x06064B50;
constexpr uint32_t ZM_SpanSig = 0x08074B50;

// The 46 fixed bytes of a central record (stored little-endian; name, extra field and comment
// follow), less the signature, which every record read holds (ZM_CentralHeaderSig).
struct TZipCentralHeader {
  enum : int { Size = 46 };
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flag = 0;
  uint16_t ComprMethod = 0;
  uint32_t ModifDateTime = 0;
  uint32_t CRC32 = 0;
  uint32_t ComprSize = 0;
  uint32_t UncomprSize = 0;
  uint16_t FileNameLen = 0;
  uint16_t ExtraLen = 0;
  uint16_t FileComLen = 0;
  uint16_t DiskStart = 0;
  uint16_t IntFileAtt = 0;
  uint32_t ExtFileAtt = 0;
  uint32_t RelOffLocalHdr = 0;
  // From the stored bytes (the signature is the caller's to check).
  void Decode(const uint8_t* p);
};

// The 30 fixed bytes of a local header (the entry decoder reads them).
struct TZipLocalHeader {
  enum : int { Size = 30 };
  uint32_t HeaderSig = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flag = 0;
  uint16_t ComprMethod = 0;
  uint32_t ModifDateTime = 0;
  uint32_t CRC32 = 0;
  uint32_t ComprSize = 0;
  uint32_t UncomprSize = 0;
  uint16_t FileNameLen = 0;
  uint16_t ExtraLen = 0;
  void Decode(const uint8_t* p);
};

// NTFS file times (FILETIME values).
struct TNTFS_Times {
  uint64_t MTime = 0;
  uint64_t ATime = 0;
  uint64_t CTime = 0;
};

// Selection arguments attached to a selected entry; owned by the directory's argument list.
class TZMSelectArgs {
 public:
  virtual ~TZMSelectArgs() = default;
  // True when the entry may be selected with these arguments.
  virtual bool Accept(const TZMEntryBase& rec) = 0;
  virtual void Assign(const TZMSelectArgs& other) { Cnts = other.Cnts; }
  int Cnts = 0;
  TZMSelectArgs* FNext = nullptr;
};

// What few entries need, kept out of the entry itself: an external name, a decoded name that
// is more than widened ASCII, the Zip64 values.
struct TZMEntryExtras {
  std::unique_ptr<String> XName;
  std::unique_ptr<String> FileName;
  int64_t CSize = 0;
  uint32_t DiskStt = 0;
  int64_t RelOfs = 0;
  int64_t USize = 0;
};

class TZMEntryBase {
 public:
  // The body (settings, messages) is the owning directory's.
  explicit TZMEntryBase(TZMZipDirectory* owner) : FMyFile(owner) {}
  virtual ~TZMEntryBase() = default;
  TZMEntryBase(const TZMEntryBase&) = delete;
  TZMEntryBase& operator=(const TZMEntryBase&) = delete;

  virtual int64_t CompressedSize() const = 0;
  virtual uint16_t CompressionMethod() const = 0;
  virtual uint32_t CRC32() const = 0;
  virtual uint32_t DateTime() const = 0;
  // The name encoding in use: the component's Encoding unless that is ZeoAuto, else the
  // detected one.
  virtual TZMEncodingOpts Encoded();
  virtual bool Encrypted() const;
  virtual uint32_t ExtFileAttrib() const = 0;
  // The data (without its 4-byte head) of the first extra block with that tag, or empty.
  virtual std::string GetExtraData(uint16_t Tag) const = 0;
  virtual std::string ExtraField() const = 0;
  virtual uint16_t ExtraFieldLength() const = 0;
  virtual String FileComment() = 0;
  virtual uint16_t FileCommentLen() const = 0;
  // The decoded name (cached); "/" is turned into the platform's folder separator.
  virtual String FileName() = 0;
  virtual uint16_t FileNameLen() const = 0;
  virtual uint16_t Flag() const = 0;
  virtual String HTFileName() = 0;
  virtual uint16_t IntFileAttrib() const = 0;
  virtual TZMEncodingOpts IsEncoded() = 0;
  virtual uint32_t ModifDateTime() const = 0;
  virtual int64_t RelOffLocalHdr() const = 0;
  virtual uint32_t StartOnDisk() const = 0;
  virtual String Title() = 0;
  virtual int64_t UncompressedSize() const = 0;
  virtual uint16_t VersionMadeBy() const = 0;
  virtual uint16_t VersionNeeded() const = 0;
  virtual uint32_t _CompressedSize() const = 0;
  virtual std::string _FileComment() const = 0;
  virtual std::string _FileName() const = 0;
  virtual uint32_t _RelOffLocalHdr() const = 0;
  virtual uint16_t _StartOnDisk() const = 0;
  virtual uint32_t _UncompressedSize() const = 0;
  // Copies hash, selection, status bits, external name and owner; clears the links.
  virtual void AssignFrom(const TZMEntryBase& Zr);
  virtual void ClearCachedName() = 0;
  // Same name as another entry / as a string with the given hash (name index rules).
  virtual bool HTIsSame(TZMEntryBase& AnEntry);
  virtual bool HTIsSameStr(uint32_t StrHash, const String& Str);

  // The MS-DOS date/time as a calendar value.
  TDateTime DateStamp() const;
  uint32_t Hash();
  // The last character of FileName is "/" or "\"; an empty name is not a folder.
  bool IsDirOnly();
  bool Selected() const { return (FStatusBits & ZsbSelected) != 0; }
  // Clearing also drops the selection arguments.
  void SetSelected(bool value);
  bool HasDataDesc() const { return (Flag() & 0x0008) != 0; }
  int64_t CentralSize() const;
  // 1 with the times when the extra field holds an NTFS block with them, else 0.
  int FetchNTFSTimes(TNTFS_Times& Times) const;
  // Positions the archive at the entry's first data byte and fills LocalHeader; HName is the
  // raw stored name. 0 or a negative code. (Implemented with the entry decoder.)
  int SeekLocalData(TZipLocalHeader& LocalHeader, const std::string& HName);

  // The owning directory's body, or nullptr without a directory.
  TZMBody* Body() const;
  int ExtIndex() const { return FExtIndex; }
  void SetExtIndex(int v) { FExtIndex = v; }
  TZMEntryBase* Next() const { return FNext; }
  TZMZipDirectory* MyFile() const { return FMyFile; }
  TZMSelectArgs* SelectArgs() const { return FSelectArgs; }
  void SetSelectArgs(TZMSelectArgs* v) { FSelectArgs = v; }
  uint32_t StatusBits() const { return FStatusBits; }
  void SetStatusBit(uint32_t bits) { FStatusBits |= bits; }
  void ClearStatusBit(uint32_t bits) { FStatusBits &= ~bits; }
  bool TestStatusBit(uint32_t bits) const { return (FStatusBits & bits) != 0; }
  // The external name, or FileName when empty.
  String XName() { return FExtras && FExtras->XName ? *FExtras->XName : FileName(); }
  void SetXName(const String& v);

 protected:
  friend class TZMZipDirectory;
  TZMEntryExtras& Extras();

  // Pointers first and the 32-bit fields last, so that a derived class's fields fill the tail:
  // a large directory holds hundreds of thousands of entries.
  TZMZipDirectory* FMyFile;
  TZMEntryBase* FNext = nullptr;
  TZMSelectArgs* FSelectArgs = nullptr;
  // Links of the directory's name index (see TZMZipDirectory).
  TZMEntryBase* FHTNextSame = nullptr;
  TZMEntryBase* FHTLast = nullptr;
  std::unique_ptr<TZMEntryExtras> FExtras;  // rarely set
  int FExtIndex = 0;
  uint32_t FHash = 0;
  uint32_t FStatusBits = 0;
};

class TZMEntryReader : public TZMEntryBase {
 public:
  using TZMEntryBase::TZMEntryBase;

  // Reads one central record at the archive's position: 0 read, 1 read and Zip64 values were
  // taken from its extra field, negative = error (31 short read, 34 bad signature, 136 short
  // Zip64 field, -1 archive not open).
  int Read();
  // The same from bytes already in memory: `fixed` holds the 46 fixed bytes; `variable` the
  // name, extra field and comment (their lengths from the fixed part).
  int ReadFrom(const uint8_t* fixed, const uint8_t* variable);

  int64_t CompressedSize() const override;
  uint16_t CompressionMethod() const override { return Header.ComprMethod; }
  uint32_t CRC32() const override { return Header.CRC32; }
  uint32_t DateTime() const override { return Header.ModifDateTime; }
  uint32_t ExtFileAttrib() const override { return Header.ExtFileAtt; }
  std::string GetExtraData(uint16_t Tag) const override;
  std::string ExtraField() const override;
  uint16_t ExtraFieldLength() const override { return Header.ExtraLen; }
  String FileComment() override;
  uint16_t FileCommentLen() const override { return Header.FileComLen; }
  String FileName() override;
  uint16_t FileNameLen() const override { return Header.FileNameLen; }
  uint16_t Flag() const override { return Header.Flag; }
  String HTFileName() override { return FileName(); }
  uint16_t IntFileAttrib() const override { return Header.IntFileAtt; }
  TZMEncodingOpts IsEncoded() override;
  uint32_t ModifDateTime() const override { return Header.ModifDateTime; }
  int64_t RelOffLocalHdr() const override;
  uint32_t StartOnDisk() const override;
  String Title() override { return FileName(); }
  int64_t UncompressedSize() const override;
  uint16_t VersionMadeBy() const override { return Header.VersionMadeBy; }
  uint16_t VersionNeeded() const override { return Header.VersionNeeded; }
  uint32_t _CompressedSize() const override { return Header.ComprSize; }
  std::string _FileComment() const override;
  std::string _FileName() const override;
  uint32_t _RelOffLocalHdr() const override { return Header.RelOffLocalHdr; }
  uint16_t _StartOnDisk() const override { return Header.DiskStart; }
  uint32_t _UncompressedSize() const override { return Header.UncomprSize; }
  void ClearCachedName() override;

  TZipCentralHeader Header;

 private:
  // Takes the Zip64 values from the extra field: 0 not used, 1 used, negative error.
  int ReadZip64();
  // Decodes raw name or comment bytes; isName selects the Unicode Path block and separators.
  String Decode(std::string_view raw, bool isName);

  // Name, extra field and comment as stored (kept by the directory); their lengths are the
  // header's. The decoded name is kept (in the extras) only when decoding is more than widening
  // plain ASCII, which is cheaper to redo than to keep for every entry of a large directory.
  const char* FVariables = nullptr;
  std::string_view Variables() const {
    return std::string_view(
        FVariables,
        FVariables ? size_t(Header.FileNameLen) + Header.ExtraLen + Header.FileComLen : 0);
  }
};

// The name-index hash: h = h * 16 + c (a-z folded to A-Z); when h reaches 2^28 it is folded
// back as (h ^ ((h >> 28) * 16)) & (2^28 - 1).
uint32_t ZMNameHash(StringView name);
// The name index's equality: same length, each unit equal after folding a-z to A-Z and "\" to
// "/".
bool ZMSameName(StringView a, StringView b);

// MS-DOS date/time to a calendar value (invalid fields are clamped to a valid date).
TDateTime ZMDosDateTimeToDateTime(uint32_t dosDateTime);

// Central records: reading, the getters, name decoding, NTFS times, name comparison.
#include "archive/ZMEntry.h"

#include <cstring>

#include "archive/ZMBody.h"
#include "archive/ZMCrc32.h"
#include "archive/ZMZipDirectory.h"
#include "archive/messages/ZMMsg.h"
#include "core/Text.h"
#include "platform/Env.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// The data of the first extra block with `tag`, when it lies wholly inside the field.
bool FindExtra(std::string_view extra, uint16_t tag, std::string_view& data) {
  size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data() + pos);
    const uint16_t t = Le16(p);
    const size_t size = Le16(p + 2);
    if (t == tag) {
      if (pos + 4 + size > extra.size()) return false;
      data = extra.substr(pos + 4, size);
      return true;
    }
    pos += 4 + size;
  }
  return false;
}

// Well-formed in the loose sense of the Unicode Path rule: lead bytes below 0x80, or 0xC0-0xFD
// followed by the matching 1 to 5 continuation bytes.
bool IsLooseUtf8(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    int more;
    if (c < 0x80)
      more = 0;
    else if (c >= 0xC0 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      more = 2;
    else if (c >= 0xF0 && c <= 0xF7)
      more = 3;
    else if (c >= 0xF8 && c <= 0xFB)
      more = 4;
    else if (c >= 0xFC && c <= 0xFD)
      more = 5;
    else
      return false;
    if (i + 1 + size_t(more) > s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
    i += 1 + size_t(more);
  }
  return true;
}

// The UTF-8 text of a valid Unicode Path / Comment block for `raw`, else false.
bool UnicodeBlock(std::string_view extra, uint16_t tag, std::string_view raw,
                  std::string_view& utf8) {
  std::string_view data;
  if (!FindExtra(extra, tag, data) || data.size() < 5) return false;
  if (uint8_t(data[0]) != 1) return false;
  const uint32_t crc = Le32(reinterpret_cast<const uint8_t*>(data.data() + 1));
  if (crc != ZMCrc32(0, raw.data(), raw.size())) return false;
  const std::string_view text = data.substr(5);
  if (!IsLooseUtf8(text)) return false;
  utf8 = text;
  return true;
}

String Utf8OrAnsi(std::string_view bytes) {
  return IsValidUtf8(bytes) ? FromUtf8(bytes) : FromAnsi(bytes);
}

String FromCodePage(std::string_view bytes, unsigned cp) {
  if (cp == 0) return FromAnsi(bytes);
  if (IsBuiltInCodePage(cp)) return FromBuiltInCodePage(bytes, cp);
  String text;
  if (platform::Env::Default().FromCodePage(bytes, cp, text)) return text;
  return FromAnsi(bytes);
}

bool NeedsConversion(std::string_view raw) {
  for (char c : raw)
    if (uint8_t(c) > 126 || uint8_t(c) < 31) return true;
  return false;
}

char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
  if (c == u'\\') return u'/';
  return c;
}

}  // namespace

bool ZMSameName(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

uint32_t ZMNameHash(StringView s) {
  uint32_t h = 0;
  for (char16_t ch : s) {
    uint32_t c = ch;
    if (c >= u'a' && c <= u'z') c -= 0x20;
    h = h * 16 + c;
    if (h >= 0x10000000u) h = (h ^ ((h >> 28) * 16)) & 0x0FFFFFFFu;
  }
  return h;
}

void TZipCentralHeader::Decode(const uint8_t* p) {
  VersionMadeBy = Le16(p + 4);
  VersionNeeded = Le16(p + 6);
  Flag = Le16(p + 8);
  ComprMethod = Le16(p + 10);
  ModifDateTime = Le32(p + 12);
  CRC32 = Le32(p + 16);
  ComprSize = Le32(p + 20);
  UncomprSize = Le32(p + 24);
  FileNameLen = Le16(p + 28);
  ExtraLen = Le16(p + 30);
  FileComLen = Le16(p + 32);
  DiskStart = Le16(p + 34);
  IntFileAtt = Le16(p + 36);
  ExtFileAtt = Le32(p + 38);
  RelOffLocalHdr = Le32(p + 42);
}

void TZipLocalHeader::Decode(const uint8_t* p) {
  HeaderSig = Le32(p);
  VersionNeeded = Le16(p + 4);
  Flag = Le16(p + 6);
  ComprMethod = Le16(p + 8);
  ModifDateTime = Le32(p + 10);
  CRC32 = Le32(p + 14);
  ComprSize = Le32(p + 18);
  UncomprSize = Le32(p + 22);
  FileNameLen = Le16(p + 26);
  ExtraLen = Le16(p + 28);
}

TDateTime ZMDosDateTimeToDateTime(uint32_t dos) {
  TDateTime dt;
  const uint32_t date = dos >> 16, time = dos & 0xFFFF;
  dt.Year = 1980 + int(date >> 9);
  dt.Month = int((date >> 5) & 0x0F);
  dt.Day = int(date & 0x1F);
  dt.Hour = int(time >> 11);
  dt.Minute = int((time >> 5) & 0x3F);
  dt.Second = int((time & 0x1F) * 2);
  if (dt.Month < 1) dt.Month = 1;
  if (dt.Month > 12) dt.Month = 12;
  if (dt.Day < 1) dt.Day = 1;
  if (dt.Day > DaysInMonth(dt.Year, dt.Month)) dt.Day = DaysInMonth(dt.Year, dt.Month);
  if (dt.Hour > 23) dt.Hour = 23;
  if (dt.Minute > 59) dt.Minute = 59;
  if (dt.Second > 59) dt.Second = 59;
  return dt;
}

// --- TZMEntryBase ----------------------------------------------------------------------------

TZMBody* TZMEntryBase::Body() const { return FMyFile ? &FMyFile->Body() : nullptr; }

TZMEntryExtras& TZMEntryBase::Extras() {
  if (!FExtras) FExtras = std::make_unique<TZMEntryExtras>();
  return *FExtras;
}

void TZMEntryBase::SetXName(const String& v) {
  if (v.empty()) {
    if (FExtras) FExtras->XName.reset();
  } else {
    Extras().XName = std::make_unique<String>(v);
  }
}

TZMEncodingOpts TZMEntryBase::Encoded() {
  const TZMBody* body = Body();
  if (body && body->Encoding() != ZeoAuto) return body->Encoding();
  return IsEncoded();
}

bool TZMEntryBase::Encrypted() const { return (Flag() & 1) != 0; }

void TZMEntryBase::AssignFrom(const TZMEntryBase& Zr) {
  FHash = Zr.FHash;
  FSelectArgs = Zr.FSelectArgs;
  FStatusBits = Zr.FStatusBits & ~uint32_t(ZsbIndexed);
  SetXName(Zr.FExtras && Zr.FExtras->XName ? *Zr.FExtras->XName : String());
  FMyFile = Zr.FMyFile;
  FNext = nullptr;
}

uint32_t TZMEntryBase::Hash() {
  if (!(FStatusBits & ZsbHashed)) {
    FHash = ZMNameHash(HTFileName());
    FStatusBits |= ZsbHashed;
  }
  return FHash;
}

bool TZMEntryBase::HTIsSame(TZMEntryBase& AnEntry) {
  if (&AnEntry == this) return true;
  if ((FStatusBits | AnEntry.FStatusBits) & ZsbIgnored) return false;
  if (Hash() != AnEntry.Hash()) return false;
  const String a = HTFileName(), b = AnEntry.HTFileName();
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool TZMEntryBase::HTIsSameStr(uint32_t StrHash, const String& Str) {
  if (FStatusBits & ZsbIgnored) return false;
  if (Hash() != StrHash) return false;
  const String a = HTFileName();
  if (a.size() != Str.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(Str[i])) return false;
  return true;
}

TDateTime TZMEntryBase::DateStamp() const { return ZMDosDateTimeToDateTime(DateTime()); }

bool TZMEntryBase::IsDirOnly() {
  const String name = FileName();
  return !name.empty() && (name.back() == u'/' || name.back() == u'\\');
}

void TZMEntryBase::SetSelected(bool value) {
  if (value) {
    FStatusBits |= ZsbSelected;
  } else {
    FStatusBits &= ~ZsbSelected;
    FSelectArgs = nullptr;
  }
}

int64_t TZMEntryBase::CentralSize() const {
  return TZipCentralHeader::Size + int64_t(FileNameLen()) + ExtraFieldLength() + FileCommentLen();
}

int TZMEntryBase::FetchNTFSTimes(TNTFS_Times& Times) const {
  const std::string extra = ExtraField();
  if (extra.size() < 36) return 0;
  std::string_view data;
  if (!FindExtra(extra, ZM_NTFSTag, data) || data.size() < 28) return 0;
  size_t pos = 4;  // reserved
  while (pos + 4 <= data.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + pos);
    const uint16_t tag = Le16(p);
    const uint16_t size = Le16(p + 2);
    if (tag == 1 && size == 24 && pos + 4 + 24 <= data.size()) {
      Times.MTime = Le64(p + 4);
      Times.ATime = Le64(p + 12);
      Times.CTime = Le64(p + 20);
      return 1;
    }
    pos += 4 + size_t(size);
  }
  return 0;
}

// --- TZMEntryReader --------------------------------------------------------------------------

int TZMEntryReader::Read() {
  if (!FMyFile || !FMyFile->IsOpen()) return -1;
  FStatusBits = ZsbUnread;
  uint8_t fixed[TZipCentralHeader::Size];
  if (!FMyFile->CheckRead(fixed, TZipCentralHeader::Size))
    return MakeExtErr(ZM_ZMEntryReader, __LINE__, ZS_CEHBadRead);
  if (Le32(fixed) != ZM_CentralHeaderSig)
    return MakeExtErr(ZM_ZMEntryReader, __LINE__, ZS_CEHWrongSig);
  Header.Decode(fixed);
  const size_t vlen = size_t(Header.FileNameLen) + Header.ExtraLen + Header.FileComLen;
  std::string variable(vlen, '\0');
  if (vlen && !FMyFile->CheckRead(variable.data(), int64_t(vlen))) {
    if (TZMBody* body = Body()) body->Trace(u"Error reading variable fields");
    return MakeExtErr(ZM_ZMEntryReader, __LINE__, ZS_CEHBadRead);
  }
  return ReadFrom(fixed, reinterpret_cast<const uint8_t*>(variable.data()));
}

int TZMEntryReader::ReadFrom(const uint8_t* fixed, const uint8_t* variable) {
  FStatusBits = ZsbUnread;
  if (Le32(fixed) != ZM_CentralHeaderSig)
    return MakeExtErr(ZM_ZMEntryReader, __LINE__, ZS_CEHWrongSig);
  Header.Decode(fixed);
  const size_t vlen = size_t(Header.FileNameLen) + Header.ExtraLen + Header.FileComLen;
  FVariables = FMyFile->KeepBytes(variable, vlen).data();
  if (FExtras) FExtras->FileName.reset();
  FStatusBits &= ~ZsbUnread;
  if (Header.FileNameLen > 0 && FVariables[Header.FileNameLen - 1] == '/')
    FStatusBits |= ZsbDirOnly;
  return ReadZip64();
}

int TZMEntryReader::ReadZip64() {
  if ((Header.VersionNeeded & 0xFF) < 45) return 0;
  std::string_view data;
  const std::string_view extra(FVariables + Header.FileNameLen, Header.ExtraLen);
  if (!FindExtra(extra, ZM_Zip64Tag, data)) return 0;
  TZMEntryExtras& x = Extras();
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t pos = 0;
  auto take = [&](size_t n, uint64_t& out) {
    if (pos + n > data.size()) return false;
    out = n == 8 ? Le64(p + pos) : Le32(p + pos);
    pos += n;
    return true;
  };
  uint64_t v = 0;
  const int err = MakeExtErr(ZM_ZMEntryReader, __LINE__, ZS_Zip64FieldError);
  if (Header.UncomprSize == 0xFFFFFFFF) {
    if (!take(8, v)) return err;
    x.USize = int64_t(v & uint64_t(INT64_MAX));
  }
  if (Header.ComprSize == 0xFFFFFFFF) {
    if (!take(8, v)) return err;
    x.CSize = int64_t(v & uint64_t(INT64_MAX));
  }
  if (Header.RelOffLocalHdr == 0xFFFFFFFF) {
    if (!take(8, v)) return err;
    x.RelOfs = int64_t(v & uint64_t(INT64_MAX));
  }
  if (Header.DiskStart == 0xFFFF) {
    if (!take(4, v)) return err;
    x.DiskStt = uint32_t(v);
  }
  return 1;
}

int64_t TZMEntryReader::CompressedSize() const {
  return Header.ComprSize == 0xFFFFFFFF ? (FExtras ? FExtras->CSize : 0)
                                        : int64_t(Header.ComprSize);
}

int64_t TZMEntryReader::UncompressedSize() const {
  return Header.UncomprSize == 0xFFFFFFFF ? (FExtras ? FExtras->USize : 0)
                                          : int64_t(Header.UncomprSize);
}

int64_t TZMEntryReader::RelOffLocalHdr() const {
  return Header.RelOffLocalHdr == 0xFFFFFFFF ? (FExtras ? FExtras->RelOfs : 0)
                                             : int64_t(Header.RelOffLocalHdr);
}

uint32_t TZMEntryReader::StartOnDisk() const {
  return Header.DiskStart == 0xFFFF ? (FExtras ? FExtras->DiskStt : 0) : Header.DiskStart;
}

std::string TZMEntryReader::ExtraField() const {
  if (Variables().size() < size_t(Header.FileNameLen) + Header.ExtraLen) return std::string();
  return std::string(Variables().substr(Header.FileNameLen, Header.ExtraLen));
}

std::string TZMEntryReader::GetExtraData(uint16_t Tag) const {
  std::string_view data;
  const std::string extra = ExtraField();
  if (!FindExtra(extra, Tag, data)) return std::string();
  return std::string(data);
}

std::string TZMEntryReader::_FileName() const {
  return std::string(
      Variables().substr(0, std::min<size_t>(Header.FileNameLen, Variables().size())));
}

std::string TZMEntryReader::_FileComment() const {
  const size_t at = size_t(Header.FileNameLen) + Header.ExtraLen;
  if (Variables().size() < at) return std::string();
  return std::string(Variables().substr(at, Header.FileComLen));
}

TZMEncodingOpts TZMEntryReader::IsEncoded() {
  const uint32_t cached = (FStatusBits & ZsbEncodingMask) >> 16;
  if (cached != 0 && cached <= 4) return TZMEncodingOpts(cached);
  TZMEncodingOpts enc;
  std::string_view utf8;
  const std::string_view extra(
      FVariables + std::min<size_t>(Header.FileNameLen, Variables().size()),
      Variables().size() >= size_t(Header.FileNameLen) + Header.ExtraLen ? Header.ExtraLen : 0);
  if (Header.Flag & 0x0800)
    enc = ZeoUTF8;
  else if (UnicodeBlock(extra, ZM_UPathTag, _FileName(), utf8))
    enc = ZeoUPath;
  else if (Header.VersionMadeBy < 256)
    enc = ZeoOEM;
  else if ((Header.VersionMadeBy >> 8) == 6 || Header.VersionMadeBy == 2866)
    enc = ZeoOEM;
  else
    enc = ZeoNone;
  FStatusBits = (FStatusBits & ~ZsbEncodingMask) | (uint32_t(enc) << 16);
  return enc;
}

String TZMEntryReader::Decode(std::string_view raw, bool isName) {
  const std::string_view extra(
      FVariables + std::min<size_t>(Header.FileNameLen, Variables().size()),
      Variables().size() >= size_t(Header.FileNameLen) + Header.ExtraLen ? Header.ExtraLen : 0);
  TZMEncodingOpts enc;
  std::string_view utf8;
  bool haveBlock = false;
  const TZMBody* body = Body();
  const bool autoDetected = !body || body->Encoding() == ZeoAuto;
  if (!autoDetected) {
    enc = body->Encoding();
  } else if (isName) {
    enc = IsEncoded();
  } else if (Header.Flag & 0x0800) {
    enc = ZeoUTF8;
  } else if (UnicodeBlock(extra, ZM_UCommentTag, raw, utf8)) {
    enc = ZeoUPath;
    haveBlock = true;
  } else if (Header.VersionMadeBy < 256 || (Header.VersionMadeBy >> 8) == 6 ||
             Header.VersionMadeBy == 2866) {
    enc = ZeoOEM;
  } else {
    enc = ZeoNone;
  }
  String out;
  if (enc == ZeoUPath || NeedsConversion(raw)) {
    switch (enc) {
      case ZeoNone:
        // Unix and macOS tools store UTF-8 names without flag bit 11; read as ANSI they would
        // come out garbled. Detected (not forced) names that are well-formed UTF-8 are UTF-8.
        if (autoDetected && (!body || body->Encoding_CP() == 0) && IsValidUtf8(raw))
          out = FromUtf8(raw);
        else
          out = FromCodePage(raw, body ? body->Encoding_CP() : 0);
        break;
      case ZeoOEM: out = FromOem(raw); break;
      case ZeoUTF8: out = Utf8OrAnsi(raw); break;
      case ZeoUPath:
        if (!haveBlock)
          haveBlock = UnicodeBlock(extra, isName ? ZM_UPathTag : ZM_UCommentTag, raw, utf8);
        if (haveBlock) out = Utf8OrAnsi(utf8);
        break;
      default: break;
    }
  } else {
    out.assign(raw.begin(), raw.end());
  }
  if (out.empty()) out = FromAnsi(raw);
  if (isName && platform::PathDelim != u'/')
    for (char16_t& c : out)
      if (c == u'/') c = platform::PathDelim;
  return out;
}

String TZMEntryReader::FileName() {
  if (FExtras && FExtras->FileName) return *FExtras->FileName;
  if (Header.FileNameLen == 0) return String();
  const std::string_view raw(FVariables, std::min<size_t>(Header.FileNameLen, Variables().size()));
  String name = Decode(raw, true);
  const TZMBody* body = Body();
  if (NeedsConversion(raw) || IsEncoded() == ZeoUPath || (body && body->Encoding() == ZeoUPath))
    Extras().FileName = std::make_unique<String>(name);
  return name;
}

String TZMEntryReader::FileComment() {
  const std::string raw = _FileComment();
  if (raw.empty()) return String();
  return Decode(raw, false);
}

void TZMEntryReader::ClearCachedName() {
  if (FExtras) FExtras->FileName.reset();
  FStatusBits &= ~(ZsbHashed | ZsbEncodingMask);
}

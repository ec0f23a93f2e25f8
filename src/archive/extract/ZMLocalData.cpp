// Locating an entry's data: the local header in front of it.
#include <cstring>

#include "archive/ZMBody.h"
#include "archive/ZMEntry.h"
#include "archive/ZMZipDirectory.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsg.h"

int TZMEntryBase::SeekLocalData(TZipLocalHeader& LocalHeader, const std::string& HName) {
  TZMZipDirectory& zip = *FMyFile;
  try {
    if (!zip.IsOpen())
      return Body()->PrepareErrMsg(ZS_FileOpen, {zip.ArchiveName()}, __LINE__, ZM_ZMZipDirectory);
    if (zip.IsMultiPart()) zip.SeekDisk(int(StartOnDisk()), false);
    auto badHeader = [&] {
      Body()->Diag(u"could not read local header: " + FileName());
      return MakeExtErr(ZM_ZMZipDirectory, __LINE__, ZS_LOHBadRead);
    };
    const int64_t ofs = RelOffLocalHdr();
    if (zip.Seek(ofs, TSeekOrigin::Begin) != ofs) return badHeader();
    uint8_t fixed[TZipLocalHeader::Size];
    if (zip.Read(fixed, TZipLocalHeader::Size) != TZipLocalHeader::Size) return badHeader();
    LocalHeader.Decode(fixed);
    if (LocalHeader.HeaderSig != ZM_LocalHeaderSig) return badHeader();
    const size_t nameLen = LocalHeader.FileNameLen;
    const size_t varLen = nameLen + LocalHeader.ExtraLen;
    // The name and extra field are at most 128 KiB together.
    std::string var(varLen, '\0');
    if (varLen && zip.Read(var.data(), int64_t(varLen)) != int64_t(varLen)) return badHeader();
    if (nameLen != HName.size() || std::memcmp(var.data(), HName.data(), nameLen) != 0)
      Body()->Diag(u"local header name different: " + FileName());
    return 0;
  } catch (const EZMAbort&) {
    throw;
  } catch (const EZipManager& e) {
    return e.ExtErr();
  } catch (const Exception&) {
    return MakeExtErr(ZM_ZMZipDirectory, __LINE__, ZS_UnknownError);
  }
}

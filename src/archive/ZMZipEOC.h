// The end-of-central-directory layer of the archive object: the end record, the Zip64 locator
// and record, and the file signature.
#pragma once

#include <string>

#include "archive/ZMZipMulti.h"

// Warning bits answered by OpenEOC.
enum : int { ZM_EOCWarnComment = 1, ZM_EOCWarnOffsets = 2 };

class TZMZipEOC : public TZMZipMulti {
 public:
  using TZMZipMulti::TZMZipMulti;

  // Opens the file when needed and reads the end records: 0, a set of warning bits, or a
  // negative code (the file is then closed).
  int OpenEOC(const String& FileName, bool EOConly);

  int CentralDiskNo() const { return FCentralDiskNo; }
  uint32_t CentralEntries() const { return FCentralEntries; }
  int64_t CentralOffset() const { return FCentralOffset; }
  int64_t CentralSize() const { return FCentralSize; }
  int64_t EOCOffset() const { return FEOCOffset; }
  bool MultiDisk() const { return FMultiDisk; }
  uint32_t TotalEntries() const { return FTotalEntries; }
  uint16_t VersionMadeBy() const { return FVersionMadeBy; }
  uint16_t VersionNeeded() const { return FVersionNeeded; }
  bool Z64() const { return FZ64; }
  const std::string& ZipComment() const { return FZipComment; }

 protected:
  // Finds and takes the end record; sets *needZip64. 0, warning bits or a negative code.
  int FindEOC(bool& needZip64);
  // Reads the Zip64 locator and record. 0, warning bits or a negative code.
  int ReadZip64EOC(bool eocDiskAllOnes);
  // Reads what the file begins with into FSig. 0 or a negative code.
  int ReadSignature();
  void ClearEOC();

  int FCentralDiskNo = 0;
  uint32_t FCentralEntries = 0;
  int64_t FCentralOffset = 0;
  int64_t FCentralSize = 0;
  int64_t FEOCOffset = 0;
  bool FMultiDisk = false;
  uint32_t FTotalEntries = 0;
  uint16_t FVersionMadeBy = 0;
  uint16_t FVersionNeeded = 0;
  bool FZ64 = false;
  std::string FZipComment;
  int64_t FZ64EOCOffset = -1;  // where the Zip64 end record was read, -1 when not
  uint16_t FCommentLen = 0;    // comment length field as stored
};

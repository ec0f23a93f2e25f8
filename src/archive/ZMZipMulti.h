// The multi-part layer of the archive object: split archives whose parts are named X.z01,
// X.z02, ..., X.zip or X001.zip, X002.zip, ...
#pragma once

#include "archive/ZMZipBase.h"

class TZMZipMulti : public TZMZipBase {
 public:
  explicit TZMZipMulti(TZMBody& body);

  bool IsMultiPart() const { return FIsMultiPart; }
  // True: wraps the open file stream in a multi-part stream.
  void SetIsMultiPart(bool value);
  // Makes part DiskSeq (0-based) current; raises on failure (86 when missing on a fixed
  // drive). Answers 0.
  int SeekDisk(int DiskSeq, bool AllowEmpty);
  // Asks again for a part whose request was refused; answers a modal result (1 OK, 2 cancel,
  // 7 no).
  int AskAnotherDisk(const String& DiskFile);
  // Waits for the disk of the wanted part (fixed drives: checks for cancellation only).
  void CheckForDisk(bool Writing, bool UnformOk);
  TZMSpanOpts MapNumbering(TZMSpanOpts Opts) const;
  // Decides the naming scheme of an open split archive when it is still unknown.
  void DecideNumbering();
  // The file name of part n (0-based) under a scheme, from the current part's name.
  String PartName(TZipNumberScheme scheme, int n) const;
  TZipFileSigs Sig() const { return FSig; }
  TZMMultiFileStream* MultiFile() const { return FMultiFile; }

 protected:
  String DefaultOpenName() const override;
  // Resolves the name of part n; false when it cannot be resolved.
  bool ResolvePartName(int n, String& name);

  bool FIsMultiPart = false;
  TZMMultiFileStream* FMultiFile = nullptr;  // FMyStream when multi-part
  bool FNewDisk = false;
  TZipFileSigs FSig = TZipFileSigs::ZfsNone;
  TZMDiskAction FZipDiskAction = TZMDiskAction::ZdaOk;
  TZMZipDiskStatus FZipDiskStatus;
};

// The options that travel with each entry selected for extraction, one object per filespec
// line that changed them (the directory's argument list owns them).
#pragma once

#include <cstdint>
#include <memory>

#include "archive/ZMEntry.h"
#include "core/String.h"

class TZMStream;

// Overwrite choice for an existing target.
enum TZMMergeOpts { ZmoConfirm = 0, ZmoAlways, ZmoNewer, ZmoOlder, ZmoNever, ZmoRename };

class TZMUnzOpts : public TZMSelectArgs {
 public:
  // The date filter: every entry when FDOSDate is 0, else entries before FDOSDate (FBefore) or
  // from it on.
  bool Accept(const TZMEntryBase& rec) override;
  void Assign(const TZMSelectArgs& other) override;
  std::unique_ptr<TZMUnzOpts> Cloned() const;
  bool SameAs(const TZMUnzOpts& o) const;

  bool FBefore = false;
  uint32_t FDOSDate = 0;
  String FExcludes;  // exclude specs joined with "|"
  String FFolder;    // destination base folder
  bool FJunkDir = false;
  bool FNFlag = true;  // do not call OnSetExtName
  TZMMergeOpts FOvrOpt = ZmoConfirm;
  String FPassword;
  bool FTFlag = false;  // restore NTFS times
  String FXArg;         // rename rule "old::new"
};

// Entries selected for a caller's stream.
class TZMUnzStreamArg : public TZMSelectArgs {
 public:
  explicit TZMUnzStreamArg(TZMStream* stream) : FTheStream(stream) {}
  bool Accept(const TZMEntryBase&) override { return FTheStream != nullptr; }
  void Assign(const TZMSelectArgs& other) override;
  TZMStream* FTheStream;
};

#include "archive/extract/ZMUnzOpts.h"

bool TZMUnzOpts::Accept(const TZMEntryBase& rec) {
  if (FDOSDate == 0) return true;
  return FBefore ? rec.ModifDateTime() < FDOSDate : rec.ModifDateTime() >= FDOSDate;
}

void TZMUnzOpts::Assign(const TZMSelectArgs& other) {
  TZMSelectArgs::Assign(other);
  if (const auto* o = dynamic_cast<const TZMUnzOpts*>(&other)) {
    FBefore = o->FBefore;
    FDOSDate = o->FDOSDate;
    FExcludes = o->FExcludes;
    FFolder = o->FFolder;
    FJunkDir = o->FJunkDir;
    FNFlag = o->FNFlag;
    FOvrOpt = o->FOvrOpt;
    FPassword = o->FPassword;
    FTFlag = o->FTFlag;
    FXArg = o->FXArg;
  }
}

std::unique_ptr<TZMUnzOpts> TZMUnzOpts::Cloned() const {
  auto c = std::make_unique<TZMUnzOpts>();
  c->Assign(*this);
  return c;
}

bool TZMUnzOpts::SameAs(const TZMUnzOpts& o) const {
  return FBefore == o.FBefore && FDOSDate == o.FDOSDate && FExcludes == o.FExcludes &&
         FFolder == o.FFolder && FJunkDir == o.FJunkDir && FNFlag == o.FNFlag &&
         FOvrOpt == o.FOvrOpt && FPassword == o.FPassword && FTFlag == o.FTFlag && FXArg == o.FXArg;
}

void TZMUnzStreamArg::Assign(const TZMSelectArgs& other) {
  TZMSelectArgs::Assign(other);
  if (const auto* o = dynamic_cast<const TZMUnzStreamArg*>(&other)) FTheStream = o->FTheStream;
}

// The extraction operations handed to the component's runner.
#include "archive/ZipMgr.h"
#include "archive/extract/ZMUnzipOpr.h"

int TZMOpUnzipFiles::Execute(TZMLister& TheBody) {
  auto opr = std::make_unique<TZMUnzipOpr>(TheBody);
  TZMUnzipOpr* worker = opr.get();
  FAnOperation = std::move(opr);
  return worker->UnzipFiles();
}

int TZMOpUnzipToStream::Execute(TZMLister& TheBody) {
  // One line naming the entry, carrying the caller's stream (never freed here).
  TheBody.IncludeSpecs().Clear();
  TheBody.ExcludeSpecs().Clear();
  TheBody.IncludeSpecs().AddObject(FName, new TZMStreamRef(FDest));
  auto opr = std::make_unique<TZMUnzipOpr>(TheBody);
  TZMUnzipOpr* worker = opr.get();
  FAnOperation = std::move(opr);
  return worker->UnzipFiles();
}

int TCustomZipManager::Extract() { return FBody->Run(std::make_unique<TZMOpUnzipFiles>()); }

int TCustomZipManager::ExtractFileToStream(const String& FileName, TZMStream* Dest) {
  return FBody->Run(std::make_unique<TZMOpUnzipToStream>(FileName, Dest));
}

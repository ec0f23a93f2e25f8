// The progress gauge.
#include "archive/ZMProgress.h"

#include "archive/ZMBody.h"
#include "archive/ZipMgr.h"

int TZMProgressDetails::ItemPerCent() const {
  return FItemSize > 0 ? int(FItemPosition * 100 / FItemSize) : 0;
}

int TZMProgressDetails::TotalPerCent() const {
  return FTotalSize > 0 ? int(FTotalPosition * 100 / FTotalSize) : 0;
}

void TZMProgress::Clear() {
  FItemName.clear();
  FItemNumber = 0;
  FItemSize = FItemPosition = 0;
  FTotalCount = 0;
  FTotalSize = FTotalPosition = 0;
  FBytesWritten = FDelta = 0;
  FStop = false;
  FInBatch = FInXtra = false;
  FXtraPos = FXtraSize = 0;
}

void TZMProgress::Fire(TZMProgressType order) {
  FOrder = order;
  TCustomZipManager* master = FCore.Master();
  if (master && master->OnProgress) master->OnProgress(master, *this);
  FCore.KeepAlive();
}

void TZMProgress::SetCount(int count) {
  FTotalCount = count;
  FItemNumber = 0;
  FInBatch = true;
  FStop = false;
  Fire(TZMProgressType::TotalFiles2Process);
}

void TZMProgress::SetSize(int64_t size) {
  FTotalSize = size;
  FTotalPosition = 0;
  FBytesWritten = 0;
  FInBatch = true;
  Fire(TZMProgressType::TotalSize2Process);
}

void TZMProgress::NewItem(const String& name, int64_t size) {
  FItemName = name;
  FItemSize = size;
  FItemPosition = 0;
  ++FItemNumber;
  FDelta = 0;
  Fire(TZMProgressType::NewFile);
}

void TZMProgress::Advance(int64_t delta) {
  FDelta = delta;
  FItemPosition += delta;
  FTotalPosition += delta;
  Fire(TZMProgressType::ProgressUpdate);
}

void TZMProgress::EndItem() {
  FDelta = 0;
  Fire(TZMProgressType::EndOfItem);
}

void TZMProgress::EndBatch() {
  if (!FInBatch) return;
  FInBatch = false;
  FDelta = 0;
  Fire(TZMProgressType::EndOfBatch);
}

void TZMProgress::NewXtraItem(int captionId, int64_t steps) {
  NewXtraItem(FCore.ZipLoadStr(captionId), steps);
}

void TZMProgress::NewXtraItem(const String& caption, int64_t steps) {
  FInXtra = true;
  FItemName = caption;
  FXtraSize = steps;
  FXtraPos = 0;
  FItemSize = steps;
  FItemPosition = 0;
  FDelta = 0;
  Fire(TZMProgressType::NewExtra);
}

void TZMProgress::AdvanceXtra(int64_t delta) {
  FXtraPos += delta;
  FItemPosition = FXtraPos;
  FDelta = delta;
  Fire(TZMProgressType::ExtraUpdate);
}

void TZMProgress::EndXtraItem() {
  if (!FInXtra) return;
  FInXtra = false;
  FItemPosition = FXtraSize;
  FDelta = 0;
  Fire(TZMProgressType::EndOfItem);
}

// Progress of an operation: the details handed to OnProgress and the gauge that fills them.
#pragma once

#include <cstdint>

#include "archive/ZMTypes.h"
#include "core/String.h"

class TZMCore;

// What OnProgress receives. Stop may be set by the handler to stop the operation's loop.
class TZMProgressDetails {
 public:
  TZMProgressType Order() const { return FOrder; }
  const String& ItemName() const { return FItemName; }
  int ItemNumber() const { return FItemNumber; }
  int64_t ItemSize() const { return FItemSize; }
  int64_t ItemPosition() const { return FItemPosition; }
  int ItemPerCent() const;
  int TotalCount() const { return FTotalCount; }
  int64_t TotalSize() const { return FTotalSize; }
  int64_t TotalPosition() const { return FTotalPosition; }
  int TotalPerCent() const;
  int64_t BytesWritten() const { return FBytesWritten; }
  int64_t Delta() const { return FDelta; }
  bool Stop() const { return FStop; }
  void SetStop(bool value) { FStop = value; }

 protected:
  TZMProgressType FOrder = TZMProgressType::NewFile;
  String FItemName;
  int FItemNumber = 0;
  int64_t FItemSize = 0, FItemPosition = 0;
  int FTotalCount = 0;
  int64_t FTotalSize = 0, FTotalPosition = 0;
  int64_t FBytesWritten = 0, FDelta = 0;
  bool FStop = false;
};

// The body's gauge: each step fills the details, fires OnProgress (through the body) and keeps
// the user interface alive.
class TZMProgress : public TZMProgressDetails {
 public:
  explicit TZMProgress(TZMCore& core) : FCore(core) {}
  void Clear();
  // A batch of `count` items, `size` bytes in all.
  void SetCount(int count);
  void SetSize(int64_t size);
  void NewItem(const String& name, int64_t size);
  void Advance(int64_t delta);
  void AdvanceWritten(int64_t bytes) { FBytesWritten += bytes; }
  void EndItem();
  void EndBatch();
  bool InBatch() const { return FInBatch; }
  // A secondary item (loading the directory, processing spec lines): caption id and steps.
  void NewXtraItem(int captionId, int64_t steps);
  void NewXtraItem(const String& caption, int64_t steps);
  void AdvanceXtra(int64_t delta);
  void EndXtraItem();

 private:
  void Fire(TZMProgressType order);
  TZMCore& FCore;
  bool FInBatch = false;
  bool FInXtra = false;
  int64_t FXtraPos = 0, FXtraSize = 0;
};

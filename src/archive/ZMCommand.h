// The runner: admits one operation at a time, clears the error state before it, carries the
// specification lists in and out, turns exceptions into codes and messages, and keeps the busy
// state and cursor.
#pragma once

#include <memory>

#include "archive/ZMLister.h"

// An operation handed to the runner. Execute may create a worker, kept in FAnOperation and
// freed with the operation.
class TZMOperationRoot {
 public:
  virtual ~TZMOperationRoot() = default;
  // Answers 0, a positive message id, or a negative code.
  virtual int Execute(TZMLister& TheBody) = 0;
  virtual TZMOperRes Needs() const { return {}; }
  virtual TZMOperRes Changes() const { return {}; }
  virtual String Name() const = 0;

 protected:
  std::unique_ptr<TZMBase> FAnOperation;
};

// Loads the archive named FFileName.
class TZMOpSetZipFileName : public TZMOperationRoot {
 public:
  explicit TZMOpSetZipFileName(const String& fileName) : FFileName(fileName) {}
  int Execute(TZMLister& TheBody) override;
  TZMOperRes Changes() const override { return {ZorZip}; }
  String Name() const override { return u"SetZipFileName"; }

 private:
  String FFileName;
};

// Reloads the named archive.
class TZMOpList : public TZMOperationRoot {
 public:
  int Execute(TZMLister& TheBody) override;
  String Name() const override { return u"List"; }
};

// Empties the working lists and the public list, forgets a caller's stream, resets progress.
class TZMOpClear : public TZMOperationRoot {
 public:
  int Execute(TZMLister& TheBody) override;
  String Name() const override { return u"Clear"; }
};

class TZMCommand : public TZMLister {
 public:
  explicit TZMCommand(TCustomZipManager* master);
  ~TZMCommand() override;

  int Run(std::unique_ptr<TZMOperationRoot> TheOperation) override;

  // Active: 0 inactive, positive active, negative = deactivation waits for the running
  // operation. Setting True applies delayed settings.
  bool Active() const { return FActive != 0; }
  void SetActive(bool value);
  bool IsBusy() const { return BusyFlag != 0; }
  TZMStates State() const { return FState; }
  // For guarded setters: False while an operation runs (the attempt counts as a re-entry).
  bool CanChange();
  int BlockedCnt() const { return FBlockedCnt; }
  // Keeps a name to load when the component becomes active.
  void DelayZipFileName(const String& name);
  // Applies delayed settings: language, external stream, archive name, then (only if no error
  // is set) comment and library loading.
  void ApplyDelayed();
  // Loading from a form: while set, Active only records the value; ending it applies the
  // recorded value and the delayed settings.
  void SetLoading(bool value);
  bool Loading() const { return FLoading; }

 protected:
  void StateChange(TZMStates newState);
  void SetBusyCursor(bool busy);
  void Completion(TZMOperationRoot& op);

  int BusyFlag = 0;
  int FActive = 2;
  bool FActiveRequested = true;  // recorded while loading
  int FBlockedCnt = 0;
  int FCurWaitCount = 0;
  ui::TCursor FSaveCursor = ui::TCursor::crDefault;
  int FDelaying = 0;
  String FFileName;
  String FZipFileNameDelayed;
  TZMStates FState = TZMStates::ZsDisabled;
  bool FLoading = false;
  bool FReentered = false;
};

// FDelaying bits.
enum : int {
  ZM_DelayLanguage = 0x01,
  ZM_DelayZipName = 0x04,
  ZM_DelayComment = 0x08,
  ZM_DelayLoadLib = 0x10,
  ZM_DelayStream = 0x20,
};

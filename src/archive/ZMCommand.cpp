// The runner and the operations that load and clear.
#include "archive/ZMCommand.h"

#include "archive/ZipMgr.h"
#include "archive/messages/ZMException.h"

// --- operations ------------------------------------------------------------------------------

int TZMOpSetZipFileName::Execute(TZMLister& TheBody) {
  TheBody.Set_ZipFileName(FFileName, TZMLoadOpts::ZloFull);
  return 0;
}

int TZMOpList::Execute(TZMLister& TheBody) { return TheBody.List(); }

int TZMOpClear::Execute(TZMLister& TheBody) {
  TheBody.Clear();
  TheBody.DirUpdate();
  return 0;
}

// --- TZMCommand ------------------------------------------------------------------------------

TZMCommand::TZMCommand(TCustomZipManager* master) : TZMLister(master) {}

TZMCommand::~TZMCommand() {
  // The busy cursor never outlives the component.
  if (FCurWaitCount > 0 && !FNotMainThread) ui::UI().SetCursor(FSaveCursor);
}

namespace {
bool IsBusyState(TZMStates s) { return s == TZMStates::ZsBusy || s == TZMStates::ZsReentry; }
}  // namespace

void TZMCommand::SetBusyCursor(bool busy) {
  if (busy) {
    if (FCurWaitCount++ == 0) {
      FSaveCursor = ui::TCursor::crDefault;
      ui::UI().SetCursor(ui::TCursor::crHourGlass);
    }
  } else if (FCurWaitCount > 0 && --FCurWaitCount == 0) {
    ui::UI().SetCursor(FSaveCursor);
  }
}

void TZMCommand::StateChange(TZMStates newState) {
  CheckThread();
  if (!FNotMainThread && IsBusyState(newState) != IsBusyState(FState))
    SetBusyCursor(IsBusyState(newState));
  if (!FIsDestructing && FMaster && FMaster->OnStateChange) {
    bool noCursor = FNotMainThread;
    FMaster->OnStateChange(FMaster, newState, noCursor);
  }
  FState = newState;
}

bool TZMCommand::CanChange() {
  if (BusyFlag == 0 && !IsBusyState(FState)) return true;
  ++FBlockedCnt;
  StateChange(TZMStates::ZsReentry);
  Diag(u"Re-entry");
  return false;
}

int TZMCommand::Run(std::unique_ptr<TZMOperationRoot> TheOperation) {
  if (FActive == 0 || FLoading || BusyFlag != 0) {
    if (FActive != 0 && BusyFlag != 0) {
      ++FBlockedCnt;
      StateChange(TZMStates::ZsReentry);
      Diag(u"Re-entry");
    }
    return ZS_Busy;
  }
  BusyFlag = 1;
  StateChange(TZMStates::ZsBusy);
  try {
    if (!EnsureMessages())
      throw EZipManager(u"Could not load language files",
                        MakeExtErr(ZM_ZMCommand, __LINE__, ZM_MsgCount));
    FBlockedCnt = 0;
    CheckThread();
    if (TheOperation->Needs().Has(ZorFSpecArgs)) {
      FIncludeSpecs.Assign(FMaster->FSpecArgs());
      FExcludeSpecs.Assign(FMaster->FSpecArgsExcl());
    }
    FProblemList.Clear();
    FErrors.Clear();
    FStoredErrMsg.clear();
    FStoredError = -1;
    FAnswerAll = false;
    FSuccessCnt = 0;
    SetVerbosity(FMaster->Trace() ? ZvTrace : FMaster->Verbose() ? ZvVerbose : ZvOff);
    Diag(u"- operation = " + TheOperation->Name());
    PrepareRun();
    const int r = TheOperation->Execute(*this);
    if (r < 0 && FErrors.Code() == 0) ShowError(r);
    Completion(*TheOperation);
  } catch (const Exception& e) {
    if (FCurrent) {
      FCurrent->File_Close();
      if (FCurrent->Info() != 0) FCurrent->SetInfo((FCurrent->Info() & ZfiDiskRefused) | ZfiError);
    }
    if (FProgress.InBatch()) FProgress.EndBatch();
    if (dynamic_cast<const EZMException*>(&e))
      ShowExceptionError(e);
    else
      ShowMessage(ZS_UnknownError, e.Message());
  }
  TheOperation.reset();
  BusyFlag = 0;
  StateChange(FState == TZMStates::ZsReentry ? TZMStates::ZsReentered : TZMStates::ZsIdle);
  if (FActive < 0) {
    FActive = 0;
    StateChange(TZMStates::ZsDisabled);
  }
  if (FErrors.Code() == 0 && FErrors.ErrMessage().empty())
    FErrors.SetErrMessage(ZipLoadStr(ZS_Success));
  return FErrors.Code();
}

void TZMCommand::Completion(TZMOperationRoot& op) {
  if (op.Changes().Has(ZorFSpecArgs)) {
    // The working list (the names extracted, possibly very many) is handed over, not copied.
    FMaster->FSpecArgs().TakeOver(FIncludeSpecs);
    FMaster->FSpecArgsExcl().Assign(FProblemList);
  }
  if (!op.Changes().Has(ZorZip)) return;
  if (FCurrent) FCurrent->File_Close();
  if (FCancel != 0) FReload = ZlrClear;
  if (FReload == ZlrClear) {
    ClearCurrent();
    DirUpdate();
  } else if (FReload == ZlrAny || FReload == ZlrReload) {
    LoadZip(FZipFileName, false);
  }
  if (FReload != ZlrNone) FZipComment.clear();
  if (FReload >= ZlrLoaded && FCurrent && (FCurrent->Info() & ZfiAuxPending)) {
    FSpanOptions = FCurrent->MapNumbering(FSpanOptions);
    FCurrent->SetInfo(FCurrent->Info() & ~uint32_t(ZfiAuxPending));
  }
}

void TZMCommand::SetActive(bool value) {
  if (FLoading) {
    FActiveRequested = value;
    return;
  }
  if (value) {
    if (FActive > 0) return;
    FActive = 1;
    StateChange(TZMStates::ZsIdle);
    ApplyDelayed();
  } else {
    if (FActive == 0) return;
    if (BusyFlag != 0) {
      FActive = -1;
      return;
    }
    FActive = 0;
    StateChange(TZMStates::ZsDisabled);
  }
}

void TZMCommand::DelayZipFileName(const String& name) {
  FZipFileNameDelayed = name;
  FFileName = name;
  FDelaying |= ZM_DelayZipName;
  if (!name.empty()) FDelaying &= ~ZM_DelayStream;
}

void TZMCommand::ApplyDelayed() {
  if (FActive <= 0 || FLoading) return;
  FDelaying &= ~(ZM_DelayLanguage | ZM_DelayStream);
  if (FDelaying & ZM_DelayZipName) {
    FDelaying &= ~ZM_DelayZipName;
    Run(std::make_unique<TZMOpSetZipFileName>(FZipFileNameDelayed));
  }
  if (FErrors.Code() == 0) FDelaying &= ~(ZM_DelayComment | ZM_DelayLoadLib);
}

void TZMCommand::SetLoading(bool value) {
  if (FLoading == value) return;
  FLoading = value;
  if (value) return;
  if (FActiveRequested != (FActive != 0)) SetActive(FActiveRequested);
  ApplyDelayed();
}

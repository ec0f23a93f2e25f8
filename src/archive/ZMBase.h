// The base of every object that works for an operation (the archive objects and the
// operation workers): references to the body's objects and the flags as they were when the
// object was made; its operations forward to the body.
#pragma once

#include <initializer_list>

#include "archive/ZMBody.h"

class TZMLister;

class TZMBase {
 public:
  explicit TZMBase(TZMBody& body);
  virtual ~TZMBase() = default;
  TZMBase(const TZMBase&) = delete;
  TZMBase& operator=(const TZMBase&) = delete;

  TZMBody& Body() const { return FBody; }
  TCustomZipManager* Master() const { return FMaster; }

  void ShowError(int error) { FBody.ShowError(error); }
  int ShowErrorEx(int ident, int lineNo, int unitNo) {
    return FBody.ShowErrorEx(ident, lineNo, unitNo);
  }
  void ShowExceptionError(const Exception& e) { FBody.ShowExceptionError(e); }
  void ShowMessage(int ident, const String& userStr) { FBody.ShowMessage(ident, userStr); }
  void ReportMessage(int err, const String& msg) { FBody.ReportMessage(err, msg); }
  // ReportMessage(0, text()), the text built only when someone receives it (a message per
  // file); keeps alive either way.
  template <class TText>
  void ReportBuilt(TText text) {
    if (FBody.MessagesHeard())
      ReportMessage(0, text());
    else
      KeepAlive();
  }
  void ReportMsg(int id, std::initializer_list<TVarRec> args) { FBody.ReportMsg(id, args); }
  void Diag(const String& msg) { FBody.Diag(msg); }
  void Trace(const String& msg) { FBody.Trace(msg); }
  bool Skipping(const String& spec, TZMSkipTypes reason, int err, int* outErr = nullptr) {
    return FBody.Skipping(spec, reason, err, outErr);
  }
  bool KeepAlive() { return FBody.KeepAlive(); }
  // Keeps alive, then raises EZipManager carrying the cancel value when a cancel is pending.
  void CheckCancel();
  String ZipLoadStr(int id) { return FBody.ZipLoadStr(id); }
  String ZipFmtLoadStr(int id, std::initializer_list<TVarRec> args) {
    return FBody.ZipFmtLoadStr(id, args);
  }
  int ZipMessageDlgEx(const String& title, const String& msg, int context, TMsgDlgButtons btns) {
    return FBody.ZipMessageDlgEx(title, msg, context, btns);
  }
  // Raises EZipManager for ident at this place (CreateMsg).
  [[noreturn]] void Raise(int ident, int lineNo, int unitNo);
  [[noreturn]] void RaiseFmt(int ident, std::initializer_list<TVarRec> args, int lineNo,
                             int unitNo);

  bool AnswerAll() const { return FBody.AnswerAll(); }
  void SetAnswerAll(bool v) { FBody.SetAnswerAll(v); }
  int Cancel() const { return FBody.Cancel(); }
  void SetCancel(int v) { FBody.SetCancel(v); }
  TZipShowProgress ShowProgress() const { return FBody.ShowProgress(); }
  void SetShowProgress(TZipShowProgress v) { FBody.SetShowProgress(v); }
  int SuccessCnt() const { return FBody.SuccessCnt(); }
  void SetSuccessCnt(int v) { FBody.SetSuccessCnt(v); }
  bool Unattended() const { return FUnattended; }
  bool Verbose() const { return FIsVerbose; }

 protected:
  TZMBody& FBody;
  TZMErrors& FErrors;
  TZMStringList& FExcludeSpecs;
  TZMStringList& FIncludeSpecs;
  bool FIsTrace;
  bool FIsVerbose;
  TCustomZipManager* FMaster;
  TZMStringList& FProblemList;
  TZMProgress& FProgress;
  TZMSpanOpts FSpan;
  String FTempDir;
  bool FUnattended;
  TZMVerbosity FVerbosity;
};

// The base of the operation workers (the extraction worker and others).
class TZMBaseOpr : public TZMBase {
 public:
  explicit TZMBaseOpr(TZMLister& TheLister);
  TZMLister& Lister() const { return FLister; }

 protected:
  TZMLister& FLister;
};

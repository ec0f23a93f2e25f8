// The body layers: message table, error state, reporting and keep-alive, settings.
#include "archive/ZMBody.h"

#include "archive/ZipMgr.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsgTable.h"

namespace {
const char16_t kNoLanguage[] = u"Could not load language files";
}

// --- TZMHandler ------------------------------------------------------------------------------

int TZMHandler::LoadDefStrings() {
  if (LoadDefaultStrings(FMessageStrs) != 0) {
    FMessageStrs.clear();
    return -1;
  }
  return 0;
}

bool TZMHandler::EnsureMessages() {
  if (FMessageStrs.size() < size_t(ZM_MinTableSize)) LoadDefStrings();
  return FMessageStrs.size() >= size_t(ZM_MinTableSize);
}

String TZMHandler::ZipLoadStr(int id) {
  id = ZMMessageIdOf(id);
  EnsureMessages();
  String text;
  if (id < ZM_MsgCount) {
    if (size_t(id) < FMessageStrs.size())
      text = FMessageStrs[size_t(id)];
    else
      text = kNoLanguage;
  } else if (id == ZM_MsgCount) {
    text = kNoLanguage;
  }
  if (FMasterObj && FMasterObj->OnLoadStr) {
    String replaced = text;
    FMasterObj->OnLoadStr(id, replaced);
    if (!replaced.empty()) text = replaced;
  }
  if (text.empty()) text = u"Resource missing for " + IntToStr(id);
  return text;
}

String TZMHandler::ZipFmtLoadStr(int id, std::initializer_list<TVarRec> args) {
  const String fmt = ZipLoadStr(id);
  try {
    return Format(fmt, args);
  } catch (const EConvertError&) {
    return fmt;
  }
}

// --- TZMRoot ---------------------------------------------------------------------------------

int TZMRoot::PrepareErrMsg(int ident, std::initializer_list<TVarRec> args, int lineNo, int unitNo) {
  const int code = unitNo > 0 ? MakeExtErr(unitNo, lineNo, ident) : ident;
  FStoredError = code;
  FStoredErrMsg = ZipFmtLoadStr(ident, args);
  return code;
}

String TZMRoot::ErrMsg(int extErr) {
  String text;
  if (extErr == FStoredError && !FStoredErrMsg.empty())
    text = FStoredErrMsg;
  else
    text = ZipLoadStr(extErr);
  FStoredErrMsg.clear();
  FStoredError = -1;
  return text;
}

// --- TZMCore ---------------------------------------------------------------------------------

TZMCore::TZMCore(TCustomZipManager* master)
    : TZMRoot(master), FMaster(master), FMainThread(std::this_thread::get_id()) {}

void TZMCore::ShowAndRecord(int code, const String& text) {
  const int id = ZMMessageIdOf(code);
  if (!FUnattended && id != ZS_UserAbort && id != ZS_Canceled)
    ZipMessageDlgEx(String(), text, 0, {mbOK});
  ReportMessage(code, text);
}

void TZMCore::ShowError(int error) { ShowAndRecord(error, ErrMsg(error)); }

int TZMCore::ShowErrorEx(int ident, int lineNo, int unitNo) {
  const int code = unitNo > 0 ? MakeExtErr(unitNo, lineNo, ident) : ident;
  ShowError(code);
  return code;
}

void TZMCore::ShowExceptionError(const Exception& e) {
  if (const auto* ze = dynamic_cast<const EZMException*>(&e)) {
    const int code = ze->ExtErr();
    const String text =
        ZMMessageIdOf(code) == ZS_UserAbort ? ZipLoadStr(ZS_UserAbort) : e.Message();
    ShowAndRecord(code, text);
    return;
  }
  ShowAndRecord(MakeExtErr(ZM_ZMCore, __LINE__, ZS_ExceptErr), e.Message());
}

void TZMCore::ShowMessage(int ident, const String& userStr) {
  String text = ZipLoadStr(ident);
  if (!userStr.empty()) text += u": " + userStr;
  ShowAndRecord(ident, text);
}

void TZMCore::ReportMessage(int err, const String& msg) {
  const int code = int(ZMAbsCode(err) & 0x7FFFFFFFu);
  const int id = code & 0x1FF;
  String text = msg;
  if (id != 0) {
    if (text.empty()) text = ZipLoadStr(id);
    if (FErrors.Code() == 0) {
      FErrors.SetExtCode(code);
      FErrors.SetErrMessage(text);
    }
  }
  if (FLogging) Log(code, text);
  if (FMaster && FMaster->OnMessage) FMaster->OnMessage(FMaster, id, text);
  KeepAlive();
}

bool TZMCore::MessagesHeard() const { return FLogging || (FMaster && FMaster->OnMessage); }

void TZMCore::ReportMsg(int id, std::initializer_list<TVarRec> args) {
  ReportMessage(0, ZipFmtLoadStr(id, args));
}

void TZMCore::Diag(const String& msg) {
  if (FVerbosity >= ZvVerbose) ReportMessage(0, msg);
}

void TZMCore::Trace(const String& msg) {
  if (FVerbosity >= ZvTrace) ReportMessage(0, msg);
}

// The diagnostic listener is not built: nothing is logged.
void TZMCore::Log(int, const String&) {}

void TZMCore::SetVerbosity(TZMVerbosity v) {
  FVerbosity = v;
  FIsTrace = v >= ZvTrace;
  FIsVerbose = v >= ZvVerbose;
}

void TZMCore::CheckThread() {
  if (std::this_thread::get_id() != FMainThread) FNotMainThread = true;
}

namespace {
struct TButtonSpec {
  TMsgDlgBtn Btn;
  const char16_t* Name;
  int CaptionId;
  ui::TModalResult Result;
};
const TButtonSpec kButtons[] = {
    {mbYes, u"Yes", ZS_BtnYes, ui::TModalResult::mrYes},
    {mbNo, u"No", ZS_BtnNo, ui::TModalResult::mrNo},
    {mbOK, u"OK", ZS_BtnOK, ui::TModalResult::mrOk},
    {mbCancel, u"Cancel", ZS_BtnCancel, ui::TModalResult::mrCancel},
    {mbAbort, u"Abort", ZS_BtnAbort, ui::TModalResult::mrAbort},
    {mbRetry, u"Retry", ZS_BtnRetry, ui::TModalResult::mrRetry},
    {mbIgnore, u"Ignore", ZS_BtnIgnore, ui::TModalResult::mrIgnore},
    {mbAll, u"All", -1, ui::TModalResult::mrAll},
    {mbNoToAll, u"NoToAll", ZS_BtnNoToAll, ui::TModalResult::mrNoToAll},
    {mbYesToAll, u"YesToAll", ZS_BtnYesToAll, ui::TModalResult::mrYesToAll},
};
}  // namespace

int TZMCore::ZipMessageDlgEx(const String& title, const String& msg, int context,
                             TMsgDlgButtons btns) {
  String caption = title.empty() ? ui::UI().Title() : title;
  if (FMaster && FMaster->OnZipDialog) {
    String text = msg;
    int result = context;
    FMaster->OnZipDialog(FMaster, caption, text, result, btns);
    if (result >= 1 && result <= 14) return result;
  }
  if (FVerbosity >= ZvVerbose) caption += u" (" + IntToStr(context) + u")";
  ui::TDialogRequest req;
  req.Kind = btns.Has(mbYes) ? ui::TMsgDlgType::mtConfirmation : ui::TMsgDlgType::mtInformation;
  req.Caption = caption;
  req.Text = msg;
  for (const TButtonSpec& b : kButtons) {
    if (!btns.Has(b.Btn)) continue;
    req.Buttons.push_back(
        {b.Name, b.CaptionId >= 0 ? ZipLoadStr(b.CaptionId) : String(u"&All"), b.Result});
  }
  if (req.Buttons.empty())
    req.Buttons.push_back({u"OK", ZipLoadStr(ZS_BtnOK), ui::TModalResult::mrOk});
  req.DefaultButton = 0;
  // Esc and the close box answer the Cancel button, else No, else OK.
  ui::TModalResult esc = req.Buttons.front().Result;
  if (btns.Has(mbOK)) esc = ui::TModalResult::mrOk;
  if (btns.Has(mbNo)) esc = ui::TModalResult::mrNo;
  if (btns.Has(mbCancel)) esc = ui::TModalResult::mrCancel;
  req.EscResult = req.CloseResult = esc;
  return int(ui::UI().ShowDialog(req));
}

bool TZMCore::KeepAlive() {
  const bool pending = FCancel != 0;
  if (FMaster && FMaster->OnTick) FMaster->OnTick(FMaster);
  if (FMaster && FMaster->OnCheckTerminate) {
    bool abort = FCancel != 0;
    FMaster->OnCheckTerminate(FMaster, abort);
    if (abort && FCancel == 0) FCancel = ZS_Canceled;
  } else {
    CheckThread();
    if (!FNotMainThread) ui::UI().ProcessMessages();
  }
  return pending;
}

void TZMCore::CheckCancel() {
  KeepAlive();
  if (FCancel != 0) throw EZMAbort();
}

// --- TZMBody ---------------------------------------------------------------------------------

TZMBody::TZMBody(TCustomZipManager* master) : TZMCore(master) {}

bool TZMBody::Skipping(const String& spec, TZMSkipTypes reason, int err, int* outErr) {
  Diag(u"Skipped filespec " + spec);
  FProblemList.AddObject(spec, new TZMProblemItem(ZMMessageIdOf(err), reason));
  const bool fatal = FNoSkipping.Has(reason);
  if (fatal && err == 0) err = ZS_NoSkipping;
  if (FMaster && FMaster->OnSkipped) {
    FMaster->OnSkipped(FMaster, spec, reason, err);
  } else if (FVerbosity >= ZvVerbose && FMaster && FMaster->OnMessage) {
    FMaster->OnMessage(FMaster, err, ZipFmtLoadStr(ZS_Skipped, {spec, int(reason)}));
  }
  if (FLogging) Log(0, Format(u"[Skipped] IN=%d,%d OUT=%d", {err, int(reason), int(fatal)}));
  if (outErr) *outErr = err;
  return fatal;
}

void TZMBody::SetEncoding(TZMEncodingOpts value) { FEncoding = value; }

void TZMBody::SetEncoding_CP(unsigned value) { FEncoding_CP = value; }

void TZMBody::PrepareRun() {
  FCancel = 0;
  FTotalSizeToProcess = 0;
}

void TZMBody::Clear() {
  FIncludeSpecs.Clear();
  FExcludeSpecs.Clear();
  FProgress.Clear();
  FPasswordReqCount = 1;
}

void TZMBody::SetPasswordReqCount(int v) {
  if (v < 0) v = 0;
  if (v > 15) v = 15;
  FPasswordReqCount = v;
}

// The working body of the archive component, one class per layer:
//   TZMHandler (message table) -> TZMRoot (error state, abstract runner) -> TZMCore (reporting,
//   keep-alive) -> TZMBody (settings of all operations, progress) -> TZMLister (current archive,
//   public entry list; ZMLister.h) -> TZMCommand (the runner; ZMCommand.h).
// The component (ZipMgr.h) owns exactly one TZMCommand and forwards every property to it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "archive/ZMProgress.h"
#include "archive/ZMStringList.h"
#include "archive/ZMTypes.h"
#include "archive/messages/ZMErrors.h"
#include "archive/messages/ZMMsg.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "ui/UI.h"

class TCustomZipManager;
class TZMLister;
class TZMOperationRoot;

// The message table.
class TZMHandler {
 public:
  explicit TZMHandler(TCustomZipManager* master) : FMasterObj(master) {}
  virtual ~TZMHandler() = default;
  TZMHandler(const TZMHandler&) = delete;
  TZMHandler& operator=(const TZMHandler&) = delete;

  // The text of a message id (the code's magnitude AND 0x1FF): the table's text (the built-in
  // table is loaded when fewer than 223 texts are held), "Could not load language files" for
  // id 224 or an id beyond the table, empty above 224; OnLoadStr may replace it; an empty
  // result becomes "Resource missing for <id>".
  String ZipLoadStr(int id);
  // The text formatted with args; a text that does not fit its arguments is returned as is.
  String ZipFmtLoadStr(int id, std::initializer_list<TVarRec> args);
  // Loads the built-in table; 0 or a negative result (the table is then left as it was).
  int LoadDefStrings();
  // Makes sure the table holds at least 223 texts (loading the built-in one); false when it
  // could not be loaded.
  bool EnsureMessages();
  const std::vector<String>& MessageStrs() const { return FMessageStrs; }
  std::vector<String>& MessageStrs() { return FMessageStrs; }
  TCustomZipManager* MasterObj() const { return FMasterObj; }

 protected:
  std::vector<String> FMessageStrs;
  TCustomZipManager* FMasterObj;
};

// Error state of the current or last operation, and the abstract runner.
class TZMRoot : public TZMHandler {
 public:
  using TZMHandler::TZMHandler;
  // Runs an operation; answers its message id (0 = success) or 27 when refused.
  virtual int Run(std::unique_ptr<TZMOperationRoot> TheOperation) = 0;

  TZMErrors& Errors() { return FErrors; }
  // Builds the code (MakeExtErr when unitNo > 0, else ident), stores it with its formatted
  // text until the next ErrMsg, and answers it.
  int PrepareErrMsg(int ident, std::initializer_list<TVarRec> args, int lineNo, int unitNo);
  // The stored text when extErr is the stored code and a text is stored, else
  // ZipLoadStr(extErr); either way the stored text is then forgotten.
  String ErrMsg(int extErr);

 protected:
  TZMErrors FErrors;
  String FStoredErrMsg;
  int FStoredError = -1;
};

// Reporting, keep-alive and the cancel request.
class TZMCore : public TZMRoot {
 public:
  explicit TZMCore(TCustomZipManager* master);

  // --- reporting paths ---------------------------------------------------------------------
  // Shows (unless Unattended, or the id is 139 or 143) and reports a code with its text.
  void ShowAndRecord(int code, const String& text);
  // Shows and records a code; its text is ErrMsg(code).
  void ShowError(int error);
  // Builds the code as PrepareErrMsg does (no arguments), shows it and answers it.
  int ShowErrorEx(int ident, int lineNo, int unitNo);
  // A caught exception: the component's own with its code and text (id 139 from the table),
  // any other as MakeExtErr(8, line, 51) with its message.
  void ShowExceptionError(const Exception& e);
  // The text of ident, followed by ": " and userStr when that is not empty.
  void ShowMessage(int ident, const String& userStr);
  // Records the first error of the operation (when the id is not 0), logs, fires OnMessage and
  // keeps the user interface alive.
  void ReportMessage(int err, const String& msg);
  // Whether a message reaches anyone (the log or OnMessage): a text only they would see need
  // not be built.
  bool MessagesHeard() const;
  // Formats the id's text and passes it to OnMessage with id 0.
  void ReportMsg(int id, std::initializer_list<TVarRec> args);
  // Verbose and trace messages: passed to OnMessage with id 0 when the running operation's
  // verbosity reaches that level.
  void Diag(const String& msg);
  void Trace(const String& msg);
  bool Verbose() const { return FVerbosity >= ZvVerbose; }
  bool Tracing() const { return FVerbosity >= ZvTrace; }
  virtual void Log(int err, const String& msg);

  // The component's message dialog (through the UI layer, captioned with the application's
  // title). OnZipDialog may answer instead (a result of 1 to 14). Answers the modal result.
  int ZipMessageDlgEx(const String& title, const String& msg, int context, TMsgDlgButtons btns);

  // --- keep-alive and cancellation ---------------------------------------------------------
  // Fires OnTick; asks OnCheckTerminate when assigned (True requests cancellation), otherwise
  // lets the application process pending messages (main thread only). Answers whether a cancel
  // was pending on entry.
  bool KeepAlive();
  // Keeps alive, then raises EZMAbort when a cancel is pending.
  void CheckCancel();
  int Cancel() const { return FCancel; }
  void SetCancel(int value) { FCancel = value; }

  // --- settings ----------------------------------------------------------------------------
  bool Unattended() const { return FUnattended; }
  void SetUnattended(bool value) { FUnattended = value; }
  TZMVerbosity Verbosity() const { return FVerbosity; }
  void SetVerbosity(TZMVerbosity v);
  TZMSkipAborts NoSkipping() const { return FNoSkipping; }
  void SetNoSkipping(TZMSkipAborts value) { FNoSkipping = value; }
  TZMStringList& ProblemList() { return FProblemList; }
  bool NotMainThread() const { return FNotMainThread; }
  // Notes a call off the main thread (NotMainThread then stays True).
  void CheckThread();
  bool AnswerAll() const { return FAnswerAll; }
  void SetAnswerAll(bool value) { FAnswerAll = value; }
  TCustomZipManager* Master() const { return FMaster; }

 protected:
  int FCancel = 0;
  bool FIsTrace = false;
  bool FIsVerbose = false;
  TZMVerbosity FVerbosity = ZvOff;
  bool FLogging = false;
  TCustomZipManager* FMaster;
  TZMSkipAborts FNoSkipping{StDupName, StReadError};
  bool FNotMainThread = false;
  TZMStringList FProblemList;
  bool FUnattended = false;
  bool FAnswerAll = false;
  std::thread::id FMainThread;
};

// Settings of all operations and their progress.
class TZMBody : public TZMCore {
 public:
  explicit TZMBody(TCustomZipManager* master);

  // Records a skipped specification in the problem list and calls OnSkipped; answers True when
  // the skip is fatal (its reason is in NoSkipping; an err of 0 then becomes 96). The error
  // as finally set (by that rule or by OnSkipped) goes to *outErr when given.
  bool Skipping(const String& spec, TZMSkipTypes reason, int err, int* outErr = nullptr);

  virtual void SetEncoding(TZMEncodingOpts value);
  virtual void SetEncoding_CP(unsigned value);
  // Before each operation: zero the cancel request and the total size to process.
  virtual void PrepareRun();
  virtual void Clear();

  bool ConfirmErase() const { return FConfirmErase; }
  void SetConfirmErase(bool v) { FConfirmErase = v; }
  TZMEncodingOpts Encoding() const { return FEncoding; }
  unsigned Encoding_CP() const { return FEncoding_CP; }
  TZMStringList& ExcludeSpecs() { return FExcludeSpecs; }
  TZMStringList& IncludeSpecs() { return FIncludeSpecs; }
  const String& ExtrBaseDir() const { return FExtrBaseDir; }
  void SetExtrBaseDir(const String& v) { FExtrBaseDir = v; }
  TZMExtrOpts ExtrOptions() const { return FExtrOptions; }
  void SetExtrOptions(TZMExtrOpts v) { FExtrOptions = v; }
  const String& RootDir() const { return FRootDir; }
  void SetRootDir(const String& v) { FRootDir = v; }
  bool IsDestructing() const { return FIsDestructing; }
  void SetIsDestructing(bool v) { FIsDestructing = v; }
  TZMProgress& Progress() { return FProgress; }
  TZipShowProgress ShowProgress() const { return FShowProgress; }
  void SetShowProgress(TZipShowProgress v) { FShowProgress = v; }
  int SuccessCnt() const { return FSuccessCnt; }
  void SetSuccessCnt(int v) { FSuccessCnt = v; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& v) { FPassword = v; }
  // Rounds of password requests per entry (1-15).
  int PasswordReqCount() const { return FPasswordReqCount; }
  void SetPasswordReqCount(int v);
  int64_t TotalSizeToProcess() const { return FTotalSizeToProcess; }
  void SetTotalSizeToProcess(int64_t v) { FTotalSizeToProcess = v; }
  TZMSpanOpts SpanOptions() const { return FSpanOptions; }
  void SetSpanOptions(TZMSpanOpts v) { FSpanOptions = v; }
  const String& TempDir() const { return FTempDir; }
  void SetTempDir(const String& v) { FTempDir = v; }

 protected:
  bool FConfirmErase = false;
  TZMEncodingOpts FEncoding = ZeoAuto;
  unsigned FEncoding_CP = 0;
  TZMStringList FExcludeSpecs;
  TZMStringList FIncludeSpecs;
  String FExtrBaseDir;
  TZMExtrOpts FExtrOptions;
  String FRootDir;
  bool FIsDestructing = false;
  TZMProgress FProgress{*this};
  TZipShowProgress FShowProgress = TZipShowProgress::ZspNone;
  int FSuccessCnt = 0;
  String FPassword;
  int FPasswordReqCount = 1;
  int64_t FTotalSizeToProcess = 0;
  TZMSpanOpts FSpanOptions;
  String FTempDir;
};

// The archive component: a thin facade whose settings live in its working body (TZMCommand)
// and whose actions are operations handed to the body's runner. No exception leaves it:
// operations answer a message id (0 = success, 27 = busy or not active) and record their first
// error in ErrCode / ErrMessage / ExtErrCode.
#pragma once

#include <memory>

#include "archive/ZMCommand.h"
#include "archive/ZMStringList.h"
#include "archive/ZMTypes.h"

class TZMStream;

class TCustomZipManager {
 public:
  TCustomZipManager();
  virtual ~TCustomZipManager();
  TCustomZipManager(const TCustomZipManager&) = delete;
  TCustomZipManager& operator=(const TCustomZipManager&) = delete;

  // --- operations --------------------------------------------------------------------------
  // Runs the extraction of the entries selected by FSpecArgs into ExtrBaseDir.
  // (Implemented with the extraction operation.)
  int Extract();
  // Extracts the entry named FileName into Dest (a caller's stream, never freed here).
  // (Implemented with the extraction operation.)
  int ExtractFileToStream(const String& FileName, TZMStream* Dest);
  // Reloads the named archive.
  int List();
  // Empties the working lists and the public list, forgets a caller's stream, resets progress.
  void Clear();

  // --- properties --------------------------------------------------------------------------
  bool Active() const;
  void SetActive(bool value);
  // Setting expands the value to a full path and loads the archive; reading answers the name
  // last set.
  String ZipFileName() const;
  void SetZipFileName(const String& value);
  int Count() const;
  // The entry view at Idx; nullptr when inactive or out of range.
  TZMDirEntry* DirEntry(int Idx);
  int DirOnlyCnt() const;
  bool UseDirOnlyEntries() const;
  void SetUseDirOnlyEntries(bool value);
  TZMStringList& FSpecArgs() { return *FFSpecArgs; }
  TZMStringList& FSpecArgsExcl() { return *FFSpecArgsExcl; }
  // Guarded setters: ignored while an operation runs (counted as a re-entry).
  TZMExtrOpts ExtrOptions() const;
  void SetExtrOptions(TZMExtrOpts value);
  String ExtrBaseDir() const;
  void SetExtrBaseDir(const String& value);
  String RootDir() const;
  void SetRootDir(const String& value);
  bool ConfirmErase() const;
  void SetConfirmErase(bool value);
  TZMEncodingOpts Encoding() const;
  void SetEncoding(TZMEncodingOpts value);
  unsigned Encoding_CP() const;
  void SetEncoding_CP(unsigned value);
  bool Unattended() const;
  void SetUnattended(bool value);
  bool Trace() const { return FTrace; }
  void SetTrace(bool value);
  bool Verbose() const { return FVerbose; }
  void SetVerbose(bool value);
  String Password() const;
  void SetPassword(const String& value);
  int PasswordReqCount() const;
  void SetPasswordReqCount(int value);
  TZMSkipAborts NoSkipping() const;
  void SetNoSkipping(TZMSkipAborts value);
  TZMSpanOpts SpanOptions() const;
  void SetSpanOptions(TZMSpanOpts value);
  // Reading: a cancel is pending. Setting True requests cancellation of the running operation.
  bool Cancel() const;
  void SetCancel(bool value);
  TZMStates State() const;
  int ErrCode() const;
  String ErrMessage() const;
  unsigned ExtErrCode() const;
  int SuccessCnt() const;
  String Version() const { return u"1.0.0.0001"; }
  void SetVersion(const String&) {}
  // The archive's comment as stored.
  std::string ZipComment() const;
  // Reads the archive from a caller's stream instead of a file (never freed here).
  void SetZipStream(TZMStream* stream);
  // The text of a message id (the component's table).
  String ZipLoadStr(int id);

  // The working body (for the operations and their workers).
  TZMCommand& Body() { return *FBody; }
  const TZMCommand& Body() const { return *FBody; }

  // --- events ------------------------------------------------------------------------------
  TZMNotifyEvent OnDirUpdate;
  TZMStateChange OnStateChange;
  TZMMessageEvent OnMessage;
  TZMProgressEvent OnProgress;
  TZMNotifyEvent OnTick;
  TZMCheckTerminateEvent OnCheckTerminate;
  TZMDialogEvent OnZipDialog;
  TZMLoadStrEvent OnLoadStr;
  TZMSkippedEvent OnSkipped;
  TZMExtractOverwriteEvent OnExtractOverwrite;
  TZMCRC32ErrorEvent OnCRC32Error;
  TZMPasswordErrorEvent OnPasswordError;
  TZMSetExtNameEvent OnSetExtName;
  TZMGetNextDiskEvent OnGetNextDisk;
  TZMStatusDiskEvent OnStatusDisk;

 protected:
  String FDLLDirectory;
  std::unique_ptr<TZMStringList> FFSpecArgs;
  std::unique_ptr<TZMStringList> FFSpecArgsExcl;
  bool FTrace = false;
  bool FVerbose = false;
  std::unique_ptr<TZMCommand> FBody;
};

// The published component.
class TZipManager : public TCustomZipManager {
 public:
  using TCustomZipManager::TCustomZipManager;
};

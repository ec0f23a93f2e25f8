// The extraction operation: the run, the loop over the selected entries and skip handling.
#include "archive/extract/ZMUnzipOpr.h"

#include "archive/ZipMgr.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsg.h"

TZMUnzipOpr::TZMUnzipOpr(TZMLister& TheLister) : TZMBaseOpr(TheLister) {
  FExtractor.SetOnProgress(
      [this](TZMEngine*, int64_t count, bool isRead) { OnEngineProgress(count, isRead); });
}

TZMUnzipOpr::~TZMUnzipOpr() = default;

TZMUnzOpts& TZMUnzipOpr::Options() const {
  if (FZRec)
    if (auto* o = dynamic_cast<TZMUnzOpts*>(FZRec->SelectArgs())) return *o;
  return *FDefaultOpts;
}

void TZMUnzipOpr::OnEngineProgress(int64_t count, bool isRead) {
  if (isRead) {
    FProgress.Advance(count);
  } else {
    FProgress.AdvanceWritten(count);
  }
  // A cancel request seen while decoding aborts the entry at once.
  if (FBody.Cancel() != 0) throw EZMAbort();
}

int TZMUnzipOpr::UnzipFiles() {
  Trace(u"StartUp Extract");
  if (FLister.ZipFileName().empty()) Raise(ZS_NoZipSpecified, __LINE__, ZM_ZMUnzipOpr);
  SetShowProgress(TZipShowProgress::ZspFull);
  TZMZipReader* zip = FLister.Current();
  if (!zip || zip->Count() == 0) {
    const int r = FLister.List();
    zip = FLister.Current();
    if (r < 0) {
      Diag(u"Failed to load zip");
      ShowError(r);
      return r;
    }
    if (!zip || zip->Count() == 0) {
      Diag(u"no files to extract");
      const int id = FErrors.Code();
      return id ? -id : 0;
    }
  }
  zip = FLister.CurrentZip(true, true);
  FZReader = zip;
  if (FIncludeSpecs.Count() == 0) FIncludeSpecs.Add(u"*.*");
  const int selected = SelectEntries(*zip);
  FIncludeSpecs.Clear();  // from here on: the names extracted
  if (selected < 0) {
    ShowError(selected);
    return selected;
  }
  if (selected == 0) {
    Diag(u"nothing selected");
    const int code = MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_NothingToDo);
    ShowError(code);
    return code;
  }
  Diag(Format(u"Expects to Extract %d files", {selected}));
  const int r = ExtractSelected();
  if (r < 0) {
    ShowError(r);
    return r;
  }
  Diag(Format(u"Files acted on = %d", {SuccessCnt()}));
  return 0;
}

int TZMUnzipOpr::ExtractSelected() {
  TZMZipReader& zip = *FZReader;
  int count = 0;
  int64_t size = 0;
  for (TZMEntryBase* rec = zip.FirstSelected(); rec; rec = zip.NextSelected(rec)) {
    ++count;
    size += rec->CompressedSize();
  }
  FProgress.SetCount(count);
  FProgress.SetSize(size);
  if (!zip.IsOpen()) {
    const int r = zip.File_Reopen(ZMArchiveOpenMode);
    if (r < 0) return r;
  }
  SetSuccessCnt(0);
  const bool testing = FBody.ExtrOptions().Has(ExtrTest);
  int done = 0;
  bool stopped = false;
  int result = 0;
  // Worker threads decode the following entries while this loop goes on; they are stopped
  // and what they left is removed on every way out of the loop.
  std::unique_ptr<TZMDecodeAhead> ahead = StartAhead(count);
  struct TAheadGuard {
    TZMDecodeAhead*& Ref;
    ~TAheadGuard() { Ref = nullptr; }
  } aheadGuard{FAhead};
  FAhead = ahead.get();
  for (TZMEntryBase* rec = zip.FirstSelected(); rec; rec = zip.NextSelected(rec)) {
    CheckCancel();
    FZRec = rec;
    FLoopIndex = done;
    if (FAhead && !stopped) PlanAhead(done);
    const String name = rec->FileName();
    if (!stopped && FProgress.Stop()) {
      stopped = true;
      Trace(Format(u"User stopped Unzip, %d remain", {count - done}));
    }
    int r;
    if (stopped) {
      r = MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_EntryCancelled);
    } else if (testing) {
      r = TestEntry(rec);
    } else if (auto* s = dynamic_cast<TZMUnzStreamArg*>(rec->SelectArgs())) {
      r = ExtractToStream(rec, s->FTheStream);
    } else {
      r = ExtractEntry(rec);
    }
    ++done;
    if (r >= 0) {
      SetSuccessCnt(SuccessCnt() + 1);
      FIncludeSpecs.Add(testing ? name : FDisplayName);
      continue;
    }
    Diag(Format(u"Extraction of %s failed [%d]", {name, r}));
    if (CheckSkip(name, r)) {
      result = r;
      break;
    }
  }
  ahead.reset();
  FAhead = nullptr;
  FPlanFolder.reset();  // no folder stays held after the run
  zip.File_Close();
  FProgress.EndBatch();
  FZRec = nullptr;
  return result;
}

bool TZMUnzipOpr::CheckSkip(const String& name, int code) {
  TZMSkipTypes reason = StNoSkip;
  switch (ZMMessageIdOf(code)) {
    case 24: reason = StCRCError; break;
    case 26:
    case 38:
    case 57:
    case 71:
    case 73:
    case 75:
    case 83:
    case 90:
    case 110:
    case 114:
    case 116:
    case 134:
    case 137: reason = StGeneralExtractError; break;
    case 30: reason = StPathError; break;
    case 45: reason = StUser; break;
    case 92: reason = StNoOverwrite; break;
    case 100: reason = StOnFreshen; break;
    case 111:
    case 128:
    case 135: reason = StBadPassword; break;
    case 117:
    case 118:
    case 119:
    case 120: reason = StWarning; break;
    case 131: reason = StCompressionUnknown; break;
    default: return true;  // no skip reason: the operation stops
  }
  return Skipping(name, reason, ZMMessageIdOf(code));
}

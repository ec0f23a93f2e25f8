// The component facade.
#include "archive/ZipMgr.h"

#include "archive/messages/ZMException.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Path.h"

namespace {

// A full path: relative names are taken from the current folder; "." and ".." parts resolved.
String ExpandFileName(const String& name) {
  if (name.empty()) return name;
  String path = name;
  const bool absolute = platform::IsPathDelimiter(path[0]) || (path.size() > 1 && path[1] == u':');
  if (!absolute)
    path = platform::IncludeTrailingPathDelimiter(platform::Env::Default().CurrentFolder()) + path;
  // Resolve "." and ".." parts after the root.
  std::vector<String> parts;
  String prefix;
  size_t i = 0;
  if (platform::IsPathDelimiter(path[0])) {
    prefix = String(1, platform::PathDelim);
    i = 1;
  } else if (path.size() > 2 && path[1] == u':') {
    prefix = path.substr(0, 3);
    i = 3;
  }
  String part;
  auto flush = [&]() {
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (; i < path.size(); ++i) {
    if (platform::IsPathDelimiter(path[i]))
      flush();
    else
      part += path[i];
  }
  flush();
  String out = prefix;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += platform::PathDelim;
    out += parts[k];
  }
  return out;
}

}  // namespace

TCustomZipManager::TCustomZipManager()
    : FFSpecArgs(std::make_unique<TZMStringList>()),
      FFSpecArgsExcl(std::make_unique<TZMStringList>()),
      FBody(std::make_unique<TZMCommand>(this)) {}

TCustomZipManager::~TCustomZipManager() {
  OnMessage = nullptr;
  OnStateChange = nullptr;
  OnTick = nullptr;
  OnZipDialog = nullptr;
  FBody->SetIsDestructing(true);
  FBody->SetCancel(ZS_Canceled);
  FBody->SetActive(false);
  FFSpecArgs.reset();
  FFSpecArgsExcl.reset();
  FBody.reset();
}

int TCustomZipManager::List() { return FBody->Run(std::make_unique<TZMOpList>()); }

void TCustomZipManager::Clear() { FBody->Run(std::make_unique<TZMOpClear>()); }

bool TCustomZipManager::Active() const { return FBody->Active(); }
void TCustomZipManager::SetActive(bool value) { FBody->SetActive(value); }

String TCustomZipManager::ZipFileName() const { return FBody->ZipFileName(); }

void TCustomZipManager::SetZipFileName(const String& value) {
  const String full = ExpandFileName(value);
  const int r = FBody->Run(std::make_unique<TZMOpSetZipFileName>(full));
  if (r == ZS_Busy && !FBody->Active() && full != FBody->ZipFileName())
    FBody->DelayZipFileName(full);
}

int TCustomZipManager::Count() const { return FBody->Active() ? FBody->Count() : 0; }

TZMDirEntry* TCustomZipManager::DirEntry(int Idx) {
  return FBody->Active() ? FBody->DirEntry(Idx) : nullptr;
}

int TCustomZipManager::DirOnlyCnt() const { return FBody->DirOnlyCnt(); }
bool TCustomZipManager::UseDirOnlyEntries() const { return FBody->UseDirOnlyEntries(); }
void TCustomZipManager::SetUseDirOnlyEntries(bool value) {
  if (FBody->CanChange()) FBody->SetUseDirOnlyEntries(value);
}

TZMExtrOpts TCustomZipManager::ExtrOptions() const { return FBody->ExtrOptions(); }
void TCustomZipManager::SetExtrOptions(TZMExtrOpts value) {
  if (FBody->CanChange()) FBody->SetExtrOptions(value);
}
String TCustomZipManager::ExtrBaseDir() const { return FBody->ExtrBaseDir(); }
void TCustomZipManager::SetExtrBaseDir(const String& value) {
  if (FBody->CanChange()) FBody->SetExtrBaseDir(value);
}
String TCustomZipManager::RootDir() const { return FBody->RootDir(); }
void TCustomZipManager::SetRootDir(const String& value) {
  if (FBody->CanChange()) FBody->SetRootDir(value);
}
bool TCustomZipManager::ConfirmErase() const { return FBody->ConfirmErase(); }
void TCustomZipManager::SetConfirmErase(bool value) {
  if (FBody->CanChange()) FBody->SetConfirmErase(value);
}
TZMEncodingOpts TCustomZipManager::Encoding() const { return FBody->Encoding(); }
void TCustomZipManager::SetEncoding(TZMEncodingOpts value) {
  if (value == FBody->Encoding() || !FBody->CanChange()) return;
  FBody->SetEncoding(value);
}
unsigned TCustomZipManager::Encoding_CP() const { return FBody->Encoding_CP(); }
void TCustomZipManager::SetEncoding_CP(unsigned value) {
  // A code page the platform cannot convert is taken as 0 (the ANSI code page).
  if (value != 0 && !IsBuiltInCodePage(value)) {
    String probe;
    if (!platform::Env::Default().FromCodePage("A", value, probe)) value = 0;
  }
  if (value == FBody->Encoding_CP() || !FBody->CanChange()) return;
  FBody->SetEncoding_CP(value);
}
bool TCustomZipManager::Unattended() const { return FBody->Unattended(); }
void TCustomZipManager::SetUnattended(bool value) {
  if (FBody->CanChange()) FBody->SetUnattended(value);
}
void TCustomZipManager::SetTrace(bool value) {
  if (FBody->CanChange()) FTrace = value;
}
void TCustomZipManager::SetVerbose(bool value) {
  if (FBody->CanChange()) FVerbose = value;
}
String TCustomZipManager::Password() const { return FBody->Password(); }
void TCustomZipManager::SetPassword(const String& value) { FBody->SetPassword(value); }
int TCustomZipManager::PasswordReqCount() const { return FBody->PasswordReqCount(); }
void TCustomZipManager::SetPasswordReqCount(int value) {
  if (FBody->CanChange()) FBody->SetPasswordReqCount(value);
}
TZMSkipAborts TCustomZipManager::NoSkipping() const { return FBody->NoSkipping(); }
void TCustomZipManager::SetNoSkipping(TZMSkipAborts value) {
  if (FBody->CanChange()) FBody->SetNoSkipping(value);
}
TZMSpanOpts TCustomZipManager::SpanOptions() const { return FBody->SpanOptions(); }
void TCustomZipManager::SetSpanOptions(TZMSpanOpts value) {
  if (FBody->CanChange()) FBody->SetSpanOptions(value);
}
bool TCustomZipManager::Cancel() const { return FBody->Cancel() != 0; }
void TCustomZipManager::SetCancel(bool value) {
  if (value) FBody->SetCancel(ZS_Canceled);
}
TZMStates TCustomZipManager::State() const { return FBody->State(); }

int TCustomZipManager::ErrCode() const {
  return FBody->Active() ? FBody->Errors().Code() : int(ZS_NotActive);
}

String TCustomZipManager::ErrMessage() const {
  if (!FBody->Active()) return FBody->ZipLoadStr(ZS_NotActive);
  return FBody->Errors().ErrMessage();
}

unsigned TCustomZipManager::ExtErrCode() const {
  return FBody->Active() ? unsigned(FBody->Errors().ExtCode()) : unsigned(ZS_NotActive);
}

int TCustomZipManager::SuccessCnt() const { return FBody->SuccessCnt(); }
std::string TCustomZipManager::ZipComment() const { return FBody->ZipComment(); }
String TCustomZipManager::ZipLoadStr(int id) { return FBody->ZipLoadStr(id); }

void TCustomZipManager::SetZipStream(TZMStream* stream) {
  if (!FBody->CanChange()) return;
  FBody->SetExtStream(stream);
  FBody->SetZipFileNameField(stream ? String(u"<stream>") : String());
  FBody->Run(std::make_unique<TZMOpList>());
}

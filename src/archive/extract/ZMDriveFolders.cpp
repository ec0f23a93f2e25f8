/*
 * Makes folder specs absolute against a current folder captured once by the constructor, so a
 * later change of the process's folder does not shift the answers. ExpandPath answers a repeated
 * spec from its one-entry memory and otherwise calls Expand, which picks a form by its prefix,
 * joins it where needed and lets CleanPath judge the result.
 */
#include "archive/extract/ZMDriveFolders.h"

#include "archive/extract/ZMPaths.h"
#include "archive/messages/ZMMsg.h"
#include "platform/Env.h"

namespace {
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }
}  // namespace

TZMDriveFolders::TZMDriveFolders() {
  FCurrent = WithBackslash(ZMWinPath(platform::Env::Default().CurrentFolder()), true);
  if (FCurrent.size() >= 2 && IsLetter(FCurrent[0]) && FCurrent[1] == u':')
    FDrives[UpCaseChar(FCurrent[0])] = FCurrent;
}

int TZMDriveFolders::ExpandPath(String& FullPath, const String& FileSpec) {
  if (!FHasLast || FileSpec != FLastSpec) {
    FLastStatus = Expand(FLastFull, FileSpec);
    FLastSpec = FileSpec;
    FHasLast = true;
  }
  // Failures are remembered like successes; on a negative status the caller's FullPath keeps its
  // old value.
  if (FLastStatus >= 0) FullPath = FLastFull;
  return FLastStatus;
}

int TZMDriveFolders::Expand(String& FullPath, const String& FileSpec) const {
  const String spec = ZMWinPath(FileSpec);
  String full;
  if (spec.size() >= 4 && spec.substr(0, 4) == u"\\\\?\\") {
    full = spec;  // long-path form, used as it is
  } else if (spec.size() >= 2 && spec[0] == u'\\' && spec[1] == u'\\') {
    full = spec;  // network name
  } else if (spec.size() >= 2 && IsLetter(spec[0]) && spec[1] == u':') {
    if (spec.size() >= 3 && IsSep(spec[2])) {
      full = spec;
    } else {
      const auto it = FDrives.find(UpCaseChar(spec[0]));
      // The constructor records just the current drive, so with C: current, "D:name" ends here.
      if (it == FDrives.end()) return MakeExtErr(ZM_ZMMisc, __LINE__, ZS_InvalidFileName);
      full = JoinPath(it->second, spec.substr(2));
    }
  } else if (!spec.empty() && spec[0] == u'\\') {
    // With "C:\work\" current, "\out" becomes "C:\out"; without a drive letter the spec stays as
    // it is.
    const bool hasDrive = FCurrent.size() >= 2 && IsLetter(FCurrent[0]) && FCurrent[1] == u':';
    full = (hasDrive ? FCurrent.substr(0, 2) : String()) + spec;
  } else {
    full = JoinPath(FCurrent, spec);
  }
  const int st = CleanPath(full, false);
  if (st < 0 || (st & ZCP_EMPTY)) return MakeExtErr(ZM_ZMMisc, __LINE__, ZS_InvalidFileName);
  FullPath = full;
  return st;
}

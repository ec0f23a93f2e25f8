// quillon-zip extract [-d DEST] [-o] [-P PASSWORD] [-x EXCLUDE]... ARCHIVE [SPEC...]
//
// Drives the archive component unattended with the updater's options (folder names kept,
// missing folders made; -o also replaces existing files), prints each extracted and each
// skipped entry, and exits with one of the statuses of Command.h: 0 when every selected entry
// was extracted or left out by the user's choice (an exclusion, an existing file without -o), 1
// when an entry was skipped because of an error (damaged data, a bad name, a wrong password, a
// failed write), 3 when the archive cannot be read, 4 when an error stopped the extraction. The
// component's code and message of a failure go to the standard error. Ctrl+C or a termination
// request cancels the extraction through the component (the file being written is removed) and
// exits with 5 whenever it came, also while the archive is read; a second one ends the program
// at once.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

#include "archive/ZipMgr.h"
#include "archive/extract/ZMMatch.h"
#include "archive/messages/ZMErrors.h"
#include "core/Text.h"
#include "platform/Interrupt.h"

namespace {

int Usage() {
  std::fputs(
      "usage: quillon-zip extract [-d DEST] [-o] [-P PASSWORD] [-x EXCLUDE]... ARCHIVE [SPEC...]\n"
      "  -d DEST      destination folder (default: the current folder)\n"
      "  -o           replace existing files\n"
      "  -P PASSWORD  password of encrypted entries\n"
      "  -x EXCLUDE   leave out entries matching EXCLUDE (repeatable)\n",
      stderr);
  return qzip::kExitUsage;
}

// Whether a skip was the user's choice rather than a failure: an existing file kept, or a spec
// that names entries of the archive which the exclusions all left out (a spec that names none
// is a failure, as for other tools).
bool ChosenSkip(TZipManager& zm, const String& spec, TZMSkipTypes reason) {
  if (reason == StOnFreshen || reason == StNoOverwrite || reason == StFileExists) return true;
  if (reason != StNotFound) return false;
  for (int i = 0; i < zm.Count(); ++i)
    if (TZMDirEntry* e = zm.DirEntry(i); e && SpecMatches(spec, e->FileName())) return true;
  return false;
}

int Cancelled() {
  std::fputs("quillon-zip: cancelled\n", stderr);
  return qzip::kExitCancelled;
}

// Text as printed: control characters as \xNN, so a name made of them stays visible and a zero
// in it cannot cut the line short.
std::string Shown(const String& text) {
  String out;
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F) {
      static const char16_t kHex[] = u"0123456789ABCDEF";
      out += u"\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return ToUtf8(out);
}

int CmdExtract(const std::vector<std::string>& argv) {
  std::vector<String> args;
  for (const auto& a : argv) args.push_back(FromUtf8(a));
  String dest, password, archive;
  bool overwrite = false, havePassword = false;
  std::vector<String> specs, excludes;
  for (size_t i = 0; i < args.size(); ++i) {
    const String& a = args[i];
    auto value = [&](String& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == u"-o") {
      overwrite = true;
    } else if (a == u"-d") {
      if (!value(dest)) return Usage();
    } else if (a == u"-P") {
      if (!value(password)) return Usage();
      havePassword = true;
    } else if (a == u"-x") {
      String x;
      if (!value(x)) return Usage();
      excludes.push_back(x);
    } else if (a.size() > 1 && a[0] == u'-' && archive.empty()) {
      return Usage();
    } else if (archive.empty()) {
      archive = a;
    } else {
      specs.push_back(a);
    }
  }
  if (archive.empty()) return Usage();

  platform::CatchInterrupts();
  TZipManager zm;
  zm.SetUnattended(true);
  // Asked between entries and while an entry is decoded.
  zm.OnCheckTerminate = [](TCustomZipManager*, bool& abort) {
    if (platform::InterruptRequested()) abort = true;
  };
  zm.SetZipFileName(archive);
  // An interrupt while the directory is read is a cancel, not a verdict on the archive.
  if (platform::InterruptRequested()) return Cancelled();
  if (zm.Count() == 0 && zm.ErrCode() != 0) {
    qzip::PrintError(zm.ErrCode(), ToUtf8(archive) + ": " + ToUtf8(zm.ErrMessage()));
    return qzip::kExitArchive;
  }
  TZMExtrOpts opts{ExtrDirNames, ExtrForceDirs};
  if (overwrite) opts.Include(ExtrOverWrite);
  zm.SetExtrOptions(opts);
  zm.SetExtrBaseDir(dest);
  if (havePassword) zm.SetPassword(password);
  zm.FSpecArgs().Clear();
  for (const auto& s : specs) zm.FSpecArgs().Add(s);
  for (const auto& x : excludes) zm.FSpecArgsExcl().Add(x);

  const int result = zm.Extract();

  // Line by line: the lists may be long, the output needs no copy of them.
  TZMStringList& done = zm.FSpecArgs();
  for (int i = 0; i < done.Count(); ++i) std::printf("extracted: %s\n", Shown(done[i]).c_str());
  TZMStringList& skipped = zm.FSpecArgsExcl();
  bool failedEntry = false, resultIsSkip = false;
  for (int i = 0; i < skipped.Count(); ++i) {
    const auto* p = dynamic_cast<const TZMProblemItem*>(skipped.Objects(i));
    if (p) {
      const String text = zm.Body().ZipFmtLoadStr(p->ErrCode(), {skipped[i]});
      std::printf("skipped: %s (%d: %s)\n", Shown(skipped[i]).c_str(), p->ErrCode(),
                  Shown(text).c_str());
      failedEntry |= !ChosenSkip(zm, skipped[i], p->SkipCode());
      resultIsSkip |= p->ErrCode() == result;
    } else {
      std::printf("skipped: %s\n", Shown(skipped[i]).c_str());
      failedEntry = true;
    }
  }
  std::fflush(stdout);
  if (platform::InterruptRequested()) return Cancelled();
  if (result != 0) qzip::PrintError(result, ToUtf8(zm.ErrMessage()));
  // A result that is a skipped entry's code was recorded on the way; any other stopped the run.
  if (result != 0 && !resultIsSkip) return qzip::kExitFailed;
  return failedEntry ? qzip::kExitSkipped : qzip::kExitOk;
}

}  // namespace

ZIP_COMMAND("extract", "[-d DEST] [-o] [-P PASSWORD] [-x EXCLUDE]... ARCHIVE [SPEC...]",
            "extract entries (unattended; folders kept and made; -o replaces files)", CmdExtract);

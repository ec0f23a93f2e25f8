// Selection of the entries named by the filespec lines.
#include "archive/ZMLister.h"
#include "archive/ZipMgr.h"
#include "archive/extract/ZMMatch.h"
#include "archive/extract/ZMUnzipOpr.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsg.h"
#include "platform/Env.h"

namespace {

bool HasWild(StringView s) { return s.find_first_of(u"*?|") != StringView::npos; }

// The non-empty lines of a list joined with "|".
String JoinLines(const TZMStringList& list) {
  String out;
  for (int i = 0; i < list.Count(); ++i) {
    const String line = Trim(list[i]);
    if (line.empty()) continue;
    if (!out.empty()) out += u'|';
    out += line;
  }
  return out;
}

}  // namespace

int TZMZipDirectory::SelectRec(const String& Pattern, const String& Reject, TZMSelects How,
                               TZMSelectArgs* SelArgs) {
  int count = 0;
  auto mark = [&](TZMEntryBase* rec) {
    if (!Reject.empty() && SpecMatches(Reject, rec->FileName())) return;
    if (How == TZMSelects::ZzsSet && SelArgs && !SelArgs->Accept(*rec)) return;
    const bool was = rec->Selected();
    bool now = true;
    if (How == TZMSelects::ZzsToggle) now = !was;
    if (How == TZMSelects::ZzsClear) now = false;
    if (now) {
      rec->SetStatusBit(ZsbSelected);
      rec->SetSelectArgs(SelArgs);
      if (!was) ++FSelCount;
    } else {
      rec->SetSelected(false);
      if (was) --FSelCount;
    }
    ++count;
  };
  if (!HasWild(Pattern)) {
    // A plain name: the first entry of that name only, through the name index (which holds
    // names with the platform's separator).
    String name = Pattern;
    for (auto& c : name)
      if (c == u'\\' || c == u'/') c = platform::PathDelim;
    if (TZMEntryBase* rec = FindName(name, nullptr)) mark(rec);
    return count;
  }
  const bool all = Pattern == u"*.*" || Pattern == u"*";
  for (TZMEntryBase* rec = FFirstRec; rec; rec = rec->Next()) {
    if (!all && (rec->TestStatusBit(ZsbIgnored) || !SpecMatches(Pattern, rec->FileName())))
      continue;
    mark(rec);
  }
  return count;
}

std::unique_ptr<TZMUnzOpts> TZMUnzipOpr::InitOptions() {
  auto o = std::make_unique<TZMUnzOpts>();
  const TZMExtrOpts ex = FBody.ExtrOptions();
  o->FExcludes = JoinLines(FExcludeSpecs);
  o->FFolder = FBody.ExtrBaseDir();
  o->FJunkDir = !ex.Has(ExtrDirNames);
  o->FNFlag = !(FMaster && FMaster->OnSetExtName);
  o->FOvrOpt = ex.Has(ExtrOverWrite) ? ZmoAlways : ZmoConfirm;
  o->FTFlag = ex.Has(ExtrNTFS);
  return o;
}

std::unique_ptr<TZMUnzOpts> TZMUnzipOpr::ApplySwitches(const TZMUnzOpts& from,
                                                       const String& baseExcludes) {
  auto o = from.Cloned();
  for (size_t i = 0; i < FSplitter.Found().size(); ++i) {
    const char16_t sw = FSplitter.Found()[i];
    const String v = FSplitter.Arg(i);
    switch (sw) {
      case u'<': o->FPassword = v; break;
      case u'E':
        if (!v.empty() && v[0] == u'|') {
          o->FExcludes = baseExcludes;
          const String more = v.substr(1);
          if (!more.empty()) o->FExcludes += (o->FExcludes.empty() ? u"" : u"|") + more;
        } else {
          o->FExcludes = v;
        }
        break;
      case u'F': o->FFolder = v; break;
      case u'O':
        o->FOvrOpt = v == u"A" ? ZmoAlways : v == u"N" ? ZmoNever : v == u"O" ? ZmoOlder : ZmoNewer;
        break;
      case u'N': o->FNFlag = v == u"+"; break;
      case u'T': o->FTFlag = v == u"+"; break;
      case u'J': o->FJunkDir = v == u"+"; break;
      case u'D':
        o->FBefore = !v.empty() && v[0] == u'<';
        o->FDOSDate = uint32_t(StrToInt64(v.substr(v.find(u'$'))));
        break;
      case u'X': o->FXArg = v; break;
      default: break;  // S: no effect on extraction
    }
  }
  if (o->SameAs(from)) return nullptr;
  return o;
}

int TZMUnzipOpr::SelectEntries(TZMZipReader& archive) {
  auto defaults = InitOptions();
  TZMUnzOpts* current = defaults.get();
  archive.AddSelectArgs(defaults.release());
  FDefaultOpts = current;
  const String startExcludes = current->FExcludes;

  FSplitter.SetAllow(u"><DEFJNOSTX");
  FSplitter.SetOptions(1u << ZaoWildSpec);
  const int lines = FIncludeSpecs.Count();
  const bool extra = lines > 10;
  if (extra) FProgress.NewXtraItem(ZS_CapProcessing, lines);

  int total = 0, last = 0;
  for (int i = 0; i < lines; ++i) {
    CheckCancel();
    if (extra) FProgress.AdvanceXtra(1);
    const String line = FIncludeSpecs[i];
    int result = 0;
    if (auto* ref = dynamic_cast<TZMStreamRef*>(FIncludeSpecs.Objects(i))) {
      auto arg = std::make_unique<TZMUnzStreamArg>(ref->Stream());
      TZMUnzStreamArg* a = arg.get();
      archive.AddSelectArgs(arg.release());
      result = archive.SelectRec(Trim(line), String(), TZMSelects::ZzsSet, a);
      if (result == 0) {
        archive.FreeSelectArgs(a);
        int err = ZS_NothingToDo;
        if (Skipping(line, StNotFound, ZS_NothingToDo, &err))
          Raise(err ? err : ZS_NoSkipping, __LINE__, ZM_ZMUnzipOpr);
      }
    } else {
      FSplitter.SetRaw(line);
      if (FSplitter.Failed()) RaiseFmt(ZS_InvalidParameter, {line}, __LINE__, ZM_ZMUnzipOpr);
      String spec = FSplitter.Main();
      if (spec.empty() && FSplitter.Has(u'>')) spec = FSplitter.Arg(u'>');
      const bool switches = !FSplitter.Found().empty();
      TZMUnzOpts* use = current;
      if (spec.empty()) {
        // Switches alone change the defaults of the following lines.
        if (switches) {
          if (auto changed = ApplySwitches(*current, startExcludes)) {
            current = changed.get();
            archive.AddSelectArgs(changed.release());
          }
        }
        last = 0;
        continue;
      }
      std::unique_ptr<TZMUnzOpts> own;
      if (switches) {
        own = ApplySwitches(*current, current->FExcludes);
        if (own) use = own.get();
      }
      if (own) archive.AddSelectArgs(own.release());
      result = archive.SelectRec(spec, use->FExcludes, TZMSelects::ZzsSet, use);
      if (result == 0) {
        if (use != current) archive.FreeSelectArgs(use);
        int err = ZS_NothingToDo;
        if (Skipping(line, StNotFound, ZS_NothingToDo, &err))
          Raise(err ? err : ZS_NoSkipping, __LINE__, ZM_ZMUnzipOpr);
      }
    }
    last = result;
    if (result > 0) total += result;
    if (result < 0) break;
  }
  if (extra) FProgress.EndXtraItem();
  return total >= 1 ? total : last;
}

namespace {
// The first selected entry from rec on, leaving out entries with status bit 0x4.
TZMEntryBase* SelectedFrom(TZMEntryBase* rec) {
  while (rec && (!rec->Selected() || rec->TestStatusBit(0x4))) rec = rec->Next();
  return rec;
}
}  // namespace

TZMEntryBase* TZMZipDirectory::FirstSelected() { return SelectedFrom(FFirstRec); }

TZMEntryBase* TZMZipDirectory::NextSelected(TZMEntryBase* Current) {
  return Current ? SelectedFrom(Current->Next()) : nullptr;
}

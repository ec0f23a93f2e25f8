// Elevation for protected program folders: what each phase must be able to write, the release
// a download phase asked about, and the run of a phase by an elevated copy (Elevation.h).
#include "app/Elevation.h"

#include <set>

#include "app/UFrmAtual.h"
#include "archive/ZipMgr.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "server/Minisign.h"
#include "server/UDMServerOrvand.h"
#include "util/PackageVersion.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace elevation {

namespace {

const char16_t kRefused[] = u"Erro: Pacote de atualização recusado: ";
const char16_t kStateSection[] = u"Elevacao";
const char16_t kTestSwitchFile[] = u".quillon-test-unwritable";

// The file in the user's state folder that remembers the release asked about.
String StateFile() {
  const String folder = platform::Env::Default().UserStateFolder();
  return folder.empty() ? String() : folder + u"Quillon" + platform::PathDelim + u"atualizador.ini";
}

// Creates `path` and the folders above it that are missing.
bool ForceFolder(platform::Env& env, const String& path) {
  const String folder = platform::ExcludeTrailingPathDelimiter(path);
  if (folder.empty() || env.DirectoryExists(folder)) return true;
  const String parent = platform::ExcludeTrailingPathDelimiter(platform::ExtractFilePath(folder));
  if (parent.empty() || parent == folder || !ForceFolder(env, parent)) return false;
  const int err = env.CreateDirectory(folder);
  return err == 0 || err == platform::kErrorAlreadyExists;
}

// A stored name as a path below the program folder, or empty when it is not one: absolute,
// with a drive, or climbing out with "..".
String InsideFolder(const String& folder, const String& stored) {
  String relative;
  String part;
  for (size_t i = 0; i <= stored.size(); ++i) {
    if (i < stored.size() && !platform::IsPathDelimiter(stored[i])) {
      part += stored[i];
      continue;
    }
    if (part == u"..") return String();
    if (part.find(u':') != String::npos) return String();
    if (!part.empty() && part != u".") {
      if (!relative.empty()) relative += platform::PathDelim;
      relative += part;
    } else if (i == 0) {
      return String();  // a leading separator: absolute
    }
    part.clear();
  }
  return relative.empty() ? String() : folder + relative;
}

// Collects the signature file, refusing anything larger than a signature can be.
class TSignatureSink : public TResponseSink {
 public:
  std::string Text;
  bool Accept(int status, const std::string&) override { return status < 400; }
  void Write(const char* data, size_t size) override {
    if (Text.size() + size > kMaxMinisigSize)
      throw Exception(String(kRefused) + u"a assinatura publicada é grande demais");
    Text.append(data, size);
  }
};

}  // namespace

bool IsElevatedCopy(const std::vector<String>& arguments) {
  return arguments.size() == 1 && arguments[0] == kElevatedCopyArgument;
}

uint32_t ElevatedCopyExitCode(int status, bool mainApplicationDue) {
  return uint32_t(status) | (mainApplicationDue ? kMainApplicationDue : 0);
}

int StatusOfElevatedCopy(uint32_t exitCode, bool& mainApplicationDue) {
  mainApplicationDue = exitCode >= kMainApplicationDue && exitCode < 2 * kMainApplicationDue;
  return int(mainApplicationDue ? exitCode - kMainApplicationDue : exitCode);
}

TWriteCheck CheckPhaseWritable(bool install, const String& folder, const String& ownIni,
                               const std::vector<String>& packageNames) {
  platform::Env& env = platform::Env::Default();
  if (int err = env.CheckFolderWrite(folder)) return {folder, err};
  std::vector<String> files;
  for (const char16_t* name :
       {u"velmo.ini", u"quillon.zip", u"quillon.zip.minisig", u"quillon.zip.part",
        u"quillon.zip.part.info", u".quillon-lock", u".quillon-journal"})
    files.push_back(folder + name);
  if (install) files.push_back(ownIni);
  for (const String& file : files)
    if (env.FileExists(file))
      if (int err = env.CheckReplaceAccess(file)) return {file, err};
  if (!install) return {};

  // The package's files: each one that exists is replaced; a new one goes into the nearest
  // folder that exists.
  std::set<String> probed{folder};
  for (const String& stored : packageNames) {
    const String path = InsideFolder(folder, stored);
    if (path.empty()) continue;
    if (env.FileExists(path))
      if (int err = env.CheckReplaceAccess(path)) return {path, err};
    String holder = platform::ExtractFilePath(path);
    while (holder.size() > folder.size() && !env.DirectoryExists(holder))
      holder = platform::ExtractFilePath(platform::ExcludeTrailingPathDelimiter(holder));
    if (holder.size() < folder.size()) holder = folder;
    if (probed.insert(holder).second)
      if (int err = env.CheckFolderWrite(holder)) return {holder, err};
  }
  return {};
}

std::vector<String> PackageNames(const String& package) {
  std::vector<String> names;
  if (!platform::Env::Default().FileExists(package)) return names;
  TZipManager zip;
  zip.SetUnattended(true);  // a damaged package is the install's to report
  zip.SetZipFileName(package);
  for (int i = 0, count = zip.Count(); i < count; ++i)
    if (TZMDirEntry* entry = zip.DirEntry(i)) names.push_back(entry->FileName());
  zip.Clear();
  return names;
}

String OfferedRelease() {
  TMinisignKey key;
  String reason;
  if (!ParseMinisignKey(servidor::ChavePublica(), key, reason))
    throw Exception(String(kRefused) + reason + u" (chave ChavePublica da seção Servidor de " +
                    servidor::OwnIni() + u")");
  TDMServerOrvandScope module;
  servidor::Configure(*module);
  TSignatureSink sink;
  int status = 0;
  try {
    status = module->Execute(servidor::Download() + u"/download/quillon.zip.minisig", sink);
  } catch (const Exception& e) {
    if (e.Message().rfind(u"Erro: ", 0) == 0) throw;
    throw Exception(u"Erro: " + e.Message());
  }
  if (status >= 400)
    throw Exception(
        Format(u"Erro: O servidor respondeu com o status HTTP %d ao baixar a assinatura do pacote",
               {status}));
  TMinisignSignature signature;
  if (!ParseMinisignSignature(sink.Text, signature, reason) ||
      !VerifyTrustedComment(signature, key, reason))
    throw Exception(String(kRefused) + reason);
  String version;
  const bool named = pacote::VersionOfComment(signature.TrustedComment, version);
  reason = pacote::RefusalReason(version, named);
  if (!reason.empty()) throw Exception(String(kRefused) + reason);
  return version;
}

String AskedRelease(const String& folder) {
  const String file = StateFile();
  if (file.empty() || TUtil::GetIni(kStateSection, u"Pasta", u"", file) != folder) return String();
  return TUtil::GetIni(kStateSection, u"Versao", u"", file);
}

void RememberAskedRelease(const String& folder, const String& version) {
  const String file = StateFile();
  if (file.empty() || !ForceFolder(platform::Env::Default(), platform::ExtractFilePath(file)))
    return;
  try {
    TUtil::SetIni(kStateSection, u"Pasta", folder, file);
    TUtil::SetIni(kStateSection, u"Versao", version, file);
  } catch (const Exception&) {
    // Not remembered: the next download phase asks again.
  }
}

String NotElevatedMessage(const TWriteCheck& check, bool refused, int error) {
  const String why =
      refused
          ? String(u"e a permissão de administrador foi recusada")
          : Format(u"e não pôde ser executado como administrador (erro de sistema %d)", {error});
  return Format(
      u"Erro: O atualizador não tem permissão para gravar em %s (erro de sistema %d) %s. Nada "
      u"foi alterado; para atualizar, peça ao administrador do computador que execute o "
      u"atualizador.",
      {check.Path, check.Error, why});
}

bool TUnwritableForTests::Requested(platform::Env& env, const String& folder) {
  return !folder.empty() && env.EnvironmentVariable(u"QUILLON_TEST_UNWRITABLE") == folder &&
         env.FileExists(folder + kTestSwitchFile);
}

int TUnwritableForTests::CheckFolderWrite(const String&) { return platform::kErrorAccessDenied; }

}  // namespace elevation

bool TFrmAtual::RunPhaseElevatedWhenNeeded(bool install) {
  platform::Env& env = platform::Env::Default();
  // With the administrator's rights already, asking again cannot help: the phase runs and
  // meets what it meets, as it always did.
  if (env.IsElevated()) return true;
  const String folder = platform::ProgramFolder();
  const elevation::TWriteCheck check = elevation::CheckPhaseWritable(
      install, folder, servidor::OwnIni(),
      install ? elevation::PackageNames(folder + u"quillon.zip") : std::vector<String>());
  if (check.Writable()) return true;
  const auto notElevated = [&](bool refused, int error) {
    TUtil::Erro(elevation::NotElevatedMessage(check, refused, error));
    ExitCode = kExitNotElevated;
    // Nothing changed: the installed version goes on as after any install phase.
    if (install) StartMainApplication();
    return false;
  };
  // An elevated copy that is not elevated: the system started it without the rights (user
  // account control turned off); asking again would start the same.
  if (ElevatedCopy) return notElevated(false, platform::kErrorAccessDenied);

  // A download phase asks once per release offered, not at every start.
  String offered;
  if (!install) {
    try {
      offered = elevation::OfferedRelease();
    } catch (const std::exception& failure) {
      ui::ShowException(failure);  // what the download itself would have met
      ExitCode = kExitDownloadFailed;
      return false;
    }
    if (elevation::AskedRelease(folder) == offered) {
      ExitCode = kExitNotElevated;
      return false;
    }
  }
  Window().SetVisible(false);  // the elevated copy shows its own window
  uint32_t code = 0;
  const int err = env.RunElevated(env.ExecutablePath(), elevation::kElevatedCopyArgument, code);
  if (err) {
    if (!install) elevation::RememberAskedRelease(folder, offered);
    return notElevated(err == platform::kErrorCancelled, err);
  }
  bool mainApplicationDue = false;
  ExitCode = elevation::StatusOfElevatedCopy(code, mainApplicationDue);
  if (!install && ExitCode == kExitDone) elevation::RememberAskedRelease(folder, offered);
  // Only now, with the elevated copy ended, and with this process's own rights.
  if (mainApplicationDue) StartMainApplication();
  return false;
}

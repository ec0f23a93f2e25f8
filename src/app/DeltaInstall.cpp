// The install phase of a release that the delta download prepared file by file: the signed
// manifest is checked again, each file that differs from the installed one is copied from the
// delta folder into staging and checked against the manifest's hash on the way (on handles no
// other program can write meanwhile), then the transaction swaps staging in as for a package.
#include <memory>
#include <vector>

#include "app/InstallSteps.h"
#include "app/UFrmAtual.h"
#include "archive/ZMEntry.h"
#include "core/Format.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/Path.h"
#include "server/Minisign.h"
#include "update/ContentHash.h"
#include "update/DeltaStore.h"
#include "update/TrustedKeys.h"
#include "util/DeltaDownload.h"
#include "util/PackageVersion.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

using namespace steps;

namespace {

// Copies the stored content into the staged file, hashing what is written. Answers a system
// error code; `sha256` gets the hash of the bytes written.
int CopyHashed(platform::TFileHandle& from, platform::TFileHandle& to, std::string& sha256,
               int64_t& size) {
  update::TSha256 hash;
  std::vector<char> buffer(1 << 20);
  size = 0;
  for (size_t got = buffer.size(); got == buffer.size();) {
    if (int err = from.Read(buffer.data(), buffer.size(), got)) return err;
    if (int err = to.Write(buffer.data(), got)) return err;
    hash.Update(buffer.data(), got);
    size += int64_t(got);
  }
  sha256 = hash.HexFinal();
  return 0;
}

}  // namespace

TFrmAtual::TInstallOutcome TFrmAtual::InstalarDelta(String& Version) {
  platform::Env& env = platform::Env::Default();
  const String folder = platform::ProgramFolder();
  const String store = update::DeltaStoreFolder(folder);
  auto missing = [](const String& what) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(String(kUndone) + what + u" O download será refeito na próxima execução.");
    return TInstallOutcome::Missing;
  };

  // The manifest is read once: what is checked is what is used.
  std::string text, sigText;
  if (platform::ReadWholeFile(update::StoredManifest(store), text,
                              size_t(update::kMaxManifestSize) + 1) != 0 ||
      platform::ReadWholeFile(update::StoredManifestSignature(store), sigText, kMaxMinisigSize) !=
          0)
    return missing(u"O manifesto da atualização não pôde ser lido.");
  if (CountAttempt(PackageId(sigText)) > kMaxAttempts) return TInstallOutcome::GaveUp;

  update::TTrustedKeys keys;
  TMinisignSignature signature;
  update::TManifest manifest;
  String reason;
  bool named = false;
  if (keys.Parse(servidor::ChavePublica(), reason) &&
      ParseMinisignSignature(sigText, signature, reason)) {
    named = pacote::VersionOfComment(signature.TrustedComment, Version);
    if (!named) reason = u"o manifesto não nomeia a sua versão";
  }
  if (!named || !update::ReadSignedManifest(text, sigText, keys, Version, manifest, reason)) {
    ShowInvalidSignature(reason);
    return TInstallOutcome::Refused;
  }
  reason = pacote::RefusalReason(Version, true);
  if (!reason.empty()) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(u"Erro: Pacote de atualização recusado: " + reason);
    return TInstallOutcome::Older;
  }
  if (!ConfigWritable()) {
    TUtil::Erro(Format(u"%sUnable to write to %s", {String(kUndone), ConfigFile()}));
    return TInstallOutcome::ConfigUnwritable;
  }
  auto ownName = [&manifest]() -> const String* {
    for (const update::TManifestFile& file : manifest.Files)
      if (install::IsOwnName(file.Path)) return &file.Path;
    for (const String& path : manifest.Folders)
      if (install::IsOwnName(path)) return &path;
    return nullptr;
  };
  if (const String* name = ownName()) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(
        Format(u"Erro: Pacote de atualização recusado: o pacote contém %s, um nome "
               u"reservado do atualizador; nada foi instalado e o pacote foi removido.",
               {*name}));
    return TInstallOutcome::OwnNames;
  }

  // What differs from the installed files is staged; the rest stays as it is.
  std::vector<size_t> staged;
  int64_t needed = kSlack;
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const update::TManifestFile& file = manifest.Files[i];
    const String installed = delta::InstalledPath(folder, file);
    std::string sha;
    int64_t size = 0;
    if (!env.IsSymbolicLink(installed) && update::HashFile(installed, sha, size) == 0 &&
        sha == file.Sha256)
      continue;
    if (!env.FileExists(update::StoredContent(store, file.Sha256)))
      return missing(Format(u"Falta o conteúdo de %s.", {file.Path}));
    staged.push_back(i);
    needed += file.Size + kSlackPerFile;
  }
  if (!StartStaging(needed)) return TInstallOutcome::Failed;
  const String staging = FTransaction->StagingFolder();
  auto undo = [this, &reason](const String& message) {
    FTransaction->Rollback(reason);
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(String(kUndone) + message);
    return TInstallOutcome::Failed;
  };
  for (const String& path : manifest.Folders)
    if (int err = platform::ForceFolders(
            staging, platform::IncludeTrailingPathDelimiter(update::NativePath(path))))
      return undo(Format(u"Não foi possível criar a pasta %s (erro de sistema %d).", {path, err}));
  for (size_t n = 0; n < staged.size(); ++n) {
    const update::TManifestFile& file = manifest.Files[staged[n]];
    const String relative = update::NativePath(file.Path);
    const String target = staging + relative;
    const String source = update::StoredContent(store, file.Sha256);
    std::unique_ptr<platform::TFileHandle> from, to;
    int err = platform::ForceFolders(staging, platform::ExtractFilePath(relative));
    if (!err)
      err = env.OpenFile(source, platform::TAccess::Read, platform::TShare::DenyWrite,
                         platform::TCreate::OpenExisting, from);
    if (!err)
      err = env.OpenFile(target, platform::TAccess::ReadWrite, platform::TShare::Exclusive,
                         platform::TCreate::CreateAlways, to);
    std::string sha;
    int64_t size = 0;
    if (!err) err = CopyHashed(*from, *to, sha, size);
    if (err)
      return undo(Format(u"Não foi possível copiar %s (erro de sistema %d).", {file.Path, err}));
    if (sha != file.Sha256 || size != file.Size) {
      // A damaged copy is dropped, so that the next download fetches it again.
      from.reset();
      (void)env.DeleteFile(source);
      FTransaction->Rollback(reason);
      return missing(Format(u"O conteúdo de %s não confere com o manifesto.", {file.Path}));
    }
    // The time and attributes the package's entry gives, as the extraction sets them.
    if (file.DosTime != 0)
      (void)to->SetTimes(
          platform::TFileTimes{0, 0, env.LocalToFileTime(ZMDosDateTimeToDateTime(file.DosTime))});
    to.reset();
    const uint32_t changing = platform::faReadOnly | platform::faHidden | platform::faSysFile;
    if (file.Attributes & changing) (void)env.SetAttributes(target, file.Attributes & 0x7F);
    Window().SetProgress(kProgressInstalling +
                         int((kProgressStaged - kProgressInstalling) * (n + 1) / staged.size()));
  }
  return SwapStaged(Version);
}

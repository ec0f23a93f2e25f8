// Package download: fetches the update package and its signature, and stores the package as
// quillon.zip in the program folder only once the whole body has arrived and its signature
// checks out.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "server/Minisign.h"
#include "server/PackageComment.h"
#include "server/UDMServerOrvand.h"
#include "update/TrustedKeys.h"
#include "util/DeltaDownload.h"
#include "util/DownloadRequest.h"
#include "util/KeyListUpdate.h"
#include "util/PackageVersion.h"
#include "util/RolloutTurn.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace {

const char16_t kRefused[] = u"Erro: Pacote de atualização recusado: ";

// The system's text for the error codes a file operation meets most.
String SystemErrorText(int code) {
  switch (code) {
    case platform::kErrorFileNotFound:
      return u"O sistema não pode encontrar o arquivo especificado.";
    case platform::kErrorPathNotFound:
      return u"O sistema não pode encontrar o caminho especificado.";
    case platform::kErrorAccessDenied: return u"Acesso negado.";
    case platform::kErrorSharingViolation:
      return u"O arquivo já está sendo usado por outro processo.";
    case platform::kErrorLockViolation:
      return u"O processo não pode acessar o arquivo porque outro processo bloqueou parte do "
             u"arquivo.";
    case platform::kErrorDiskFull: return u"Não há espaço suficiente no disco.";
    case platform::kErrorWriteProtect: return u"A mídia está protegida contra gravação.";
    default: return Format(u"Erro de sistema %d.", {code});
  }
}

[[noreturn]] void CannotCreate(const String& path, int code) {
  throw Exception(Format(u"Cannot create file \"%s\". %s", {path, SystemErrorText(code)}));
}

[[noreturn]] void ServerStatus(int status, const char16_t* what) {
  throw Exception(
      Format(u"Erro: O servidor respondeu com o status HTTP %d ao baixar %s", {status, what}));
}

// The most a package may weigh when its signed comment does not give its size.
constexpr int64_t kMaxUnsizedPackage = int64_t(2) << 30;

// A whole number of bytes in a header value (digits only); -1 when it is not one.
int64_t ByteCount(std::string_view text) {
  if (text.empty() || text.size() > 18) return -1;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Streams the package body into the partial file and through the signature check. A 206
// answer continues the bytes already there; any other success status starts the file anew.
// No byte beyond `limit` is taken: the size the signed comment gives (`exact`), or else a cap.
class TPackageSink : public TResponseSink {
 public:
  // `info`: the partial file's companion, written as soon as the answer names a validator,
  // so that even a killed download can be continued; `validator`: the one stored there for the
  // bytes of the partial file (a resumed answer must name the same).
  TPackageSink(platform::TFileHandle& file, const TMinisignSignature& signature,
               const TMinisignKey& key, int64_t resumeAt, const std::string& validator,
               int64_t limit, bool exact, const String& path, const String& info,
               const std::string& url)
      : FFile(file),
        FSignature(signature),
        FKey(key),
        FResumeAt(resumeAt),
        FStoredValidator(validator),
        FLimit(limit),
        FExact(exact),
        FPath(path),
        FInfo(info),
        FUrl(url) {}
  int Status = 0;
  std::string Validator;  // the answer's strong ETag, or else its Last-Modified
  std::unique_ptr<TMinisignVerifier> Verifier;
  int64_t Received = 0;  // bytes of the package in the partial file, earlier runs' included
  // The partial file cannot be continued (a wrong answer to a resume, a body past the limit, a
  // failed write): it goes, with its companion, so that the next start fetches afresh.
  bool DropPartial = false;

  void Header(const std::string& name, const std::string& value) override {
    const std::string lower = LowerAscii(name);
    if (lower == "etag" && value.rfind("W/", 0) != 0) FETag = value;
    if (lower == "last-modified") FLastModified = value;
    if (lower == "content-range") FContentRange = value;
    if (lower == "content-length") FContentLength = ByteCount(value);
  }
  bool Accept(int status, const std::string&) override {
    Status = status;
    if (status >= 400) return false;  // an error page is not read, let alone stored
    Validator = FETag.empty() ? FLastModified : FETag;
    Verifier = std::make_unique<TMinisignVerifier>(FSignature, FKey);
    if (status == 206 && FResumeAt > 0) {
      CheckResumedAnswer();
      FeedExisting();
      Received = FResumeAt;
    } else {
      if (FContentLength > FLimit || (FExact && FContentLength >= 0 && FContentLength != FLimit))
        Refuse(Format(u"o servidor anuncia %d bytes e o pacote assinado tem %s",
                      {FContentLength, LimitText()}));
      int64_t position = 0;
      int err = FFile.SetSize(0);
      if (!err) err = FFile.Seek(0, platform::TSeekOrigin::Begin, position);
      if (err) WriteFailed(err);
      if (Validator.empty() ||
          platform::WriteFileAtomically(FInfo, Validator + "\n" + FUrl + "\n") != 0)
        (void)platform::Env::Default().DeleteFile(FInfo);
    }
    return true;
  }
  void Write(const char* data, size_t size) override {
    if (int64_t(size) > FLimit - Received)
      Refuse(Format(u"o servidor enviou mais que os %s do pacote", {LimitText()}));
    if (int err = FFile.Write(data, size)) WriteFailed(err);
    Received += int64_t(size);
    Verifier->Update(data, size);
  }

  // What the limit is, for the messages.
  String LimitText() const {
    return FExact ? Format(u"%d bytes", {FLimit}) : String(u"2 GiB (limite sem tamanho assinado)");
  }

 private:
  [[noreturn]] void Refuse(const String& reason) {
    DropPartial = true;
    throw Exception(String(kRefused) + reason);
  }
  // A resumed answer must be the rest of the very file the partial one began: the same
  // validator, "bytes <first>-<last>/<total>" starting where the file ends (and, with a signed
  // size, ending where the package ends), and a length that matches the range.
  void CheckResumedAnswer() {
    if (Validator != FStoredValidator)
      Refuse(u"o pacote mudou no servidor durante a continuação do download");
    const std::string prefix = "bytes " + std::to_string(FResumeAt) + "-";
    const size_t dash = prefix.size(), slash = FContentRange.find('/');
    if (FContentRange.rfind(prefix, 0) != 0 || slash == std::string::npos || slash < dash)
      Refuse(u"o servidor devolveu outra parte do pacote");
    const int64_t last = ByteCount(std::string_view(FContentRange).substr(dash, slash - dash));
    const std::string_view total = std::string_view(FContentRange).substr(slash + 1);
    if (last < FResumeAt || last >= FLimit ||
        (FExact && (last != FLimit - 1 || ByteCount(total) != FLimit)) ||
        (FContentLength >= 0 && FContentLength != last - FResumeAt + 1))
      Refuse(u"o servidor devolveu outra parte do pacote");
  }
  [[noreturn]] void WriteFailed(int err) {
    DropPartial = true;  // a full disk stays full with the partial file kept
    throw Exception(Format(u"Cannot write to file \"%s\". %s", {FPath, SystemErrorText(err)}));
  }
  // The bytes received by an earlier run go through the check first.
  void FeedExisting() {
    int64_t position = 0;
    if (int err = FFile.Seek(0, platform::TSeekOrigin::Begin, position)) WriteFailed(err);
    std::vector<char> buffer(1 << 20);
    int64_t left = FResumeAt;
    while (left > 0) {
      size_t got = 0;
      if (int err = FFile.Read(buffer.data(), size_t(std::min<int64_t>(left, buffer.size())), got))
        WriteFailed(err);
      if (got == 0) break;
      Verifier->Update(buffer.data(), got);
      left -= int64_t(got);
    }
    if (int err = FFile.Seek(FResumeAt, platform::TSeekOrigin::Begin, position)) WriteFailed(err);
  }

  platform::TFileHandle& FFile;
  const TMinisignSignature& FSignature;
  const TMinisignKey& FKey;
  int64_t FResumeAt;
  const std::string FStoredValidator;
  const int64_t FLimit;
  const bool FExact;
  const String& FPath;
  const String FInfo;
  const std::string FUrl;
  std::string FETag, FLastModified, FContentRange;
  int64_t FContentLength = -1;
};

// What replacing `path` would meet: a read-only file, or one another program holds (as the
// system's own file replacement checks). 0 when it can be replaced or does not exist.
int CheckReplaceable(const String& path) {
  platform::Env& env = platform::Env::Default();
  if (env.DirectoryExists(path)) return platform::kErrorAccessDenied;
  if (!env.FileExists(path)) return 0;
  uint32_t attributes = 0;
  if (env.GetAttributes(path, attributes) == 0 && (attributes & platform::faReadOnly))
    return platform::kErrorAccessDenied;
  std::unique_ptr<platform::TFileHandle> probe;
  return env.OpenFile(path, platform::TAccess::ReadWrite, platform::TShare::DenyNone,
                      platform::TCreate::OpenExisting, probe);
}

// The bytes of an interrupted download wait in the partial file; its companion holds the
// server's validator of those bytes (first line) and the address they came from (second line),
// for a request that continues them only when the file on the server is still the same.
String PartialFile(const String& target) { return target + u".part"; }
String PartialInfo(const String& target) { return target + u".part.info"; }

bool ReadPartialInfo(const String& target, const std::string& url, std::string& validator) {
  std::string text;
  if (platform::ReadWholeFile(PartialInfo(target), text, 4096) != 0) return false;
  const size_t eol = text.find('\n');
  if (eol == std::string::npos || text.substr(eol + 1) != url + "\n") return false;
  validator = text.substr(0, eol);
  return !validator.empty() && validator.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

void TUtil::ServerResponseToFile(String URL) {
  platform::Env& env = platform::Env::Default();
  const String target = platform::ProgramFolder() + u"quillon.zip";
  while (!URL.empty() && URL.back() == u'/') URL.pop_back();
  delta::Origins() = {};

  // No key, no download: a package nobody can check must not be stored.
  update::TTrustedKeys keys;
  String reason;
  auto checkKeys = [&keys, &reason] {
    if (!keys.Parse(servidor::ChavePublica(), reason))
      throw Exception(String(kRefused) + reason + u" (chave ChavePublica da seção Servidor de " +
                      servidor::OwnIni() + u")");
  };
  checkKeys();

  for (const String& path : {target, target + u".minisig"})
    if (int err = CheckReplaceable(path)) CannotCreate(path, err);

  TDMServerOrvandScope module;
  servidor::Configure(*module);
  // A signed key list beside the package may move the trusted keys on (key rotation).
  chaves::AtualizaChaves(*module, URL);
  checkKeys();

  download::TBoundedBody signatureSink(
      kMaxMinisigSize, String(kRefused) + u"a assinatura publicada é grande demais");
  const int signatureStatus = download::Fetch(*module, URL + u".minisig", signatureSink);
  if (signatureStatus >= 400) ServerStatus(signatureStatus, u"a assinatura do pacote");
  TMinisignSignature signature;
  if (!ParseMinisignSignature(signatureSink.Body, signature, reason))
    throw Exception(String(kRefused) + reason);
  // The signature is checked with the trusted key its key id names.
  TMinisignKey key;
  if (!update::SignerKey(keys, signature, key, reason) ||
      !VerifyTrustedComment(signature, key, reason))
    throw Exception(String(kRefused) + reason);
  // A release rolled out in phases is fetched only when this computer's turn has come.
  liberacao::VerificaVez(signature.TrustedComment);
  // The signed comment names the package's version: an older one is refused before its body
  // is fetched (a rollback to a version with known faults).
  String version;
  const bool named = pacote::VersionOfComment(signature.TrustedComment, version);
  reason = pacote::RefusalReason(version, named);
  if (!reason.empty()) throw Exception(String(kRefused) + reason);
  // The signed comment gives the package's exact size (scripts/publish.sh writes it): no byte
  // beyond it is taken, and a body that ends short of it is not a package.
  TPackageComment comment;
  (void)ParsePackageComment(signature.TrustedComment, comment);
  const bool exact = comment.Size >= 0;
  const int64_t limit = exact ? comment.Size : kMaxUnsizedPackage;

  // Only what changed, when the release has a manifest and that costs less than the package.
  if (exact && delta::PrepareDelta(*module, URL, keys, version, comment.Size)) return;
  delta::Origins().Full = true;

  // Continue an interrupted download when the server still has the same file.
  const std::string url = ToUtf8(URL);
  const String partial = PartialFile(target);
  std::string validator;
  int64_t resumeAt = 0;
  std::unique_ptr<platform::TFileHandle> file;
  if (ReadPartialInfo(target, url, validator) && env.GetFileSize(partial, resumeAt) == 0 &&
      resumeAt > 0 &&
      env.OpenFile(partial, platform::TAccess::ReadWrite, platform::TShare::Exclusive,
                   platform::TCreate::OpenExisting, file) == 0) {
    module->RequestHeaders = {"Range: bytes=" + std::to_string(resumeAt) + "-",
                              "If-Range: " + validator};
  } else {
    resumeAt = 0;
    file.reset();
    (void)env.DeleteFile(PartialInfo(target));
    if (int err = env.OpenFile(partial, platform::TAccess::ReadWrite, platform::TShare::Exclusive,
                               platform::TCreate::CreateAlways, file))
      CannotCreate(target, err);
  }
  TPackageSink sink(*file, signature, key, resumeAt, validator, limit, exact, target,
                    PartialInfo(target), url);
  int status = 0;
  try {
    status = download::Fetch(*module, URL, sink);
    if (status < 400 && sink.Verifier && exact && sink.Received < limit)
      throw Exception(Format(u"Erro: O pacote de atualização chegou incompleto: %d de %d bytes",
                             {sink.Received, limit}));
  } catch (const Exception&) {
    // What arrived stays for the next start when the server named a validator for it and it
    // can be continued.
    file.reset();
    if (sink.DropPartial) (void)env.DeleteFile(PartialInfo(target));
    if (!env.FileExists(PartialInfo(target))) (void)env.DeleteFile(partial);
    throw;
  }
  file.reset();
  if (status >= 400 || !sink.Verifier) {
    (void)env.DeleteFile(partial);
    (void)env.DeleteFile(PartialInfo(target));
    ServerStatus(status, u"o pacote de atualização");
  }
  // Not forced to disk: the install phase checks the signature again, so a package torn by a
  // power cut after the rename is refused there, never installed.
  const bool verified = sink.Verifier->Final(reason);
  (void)env.DeleteFile(PartialInfo(target));
  if (!verified) {
    (void)env.DeleteFile(partial);  // the next start fetches the whole file again
    throw Exception(String(kRefused) + reason);
  }

  // The verified signature goes beside the package, for the install phase's own check.
  if (int err = platform::WriteFileAtomically(target + u".minisig", signatureSink.Body))
    CannotCreate(target + u".minisig", err);
  if (int err = env.RenameFile(partial, target, true)) CannotCreate(target, err);
  delta::Origins().FullBytes = sink.Received - resumeAt;
  // The full package is the release now: an interrupted delta download is not needed.
  delta::RemoveDeltaStore();
}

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
#include "server/ProxyLogin.h"
#include "server/UDMServerOrvand.h"
#include "util/PackageVersion.h"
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

// Runs one request; a transport failure gets the "Erro: " prefix, as the download reports it.
int Fetch(TDMServerOrvand& module, const String& url, TResponseSink& sink) {
  try {
    return module.Execute(url, sink);
  } catch (const proxy::EProxyAuthentication& e) {
    throw proxy::EProxyAuthentication(u"Erro: " + e.Message());  // told apart by the caller
  } catch (const Exception& e) {
    const String& m = e.Message();
    if (m.rfind(u"Erro: ", 0) == 0 || m.rfind(u"Cannot ", 0) == 0) throw;
    throw Exception(u"Erro: " + m);
  }
}

// Collects the signature file, refusing anything larger than a signature can be.
class TSignatureSink : public TResponseSink {
 public:
  int Status = 0;
  std::string Text;
  bool Accept(int status, const std::string&) override {
    Status = status;
    return status < 400;
  }
  void Write(const char* data, size_t size) override {
    if (Text.size() + size > kMaxMinisigSize)
      throw Exception(String(kRefused) + u"a assinatura publicada é grande demais");
    Text.append(data, size);
  }
};

// Streams the package body into the partial file and through the signature check. A 206
// answer continues the bytes already there; any other success status starts the file anew.
class TPackageSink : public TResponseSink {
 public:
  // `info`: the partial file's companion, written as soon as the answer names a validator,
  // so that even a killed download can be continued.
  TPackageSink(platform::TFileHandle& file, const TMinisignSignature& signature,
               const TMinisignKey& key, int64_t resumeAt, const String& path, const String& info,
               const std::string& url)
      : FFile(file),
        FSignature(signature),
        FKey(key),
        FResumeAt(resumeAt),
        FPath(path),
        FInfo(info),
        FUrl(url) {}
  int Status = 0;
  std::string Validator;  // the answer's strong ETag, or else its Last-Modified
  std::unique_ptr<TMinisignVerifier> Verifier;

  void Header(const std::string& name, const std::string& value) override {
    const std::string lower = Lower(name);
    if (lower == "etag" && value.rfind("W/", 0) != 0) FETag = value;
    if (lower == "last-modified") FLastModified = value;
    if (lower == "content-range") FContentRange = value;
  }
  bool Accept(int status, const std::string&) override {
    Status = status;
    if (status >= 400) return false;  // an error page is not read, let alone stored
    Validator = FETag.empty() ? FLastModified : FETag;
    Verifier = std::make_unique<TMinisignVerifier>(FSignature, FKey);
    if (status == 206 && FResumeAt > 0) {
      // "bytes <first>-<last>/<total>": the part must start where the file ends.
      if (FContentRange.rfind("bytes " + std::to_string(FResumeAt) + "-", 0) != 0)
        throw Exception(String(kRefused) + u"o servidor devolveu outra parte do pacote");
      FeedExisting();
    } else {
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
    if (int err = FFile.Write(data, size)) WriteFailed(err);
    Verifier->Update(data, size);
  }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  }
  [[noreturn]] void WriteFailed(int err) {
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
  const String& FPath;
  const String FInfo;
  const std::string FUrl;
  std::string FETag, FLastModified, FContentRange;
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

  // No key, no download: a package nobody can check must not be stored.
  TMinisignKey key;
  String reason;
  if (!ParseMinisignKey(servidor::ChavePublica(), key, reason))
    throw Exception(String(kRefused) + reason + u" (chave ChavePublica da seção Servidor de " +
                    servidor::OwnIni() + u")");

  for (const String& path : {target, target + u".minisig"})
    if (int err = CheckReplaceable(path)) CannotCreate(path, err);

  TDMServerOrvandScope module;
  servidor::Configure(*module);

  TSignatureSink signatureSink;
  const int signatureStatus = Fetch(*module, URL + u".minisig", signatureSink);
  if (signatureStatus >= 400) ServerStatus(signatureStatus, u"a assinatura do pacote");
  TMinisignSignature signature;
  if (!ParseMinisignSignature(signatureSink.Text, signature, reason))
    throw Exception(String(kRefused) + reason);
  // The signed comment names the package's version: an older one is refused before its body
  // is fetched (a rollback to a version with known faults).
  if (!VerifyTrustedComment(signature, key, reason)) throw Exception(String(kRefused) + reason);
  String version;
  const bool named = pacote::VersionOfComment(signature.TrustedComment, version);
  reason = pacote::RefusalReason(version, named);
  if (!reason.empty()) throw Exception(String(kRefused) + reason);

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
  TPackageSink sink(*file, signature, key, resumeAt, target, PartialInfo(target), url);
  int status = 0;
  try {
    status = Fetch(*module, URL, sink);
  } catch (const Exception&) {
    // What arrived stays for the next start when the server named a validator for it.
    file.reset();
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
  if (int err = platform::WriteFileAtomically(target + u".minisig", signatureSink.Text))
    CannotCreate(target + u".minisig", err);
  if (int err = env.RenameFile(partial, target, true)) CannotCreate(target, err);
}

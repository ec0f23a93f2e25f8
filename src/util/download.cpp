// Package download: fetches the update package and its signature, and stores the package as
// quillon.zip in the program folder only once the whole body has arrived and its signature
// checks out.
#include <memory>
#include <optional>
#include <string>

#include "core/Exception.h"
#include "core/Format.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "server/Minisign.h"
#include "server/UDMServerOrvand.h"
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

// Streams the package body into the temporary file and through the signature check.
class TPackageSink : public TResponseSink {
 public:
  TPackageSink(platform::TFileHandle& file, TMinisignVerifier& verifier, const String& path)
      : FFile(file), FVerifier(verifier), FPath(path) {}
  int Status = 0;
  bool Accept(int status, const std::string&) override {
    Status = status;
    return status < 400;  // an error page is not read, let alone stored
  }
  void Write(const char* data, size_t size) override {
    if (int err = FFile.Write(data, size))
      throw Exception(Format(u"Cannot write to file \"%s\". %s", {FPath, SystemErrorText(err)}));
    FVerifier.Update(data, size);
  }

 private:
  platform::TFileHandle& FFile;
  TMinisignVerifier& FVerifier;
  const String& FPath;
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

// Removes the temporary file unless it was put in place.
struct TTempFileGuard {
  String Path;
  bool Keep = false;
  ~TTempFileGuard() {
    if (!Keep) platform::Env::Default().DeleteFile(Path);
  }
};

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

  TTempFileGuard temp{platform::TemporarySibling(target)};
  std::unique_ptr<platform::TFileHandle> file;
  if (int err = env.OpenFile(temp.Path, platform::TAccess::Write, platform::TShare::Exclusive,
                             platform::TCreate::CreateNew, file))
    CannotCreate(target, err);
  TMinisignVerifier verifier(signature, key);
  TPackageSink sink(*file, verifier, target);
  const int status = Fetch(*module, URL, sink);
  if (status >= 400) ServerStatus(status, u"o pacote de atualização");
  // Not forced to disk: the install phase checks the signature again, so a package torn by a
  // power cut after the rename is refused there, never installed.
  file.reset();
  if (!verifier.Final(reason)) throw Exception(String(kRefused) + reason);

  // The verified signature goes beside the package, for the install phase's own check.
  if (int err = platform::WriteFileAtomically(target + u".minisig", signatureSink.Text))
    CannotCreate(target + u".minisig", err);
  if (int err = env.RenameFile(temp.Path, target, true)) CannotCreate(target, err);
  temp.Keep = true;
}

#include "util/DeltaDownload.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/Path.h"
#include "server/Minisign.h"
#include "server/ProxyLogin.h"
#include "update/ContentHash.h"
#include "update/DeltaManifest.h"
#include "update/DeltaPlan.h"
#include "update/DeltaStore.h"
#include "update/PatchApply.h"
#include "util/DownloadRequest.h"
#include "util/ServerSettings.h"

namespace delta {

namespace {

String Count(int files, int64_t bytes) { return Format(u"%d arquivos, %d bytes", {files, bytes}); }

// The address of a file beside the package: `name` in the package's folder.
String Beside(const String& packageUrl, const std::string& name) {
  const size_t slash = packageUrl.rfind(u'/');
  return packageUrl.substr(0, slash + 1) + FromUtf8(name);
}

uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// A new content being written into the delta folder under a temporary name, hashed on the way;
// Keep() checks it and gives it its final name.
class TContentFile {
 public:
  TContentFile(const String& store, const std::string& sha256, int64_t size)
      : FFinal(update::StoredContent(store, sha256)),
        FTemp(FFinal + u".tmp"),
        FSha256(sha256),
        FSize(size) {}
  ~TContentFile() {
    FFile.reset();
    if (!FKept) (void)platform::Env::Default().DeleteFile(FTemp);
  }
  int Open() {
    return platform::Env::Default().OpenFile(FTemp, platform::TAccess::ReadWrite,
                                             platform::TShare::Exclusive,
                                             platform::TCreate::CreateAlways, FFile);
  }
  platform::TFileHandle& File() { return *FFile; }
  // Appends bytes of the content; false when they would pass its size or cannot be written.
  bool Write(const void* data, size_t size, String& reason) {
    if (int64_t(size) > FSize - FWritten) {
      reason = u"o conteúdo passa do tamanho do manifesto";
      return false;
    }
    if (int err = FFile->Write(data, size)) {
      reason = Format(u"erro de sistema %d ao gravar %s", {err, FTemp});
      return false;
    }
    FHash.Update(data, size);
    FWritten += int64_t(size);
    return true;
  }
  // Checks the content written (by Write, or `sha256` when written by someone else) and keeps it.
  bool Keep(String& reason, const std::string* sha256 = nullptr) {
    const std::string got = sha256 ? *sha256 : FHash.HexFinal();
    if ((!sha256 && FWritten != FSize) || got != FSha256) {
      reason = u"o conteúdo recebido não confere com o manifesto";
      return false;
    }
    FFile.reset();
    if (int err = platform::Env::Default().RenameFile(FTemp, FFinal, true)) {
      reason = Format(u"erro de sistema %d ao gravar %s", {err, FFinal});
      return false;
    }
    FKept = true;
    return true;
  }

 private:
  String FFinal, FTemp;
  std::string FSha256;
  int64_t FSize;
  int64_t FWritten = 0;
  update::TSha256 FHash;
  std::unique_ptr<platform::TFileHandle> FFile;
  bool FKept = false;
};

// One entry of the package, asked for with a range request: the answer must be exactly the
// asked bytes (206 and its Content-Range). The local header is read, then the data is decoded
// into the content file as it arrives.
class TEntrySink : public TResponseSink {
 public:
  TEntrySink(const update::TManifestFile& file, TContentFile& out) : FFile(file), FOut(out) {}
  ~TEntrySink() override {
    if (FInflating) inflateEnd(&FStream);
  }
  bool RangesIgnored = false;  // a success status other than 206: the server sent the whole
  int Status = 0;
  int64_t Received = 0;
  String Failure;

  void Header(const std::string& name, const std::string& value) override {
    if (LowerAscii(name) == "content-range") FContentRange = value;
  }
  bool Accept(int status, const std::string&) override {
    Status = status;
    if (status >= 400) {
      Failure = Format(u"o servidor respondeu %d", {status});
      return false;
    }
    if (status != 206) {
      RangesIgnored = true;
      return false;
    }
    const std::string expected = "bytes " + std::to_string(FFile.Offset) + "-" +
                                 std::to_string(FFile.Offset + FFile.Length - 1) + "/";
    if (FContentRange.rfind(expected, 0) != 0) {
      Failure = u"o servidor devolveu outra parte do pacote";
      return false;
    }
    return true;
  }
  void Write(const char* data, size_t size) override {
    if (int64_t(size) > FFile.Length - Received) Fail(u"o servidor enviou mais que a entrada");
    Received += int64_t(size);
    while (size > 0) {
      if (!FHeaderDone) {
        const size_t need = (FHeader.size() < 30 ? 30 : FHeaderLength) - FHeader.size();
        const size_t take = std::min(need, size);
        FHeader.append(data, take);
        data += take;
        size -= take;
        if (FHeader.size() == 30) ReadFixedHeader();
        if (FHeader.size() >= 30 && FHeader.size() == FHeaderLength) StartData();
        continue;
      }
      Decode(data, size);
      size = 0;
    }
  }
  // After the answer: the whole entry arrived and decoded to the listed content.
  bool Finish(String& reason) {
    if (!Failure.empty()) {
      reason = Failure;
      return false;
    }
    if (Received != FFile.Length || !FHeaderDone || (FFile.Method == 8 && !FEnded)) {
      reason = u"a entrada chegou incompleta";
      return false;
    }
    return FOut.Keep(reason);
  }

 private:
  [[noreturn]] void Fail(const String& reason) {
    Failure = reason;
    throw Exception(reason);
  }
  void ReadFixedHeader() {
    const auto* h = reinterpret_cast<const unsigned char*>(FHeader.data());
    if (h[0] != 'P' || h[1] != 'K' || h[2] != 3 || h[3] != 4)
      Fail(u"a entrada não começa por um cabeçalho local");
    if (int(Le16(h + 8)) != FFile.Method) Fail(u"o método da entrada não é o do manifesto");
    FHeaderLength = 30 + size_t(Le16(h + 26)) + size_t(Le16(h + 28));
    if (int64_t(FHeaderLength) > FFile.Length) Fail(u"a entrada é maior que o manifesto diz");
  }
  void StartData() {
    FHeaderDone = true;
    if (FFile.Method != 8) return;
    FStream = z_stream{};
    if (inflateInit2(&FStream, -MAX_WBITS) != Z_OK) Fail(u"memória insuficiente");
    FInflating = true;
  }
  void Decode(const char* data, size_t size) {
    String reason;
    if (FFile.Method == 0) {
      if (!FOut.Write(data, size, reason)) Fail(reason);
      return;
    }
    if (FEnded) Fail(u"dados depois do fim da entrada");
    unsigned char out[1 << 16];
    FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    FStream.avail_in = uInt(size);
    do {
      FStream.next_out = out;
      FStream.avail_out = sizeof out;
      const int rc = inflate(&FStream, Z_NO_FLUSH);
      if (rc == Z_BUF_ERROR && FStream.avail_out == sizeof out) break;  // waits for input
      if (rc != Z_OK && rc != Z_STREAM_END) Fail(u"dados comprimidos danificados");
      if (!FOut.Write(out, sizeof out - FStream.avail_out, reason)) Fail(reason);
      FEnded = rc == Z_STREAM_END;
    } while (!FEnded && (FStream.avail_in > 0 || FStream.avail_out == 0));
    if (FEnded && FStream.avail_in > 0) Fail(u"dados depois do fim da entrada");
  }

  const update::TManifestFile& FFile;
  TContentFile& FOut;
  std::string FContentRange, FHeader;
  size_t FHeaderLength = 0;
  bool FHeaderDone = false, FInflating = false, FEnded = false;
  z_stream FStream{};
};

// A patch, written to a temporary file of the delta folder while it is hashed.
class TPatchSink : public TResponseSink {
 public:
  TPatchSink(platform::TFileHandle& file, int64_t size) : FFile(file), FSize(size) {}
  int Status = 0;
  int64_t Received = 0;
  update::TSha256 Hash;

  bool Accept(int status, const std::string&) override {
    Status = status;
    return status < 300;
  }
  void Write(const char* data, size_t size) override {
    if (int64_t(size) > FSize - Received) throw Exception(u"o patch passa do tamanho do manifesto");
    if (int err = FFile.Write(data, size))
      throw Exception(Format(u"erro de sistema %d ao gravar o patch", {err}));
    Hash.Update(data, size);
    Received += int64_t(size);
  }

 private:
  platform::TFileHandle& FFile;
  int64_t FSize;
};

// The extra headers of one request go when it ends, however it ends.
struct TClearHeaders {
  TDMServerOrvand& Module;
  ~TClearHeaders() { Module.RequestHeaders.clear(); }
};

class TDeltaRun {
 public:
  TDeltaRun(TDMServerOrvand& module, const String& packageUrl, const update::TManifest& manifest)
      : FModule(module),
        FPackageUrl(packageUrl),
        FManifest(manifest),
        FFolder(platform::ProgramFolder()),
        FStore(update::DeltaStoreFolder(FFolder)) {}

  // The installed file that a manifest path stands for.
  String InstalledPath(const update::TManifestFile& file) const {
    return delta::InstalledPath(FFolder, file);
  }

  // Hashes of the installed files, and the checked contents already in the delta folder (every
  // other file there goes).
  void Survey(std::vector<std::string>& installed, std::unordered_set<std::string>& stored) {
    platform::Env& env = platform::Env::Default();
    std::unordered_set<std::string> wanted;
    for (const update::TManifestFile& file : FManifest.Files) {
      std::string sha;
      int64_t size = 0;
      const String path = InstalledPath(file);
      if (env.IsSymbolicLink(path) || update::HashFile(path, sha, size) != 0) sha.clear();
      installed.push_back(sha);
      if (sha != file.Sha256) wanted.insert(file.Sha256);
    }
    std::vector<platform::TDirEntry> entries;
    (void)env.ListDirectory(FStore, entries);
    for (const platform::TDirEntry& entry : entries) {
      if (entry.IsDirectory) continue;
      const std::string name = ToUtf8(entry.Name);
      if (name == "quillon.manifest" || name == "quillon.manifest.minisig") continue;
      std::string sha;
      int64_t size = 0;
      if (wanted.count(name) && update::HashFile(FStore + entry.Name, sha, size) == 0 &&
          sha == name)
        stored.insert(name);
      else
        (void)env.DeleteFile(FStore + entry.Name);
    }
  }

  // Fetches the entry of `file` into the delta folder. False with the reason; `rangesIgnored`
  // when the server answered with the whole package.
  bool FetchEntry(const update::TManifestFile& file, bool& rangesIgnored, String& reason) {
    TContentFile out(FStore, file.Sha256, file.Size);
    if (int err = out.Open()) {
      reason = Format(u"erro de sistema %d ao criar o arquivo no delta", {err});
      return false;
    }
    TEntrySink sink(file, out);
    FModule.RequestHeaders = {"Range: bytes=" + std::to_string(file.Offset) + "-" +
                              std::to_string(file.Offset + file.Length - 1)};
    Request(FPackageUrl, sink);
    Origins().RangedBytes += sink.Received;
    rangesIgnored = sink.RangesIgnored;
    if (rangesIgnored) {
      reason = u"o servidor não atende pedidos de intervalo";
      return false;
    }
    if (sink.Failure.empty() && !FLastFailure.empty()) {
      reason = FLastFailure;  // the transfer itself failed
      return false;
    }
    return sink.Finish(reason);
  }

  // Fetches the patch and applies it to the installed file. False with the reason.
  bool FetchPatch(const update::TManifestFile& file, const update::TManifestPatch& patch,
                  String& reason) {
    platform::Env& env = platform::Env::Default();
    const String patchTemp = update::StoredContent(FStore, patch.To) + u".zst.tmp";
    struct TRemove {
      String Path;
      ~TRemove() { (void)platform::Env::Default().DeleteFile(Path); }
    } removePatch{patchTemp};
    std::unique_ptr<platform::TFileHandle> patchFile;
    if (int err = env.OpenFile(patchTemp, platform::TAccess::ReadWrite, platform::TShare::Exclusive,
                               platform::TCreate::CreateAlways, patchFile)) {
      reason = Format(u"erro de sistema %d ao criar o patch", {err});
      return false;
    }
    TPatchSink sink(*patchFile, patch.Size);
    Request(Beside(FPackageUrl, update::PatchName(patch)), sink);
    Origins().PatchBytes += sink.Received;
    if (!FLastFailure.empty()) {
      reason = FLastFailure;
      return false;
    }
    if (sink.Status >= 300 || sink.Status == 0) {
      reason = Format(u"o servidor respondeu %d ao pedir o patch", {sink.Status});
      return false;
    }
    if (sink.Received != patch.Size || sink.Hash.HexFinal() != patch.Sha256) {
      reason = u"o patch recebido não confere com o manifesto";
      return false;
    }
    // The old content is read again, and used only when it is still the one the patch is for.
    std::string old;
    if (platform::ReadWholeFile(InstalledPath(file), old, size_t(update::kMaxPatchedFile)) != 0) {
      reason = u"o arquivo instalado não pôde ser lido";
      return false;
    }
    update::TSha256 oldHash;
    oldHash.Update(old.data(), old.size());
    if (oldHash.HexFinal() != patch.From) {
      reason = u"o arquivo instalado mudou durante o download";
      return false;
    }
    TContentFile out(FStore, file.Sha256, file.Size);
    int64_t position = 0;
    std::string sha;
    int err = out.Open();
    if (!err) err = patchFile->Seek(0, platform::TSeekOrigin::Begin, position);
    if (err) {
      reason = Format(u"erro de sistema %d ao aplicar o patch", {err});
      return false;
    }
    if (!update::ApplyPatch(old, *patchFile, out.File(), file.Size, sha, reason)) return false;
    return out.Keep(reason, &sha);
  }

  // Runs one request; a failure inside the sink or on the way ends it, and its message is kept
  // in FLastFailure (empty when the request completed).
  void Request(const String& url, TResponseSink& sink) {
    TClearHeaders clear{FModule};
    FLastFailure.clear();
    try {
      (void)download::Fetch(FModule, url, sink);
    } catch (const proxy::EProxyAuthentication&) {
      throw;
    } catch (const Exception& e) {
      FLastFailure = e.Message();
    }
  }

 private:
  String FLastFailure;
  TDMServerOrvand& FModule;
  const String FPackageUrl;
  const update::TManifest& FManifest;
  const String FFolder, FStore;
};

void NoteFailure(const String& path, const String& reason) {
  String& failures = Origins().Failures;
  if (!failures.empty()) failures += u"; ";
  failures += path + u": " + reason;
}

}  // namespace

String TByteOrigins::Text() const {
  const bool delta = KeptFiles + StoredFiles + PatchedFiles + RangedFiles > 0;
  String text;
  if (delta)
    text = Format(
        u"mantidos %s; já baixados %s; patches %d arquivos, %d bytes recebidos; "
        u"intervalos %d arquivos, %d bytes recebidos; ",
        {Count(KeptFiles, KeptBytes), Count(StoredFiles, StoredBytes), PatchedFiles, PatchBytes,
         RangedFiles, RangedBytes});
  if (delta || Full) text += Format(u"pacote completo %d bytes recebidos", {FullBytes});
  if (!FullReason.empty()) text += u" (pacote completo: " + FullReason + u")";
  if (!Failures.empty()) text += u"; falhas: " + Failures;
  return text;
}

TByteOrigins& Origins() {
  static TByteOrigins origins;
  return origins;
}

bool IsSetAsideName(const String& manifestPath) {
  return SameText(manifestPath, u"velmo.ini") ||
         SameText(manifestPath, platform::ExtractFileName(servidor::OwnIni()));
}

String InstalledPath(const String& folder, const update::TManifestFile& file) {
  return folder + update::NativePath(file.Path) + (IsSetAsideName(file.Path) ? u".novo" : u"");
}

void RemoveDeltaStore() {
  update::RemoveStoreFolder(update::DeltaStoreFolder(platform::ProgramFolder()));
}

bool PrepareDelta(TDMServerOrvand& module, const String& packageUrl,
                  const update::TTrustedKeys& keys, const String& version, int64_t packageSize) {
  platform::Env& env = platform::Env::Default();
  TByteOrigins& origins = Origins();
  auto full = [&origins](const String& reason) {
    origins.FullReason = reason;
    return false;
  };

  // The manifest, checked like the package: its signature's comment first, then its bytes.
  download::TBoundedBody signatureSink(kMaxMinisigSize,
                                       u"a assinatura do manifesto é grande demais");
  if (download::Fetch(module, Beside(packageUrl, "quillon.manifest.minisig"), signatureSink) >= 300)
    return full(u"sem manifesto no servidor");
  TMinisignSignature signature;
  TMinisignKey key;
  int64_t size = 0;
  String reason;
  if (!update::CheckManifestSignature(signatureSink.Body, keys, version, signature, key, size,
                                      reason))
    return full(reason);
  // Asked for as a range from its first byte: a server that answers ranges sends the whole
  // manifest as a 206, one that ignores them as a 200, and that is known before any entry is
  // asked for (whose answer would otherwise be the whole package).
  download::TBoundedBody manifestSink(size_t(size), u"o manifesto passa do tamanho assinado");
  int manifestStatus = 0;
  {
    TClearHeaders clear{module};
    module.RequestHeaders = {"Range: bytes=0-"};
    manifestStatus = download::Fetch(module, Beside(packageUrl, "quillon.manifest"), manifestSink);
  }
  if (manifestStatus >= 300) return full(u"sem manifesto no servidor");
  bool rangesIgnored = manifestStatus != 206;
  update::TManifest manifest;
  if (!update::ReadSignedManifest(manifestSink.Body, signatureSink.Body, keys, version, manifest,
                                  reason))
    return full(reason);

  // The delta folder keeps the manifest for the install phase, which checks it again.
  const String folder = platform::ProgramFolder();
  const String store = update::DeltaStoreFolder(folder);
  if (int err = env.CreateDirectory(store); err != 0 && !env.DirectoryExists(store))
    return full(Format(u"não foi possível criar %s (erro de sistema %d)", {store, err}));
  if (platform::WriteFileAtomically(update::StoredManifest(store), manifestSink.Body) != 0 ||
      platform::WriteFileAtomically(update::StoredManifestSignature(store), signatureSink.Body) !=
          0)
    return full(u"não foi possível gravar o manifesto");

  TDeltaRun run(module, packageUrl, manifest);
  std::vector<std::string> installed;
  std::unordered_set<std::string> stored;
  run.Survey(installed, stored);
  const update::TDeltaPlan plan = update::PlanDelta(manifest, installed, stored);
  if (plan.FetchBytes >= packageSize)
    return full(
        Format(u"o delta teria %d bytes e o pacote tem %d", {plan.FetchBytes, packageSize}));

  // Entries first: the first one tells whether the server answers ranges at all, before any
  // patch is fetched.
  std::vector<size_t> ranged, patched;
  for (size_t i = 0; i < plan.Files.size(); ++i) {
    const update::TManifestFile& file = manifest.Files[i];
    switch (plan.Files[i].Way) {
      case update::TWay::Kept:
        ++origins.KeptFiles;
        origins.KeptBytes += file.Size;
        break;
      case update::TWay::Stored:
        ++origins.StoredFiles;
        origins.StoredBytes += file.Size;
        break;
      case update::TWay::Ranged: ranged.push_back(i); break;
      case update::TWay::Patched: patched.push_back(i); break;
    }
  }
  auto fetchEntry = [&](size_t i) {
    const update::TManifestFile& file = manifest.Files[i];
    String why = u"o servidor não atende pedidos de intervalo";
    if (!rangesIgnored && run.FetchEntry(file, rangesIgnored, why)) {
      ++origins.RangedFiles;
      return true;
    }
    NoteFailure(file.Path, why);
    return false;
  };
  auto entryFailed = [&] {
    return full(rangesIgnored ? u"o servidor não atende pedidos de intervalo"
                              : u"uma entrada não pôde ser obtida");
  };
  for (size_t i : ranged)
    if (!fetchEntry(i)) return entryFailed();
  for (size_t i : patched) {
    const update::TManifestFile& file = manifest.Files[i];
    String why;
    if (run.FetchPatch(file, manifest.Patches[size_t(plan.Files[i].Patch)], why)) {
      ++origins.PatchedFiles;
      continue;
    }
    NoteFailure(file.Path, why);
    if (!fetchEntry(i)) return entryFailed();
  }
  // A full package of an earlier start is not the release any more.
  for (const char16_t* name :
       {u"quillon.zip", u"quillon.zip.minisig", u"quillon.zip.part", u"quillon.zip.part.info"})
    (void)env.DeleteFile(folder + name);
  return true;
}

}  // namespace delta

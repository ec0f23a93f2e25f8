#include "update/DeltaStore.h"

#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Path.h"
#include "server/PackageComment.h"

namespace update {

const char16_t kDeltaStoreName[] = u".quillon-delta";

String DeltaStoreFolder(const String& programFolder) {
  return platform::IncludeTrailingPathDelimiter(programFolder + kDeltaStoreName);
}

String StoredManifest(const String& store) { return store + u"quillon.manifest"; }

String StoredManifestSignature(const String& store) { return StoredManifest(store) + u".minisig"; }

String StoredContent(const String& store, const std::string& sha256) {
  return store + FromUtf8(sha256);
}

void RemoveStoreFolder(const String& store) {
  platform::Env& env = platform::Env::Default();
  std::vector<platform::TDirEntry> entries;
  if (env.ListDirectory(store, entries) != 0) return;
  for (const platform::TDirEntry& entry : entries)
    if (!entry.IsDirectory || env.IsSymbolicLink(store + entry.Name))
      (void)env.DeleteFile(store + entry.Name);
  (void)env.RemoveDirectory(platform::ExcludeTrailingPathDelimiter(store));
}

String NativePath(const String& manifestPath) {
  String path = manifestPath;
  for (char16_t& c : path)
    if (c == u'/') c = platform::PathDelim;
  return path;
}

bool CheckManifestSignature(std::string_view sigText, const TTrustedKeys& keys,
                            const String& version, TMinisignSignature& signature, TMinisignKey& key,
                            int64_t& size, String& reason) {
  if (!ParseMinisignSignature(sigText, signature, reason) ||
      !SignerKey(keys, signature, key, reason) || !VerifyTrustedComment(signature, key, reason)) {
    reason = u"manifesto: " + reason;
    return false;
  }
  TPackageComment comment;
  if (!ParsePackageComment(signature.TrustedComment, comment) || comment.Size < 0 ||
      comment.Size > kMaxManifestSize) {
    reason = u"o comentário assinado do manifesto não dá o seu tamanho";
    return false;
  }
  if (FromUtf8(comment.Version) != version) {
    reason = Format(u"o manifesto é da versão %s e o pacote da versão %s",
                    {FromUtf8(comment.Version), version});
    return false;
  }
  size = comment.Size;
  return true;
}

bool ReadSignedManifest(std::string_view text, std::string_view sigText, const TTrustedKeys& keys,
                        const String& version, TManifest& manifest, String& reason) {
  TMinisignSignature signature;
  TMinisignKey key;
  int64_t size = 0;
  if (!CheckManifestSignature(sigText, keys, version, signature, key, size, reason)) return false;
  if (int64_t(text.size()) != size) {
    reason = Format(u"o manifesto tem %d bytes e o assinado tem %d", {int64_t(text.size()), size});
    return false;
  }
  TMinisignVerifier verifier(signature, key);
  verifier.Update(text.data(), text.size());
  if (!verifier.Final(reason)) {
    reason = u"manifesto: " + reason;
    return false;
  }
  if (!ParseManifest(text, manifest, reason)) return false;
  if (manifest.Version != version) {
    reason = u"a versão escrita no manifesto não é a assinada";
    return false;
  }
  return true;
}

}  // namespace update

// Where a delta download keeps its work between the two phases, and how its signed manifest is
// checked (by the download phase before it is used, and by the install phase again).
//
// The folder ".quillon-delta" in the program folder holds:
//   quillon.manifest, quillon.manifest.minisig   the release's manifest and its signature
//   <sha256>                                    a new content, already checked against its hash
//   <sha256>.tmp, <sha256>.zst.tmp              a content or patch being fetched (removed at start)
// Contents the installed files already have are not copied there. A download that is stopped
// keeps the checked contents; the next one fetches only the rest (for the same manifest).
#pragma once

#include <string>
#include <string_view>

#include "core/String.h"
#include "server/Minisign.h"
#include "update/DeltaManifest.h"
#include "update/TrustedKeys.h"

namespace update {

extern const char16_t kDeltaStoreName[];  // ".quillon-delta"

// The delta folder of `programFolder` (both with their trailing separator).
String DeltaStoreFolder(const String& programFolder);
String StoredManifest(const String& store);
String StoredManifestSignature(const String& store);
// The stored copy of the content `sha256`.
String StoredContent(const String& store, const std::string& sha256);

// Removes the delta folder `store` and the files in it (it has no sub-folders; a link in it is
// removed, never followed).
void RemoveStoreFolder(const String& store);

// A manifest path ("/" between the parts) with the platform's separator.
String NativePath(const String& manifestPath);

// The trusted comment's checks, which need only the signature: signed by a trusted key, naming
// `version` (the package's) and the manifest's exact size, within kMaxManifestSize. `size` gets
// that size. False with the reason.
bool CheckManifestSignature(std::string_view sigText, const TTrustedKeys& keys,
                            const String& version, TMinisignSignature& signature, TMinisignKey& key,
                            int64_t& size, String& reason);

// The whole check: the signature as above, over the exact bytes `text`, and the text read as a
// manifest whose version is the signed one. False with the reason.
bool ReadSignedManifest(std::string_view text, std::string_view sigText, const TTrustedKeys& keys,
                        const String& version, TManifest& manifest, String& reason);

}  // namespace update

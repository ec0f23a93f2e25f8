// Choosing how each file of a new release is had: the cheapest way whose result can be checked
// against the signed manifest.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "update/DeltaManifest.h"

namespace update {

enum class TWay {
  Kept,     // the installed file already has the new content
  Stored,   // a verified copy from an earlier, interrupted download is at hand
  Patched,  // a listed patch from the installed content
  Ranged,   // the file's own entry, fetched from the package by a range request
};

struct TFileWay {
  TWay Way = TWay::Ranged;
  int Patch = -1;  // index in TManifest::Patches (Patched)
};

struct TDeltaPlan {
  std::vector<TFileWay> Files;  // one per manifest file, in the same order
  int64_t FetchBytes = 0;       // patches plus entries to fetch
};

// `installed`: for each manifest file the SHA-256 of the installed file (empty when there is
// none); `stored`: the contents already verified in the download's own folder. A patch is
// chosen only when it is smaller than the file's entry. Contents shared by several files are
// fetched once.
TDeltaPlan PlanDelta(const TManifest& manifest, const std::vector<std::string>& installed,
                     const std::unordered_set<std::string>& stored);

}  // namespace update

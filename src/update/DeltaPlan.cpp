#include "update/DeltaPlan.h"

namespace update {

TDeltaPlan PlanDelta(const TManifest& manifest, const std::vector<std::string>& installed,
                     const std::unordered_set<std::string>& stored) {
  TDeltaPlan plan;
  std::unordered_set<std::string> fetched;
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const TManifestFile& file = manifest.Files[i];
    const std::string& local = i < installed.size() ? installed[i] : std::string();
    TFileWay way;
    if (local == file.Sha256) {
      way.Way = TWay::Kept;
    } else if (stored.count(file.Sha256) || fetched.count(file.Sha256)) {
      way.Way = TWay::Stored;
    } else {
      int64_t cost = file.Length;
      for (size_t p = 0; p < manifest.Patches.size(); ++p) {
        const TManifestPatch& patch = manifest.Patches[p];
        if (!local.empty() && patch.From == local && patch.To == file.Sha256 && patch.Size < cost) {
          way.Way = TWay::Patched;
          way.Patch = int(p);
          cost = patch.Size;
        }
      }
      plan.FetchBytes += cost;
      fetched.insert(file.Sha256);
    }
    plan.Files.push_back(way);
  }
  return plan;
}

}  // namespace update

#!/usr/bin/env bash
# What publishing deltas costs and saves, on two release folders: quillon-manifest makes the
# patches from OLD to NEW, and for each changed file the zstd program makes the same patch
# (`zstd -19 --long --patch-from`, the peer). Prints, per patch, its size against the file's
# entry in the package and against the whole package, the time of both tools and the ratios;
# then a patch of the whole old package into the new one, for comparison.
#
#   bash bench/delta/patches.sh OLD_FOLDER NEW_FOLDER [QUILLON_MANIFEST]
#
# QUILLON_MANIFEST defaults to build-release/tools/quillon-manifest (a Release build).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD_FOLDER NEW_FOLDER [QUILLON_MANIFEST]" >&2; exit 2; }
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
tool=${3:-$(dirname "$0")/../../build-release/tools/quillon-manifest}
[ -x "$tool" ] || { echo "no quillon-manifest at $tool" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds() { date +%s.%N; }

(cd "$old" && zip -q -r -X "$work/old.zip" .)
(cd "$new" && zip -q -r -X "$work/new.zip" .)
mkdir "$work/out"
t0=$(seconds)
"$tool" "$new" "$work/new.zip" 1.0.0.0 "$work/out" "$old" >/dev/null
t1=$(seconds)
package=$(stat -c %s "$work/new.zip")
echo "package: $package bytes; quillon-manifest (manifest and all patches): $(echo "$t1 - $t0" | bc) s"
printf '%-28s %12s %12s %10s %9s %9s %9s %9s %8s\n' file size entry patch '/entry' '/package' \
  'zstd' 'zstd s' 'ours/zstd'
while read -r _ from to size _; do
  read -r path bytes length < <(awk -v h="$to" '$1 == "file" && $2 == h { print $9, $3, $5; exit }' \
    "$work/out/quillon.manifest")
  # The peer on the same pair, with the window zstd itself picks for --patch-from.
  p0=$(seconds)
  zstd -q -f -19 --long=31 --patch-from="$old/$path" "$new/$path" -o "$work/peer.zst" </dev/null 2>/dev/null
  p1=$(seconds)
  peer=$(stat -c %s "$work/peer.zst")
  printf '%-28s %12d %12d %10d %8.1f%% %8.2f%% %9d %9.2f %8.2f\n' "$path" "$bytes" "$length" "$size" \
    "$(echo "100 * $size / $length" | bc -l)" "$(echo "100 * $size / $package" | bc -l)" "$peer" \
    "$(echo "$p1 - $p0" | bc)" "$(echo "$size / $peer" | bc -l)"
done < <(grep '^patch ' "$work/out/quillon.manifest")
zstd -q -19 --long=31 --patch-from="$work/old.zip" "$work/new.zip" -o "$work/whole.zst" 2>/dev/null
echo "patch of the whole package: $(stat -c %s "$work/whole.zst") bytes" \
  "($(echo "scale=1; 100 * $(stat -c %s "$work/whole.zst") / $package" | bc)% of the package)"

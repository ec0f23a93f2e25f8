#!/usr/bin/env bash
# Makes the files a vendor puts on any HTTPS server or CDN for one release:
#   OUTDIR/download/quillon.zip               the package: FOLDER's contents, paths relative to FOLDER
#   OUTDIR/download/quillon.zip.minisig       its minisign signature
#   OUTDIR/download/quillon.manifest          the release manifest: each file's size, SHA-256 and
#                                             the extent of its entry in quillon.zip, the patches
#   OUTDIR/download/quillon.manifest.minisig  its signature (same key, same comment form)
#   OUTDIR/download/patches/<old>-<new>.zst   zstd patches from the files of PREVIOUS releases
#   OUTDIR/versao.php                         the version text the version check reads
#
# usage: scripts/publish.sh FOLDER OUTDIR      build and sign a release
#        scripts/publish.sh --resign OUTDIR    sign the release in OUTDIR again with a new signed
#                                              comment (ROLLOUT, CRITICAL); only the .minisig
#                                              files change, package and manifest stay byte for byte
#   VERSION      the version text, four numbers joined by points (required to build), e.g.
#                4.2.1.0; when re-signing it is read from the current signature
#   MINISIGN_KEY the minisign secret key file (default ~/.minisign/minisign.key); minisign asks
#                for its password unless the key was made without one (minisign -G -W)
#   PREVIOUS     earlier releases' folders joined by ":" (e.g. the last three): for every file
#                whose content there differs from FOLDER's, a patch clearly smaller than the
#                file's entry in the package is published; patches of an earlier publication in
#                OUTDIR that the new manifest does not list are removed
#   QUILLON_MANIFEST  the quillon-manifest program (built with the project: cmake --build
#                <build> --target quillon-manifest); by default the one on PATH, else the newest
#                build-*/tools/quillon-manifest of this clone
#   ROLLOUT      0-100: the percentage of clients that take the release now (phased rollout;
#                0 stops it); without it every client takes it
#   CRITICAL=1   every client takes the release now, whatever ROLLOUT says
#   SIGN_CERT, SIGN_KEY, SIGN_PASS, SIGN_TIMESTAMP, SIGN_CAFILE: when SIGN_CERT is given, every
#                .exe and .dll of the release is signed with Authenticode and verified before the
#                package is made (scripts/sign-windows.sh tells each); any failure stops here
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage() {
  echo "usage: VERSION=a.b.c.d $0 FOLDER OUTDIR | $0 --resign OUTDIR" >&2
  exit 2
}
resign=0
if [ "${1:-}" = --resign ]; then
  resign=1
  shift
  [ $# -eq 1 ] || usage
  outdir=$(cd "$1" && pwd)
else
  [ $# -eq 2 ] || usage
  folder=$(cd "$1" && pwd)
  outdir=$2
fi
key=${MINISIGN_KEY:-$HOME/.minisign/minisign.key}
[ -f "$key" ] || { echo "no minisign secret key at $key (set MINISIGN_KEY)" >&2; exit 2; }
if [ -n "${ROLLOUT:-}" ]; then
  [[ "$ROLLOUT" =~ ^[0-9]{1,3}$ ]] && [ "$ROLLOUT" -le 100 ] ||
    { echo "ROLLOUT must be a number from 0 to 100" >&2; exit 2; }
fi
case "${CRITICAL:-}" in ''|0|1) ;; *) echo "CRITICAL must be 1 (or 0)" >&2; exit 2 ;; esac

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

# The signed comment names the version and the package's exact size, then the rollout words
# ("key=value" words after the version; updaters ignore words they do not know): the updater
# takes no byte beyond that size.
sign_package() {  # PACKAGE SIGNATURE_OUT
  local size comment
  size=$(stat -c %s "$1")
  comment="quillon $VERSION size=$size"
  if [ -n "${ROLLOUT:-}" ]; then comment+=" rollout=$((10#$ROLLOUT))"; fi
  if [ "${CRITICAL:-}" = 1 ]; then comment+=" critical"; fi
  minisign -S -s "$key" -m "$1" -t "$comment" -x "$2" </dev/null
  echo "signed: $comment"
}

if [ $resign = 1 ]; then
  package=$outdir/download/quillon.zip
  manifest=$outdir/download/quillon.manifest
  [ -f "$package" ] && [ -f "$package.minisig" ] ||
    { echo "no signed release in $outdir/download" >&2; exit 2; }
  current=$(sed -n 's/^trusted comment: quillon \([0-9.]*\)\( .*\)\{0,1\}$/\1/p' "$package.minisig")
  [ -n "$current" ] || { echo "$package.minisig names no version" >&2; exit 2; }
  [ -z "${VERSION:-}" ] || [ "$VERSION" = "$current" ] ||
    { echo "the package in $outdir is version $current, not $VERSION" >&2; exit 2; }
  VERSION=$current
  # A release published before manifests existed has none; one that has must be of the same
  # version as the package.
  if [ -f "$manifest" ]; then
    [ "$(sed -n '2s/^version //p' "$manifest")" = "$VERSION" ] ||
      { echo "$manifest is not of version $VERSION" >&2; exit 2; }
    sign_package "$manifest" "$staging/quillon.manifest.minisig"
  fi
  sign_package "$package" "$staging/quillon.zip.minisig"
  mv -f "$staging/quillon.zip.minisig" "$package.minisig"
  [ ! -f "$manifest" ] || mv -f "$staging/quillon.manifest.minisig" "$manifest.minisig"
  echo "re-signed $VERSION in $outdir"
  exit 0
fi

: "${VERSION:?set VERSION to the version text of the release, e.g. VERSION=4.2.1.0}"
[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "VERSION must look like 4.2.1.0" >&2; exit 2; }
previous=()
if [ -n "${PREVIOUS:-}" ]; then
  IFS=: read -r -a previous <<<"$PREVIOUS"
  for dir in "${previous[@]}"; do
    [ -d "$dir" ] || { echo "PREVIOUS: $dir is not a folder" >&2; exit 2; }
  done
fi

# The manifest maker: QUILLON_MANIFEST, else the one on PATH, else the newest one built in this
# clone (a Linux build folder of the project).
manifest_tool=${QUILLON_MANIFEST:-}
if [ -z "$manifest_tool" ]; then
  manifest_tool=$(command -v quillon-manifest || true)
fi
if [ -z "$manifest_tool" ]; then
  for candidate in "$here"/../build*/tools/quillon-manifest; do
    [ -x "$candidate" ] || continue
    [ -z "$manifest_tool" ] || [ "$candidate" -nt "$manifest_tool" ] && manifest_tool=$candidate
  done
fi
[ -n "$manifest_tool" ] && [ -x "$manifest_tool" ] || {
  echo "quillon-manifest not found${QUILLON_MANIFEST:+ at $QUILLON_MANIFEST}: build it" \
    "(cmake --build <build> --target quillon-manifest) or set QUILLON_MANIFEST to it" >&2
  exit 2
}
mkdir -p "$outdir/download"
outdir=$(cd "$outdir" && pwd)

# Programs are signed in a copy of FOLDER (the vendor's folder stays as it is), before the
# package, its size or its signature exist.
tree=$folder
if [ -n "${SIGN_CERT:-}" ]; then
  tree=$staging/tree
  cp -a "$folder" "$tree"
  bash "$here/sign-windows.sh" "$tree"
fi

# Build and sign beside the final names, then move them into place, so a server never serves a
# file without its matching signature for long: the patches first (nothing lists them yet), the
# package, the manifest that lists both, the version text last (clients take the release from it).
(cd "$tree" && zip -q -r -X "$staging/quillon.zip" .)
mkdir "$staging/delta"
"$manifest_tool" "$tree" "$staging/quillon.zip" "$VERSION" "$staging/delta" "${previous[@]}"
sign_package "$staging/quillon.zip" "$staging/quillon.zip.minisig"
sign_package "$staging/delta/quillon.manifest" "$staging/quillon.manifest.minisig"
printf '%s' "$VERSION" > "$staging/versao.php"
if [ -d "$staging/delta/patches" ]; then
  mkdir -p "$outdir/download/patches"
  find "$staging/delta/patches" -maxdepth 1 -name '*.zst' -exec mv -f -t "$outdir/download/patches" {} +
fi
mv -f "$staging/quillon.zip" "$outdir/download/quillon.zip"
mv -f "$staging/quillon.zip.minisig" "$outdir/download/quillon.zip.minisig"
mv -f "$staging/delta/quillon.manifest" "$outdir/download/quillon.manifest"
mv -f "$staging/quillon.manifest.minisig" "$outdir/download/quillon.manifest.minisig"
mv -f "$staging/versao.php" "$outdir/versao.php"
# Patches of an earlier publication that the new manifest no longer lists.
if [ -d "$outdir/download/patches" ]; then
  sed -n 's/^patch \([0-9a-f]\{64\}\) \([0-9a-f]\{64\}\) .*/\1-\2.zst/p' \
    "$outdir/download/quillon.manifest" | sort > "$staging/listed"
  find "$outdir/download/patches" -maxdepth 1 -type f -name '*.zst' -printf '%f\n' | sort |
    comm -23 - "$staging/listed" | while IFS= read -r stale; do
    rm -f "$outdir/download/patches/$stale"
  done
  rmdir "$outdir/download/patches" 2>/dev/null || true
fi
echo "published $VERSION to $outdir"

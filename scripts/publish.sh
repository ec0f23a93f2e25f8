#!/usr/bin/env bash
# Makes the files a vendor puts on any HTTPS server or CDN for one release:
#   OUTDIR/download/quillon.zip          the package: FOLDER's contents, paths relative to FOLDER
#   OUTDIR/download/quillon.zip.minisig  its minisign signature
#   OUTDIR/versao.php                    the version text the version check reads
#
# usage: scripts/publish.sh FOLDER OUTDIR
#   VERSION      the version text, four numbers joined by points (required), e.g. 4.2.1.0
#   MINISIGN_KEY the minisign secret key file (default ~/.minisign/minisign.key); minisign asks
#                for its password unless the key was made without one (minisign -G -W)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: VERSION=a.b.c.d $0 FOLDER OUTDIR" >&2; exit 2; }
folder=$(cd "$1" && pwd)
outdir=$2
: "${VERSION:?set VERSION to the version text of the release, e.g. VERSION=4.2.1.0}"
[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "VERSION must look like 4.2.1.0" >&2; exit 2; }
key=${MINISIGN_KEY:-$HOME/.minisign/minisign.key}
[ -f "$key" ] || { echo "no minisign secret key at $key (set MINISIGN_KEY)" >&2; exit 2; }

mkdir -p "$outdir/download"
outdir=$(cd "$outdir" && pwd)
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

# Build and sign beside the final names, then move both into place, so a server never serves a
# package without its matching signature for long.
(cd "$folder" && zip -q -r -X "$staging/quillon.zip" .)
# The signed comment names the version and the package's exact size ("key=value" words after the
# version; updaters ignore words they do not know): the updater takes no byte beyond that size.
size=$(stat -c %s "$staging/quillon.zip")
minisign -S -s "$key" -m "$staging/quillon.zip" -t "quillon $VERSION size=$size" -x "$staging/quillon.zip.minisig" </dev/null
printf '%s' "$VERSION" > "$staging/versao.php"
mv -f "$staging/quillon.zip" "$outdir/download/quillon.zip"
mv -f "$staging/quillon.zip.minisig" "$outdir/download/quillon.zip.minisig"
mv -f "$staging/versao.php" "$outdir/versao.php"
echo "published $VERSION to $outdir"

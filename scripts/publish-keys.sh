#!/usr/bin/env bash
# Makes and signs the key list that moves updaters from one signing key to the next:
#   OUTDIR/download/chaves.txt          one public key a line (the base64 line of a .pub file)
#   OUTDIR/download/chaves.txt.minisig  its signature, trusted comment "chaves <sequence>"
# An updater adopts the list only when it is signed by a key it trusts now and its sequence is
# higher than that of the list it adopted last; then the listed keys are the only ones it trusts.
#
# usage: scripts/publish-keys.sh OUTDIR PUBLIC_KEY...
#   PUBLIC_KEY    a minisign .pub file, or the base64 line itself; each listed once
#   MINISIGN_KEY  the secret key that signs the list: one the updaters trust now (default
#                 ~/.minisign/minisign.key)
#   SEQUENCE      the list's number (default: the number of the list in OUTDIR plus one, or 1)
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OUTDIR PUBLIC_KEY..." >&2; exit 2; }
outdir=$1
shift
key=${MINISIGN_KEY:-$HOME/.minisign/minisign.key}
[ -f "$key" ] || { echo "no minisign secret key at $key (set MINISIGN_KEY)" >&2; exit 2; }
mkdir -p "$outdir/download"
list=$outdir/download/chaves.txt
if [ -z "${SEQUENCE:-}" ]; then
  last=$(sed -n 's/^trusted comment: chaves \([0-9]*\).*$/\1/p' "$list.minisig" 2>/dev/null || true)
  SEQUENCE=$(( ${last:-0} + 1 ))
fi
[[ "$SEQUENCE" =~ ^[0-9]{1,18}$ ]] || { echo "SEQUENCE must be a whole number" >&2; exit 2; }

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
for k in "$@"; do
  if [ -f "$k" ]; then line=$(sed -n 2p "$k"); else line=$k; fi
  [[ "$line" =~ ^RW[A-Za-z0-9+/]{54}$ ]] || { echo "not a minisign public key: $k" >&2; exit 2; }
  echo "$line"
done | awk '!seen[$0]++' > "$staging/chaves.txt"
minisign -S -s "$key" -m "$staging/chaves.txt" -t "chaves $SEQUENCE" -x "$staging/chaves.txt.minisig" </dev/null
mv -f "$staging/chaves.txt" "$list"
mv -f "$staging/chaves.txt.minisig" "$list.minisig"
echo "key list $SEQUENCE with $(wc -l < "$list") key(s) in $outdir/download"

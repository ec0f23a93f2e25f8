#!/usr/bin/env bash
# publish.sh with earlier releases (PREVIOUS): the manifest is signed like the package (trusted
# comment "quillon <version> size=<manifest bytes>" and the rollout words), the patches it lists
# are there with their sizes and hashes and rebuild the new files with the zstd program, a new
# publication removes the patches the new manifest no longer lists, re-signing signs the
# manifest again without changing it, and a missing earlier folder or tool publishes nothing.
# usage: publish_delta_test.sh SCRIPTS_DIR QUILLON_MANIFEST_PROGRAM
set -uo pipefail
scripts=$1
export QUILLON_MANIFEST=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"
minisign -G -W -p m.pub -s m.key </dev/null >/dev/null || fail "minisign key"
export MINISIGN_KEY=$work/m.key

# Three releases: the program changes a little each time, the schema once, the notes never.
mkdir -p r1/Schemas
head -c 300000 /dev/urandom > r1/velmo.exe
echo "schema v1" > r1/Schemas/nfe.xsd
echo "notas" > r1/leia.txt
cp -a r1 r2 && printf 'v2' | dd of=r2/velmo.exe bs=1 seek=1000 conv=notrunc 2>/dev/null
echo "schema v2" > r2/Schemas/nfe.xsd
cp -a r2 r3 && printf 'v3' | dd of=r3/velmo.exe bs=1 seek=2000 conv=notrunc 2>/dev/null

publish() {  # VERSION FOLDER [env assignments...]
  local version=$1 folder=$2
  shift 2
  env "$@" VERSION="$version" bash "$scripts/publish.sh" "$folder" out > publish.out 2>&1 ||
    fail "publish $version: $(cat publish.out)"
}
comment_of() { minisign -V -p m.pub -m "$1" 2>/dev/null | sed -n 's/^Trusted comment: //p'; }
# Every patch the manifest lists is there, with its size and hash, and turns the file it
# starts from (in FOLDER...) into the file of the release; nothing else is in patches/.
check_patches() {  # RELEASE_FOLDER EARLIER_FOLDER...
  local release=$1 listed=0 from to size sha name old path
  shift
  while read -r _ from to size sha; do
    name=out/download/patches/$from-$to.zst
    [ -f "$name" ] || fail "listed patch $name missing"
    [ "$(stat -c %s "$name")" = "$size" ] || fail "size of $name"
    [ "$(sha256sum < "$name" | cut -c1-64)" = "$sha" ] || fail "hash of $name"
    path=$(awk -v h="$to" '$1 == "file" && $2 == h { print $9 }' out/download/quillon.manifest)
    old=""
    for earlier in "$@"; do
      [ "$(sha256sum < "$earlier/$path" | cut -c1-64)" = "$from" ] && old=$earlier/$path
    done
    [ -n "$old" ] || fail "$name starts from no earlier $path"
    zstd -q -d -f --long=31 --patch-from="$old" "$name" -o patched || fail "apply $name"
    cmp -s patched "$release/$path" || fail "$name does not give $release/$path"
    listed=$((listed + 1))
  done < <(grep '^patch ' out/download/quillon.manifest)
  [ "$(find out/download/patches -type f | wc -l)" = "$listed" ] || fail "unlisted files in patches/"
  echo "$listed"
}

publish 1.0.0.0 r1
[ ! -e out/download/patches ] || fail "patches without PREVIOUS"
[ "$(comment_of out/download/quillon.manifest)" = \
  "quillon 1.0.0.0 size=$(stat -c %s out/download/quillon.manifest)" ] || fail "manifest comment 1"

# Patches from two earlier releases: the program's from each, the schema's from the first.
publish 3.0.0.0 r3 PREVIOUS="$work/r1:$work/r2" ROLLOUT=20
n=$(check_patches r3 r1 r2) || fail "$n"
[ "$n" = 3 ] || fail "$n patches from r1 and r2, 3 expected"
[ "$(comment_of out/download/quillon.manifest)" = \
  "quillon 3.0.0.0 size=$(stat -c %s out/download/quillon.manifest) rollout=20" ] ||
  fail "manifest comment: $(comment_of out/download/quillon.manifest)"
[ "$(sed -n 2p out/download/quillon.manifest)" = "version 3.0.0.0" ] || fail "manifest version"

# The next release lists only the patches from r3: the others are removed.
printf 'v4' | dd of=r3/velmo.exe bs=1 seek=3000 conv=notrunc 2>/dev/null
publish 4.0.0.0 r3 PREVIOUS=out/../r2
n=$(check_patches r3 r2) || fail "$n"
[ "$n" = 1 ] || fail "$n patches from r2, 1 expected"

# Re-signing: the manifest stays byte for byte, its comment takes the new words.
cp out/download/quillon.manifest before.manifest
CRITICAL=1 bash "$scripts/publish.sh" --resign out > publish.out 2>&1 || fail "resign: $(cat publish.out)"
cmp -s before.manifest out/download/quillon.manifest || fail "resign changed the manifest"
[ "$(comment_of out/download/quillon.manifest)" = \
  "quillon 4.0.0.0 size=$(stat -c %s before.manifest) critical" ] || fail "resigned manifest comment"

# Publications that stop before anything is replaced.
cp -a out kept
refuse() {  # NAME EXPECTED-TEXT ENV...
  local name=$1 text=$2
  shift 2
  if env "$@" VERSION=5.0.0.0 bash "$scripts/publish.sh" r3 out > publish.out 2>&1; then
    fail "$name: published"
  fi
  grep -q "$text" publish.out || fail "$name: no '$text' in: $(cat publish.out)"
  diff -r kept out > /dev/null || fail "$name: the published release changed"
}
refuse "missing earlier folder" "PREVIOUS: $work/none is not a folder" PREVIOUS="$work/r2:$work/none"
refuse "no tool" "quillon-manifest not found at $work/none" QUILLON_MANIFEST="$work/none"
echo "publishing deltas: ok"

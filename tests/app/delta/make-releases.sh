#!/usr/bin/env bash
# Makes the releases of the delta-update tests, once per build (they take a minute: patches of a
# program of several megabytes at the publisher's compression level):
#   OUTDIR/r1, r2, r3        release folders of 1,500 files: the main program velmo.exe (r1:
#                            PROGRAM1; r2, r3: PROGRAM2, the same program one small code change
#                            on) and files standing for schemas, libraries and images. r2 changes
#                            one small file; r3 changes another and adds novo.txt.
#   OUTDIR/www2, www3        r2 published with patches from r1; r3 with patches from r2 and r1
# Signed with a key of OUTDIR's own (OUTDIR/key.*): a test signs them again with its key
# (publish.sh --resign).
# usage: make-releases.sh OUTDIR PROGRAM1 PROGRAM2 QUILLON_MANIFEST
set -euo pipefail
out=${1:?OUTDIR}
program1=${2:?PROGRAM1}
program2=${3:?PROGRAM2}
tool=${4:?QUILLON_MANIFEST}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out.new"
mkdir -p "$out.new"
cd "$out.new"
python3 - <<'PY'
import os, random
rng = random.Random(7)
for n in range(1, 1500):
    path = f"r1/Schemas/f{n % 30}/arquivo{n}.bin"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    size = 2048 + rng.randrange(12288)
    noise = rng.randbytes(size)
    # Partly compressible, like libraries and images: a byte of noise, two of text.
    data = bytes(noise[i] if i % 3 == 0 else 97 + (i // 64 + n) % 26 for i in range(size))
    with open(path, "wb") as f:
        f.write(data)
PY
cp -a r1 r2
cp "$program1" r1/velmo.exe
cp "$program2" r2/velmo.exe
printf 'mudou na versão 2' > r2/Schemas/f10/arquivo700.bin
cp -a r2 r3
printf 'mudou na versão 3' > r3/Schemas/f11/arquivo701.bin
printf 'novo na versão 3' > r3/novo.txt
minisign -G -W -p key.pub -s key.key </dev/null >/dev/null
publish() {  # VERSION TREE WWW PREVIOUS
  QUILLON_MANIFEST="$tool" PREVIOUS="$4" VERSION="$1" MINISIGN_KEY=key.key \
    bash "$here/../../../scripts/publish.sh" "$2" "$3" >/dev/null
}
publish 4.2.2.0 r2 www2 "$PWD/r1"
publish 4.2.3.0 r3 www3 "$PWD/r2:$PWD/r1"
cd ..
rm -rf "$out"
mv "$out.new" "$out"

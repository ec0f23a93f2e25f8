#!/usr/bin/env bash
# The updater's install phase against peers, in one run: a signed package of FILES files
# (default 2000) and about SIZE_MB MiB (default 50; half text, half incompressible) installed
# over an older version of the same files by the updater's install phase (bench_install: the
# whole transaction, its two waits of 3 s left out), and extracted over the same old folder by
# `quillon-zip extract -o` and `unzip -o`; RUNS times each (default 5), alternating, each on a
# fresh copy of the old folder. Prints the best and the median wall time of each and the ratios.
# The install leaves the old version in .quillon-trash/ for the next start to delete; that
# deletion (timed as `rm -rf` of the trash) is printed beside it, and a ratio with it included.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench"
files="${FILES:-2000}"
size_mb="${SIZE_MB:-50}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON \
  -DQUILLON_TESTS=OFF -DQUILLON_SANITIZE=OFF >/dev/null
ninja -C "$build" -j"${JOBS:-2}" bench_install quillon-zip >/dev/null

work="$(mktemp -d "${BENCH_DIR:-/tmp}/install-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old" "$work/new"

python3 - "$work" "$files" "$size_mb" <<'PY'
import os, random, sys
work, files, size_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1)
each = size_mb * 1024 * 1024 // files
words = [b"nfe", b"cnpj", b"<xs:element", b"valor", b"0.00", b"</item>", b"emissor", b"\n"]
for i in range(files):
    name = f"Lib{i % 20:02d}/sub{i % 7}/file{i:05d}." + ("xml" if i % 2 else "dll")
    for tree, tag in (("old", b"old"), ("new", b"new")):
        path = os.path.join(work, tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if i % 2:  # text, compressible
            body = b" ".join(rng.choice(words) for _ in range(each // 5))[:each]
        else:  # incompressible
            body = rng.randbytes(each)
        open(path, "wb").write(tag + body)
PY
(cd "$work/new" && zip -q -r -X "$work/quillon.zip" .)
minisign -G -W -p "$work/signer.pub" -s "$work/signer.key" </dev/null >/dev/null
size=$(stat -c %s "$work/quillon.zip")
minisign -S -q -s "$work/signer.key" -m "$work/quillon.zip" -t "quillon 1.0.0.0 size=$size" \
  </dev/null >/dev/null
printf '[Sistema]\r\nUpdate=UNPACK\r\n' >"$work/old/velmo.ini"
printf '[Servidor]\r\nChavePublica=%s\r\n' "$(sed -n 2p "$work/signer.pub")" \
  >"$work/old/atualizador.ini"

python3 - "$work" "$build" "${RUNS:-5}" "$files" "$size" <<'PY'
import os, shutil, subprocess, sys, time
work, build, count, files, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
target = f"{work}/target"
def fresh(with_package):
    shutil.rmtree(target, ignore_errors=True)
    subprocess.run(["cp", "-a", f"{work}/old", target], check=True)
    if with_package:
        for f in ("quillon.zip", "quillon.zip.minisig"):
            shutil.copy(f"{work}/{f}", target)
    subprocess.run(["sync"], check=True)  # every run starts with nothing waiting to be written
runs = {
    "install phase": (True, [f"{build}/bench/install/bench_install", target]),
    "quillon-zip extract -o": (False, [f"{build}/tools/quillon-zip", "extract", "-o", "-d", target,
                                       f"{work}/quillon.zip"]),
    "unzip -o": (False, ["unzip", "-q", "-o", f"{work}/quillon.zip", "-d", target]),
}
walls = {name: [] for name in runs}
walls["old version deleted at the next start"] = []
for _ in range(count):
    for name, (package, cmd) in runs.items():
        fresh(package)
        start = time.monotonic()
        proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        walls[name].append(time.monotonic() - start)
        if proc.returncode != 0:
            sys.exit(f"{name} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
        if open(f"{target}/Lib00/sub0/file00000.dll", "rb").read(3) != b"new":
            sys.exit(f"{name} did not put the new files in place")
        if name == "install phase":
            start = time.monotonic()
            subprocess.run(["rm", "-rf", f"{target}/.quillon-trash"], check=True)
            walls["old version deleted at the next start"].append(time.monotonic() - start)
best = {n: min(w) for n, w in walls.items()}
median = {n: sorted(w)[len(w) // 2] for n, w in walls.items()}
print(f"package: {files} files, {size / 2**20:.1f} MiB zipped, over an older version of each file")
for n in walls:
    print(f"  {n:38s} wall best {best[n]:6.3f} s  median {median[n]:6.3f} s")
later = "old version deleted at the next start"
for peer in ("quillon-zip extract -o", "unzip -o"):
    print(f"  ratio install phase / {peer}: best {best['install phase'] / best[peer]:.2f}"
          f"  median {median['install phase'] / median[peer]:.2f}"
          f"   (with the deletion at the next start: best "
          f"{(best['install phase'] + best[later]) / best[peer]:.2f}"
          f"  median {(median['install phase'] + median[later]) / median[peer]:.2f})")
PY

#!/usr/bin/env python3
"""Extraction benchmark: quillon-zip extract against bsdtar, unzip, 7z (p7zip) and 7zz (7-Zip).

Builds four corpora deterministically (an application folder of about 1500 files and 80 MB;
20,000 files of at most 2 KiB in 200 folders; 20,000 files of at most 4 KiB in 100 folders,
zipped by Python's zipfile; 3 files totalling 400 MB), zips the others with Info-ZIP zip, and
for each corpus and tool extracts the archive over an existing copy several times, under two
conditions: "synced" (dirty pages written out before each run, as a user's install starts from a
quiet disk) and "warm" (runs back to back). Prints the median wall time and CPU time of each
tool, its ratio to each peer and to the fastest peer, and its peak resident memory, with the
machine's load average before and after (other work on the machine makes wall times noisy).
With --strace, each tool's system calls per extracted file (strace -f -c, one run) follow.
Needs zip, unzip, 7z, 7zz, bsdtar, strace and /usr/bin/time (scripts/deps.d/extract.txt).

Usage: bench.py QUILLON_ZIP WORKDIR [--runs N] [--only app,tiny,folders,big]
                [--conditions synced,warm] [--strace] [--also NAME=PROGRAM]...
  --also adds another quillon-zip build (for example the one before a change) to the table.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

MB = 1 << 20


def text_block(rng, size):
    words = [b"nota", b"fiscal", b"produto", b"valor", b"imposto", b"cliente", b"CNPJ",
             b"quantidade", b"unidade", b"total", b"ICMS", b"desconto", b"\n", b"0", b"1234,56"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


class Source:
    """Deterministic content: text-like, binary-like (half compressible) or noise."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.text = text_block(self.rng, 4 * MB)
        self.noise = self.rng.randbytes(4 * MB)

    def _slice(self, pool, size):
        out = bytearray()
        while len(out) < size:
            start = self.rng.randrange(len(pool) - 4096)
            n = min(size - len(out), self.rng.randrange(4096, len(pool) - start + 1))
            out += pool[start:start + n]
        return bytes(out)

    def text_data(self, size):
        return self._slice(self.text, size)

    def noise_data(self, size):
        return self._slice(self.noise, size)

    def binary_data(self, size):
        # Machine-code-like: runs of noise and of structured bytes, about 2:1 compressible.
        out = bytearray()
        while len(out) < size:
            n = min(size - len(out), self.rng.randrange(256, 8192))
            out += self.noise_data(n // 3) + self.text_data(n - n // 3)
        return bytes(out[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def build_app(root):
    s = Source(1)
    total = 0
    # Executables and libraries: 40 files, 0.4-2.4 MB.
    for i in range(40):
        n = s.rng.randrange(400_000, 2_400_000)
        write(f"{root}/bin/lib{i:03}.dll", s.binary_data(n))
        total += n
    # Reports, schemas and scripts: 260 text files of 20-200 KB.
    for i in range(260):
        n = s.rng.randrange(20_000, 200_000)
        write(f"{root}/recursos/d{i % 13}/arq{i:04}.xml", s.text_data(n))
        total += n
    # Images and fonts: 200 files of 5-120 KB, already compressed.
    for i in range(200):
        n = s.rng.randrange(5_000, 120_000)
        write(f"{root}/imagens/img{i:04}.png", s.noise_data(n))
        total += n
    # Many small files: 1000 of 0.2-8 KB.
    for i in range(1000):
        n = s.rng.randrange(200, 8_000)
        write(f"{root}/config/c{i % 40}/item{i:05}.ini", s.text_data(n))
        total += n
    return total


def build_tiny(root):
    s = Source(2)
    for i in range(20000):
        n = s.rng.randrange(0, 2049)
        data = s.text_data(n) if i % 3 else s.noise_data(n)
        write(f"{root}/p{i % 200:03}/f{i:05}.dat", data)
    return 20000


def build_big(root):
    s = Source(3)
    write(f"{root}/banco.fdb", s.binary_data(200 * MB))
    write(f"{root}/video.mp4", s.noise_data(150 * MB))
    write(f"{root}/log.txt", s.text_data(50 * MB))
    return 400 * MB


def build_folders(root):
    s = Source(4)
    for i in range(20000):
        n = s.rng.randrange(0, 4097)
        write(f"{root}/pasta{i % 100:03}/doc{i:05}.xml", s.text_data(n))
    return 20000


def zip_folders(src, archive):
    """The folders corpus is zipped by Python's zipfile (deflated), as outside checks do."""
    import zipfile
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, dirs, files in sorted(os.walk(src)):
            dirs.sort()
            for f in sorted(files):
                path = os.path.join(folder, f)
                z.write(path, os.path.relpath(path, src))


CORPORA = {"app": build_app, "tiny": build_tiny, "folders": build_folders, "big": build_big}


def run_once(cmd, cwd, memfile, sync=True):
    """Runs cmd under /usr/bin/time (whose small process gives the tool's own peak RSS, not
    that of this interpreter); answers (wall seconds, CPU seconds, peak RSS in KiB). With sync,
    dirty pages of earlier runs are written out first so that no run pays for another's
    write-back."""
    if sync:
        os.sync()
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", memfile] + cmd, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError(f"{cmd[0]} exited {proc.returncode}: "
                           f"{proc.stderr.decode(errors='replace')[-400:]}")
    with open(memfile) as f:
        user, system, peak = f.read().split()[-3:]
    return wall, float(user) + float(system), int(peak)


PEERS = ("bsdtar", "unzip", "7z", "7zz")


def tools(quillon, also):
    quillons = {"quillon-zip": quillon}
    quillons.update(also)
    made = {name: (lambda prog: lambda a, d: [prog, "extract", "-o", "-d", d, a])(prog)
            for name, prog in quillons.items()}
    return {
        **made,
        "bsdtar": lambda a, d: ["bsdtar", "-xf", a, "-C", d],
        "unzip": lambda a, d: ["unzip", "-o", "-q", a, "-d", d],
        "7z": lambda a, d: ["7z", "x", "-y", "-bd", "-o" + d, a],
        "7zz": lambda a, d: ["7zz", "x", "-y", "-bd", "-o" + d, a],
    }


def syscalls(cmd, cwd, files):
    """System calls per extracted file of one run under strace -f -c: the total and the most
    frequent ones."""
    out = subprocess.run(["strace", "-f", "-c", "-o", "/dev/stderr"] + cmd, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    counts = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
            calls = int(parts[3])
            counts[parts[-1]] = calls
    total = sum(counts.values())
    top = sorted(counts.items(), key=lambda kv: -kv[1])[:8]
    return total / files, ", ".join(f"{k} {v / files:.1f}" for k, v in top)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quillon")
    ap.add_argument("workdir")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", default="app,tiny,folders,big")
    ap.add_argument("--conditions", default="synced,warm")
    ap.add_argument("--strace", action="store_true")
    ap.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM")
    args = ap.parse_args()
    quillon = os.path.abspath(args.quillon)
    also = dict(a.split("=", 1) for a in args.also)
    also = {k: os.path.abspath(v) for k, v in also.items()}
    work = os.path.abspath(args.workdir)
    os.makedirs(work, exist_ok=True)
    load_before = os.getloadavg()

    rows = []
    traces = []
    for name in args.only.split(","):
        src = f"{work}/{name}/src"
        archive = f"{work}/{name}/{name}.zip"
        if not os.path.exists(archive):
            shutil.rmtree(f"{work}/{name}", ignore_errors=True)
            print(f"building corpus {name} ...", file=sys.stderr)
            CORPORA[name](src)
            if name == "folders":
                zip_folders(src, archive)
            else:
                subprocess.run(["zip", "-r", "-q", archive, "."], cwd=src, check=True)
        size = os.path.getsize(archive)
        files = sum(len(f) for _, _, f in os.walk(src))
        entries = sum(len(files) + len(dirs) for _, dirs, files in os.walk(src))
        # Each tool once to make its existing copy (and warm the cache), then the timed runs
        # in turns, so that a change in the machine's other load falls on every tool alike.
        made = tools(quillon, also)
        memfile = f"{work}/{name}/mem.txt"
        for tool, make in made.items():
            dest = f"{work}/{name}/out-{tool}"
            shutil.rmtree(dest, ignore_errors=True)
            os.makedirs(dest)
            run_once(make(archive, dest), work, memfile)
        for condition in args.conditions.split(","):
            samples = {tool: ([], [], []) for tool in made}
            for _ in range(args.runs):
                for tool, make in made.items():
                    wall, cpu, peak = run_once(make(archive, f"{work}/{name}/out-{tool}"), work,
                                               memfile, sync=condition == "synced")
                    samples[tool][0].append(wall)
                    samples[tool][1].append(cpu)
                    samples[tool][2].append(peak)
            results = {tool: (statistics.median(t), statistics.median(c), max(p))
                       for tool, (t, c, p) in samples.items()}
            fastest = min(results[p][0] for p in PEERS)
            for tool, (med, cpu, peak) in results.items():
                ratios = [med / results[p][0] for p in PEERS] + [med / fastest]
                rows.append((name, condition, size, entries, tool, med, cpu, ratios, peak))
        # The extracted trees must be the same as the source.
        for tool in ["quillon-zip"] + list(also):
            check = subprocess.run(["diff", "-r", "-q", src, f"{work}/{name}/out-{tool}"],
                                   stdout=subprocess.PIPE, text=True)
            if check.returncode != 0:
                print(f"MISMATCH in {name} ({tool}):\n{check.stdout[:2000]}", file=sys.stderr)
        if args.strace:
            for tool, make in made.items():
                per_file, top = syscalls(make(archive, f"{work}/{name}/out-{tool}"), work, files)
                traces.append((name, tool, per_file, top))

    # Wall time is the goal; CPU time (user + system) is shown beside it because it varies
    # less when other work shares the machine.
    load_after = os.getloadavg()
    print(f"runs per tool: {args.runs} (median); load average before "
          f"{load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}, after "
          f"{load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}")
    print(f"{'corpus':<7} {'cond':<6} {'MB':>6} {'entries':>7} {'tool':<14} {'wall s':>7} "
          f"{'CPU s':>6} " + " ".join(f"{'x ' + p:>9}" for p in PEERS) +
          f" {'x fastest':>9} {'peak MiB':>9}")
    for name, condition, size, entries, tool, med, cpu, ratios, peak in rows:
        print(f"{name:<7} {condition:<6} {size / MB:>6.1f} {entries:>7} {tool:<14} {med:>7.3f} "
              f"{cpu:>6.2f} " + " ".join(f"{r:>9.2f}" for r in ratios) + f" {peak / 1024:>9.1f}")
    if traces:
        print("system calls per extracted file (strace -f -c, one run over an existing copy):")
        for name, tool, per_file, top in traces:
            print(f"  {name:<7} {tool:<14} {per_file:>7.1f}   {top}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Listing speed: `quillon-zip list` against `unzip -l` on the same 100,000-entry archive.

usage: list_bench.py QUILLON_ZIP [ENTRIES] [RUNS]

Writes the archive once (stored entries, names spread over 100 folders) into a temporary
folder, then runs both listers alternately, RUNS times each, output to /dev/null, and prints
the median wall time, the median CPU time (user + system) and their ratios. Goal: 0.5 or less.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile


def make_archive(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(entries):
            z.writestr(f"dir{i % 100:03d}/sub/file{i:06d}.txt", b"x")


def run(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        rc = subprocess.run(cmd, stdout=null, stderr=null).returncode
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if rc != 0:
        sys.exit(f"{cmd[0]} failed with {rc}")
    return wall, cpu


def main():
    tool = os.path.abspath(sys.argv[1])
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with tempfile.TemporaryDirectory() as tmp:
        archive = os.path.join(tmp, "bench.zip")
        make_archive(archive, entries)
        results = {"unzip -l": [], "quillon-zip list": []}
        for _ in range(runs):
            results["unzip -l"].append(run(["unzip", "-l", archive]))
            results["quillon-zip list"].append(run([tool, "list", archive]))
    med = {k: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v))
           for k, v in results.items()}
    print(f"archive: {entries} entries, {runs} runs each, medians")
    for k, (wall, cpu) in med.items():
        print(f"  {k:18s} wall {wall * 1000:8.1f} ms   cpu {cpu * 1000:8.1f} ms")
    uw, uc = med["unzip -l"]
    qw, qc = med["quillon-zip list"]
    print(f"ratio quillon-zip / unzip: wall {qw / uw:.2f}x   cpu {qc / uc:.2f}x   (goal <= 0.5x)")


if __name__ == "__main__":
    main()

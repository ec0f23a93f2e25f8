#!/usr/bin/env python3
"""Listing speed and memory: `quillon-zip list` against `unzip -l` on the same archive.

usage: list_bench.py QUILLON_ZIP [ENTRIES] [RUNS]

Writes the archive once (ENTRIES stored entries, default 100,000, names spread over 100
folders) into a temporary folder, then runs both listers alternately, RUNS times each, output
to /dev/null, and prints the median wall time, the median CPU time (user + system), the peak
resident memory and the ratios. Then it writes an archive of 200,000 entries and prints the peak
memory of one `quillon-zip list` and one `quillon-zip extract` of it. Goals: listing 0.5x unzip
or less (0.3x aimed at); at most 48 MiB peak for 200,000 entries, list and extract.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

MEMORY_ENTRIES = 200000


def make_archive(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(entries):
            z.writestr(f"dir{i % 100:03d}/sub/file{i:06d}.txt", b"x")


def run(cmd, memfile):
    """Wall and CPU seconds and peak resident KiB of cmd (measured by /usr/bin/time, whose own
    process is small, so the peak is the tool's)."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        rc = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", memfile] + cmd,
                            stdout=null, stderr=null).returncode
    wall = time.perf_counter() - start
    if rc != 0:
        sys.exit(f"{cmd[0]} failed with {rc}")
    with open(memfile) as f:
        user, system, peak = f.read().split()[-3:]
    return wall, float(user) + float(system), int(peak)


def main():
    tool = os.path.abspath(sys.argv[1])
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with tempfile.TemporaryDirectory() as tmp:
        archive = os.path.join(tmp, "bench.zip")
        make_archive(archive, entries)
        memfile = os.path.join(tmp, "mem.txt")
        results = {"unzip -l": [], "quillon-zip list": []}
        for _ in range(runs):
            results["unzip -l"].append(run(["unzip", "-l", archive], memfile))
            results["quillon-zip list"].append(run([tool, "list", archive], memfile))
        big = os.path.join(tmp, "big.zip")
        make_archive(big, MEMORY_ENTRIES)
        big_list = run([tool, "list", big], memfile)
        extract = run([tool, "extract", "-d", os.path.join(tmp, "out"), big], memfile)
    med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v),
               max(r[2] for r in v)) for k, v in results.items()}
    print(f"archive: {entries} entries, {runs} runs each, medians; load average "
          f"{os.getloadavg()[0]:.2f}")
    for k, (wall, cpu, peak) in med.items():
        print(f"  {k:18s} wall {wall * 1000:8.1f} ms   cpu {cpu * 1000:8.1f} ms   "
              f"peak {peak / 1024:6.1f} MiB")
    print(f"peak memory on {MEMORY_ENTRIES} entries (goal <= 48 MiB):")
    for k, r in (("quillon-zip list", big_list), ("quillon-zip extract", extract)):
        print(f"  {k:18s} wall {r[0] * 1000:8.1f} ms   cpu {r[1] * 1000:8.1f} ms   "
              f"peak {r[2] / 1024:6.1f} MiB")
    uw, uc, _ = med["unzip -l"]
    qw, qc, _ = med["quillon-zip list"]
    print(f"ratio quillon-zip / unzip: wall {qw / uw:.2f}x   cpu {qc / uc:.2f}x   (goal <= 0.5x)")


if __name__ == "__main__":
    main()

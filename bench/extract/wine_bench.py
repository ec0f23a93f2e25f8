#!/usr/bin/env python3
"""Deep and large archives on Linux and under Wine: quillon-zip (Linux) and quillon-zip.exe
(Windows, run by Wine) against unzip and bsdtar on Linux, on the same archives in one run.

Two corpora, written deterministically by Python's zipfile (deflated): "deep", 344 entries, a
folder entry and a file on each of 172 levels, one level below the other (folder names of 8
characters, so the deepest name is about 1,730 characters long, far beyond Windows' classic
path limit; --deep-levels changes the depth); "many", 70,000 small files in 700 folders
(--many-files changes the count). Each tool extracts each archive into an empty folder (made before each
run, not timed) RUNS times; printed are the median wall time, the CPU time of the program's
own process (Wine's server works beside it and is not counted), the ratios to unzip and
bsdtar, and for each Windows program its ratio to the Linux build of the same name. The time
Wine takes to start a program (quillon-zip.exe on an archive of one entry) is printed first:
it is in every Wine figure. The extracted trees are compared with the archive's list.

Usage: wine_bench.py QUILLON_ZIP QUILLON_ZIP_EXE WINEPREFIX WORKDIR [--runs N] [--wine-runs N]
                     [--only deep,many] [--deep-levels N] [--many-files N]
                     [--also NAME=LINUX_PROGRAM,WINDOWS_PROGRAM]...
  --also adds another pair of builds (for example the one before a change) to the table.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "scripts", "wine-run.sh")


def text(rng, size):
    words = [b"nota", b"fiscal", b"produto", b"valor", b"imposto", b"\n", b"1234,56"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


DEEP_LEVELS = 172


def names_deep():
    rng = random.Random(1)
    for depth in range(1, DEEP_LEVELS + 1):
        folder = "/".join(f"pasta{j:03}" for j in range(depth))
        yield folder + "/", b""
        yield f"{folder}/arq{depth:03}.txt", text(rng, rng.randrange(100, 4000))


MANY_FILES = 70000


def names_many():
    rng = random.Random(2)
    for i in range(MANY_FILES):
        yield f"d{i % 700:03}/f{i:05}.txt", text(rng, rng.randrange(0, 1024))


def names_one():
    yield "one.txt", b"one"


CORPORA = {"deep": names_deep, "many": names_many, "start": names_one}


def make_archive(name, path):
    if os.path.exists(path):
        return
    print(f"building corpus {name} ...", file=sys.stderr)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in CORPORA[name]():
            z.writestr(entry, data)
    os.rename(path + ".part", path)


def run_once(cmd, cwd, memfile):
    """Wall seconds and CPU seconds (user + system) of the command's own process."""
    start = time.perf_counter()
    # The standard error goes to a file: a pipe would be held open by Wine's own processes.
    with open(memfile + ".err", "w+b") as err:
        proc = subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", memfile] + cmd, cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=err)
        wall = time.perf_counter() - start
        err.seek(0)
        if proc.returncode != 0:
            raise RuntimeError(f"{cmd} exited {proc.returncode}: "
                               f"{err.read().decode(errors='replace')[-400:]}")
    with open(memfile) as f:
        user, system = f.read().split()[-2:]
    return wall, float(user) + float(system)


def tools(linux, windows, also):
    """name -> (command maker (archive, relative destination), runs under Wine)."""
    out = {}

    def quillon(prog, wine):
        prefix = ["bash", WINE_RUN, prog] if wine else [prog]
        return lambda a, d: prefix + ["extract", "-o", "-d", d, a], wine

    out["quillon-zip"] = quillon(linux, False)
    out["quillon-zip.exe"] = quillon(windows, True)
    for name, (lin, win) in also.items():
        out[name] = quillon(lin, False)
        out[name + ".exe"] = quillon(win, True)
    out["unzip"] = (lambda a, d: ["unzip", "-o", "-q", a, "-d", d], False)
    out["bsdtar"] = (lambda a, d: ["bsdtar", "-xf", a, "-C", d], False)
    return out


def extracted_files(root):
    found = set()
    for folder, _, files in os.walk(root):
        for f in files:
            found.add(os.path.relpath(os.path.join(folder, f), root))
    return found


def main():
    global DEEP_LEVELS, MANY_FILES
    ap = argparse.ArgumentParser()
    ap.add_argument("quillon")
    ap.add_argument("quillon_exe")
    ap.add_argument("wineprefix")
    ap.add_argument("workdir")
    ap.add_argument("--runs", type=int, default=3, help="runs of each Linux program")
    ap.add_argument("--wine-runs", type=int, default=1, help="runs of each Windows program")
    ap.add_argument("--only", default="deep,many")
    ap.add_argument("--deep-levels", type=int, default=DEEP_LEVELS)
    ap.add_argument("--many-files", type=int, default=MANY_FILES)
    ap.add_argument("--also", action="append", default=[], metavar="NAME=LINUX,WINDOWS")
    args = ap.parse_args()
    DEEP_LEVELS = args.deep_levels
    MANY_FILES = args.many_files
    also = {}
    for a in args.also:
        name, progs = a.split("=", 1)
        lin, win = progs.split(",", 1)
        also[name] = (os.path.abspath(lin), os.path.abspath(win))
    work = os.path.abspath(args.workdir)
    os.makedirs(work, exist_ok=True)
    os.environ["QUILLON_WINEPREFIX"] = os.path.abspath(args.wineprefix)
    os.environ["WINEPREFIX"] = os.path.abspath(args.wineprefix)
    # One Wine session for the whole run, so no program pays for starting Wine's server.
    subprocess.run(["wineserver", "-p"], check=False)
    # Its services start with the first program and keep that program's output open: started
    # here, with none.
    subprocess.run(["bash", WINE_RUN, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    made = tools(os.path.abspath(args.quillon), os.path.abspath(args.quillon_exe), also)
    memfile = f"{work}/time.txt"
    load_before = os.getloadavg()
    rows = []
    try:
        start_archive = f"{work}/start.zip"
        make_archive("start", start_archive)
        starts = []
        for _ in range(3):
            shutil.rmtree(f"{work}/start-out", ignore_errors=True)
            os.makedirs(f"{work}/start-out")
            starts.append(run_once(made["quillon-zip.exe"][0](start_archive, "start-out"), work,
                                   memfile)[0])
        wine_start = statistics.median(starts)
        for corpus in args.only.split(","):
            size = {"deep": DEEP_LEVELS, "many": MANY_FILES}[corpus]
            archive = f"{work}/{corpus}{size}.zip"
            make_archive(corpus, archive)
            with zipfile.ZipFile(archive) as z:
                want = {n for n in z.namelist() if not n.endswith("/")}
            results = {}
            for tool, (make, wine) in made.items():
                times = []
                for _ in range(args.wine_runs if wine else args.runs):
                    dest = f"{corpus}-{tool}"
                    shutil.rmtree(f"{work}/{dest}", ignore_errors=True)
                    os.makedirs(f"{work}/{dest}")
                    os.sync()
                    times.append(run_once(make(archive, dest), work, memfile))
                results[tool] = (statistics.median(t for t, _ in times),
                                 statistics.median(c for _, c in times), wine)
                if extracted_files(f"{work}/{corpus}-{tool}") != want:
                    print(f"MISMATCH: {tool} did not extract {corpus} as listed", file=sys.stderr)
                shutil.rmtree(f"{work}/{corpus}-{tool}", ignore_errors=True)
            for tool, (wall, cpu, wine) in results.items():
                linux_twin = results.get(tool[:-4]) if wine else None
                rows.append((corpus, len(want), tool, wall, cpu, wall / results["unzip"][0],
                             wall / results["bsdtar"][0],
                             wall / linux_twin[0] if linux_twin else None))
    finally:
        subprocess.run(["wineserver", "-k"], check=False)
    load_after = os.getloadavg()
    print(f"runs: {args.runs} per Linux program, {args.wine_runs} per Windows program (median); "
          f"load average before {load_before[0]:.2f}, after {load_after[0]:.2f}")
    print(f"Wine's start of a program (one-entry archive): {wine_start:.2f} s, in every .exe row")
    print(f"{'corpus':<6} {'files':>6} {'tool':<22} {'wall s':>8} {'CPU s':>7} {'x unzip':>8} "
          f"{'x bsdtar':>8} {'x Linux':>8}")
    for corpus, files, tool, wall, cpu, xu, xb, xl in rows:
        linux = f"{xl:>8.1f}" if xl is not None else f"{'':>8}"
        print(f"{corpus:<6} {files:>6} {tool:<22} {wall:>8.2f} {cpu:>7.2f} {xu:>8.2f} {xb:>8.2f} "
              f"{linux}")


if __name__ == "__main__":
    main()

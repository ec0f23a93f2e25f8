#!/usr/bin/env bash
# Memory of the spreadsheet export at the sheet's full size: bench_gridexport exports
# ROWS records (default 1,048,575, which with the title row fill a sheet) and prints what the
# data set holds and the export's peak beyond it; openpyxl then reads the whole workbook back
# and checks the row count and that numbers, dates and formula-like texts kept their kinds.
# Linux only (the program reads /proc/self).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rows="${ROWS:-1048575}"
build="$root/build-bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON \
  -DQUILLON_TESTS=OFF -DQUILLON_SANITIZE=OFF >/dev/null
ninja -C "$build" -j2 bench_gridexport >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/data/bench_gridexport" "$work/grade.xlsx" "$rows"
echo "file_mib $(du -m "$work/grade.xlsx" | cut -f1)"

/usr/bin/python3 - "$work/grade.xlsx" "$rows" <<'PY'
import datetime
import sys

import openpyxl

path, rows = sys.argv[1], int(sys.argv[2])
sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
count = 0
bad = []
for number, row in enumerate(sheet.iter_rows(values_only=False), start=1):
    count += 1
    if number == 1:
        continue
    cell_id, name, value, day = row
    i = number - 1
    if not isinstance(cell_id.value, int) or cell_id.value != i:
        bad.append((number, "ID", cell_id.value))
    if not isinstance(value.value, (int, float)):
        bad.append((number, "VALOR", value.value))
    if not isinstance(day.value, datetime.datetime) or day.number_format != "dd/mm/yyyy":
        bad.append((number, "EMISSAO", day.value, day.number_format))
    if name.data_type != "s" or (i % 10 == 0 and not name.value.startswith("=")):
        bad.append((number, "NOME", name.value, name.data_type))
    if len(bad) > 5:
        break
print("read_back_rows %d (expected %d)" % (count, rows + 1))
print("read_back_mismatches %d %s" % (len(bad), bad[:5]))
sys.exit(0 if count == rows + 1 and not bad else 1)
PY

#!/usr/bin/env bash
# Rendering a long period report to PDF: the report engine (bench/ReportPdfBench.cpp,
# rows generated on the fly) beside Python ReportLab (Debian's python3-reportlab,
# bench/report_pdf_reportlab.py) rendering the same rows as a table with a
# repeated header, a total line per declaration and "Página x de y", in the
# same run. Prints time, peak memory and pages, and appends them to
# docs/PERFORMANCE.md.
#
#   bench/report_pdf.sh [rows]        (default 100000)
#
# ORVA_BUILD_DIR names the build folder holding liborva_core.a (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-100000}
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
/usr/bin/python3 -c "import reportlab" 2>/dev/null || { echo "python3-reportlab missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-report-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/ReportPdfBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/report_pdf_bench"

field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<< "$1"; }
measure() {  # name command... -> "seconds peak_kib"
  local out="$WORK/$1"; shift
  /usr/bin/time -v "$@" > "$out.out" 2> "$out.time"
  echo "$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$out.time")") $(field 'Maximum resident set size (kbytes)' "$out.time")"
}

read -r ES EM <<< "$(measure engine "$WORK/report_pdf_bench" "$ROWS" "$WORK/engine.pdf")"
read -r PS PM <<< "$(measure peer /usr/bin/python3 bench/report_pdf_reportlab.py "$ROWS" "$WORK/peer.pdf")"
EP=$(sed -n 's/.*pages=//p' "$WORK/engine.out")
PP=$(sed -n 's/.*pages=//p' "$WORK/peer.out")
grep -q "rows=$ROWS " "$WORK/engine.out" || { echo "the engine wrote $(cat "$WORK/engine.out")" >&2; exit 1; }
LAST=$(pdftotext -f "$EP" -l "$EP" "$WORK/engine.pdf" - | grep -c "Página $EP de $EP" || true)
[ "$LAST" -ge 1 ] || { echo "the engine's last page lacks its number" >&2; exit 1; }
RATIO=$(awk -v a="$ES" -v b="$PS" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
ESIZE=$(( $(stat -c %s "$WORK/engine.pdf") / 1024 / 1024 ))
PSIZE=$(( $(stat -c %s "$WORK/peer.pdf") / 1024 / 1024 ))
REPORT="| $(date +%Y-%m-%d) | $ROWS | $ES s, $((EM / 1024)) MiB, $EP pages, $ESIZE MiB | $PS s, $((PM / 1024)) MiB, $PP pages, $PSIZE MiB | $RATIO |"
echo "engine: $ES s, $((EM / 1024)) MiB peak, $EP pages; ReportLab: $PS s, $((PM / 1024)) MiB peak, $PP pages; ratio $RATIO"

DOC=docs/PERFORMANCE.md
if ! grep -q "^## Period report to PDF" "$DOC" 2>/dev/null; then
  cat >> "$DOC" <<'MD'

## Period report to PDF

`bench/report_pdf.sh` renders N declaration lines (eight columns, a total line
per declaration of five lines, the column header on every page, "Página x de
y" in every foot) with the report engine, rows generated on the fly, and the
same rows with Python ReportLab 3.6 (Debian's python3-reportlab, a LongTable
with a repeated header and the usual two-pass numbered canvas), in the same
run. The engine's fonts are embedded subsets (DejaVu Sans); ReportLab uses the
standard Helvetica that PDF viewers supply, which makes its files smaller.

| Date | Rows | Engine (time, peak memory, pages, file) | ReportLab (time, peak memory, pages, file) | Time ratio |
|---|---|---|---|---|
MD
fi
echo "$REPORT" >> "$DOC"

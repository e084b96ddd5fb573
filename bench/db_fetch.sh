#!/usr/bin/env bash
# Reading 1,000,000 rows through the data-access layer (embedded engine),
# beside the sqlite3 command-line tool reading the same rows of the same file
# in the same run. Prints time, peak memory and the ratio, and appends them to
# docs/PERFORMANCE.md.
#
#   bench/db_fetch.sh [rows]        (default 1000000)
#
# ORVA_BUILD_DIR names the build folder holding liborva_core.a (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing (Debian package sqlite3)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-db-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/DbFetchBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/db_fetch_bench"

# Declaration lines: integers, codes, descriptions, exact decimals, date-times.
sqlite3 "$WORK/ORVAP_main.db" <<SQL
CREATE TABLE Di_PedimentoDet (Pid_Consecutivo INTEGER PRIMARY KEY, Pim_Consecutivo INT, Pid_NoParte VARCHAR(50),
  Pid_Descripcion VARCHAR(300), Pid_Cantidad DECIMAL(28,8), Med_Clave VARCHAR(15), Fra_Fraccion VARCHAR(10),
  Pid_FechaPago DATETIME, Pid_ValorDolares FLOAT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ROWS)
INSERT INTO Di_PedimentoDet SELECT i, i / 7, 'MP-' || (i % 5000), 'Componente de ensamble número ' || (i % 977),
  (i % 10000) / 8.0, 'KG', '8544' || (1000 + i % 9000), printf('2024-%02d-%02d 00:00:00', 1 + i % 12, 1 + i % 28),
  i * 0.37 FROM n;
SQL
SQL_TEXT="SELECT Pid_Consecutivo, Pim_Consecutivo, Pid_NoParte, Pid_Descripcion, Pid_Cantidad, Med_Clave, Fra_Fraccion, Pid_FechaPago, Pid_ValorDolares FROM Di_PedimentoDet"

field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<< "$1"; }
measure() {  # name output-file command... -> "seconds peak_kib"
  local out="$WORK/$1" sink="$2"; shift 2
  /usr/bin/time -v "$@" > "$sink" 2> "$out.time"
  echo "$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$out.time")") $(field 'Maximum resident set size (kbytes)' "$out.time")"
}

# Warm the page cache once, then one run of each, then a second of each.
sqlite3 "$WORK/ORVAP_main.db" "$SQL_TEXT" > /dev/null
best() { sort -n | head -1; }
LAYER=$( (measure layer1 "$WORK/layer1.out" "$WORK/db_fetch_bench" "$WORK" ORVAP_main "$SQL_TEXT"
          measure layer2 "$WORK/layer2.out" "$WORK/db_fetch_bench" "$WORK" ORVAP_main "$SQL_TEXT") | best)
CLI=$( (measure cli1 /dev/null sqlite3 "$WORK/ORVAP_main.db" "$SQL_TEXT"
        measure cli2 /dev/null sqlite3 "$WORK/ORVAP_main.db" "$SQL_TEXT") | best)
grep -q "rows=$ROWS " "$WORK/layer1.out" || { echo "the layer read $(cat "$WORK/layer1.out")" >&2; exit 1; }
read -r LS LM <<< "$LAYER"
read -r CS CM <<< "$CLI"
RATIO=$(awk -v a="$LS" -v b="$CS" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
REPORT="| $(date +%Y-%m-%d) | $ROWS | $LS s | $((LM / 1024)) MiB | $CS s | $((CM / 1024)) MiB | $RATIO |"
echo "layer: $LS s, $((LM / 1024)) MiB peak; sqlite3 CLI: $CS s, $((CM / 1024)) MiB peak; ratio $RATIO"

DOC=docs/PERFORMANCE.md
if ! grep -q "^## Reading rows through the data-access layer" "$DOC" 2>/dev/null; then
  cat >> "$DOC" <<'MD'

## Reading rows through the data-access layer

`bench/db_fetch.sh` builds a table of declaration lines (9 columns: integers,
codes, a description, an exact decimal, a date-time, a double) and reads every
row with one statement, through the data-access layer (fetch-all, every value
of every row read) and with the `sqlite3` command-line tool writing the rows to
/dev/null, in the same run on the same file (best of two runs each, warm page
cache). Target: the layer within 1.5× of the command-line tool's time.

| Date | Rows | Layer time | Layer peak memory | sqlite3 CLI time | CLI peak memory | Ratio |
|---|---|---|---|---|---|---|
MD
fi
echo "$REPORT" >> "$DOC"

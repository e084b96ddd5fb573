#!/usr/bin/env bash
# The entries view over a demo installation of --scale 3000 (over 200,000
# listed import declarations): its load (the view's statement over both plant
# databases, every row fetched) and its single-file report export, beside the
# sqlite3 command-line tool writing the same rows as CSV, in the same run.
# Prints time, peak memory and the ratios, and appends them to
# docs/PERFORMANCE.md.
#
#   bench/views_entries.sh [scale]        (default 3000)
#
# ORVA_BUILD_DIR names the build folder holding orva-host and liborva_core.a
# (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
SCALE=${1:-3000}
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x "$BUILD/orva-host" ] || { echo "build first: $BUILD/orva-host missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing (Debian package sqlite3)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-views-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/ViewsEntriesBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/views_entries_bench"
"$BUILD/orva-host" --init-demo "$WORK/demo" --scale "$SCALE" > /dev/null 2>&1
DB="$WORK/demo/db"

# The same rows in the engine's own dialect, for the command-line tool.
one() {
  cat <<SQL
SELECT Adu_AduanaSecc||'-'||AgP_Patente||'-'||Pim_Folio AS PedimentoCompl, ClP_Clave, Pim_Consecutivo,
  CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END AS Pim_FechaPago, Pim_FechaEntrada,
  CASE WHEN ClP_Clave = 'R1' THEN ClP_PedR1Nvo ELSE '' END AS ClP_PedR1Nvo
FROM $1.Di_Pedimento
WHERE Pim_Estatus NOT IN ('R','D') AND IFNULL(Pim_Equipo,'N') <> 'S'
 AND ClP_Clave NOT IN ('AF','M4','A6','H3','F5','BM','BO') AND IFNULL(ClP_PedR1Nvo,'') NOT IN ('AF','M4','A6','H3','F5','BM','BO')
 AND ClP_Clave NOT IN ('I1','A1','G9','C1','F4','A3','CN','P1','D1','K1','CS','TR','CF')
 AND IFNULL(ClP_PedR1Nvo,'') NOT IN ('I1','A1','G9','C1','F4','A3','CN','P1','D1','K1','CS','TR','CF')
 AND CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END >= '2000-01-01 00:00:00'
 AND CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END <= '$(date +%F) 00:00:00'
SQL
}
PEER_SQL="ATTACH '$DB/ORVAP_PlantaNorte.db' AS n; ATTACH '$DB/ORVAP_PlantaSur.db' AS s;
SELECT PedimentoCompl, ClP_Clave, Pim_Consecutivo, Pim_FechaPago, Pim_FechaEntrada, ClP_PedR1Nvo FROM (
$(one n) UNION ALL $(one s)) AS Tabla;"

field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<< "$1"; }
measure() {  # name output-file command... -> "seconds peak_kib"
  local out="$WORK/$1" sink="$2"; shift 2
  /usr/bin/time -v "$@" > "$sink" 2> "$out.time"
  echo "$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$out.time")") $(field 'Maximum resident set size (kbytes)' "$out.time")"
}
best() { sort -n | head -1; }

sqlite3 -csv "$DB/ORVAP_main.db" "$PEER_SQL" > /dev/null  # warm the page cache
LOAD=$( (measure load1 "$WORK/load1.out" "$WORK/views_entries_bench" "$DB" load "$WORK/r.CSV"
         measure load2 "$WORK/load2.out" "$WORK/views_entries_bench" "$DB" load "$WORK/r.CSV") | best)
REPORT=$( (measure rep1 "$WORK/rep1.out" "$WORK/views_entries_bench" "$DB" report "$WORK/r.CSV"
           measure rep2 "$WORK/rep2.out" "$WORK/views_entries_bench" "$DB" report "$WORK/r.CSV") | best)
CLI=$( (measure cli1 "$WORK/peer.csv" sqlite3 -csv "$DB/ORVAP_main.db" "$PEER_SQL"
        measure cli2 "$WORK/peer.csv" sqlite3 -csv "$DB/ORVAP_main.db" "$PEER_SQL") | best)
ROWS=$(sed -n 's/^rows=\([0-9]*\) .*/\1/p' "$WORK/rep1.out")
PEER_ROWS=$(wc -l < "$WORK/peer.csv")
[ "$ROWS" = "$PEER_ROWS" ] || { echo "rows differ: view $ROWS, sqlite3 $PEER_ROWS" >&2; exit 1; }
EXPORT_MS=$(sed -n 's/.*export_ms=\([0-9]*\).*/\1/p' "$WORK/rep1.out" "$WORK/rep2.out" | sort -n | head -1)
read -r LS LM <<< "$LOAD"
read -r RS RM <<< "$REPORT"
read -r CS CM <<< "$CLI"
ES=$(awk -v m="$EXPORT_MS" 'BEGIN { printf "%.2f", m / 1000 }')
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
LR=$(ratio "$LS" "$CS"); ER=$(ratio "$ES" "$CS"); RR=$(ratio "$RS" "$CS")
echo "rows $ROWS; load $LS s ($((LM / 1024)) MiB); report export $ES s (load+export $RS s, $((RM / 1024)) MiB);" \
     "sqlite3 CSV $CS s ($((CM / 1024)) MiB); ratios load $LR, export $ER, load+export $RR"

DOC=docs/PERFORMANCE.md
if ! grep -q "^## Entries view: load and report export" "$DOC" 2>/dev/null; then
  cat >> "$DOC" <<'MD'

## Entries view: load and report export

`bench/views_entries.sh [scale]` creates a demo installation (default
`--scale 3000`: `--scale 200` makes 200,000 declaration lines but only about
14,000 listed declarations; 3000 makes over 200,000), then runs
the entries view's statement over both plant databases for every date since
2000 (the view's load: every row fetched into the grid's query) and writes the
single-file report export of those rows (UTF-16LE), each in its own process
under `/usr/bin/time -v`; the peer is the `sqlite3` command-line tool running
the same selection in its own dialect and writing the rows as CSV to a file,
in the same run (best of two runs each, warm page cache). Targets: the load
within 2× and the export within 1.5× of the peer. "Export" is the writing
alone, after the load; "load + export" is the whole process. The machine is
shared by several builds, so single figures move by ±30 %.

| Date | Scale | Rows | Load | Export | Load + export (peak memory) | sqlite3 CSV (peak memory) | Load / peer | Export / peer |
|---|---|---|---|---|---|---|---|---|
MD
fi
echo "| $(date +%Y-%m-%d) | $SCALE | $ROWS | $LS s | $ES s | $RS s ($((RM / 1024)) MiB) | $CS s ($((CM / 1024)) MiB) | $LR | $ER |" >> "$DOC"

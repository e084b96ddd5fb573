#!/usr/bin/env bash
# The staged views (materials used, discharges) as a user meets them with a
# scratch table of 2,000,000 rows, driven in-process through the web
# framework (bench/StagedViewsBench.cpp): the staged load over a demo
# installation (all its dates), then the scratch table grown directly to the
# row count (and the rebuild of the screen's indexes on it), page 1, a
# middle page reached by "Pág. Siguiente" and measured there forth and back,
# and the last page, unfiltered and under a
# filter (its count with page 1: "Nivel" 2 for materials used, the first
# row's "No. Parte Imp." for discharges), and the part-file report export
# of every row with the process's memory growth. Peers in the same run, on
# the same file: the sqlite3 command-line tool running the equivalent
# key-range / LIMIT-OFFSET / COUNT statements (its own timer, median of 7), and
# writing the same rows with -csv to a file. Prints the figures, then a
# Markdown table for docs/PERFORMANCE.md.
#
#   bench/staged_views.sh [scale] [rows] [views]
#       defaults: 20, 2000000, "matutilizado descargas"; ORVA_STAGED_EXPORT=0
#       leaves the exports out
#
# ORVA_BUILD_DIR names the build folder holding orva-host and liborva_core.a
# (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
SCALE=${1:-20}
ROWS=${2:-2000000}
VIEWS=${3:-matutilizado descargas}
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x "$BUILD/orva-host" ] || { echo "build first: $BUILD/orva-host missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing (Debian package sqlite3)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-staged-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# The driver shares the library's classes: it takes the library's test hooks.
HOOKS=$(grep -q '^WITH_TEST_HOOKS:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null && echo -DWITH_TEST_HOOKS || true)
. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG $HOOKS -Isrc bench/StagedViewsBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/staged_views_bench"

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" "$2" | head -1; }
# Median "real" of the sqlite3 timer over 7 runs of one statement, in ms.
peer_ms() {  # db sql
  for _ in 1 2 3 4 5 6 7; do printf '.once /dev/null\n%s\n' "$2"; done |
    sqlite3 -cmd '.timer on' "$1" |
    awk '/^Run Time/ { print $4 * 1000 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
wall_s() {  # /usr/bin/time -v output -> seconds
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); t = 0; for (i = 1; i <= n; i++) t = t * 60 + p[i]; print t }' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

TABLE="$WORK/table.md"
: > "$TABLE"
for VIEW in $VIEWS; do
  rm -rf "$WORK/demo"
  "$BUILD/orva-host" --init-demo "$WORK/demo" --scale "$SCALE" > /dev/null 2>&1
  DB="$WORK/demo/db/ORVAP_main.db"
  if [ "$VIEW" = matutilizado ]; then
    T=tmp_ConsSATBomadmin
    FF=Nivel
    FVA=2
    COLS="Fed_Consecutivo, PedimentoExp, FacturaExp, FechaBom, BomUnitario, CantExp, Med_CantExp, Nivel, Fed_NoParte,
 Pid_NoParte, Par_Descripcion, NoPartexDesviacion, CantBaseBOM, Med_Descarga, CantBOMxCantExp, CantBOMxCantExpConvers,
 Med_Clave, PorcDesperdicio, PorcMerma, TipoExportacion"
    EXPORT_SQL="SELECT Fed_Consecutivo, PedimentoExp, FacturaExp, date(FechaBom), BomUnitario, CantExp, Med_CantExp, Nivel,
 Fed_NoParte, Pid_NoParte, Par_Descripcion, NoPartexDesviacion, CantBaseBOM, Med_Descarga, CantBOMxCantExp,
 CantBOMxCantExpConvers, Med_Clave, PorcDesperdicio, PorcMerma, TipoExportacion, MAX(Consecutivo) AS MaxCons FROM $T
 GROUP BY PedimentoExp, FacturaExp, FechaBom, Fed_Consecutivo, Fed_NoParte, Pid_NoParte, BomUnitario, CantBaseBOM,
 Med_Descarga, CantExp, Med_CantExp, CantBOMxCantExp, CantBOMxCantExpConvers, Med_Clave, NoPartexDesviacion,
 TipoExportacion, Nivel, PorcDesperdicio, PorcMerma, Bom_Consecutivo, Par_Descripcion ORDER BY MaxCons;"
  else
    T=tmp_ConsSATDescadmin
    FF=Pid_NoParte
    FVA=-
    COLS="PedimentoImp, FechaEntPedImp, FechaPagoPedImp, ClaveImp, Pid_NoParte, FraccionImp, Psa_Consecutivo,
 REPLACE(REPLACE(REPLACE(DescripcionImp, ',', ''), char(13), ''), char(10), '') AS DescripcionImp, CantUMTImportada,
 UMTImp, CantUMCImportada, UMCImp, PedimentoExp, FechaPagoExp, FechaSalExp, ClavePedExp, Fed_NoParte, FraccionExp,
 REPLACE(REPLACE(REPLACE(DescripcionExp, ',', ''), char(13), ''), char(10), '') AS DescripcionExp, CantUMTExportada,
 UMTExp, CantUMCExportada, UMCExp, CantUMCDescargada"
    EXPORT_SQL="SELECT PedimentoImp, date(FechaEntPedImp), date(FechaPagoPedImp), ClaveImp, Pid_NoParte, FraccionImp,
 REPLACE(REPLACE(REPLACE(DescripcionImp, ',', ''), char(13), ''), char(10), ''), CantUMTImportada, UMTImp,
 CantUMCImportada, UMCImp, PedimentoExp, date(FechaPagoExp), date(FechaSalExp), ClavePedExp, Fed_NoParte, FraccionExp,
 REPLACE(REPLACE(REPLACE(DescripcionExp, ',', ''), char(13), ''), char(10), ''), CantUMTExportada, UMTExp,
 CantUMCExportada, UMCExp, CantUMCDescargada, Psa_Consecutivo, Consecutivo FROM $T ORDER BY Consecutivo;"
  fi
  OUT="$WORK/$VIEW.out"
  NOEXPORT=$([ "${ORVA_STAGED_EXPORT:-1}" = 0 ] && echo sin-exportar || true)
  "$WORK/staged_views_bench" "$WORK/demo" "$VIEW" "$ROWS" "$FF" "$FVA" $NOEXPORT | tee "$OUT"
  FV=$(field filter_value "$OUT")
  FR=$(field filter_rows "$OUT")
  MID=$(( (ROWS + 999) / 1000 / 2 ))
  LAST=$(( (ROWS + 999) / 1000 ))
  FP=$(( (FR + 999) / 1000 ))
  FMID=$(( FP / 2 > 0 ? FP / 2 : 1 ))
  page() { echo "SELECT Consecutivo AS RowNum, $COLS, Consecutivo FROM $T WHERE Consecutivo >= $(( ($1 - 1) * 1000 + 1 )) AND Consecutivo <= $(( $1 * 1000 )) ORDER BY Consecutivo;"; }
  # Filtered: the engine's own paging, LIMIT and OFFSET in key order.
  fpage() { echo "SELECT $COLS, Consecutivo FROM $T WHERE 1=1 AND $FF LIKE '$FV%' ORDER BY Consecutivo LIMIT 1000 OFFSET $(( ($1 - 1) * 1000 ));"; }
  P1=$(peer_ms "$DB" "$(page 1)")
  PM=$(peer_ms "$DB" "$(page "$MID")")
  PL=$(peer_ms "$DB" "$(page "$LAST")")
  PC=$(peer_ms "$DB" "SELECT COUNT(*) FROM $T WHERE 1=1 AND $FF LIKE '$FV%';")
  PF1=$(peer_ms "$DB" "$(fpage 1)")
  PFM=$(peer_ms "$DB" "$(fpage "$FMID")")
  PFL=$(peer_ms "$DB" "$(fpage "$FP")")
  echo "$VIEW: sqlite3 peer pages 1/$MID/$LAST: $P1/$PM/$PL ms; count $PC ms; filtered pages 1/$FMID/$FP: $PF1/$PFM/$PFL ms"
  {
    echo "| $VIEW | load $(field load_ms "$OUT") ms for $(field fill_rows "$OUT") rows, of which its indexes $(field load_index_ms "$OUT") ms (grown to $(field rows "$OUT") in $(field grow_ms "$OUT") ms; its $(field indexes "$OUT") indexes rebuilt in $(field reindex_ms "$OUT") ms) | | |"
    echo "| $VIEW | page 1 | $(field plain_first_ms "$OUT") | $P1 |"
    echo "| $VIEW | page $MID (middle) / back to $(( MID - 1 )) | $(field plain_middle_ms "$OUT") / $(field plain_back_ms "$OUT") | $PM |"
    echo "| $VIEW | page $LAST (last) | $(field plain_last_ms "$OUT") | $PL |"
    echo "| $VIEW | filter $FF '$FV' ($FR rows): count + page 1 (first run, indexing the column) | $(field filter_ms "$OUT") ($(field filter_first_run_ms "$OUT")) | $PC + $PF1 |"
    echo "| $VIEW | filtered page 1 | $(field filtered_first_ms "$OUT") | $PF1 |"
    echo "| $VIEW | filtered page $FMID (middle) / back to $(( FMID - 1 )) | $(field filtered_middle_ms "$OUT") / $(field filtered_back_ms "$OUT") | $PFM |"
    echo "| $VIEW | filtered page $FP (last) | $(field filtered_last_ms "$OUT") | $PFL |"
  } >> "$TABLE"
  [ -n "$NOEXPORT" ] && continue
  /usr/bin/time -v sqlite3 -csv "$DB" "$EXPORT_SQL" > "$WORK/peer.csv" 2> "$WORK/peer.time"
  PEER_S=$(wall_s "$WORK/peer.time")
  PEER_ROWS=$(wc -l < "$WORK/peer.csv")
  PEER_BYTES=$(stat -c %s "$WORK/peer.csv")
  DIR=$(sed -n 's/^export_dir=//p' "$OUT")
  OURS_ROWS=0
  OURS_BYTES=0
  for f in "$DIR"/*.CSV; do
    OURS_ROWS=$(( OURS_ROWS + $(wc -l < "$f") - 2 ))
    OURS_BYTES=$(( OURS_BYTES + $(stat -c %s "$f") ))
  done
  EXPORT_S=$(awk -v m="$(field export_ms "$OUT")" 'BEGIN { printf "%.2f", m / 1000 }')
  GROWTH_MB=$(awk -v k="$(field growth_kb "$OUT")" 'BEGIN { printf "%.1f", k / 1024 }')
  echo "$VIEW: export $EXPORT_S s ($OURS_ROWS rows, $OURS_BYTES bytes), sqlite3 -csv $PEER_S s ($PEER_ROWS rows), growth $GROWTH_MB MB"
  [ "$PEER_ROWS" = "$OURS_ROWS" ] || echo "rows differ: export $OURS_ROWS, sqlite3 $PEER_ROWS" >&2
  {
    echo "| $VIEW | report export, $OURS_ROWS rows ($OURS_BYTES bytes) | ${EXPORT_S} s, +$GROWTH_MB MB | ${PEER_S} s ($PEER_BYTES bytes), ratio $(ratio "$EXPORT_S" "$PEER_S") |"
  } >> "$TABLE"
done
echo
echo "Run of $(date '+%Y-%m-%d %H:%M'), --scale $SCALE, $ROWS rows (\`bench/staged_views.sh\`; ms, median of 7, unless said):"
echo
echo "| View | What | orva (event + row request) | sqlite3 peer |"
echo "|---|---|---|---|"
cat "$TABLE"

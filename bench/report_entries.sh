#!/usr/bin/env bash
# The entries period report of a demo installation rendered to PDF through the
# module's own code (bench/ReportEntriesBench.cpp: the session, the stored
# template, the statement over both plant databases with its TOP per
# database, the export), beside Python ReportLab (Debian's python3-reportlab,
# bench/report_entries_reportlab.py) rendering the same rows — dumped from the
# same statement to a CSV — as a table with a repeated header, a heading and a
# total line per declaration and "Página x de y", in the same run. Each TOP
# runs the engine, then the peer, each in its own process.
#
#   bench/report_entries.sh [scale] [from] [to] [top...]
#       (defaults: 2000, five years back from today, today, 30000 300000)
#
# ORVA_BUILD_DIR names the build folder holding orva-host and liborva_core.a
# (default build); ORVA_DEMO_DIR reuses an existing demo folder; PEER_LIMIT
# stops the peer after that many seconds (its time is then a lower bound).
# Prints a line per figure and a Markdown table for docs/PERFORMANCE.md.
set -euo pipefail
cd "$(dirname "$0")/.."
SCALE=${1:-2000}
FROM=${2:-$(date -d '5 years ago' +%F)}
TO=${3:-$(date +%F)}
shift $(( $# < 3 ? $# : 3 ))
TOPS=(30000 300000)
[ $# -gt 0 ] && TOPS=("$@")
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x "$BUILD/orva-host" ] || { echo "build first: $BUILD/orva-host missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing (Debian package sqlite3)" >&2; exit 1; }
/usr/bin/python3 -c "import reportlab" 2>/dev/null || { echo "python3-reportlab missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-report-entries.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG -Isrc -I. bench/ReportEntriesBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/report_entries_bench"
if [ -n "${ORVA_DEMO_DIR:-}" ]; then
  DEMO=$ORVA_DEMO_DIR
else
  DEMO=$WORK/demo
  /usr/bin/time -f "%e s, %M KiB" -o "$WORK/demo.time" "$BUILD/orva-host" --init-demo "$DEMO" --scale "$SCALE" > /dev/null 2>&1
  echo "demo --scale $SCALE: $(cat "$WORK/demo.time")"
fi

# Entry lines of the period per plant database, with the report's filters.
for plant in ORVAP_PlantaNorte ORVAP_PlantaSur; do
  n=$(sqlite3 "$DEMO/db/$plant.db" "SELECT COUNT(*) FROM Di_Pedimento p JOIN Di_PedimentoDet d ON d.Pim_Consecutivo = p.Pim_Consecutivo
    WHERE p.Pim_FechaPago >= '$FROM 00:00:00' AND p.Pim_FechaPago <= '$TO 23:59:59' AND p.Pim_Estatus NOT IN ('R','D')
    AND IFNULL(p.Pim_Equipo,'N') <> 'S'
    AND p.ClP_Clave NOT IN ('AF','M4','A6','H3','F5','BM','BO') AND IFNULL(p.ClP_PedR1Nvo,'') NOT IN ('AF','M4','A6','H3','F5','BM','BO')
    AND p.ClP_Clave NOT IN ('I1','A1','G9','C1','F4','A3','CN','P1','D1','K1','CS','TR','CF')
    AND IFNULL(p.ClP_PedR1Nvo,'') NOT IN ('I1','A1','G9','C1','F4','A3','CN','P1','D1','K1','CS','TR','CF')")
  echo "$plant: $n entry lines from $FROM to $TO"
done

field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<< "$1"; }
cpu() { awk -v u="$(field 'User time (seconds)' "$1")" -v s="$(field 'System time (seconds)' "$1")" 'BEGIN { printf "%.2f", u + s }'; }
kv() { sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p" "$2"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

ROWS_MD=()
for TOP in "${TOPS[@]}"; do
  /usr/bin/time -v "$WORK/report_entries_bench" "$DEMO" "$FROM" "$TO" "$TOP" "$WORK/engine-$TOP.pdf" \
    > "$WORK/engine.out" 2> "$WORK/engine.time"
  EW=$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$WORK/engine.time")")
  EC=$(cpu "$WORK/engine.time")
  EPEAK=$(field 'Maximum resident set size (kbytes)' "$WORK/engine.time")
  EIDLE=$(kv idle_kib "$WORK/engine.out")
  EROWS=$(kv rows "$WORK/engine.out")
  EDRAW=$(kv draw_cpu_s "$WORK/engine.out")
  EPAGES=$(kv pages "$WORK/engine.out")
  EBYTES=$(stat -c %s "$WORK/engine-$TOP.pdf")
  LAST=$(pdftotext -f "$EPAGES" -l "$EPAGES" "$WORK/engine-$TOP.pdf" - | grep -c "Página $EPAGES de $EPAGES" || true)
  [ "$LAST" -ge 1 ] || { echo "the engine's last page lacks its number" >&2; exit 1; }
  echo "engine TOP $TOP: $(cat "$WORK/engine.out"); process $EW s wall, $EC s CPU, peak $(mib "$EPEAK") MiB"

  "$WORK/report_entries_bench" --csv "$DEMO" "$FROM" "$TO" "$TOP" "$WORK/rows.csv" > "$WORK/csv.out"
  [ "$(kv rows "$WORK/csv.out")" = "$EROWS" ] || { echo "rows differ: engine $EROWS, CSV $(cat "$WORK/csv.out")" >&2; exit 1; }

  set +e
  /usr/bin/time -v timeout "${PEER_LIMIT:-0}" /usr/bin/python3 bench/report_entries_reportlab.py "$WORK/rows.csv" \
    "$WORK/peer-$TOP.pdf" > "$WORK/peer.out" 2> "$WORK/peer.time"
  PRC=$?
  set -e
  PW=$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$WORK/peer.time")")
  PC=$(cpu "$WORK/peer.time")
  PPEAK=$(field 'Maximum resident set size (kbytes)' "$WORK/peer.time")
  if [ "$PRC" -eq 0 ]; then
    PIDLE=$(kv idle_kib "$WORK/peer.out")
    PPAGES=$(kv pages "$WORK/peer.out")
    PBYTES=$(stat -c %s "$WORK/peer-$TOP.pdf")
    echo "ReportLab TOP $TOP: $(cat "$WORK/peer.out"); $PW s wall, $PC s CPU, peak $(mib "$PPEAK") MiB, $PBYTES bytes"
    PEER="$PW s ($PC s CPU), $(mib "$PPEAK") MiB peak ($(mib $((PPEAK - PIDLE))) MiB above idle), $PPAGES pages, $(mib $((PBYTES / 1024))) MiB"
    RATIO=$(awk -v a="$EW" -v b="$PW" 'BEGIN { printf "%.1f", b / a }')
  else
    echo "ReportLab TOP $TOP: stopped after $PW s wall ($PC s CPU, peak $(mib "$PPEAK") MiB so far), exit $PRC"
    PEER="stopped after $PW s ($PC s CPU), unfinished: a lower bound; $(mib "$PPEAK") MiB peak so far"
    RATIO="> $(awk -v a="$EW" -v b="$PW" 'BEGIN { printf "%.1f", b / a }')"
  fi
  ABOVE=$((EPEAK - EIDLE))
  TIMES4=$(awk -v a="$ABOVE" -v b="$EBYTES" 'BEGIN { printf "%.2f", a * 1024 / b }')
  ROWS_MD+=("| $TOP | $EROWS | $EW s ($EC s CPU, $EDRAW s of it drawing) | $(mib "$EPEAK") MiB / $(mib "$EIDLE") MiB / $(mib "$ABOVE") MiB (${TIMES4}× the file) | $EPAGES | $(mib $((EBYTES / 1024))) MiB | $PEER | $RATIO |")
done

echo
echo "| TOP per database | Rows | Engine time | Engine peak / idle / above idle | Pages | PDF | ReportLab (same rows) | ReportLab time ÷ engine time |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${ROWS_MD[@]}"

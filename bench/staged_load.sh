#!/usr/bin/env bash
# The staged load of the discharges beside the staged load of the materials
# used, for the same month of a demo installation (default --scale 1000, the
# last complete month): the scratch-table procedures of the embedded engine
# called as the staged view calls them, over both plant databases
# (bench/StagedLoadBench.cpp), each in its own process. The materials-used
# load is the peer: the discharges' load should take no longer. Prints the
# figures, then a Markdown row for docs/PERFORMANCE.md.
#
#   bench/staged_load.sh [scale] [yyyymmdd yyyymmdd]
#
# ORVA_BUILD_DIR names the build folder holding orva-host and liborva_core.a
# (default build); ORVA_DEMO_DIR reuses an existing demo folder.
set -euo pipefail
cd "$(dirname "$0")/.."
SCALE=${1:-1000}
INI=${2:-$(date -d "$(date +%Y-%m-01) -1 month" +%Y%m%d)}
FIN=${3:-$(date -d "$(date +%Y-%m-01) -1 day" +%Y%m%d)}
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x "$BUILD/orva-host" ] || { echo "build first: $BUILD/orva-host missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-staged-load.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
HOOKS=$(grep -q '^WITH_TEST_HOOKS:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null && echo -DWITH_TEST_HOOKS || true)
. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG $HOOKS -Isrc bench/StagedLoadBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/staged_load_bench"
if [ -n "${ORVA_DEMO_DIR:-}" ]; then
  DB="$ORVA_DEMO_DIR/db"
else
  "$BUILD/orva-host" --init-demo "$WORK/demo" --scale "$SCALE" > /dev/null 2>&1
  DB="$WORK/demo/db"
fi
# The plant databases the demo's company lists (the screen fills from each).
PLANTS=$(cd "$DB" && ls ORVAP_Planta*.db | sed 's/\.db$//')
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" "$2" | head -1; }
LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
"$WORK/staged_load_bench" "$DB" "$INI" "$FIN" matutilizado $PLANTS | tee "$WORK/mat.out"
"$WORK/staged_load_bench" "$DB" "$INI" "$FIN" descargas $PLANTS | tee "$WORK/desc.out"
ratio=$(awk -v a="$(field load_ms "$WORK/desc.out")" -v b="$(field load_ms "$WORK/mat.out")" 'BEGIN { printf "%.2f", a / b }')
echo
echo "| $(date '+%Y-%m-%d %H:%M') | $SCALE | $INI–$FIN | $(field rows "$WORK/desc.out") rows in $(field load_ms "$WORK/desc.out") ms (CPU $(field cpu_ms "$WORK/desc.out") ms) | $(field rows "$WORK/mat.out") rows in $(field load_ms "$WORK/mat.out") ms (CPU $(field cpu_ms "$WORK/mat.out") ms) | $ratio | $LOAD |"

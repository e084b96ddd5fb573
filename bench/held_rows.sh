#!/usr/bin/env bash
# What a grid's held rows cost in memory, beside the same rows' size in the
# grid's CSV export: every direct-load view's own statement over a demo
# installation (bench/HeldRowsBench.cpp; heap in use with the query open less
# the heap once it is closed, malloc's own count). Prints bytes per held row,
# CSV bytes per row and their ratio per view, then the same as a Markdown
# table for docs/PERFORMANCE.md.
#
#   bench/held_rows.sh [scale]        (default 500; the bytes per row do not
#                                      depend on the scale)
#
# ORVA_BUILD_DIR names the build folder holding orva-host and liborva_core.a
# (default build); ORVA_DEMO_DIR reuses an existing demo folder.
set -euo pipefail
cd "$(dirname "$0")/.."
SCALE=${1:-500}
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x "$BUILD/orva-host" ] || { echo "build first: $BUILD/orva-host missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-held-rows.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/HeldRowsBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/held_rows_bench"
if [ -n "${ORVA_DEMO_DIR:-}" ]; then
  DB="$ORVA_DEMO_DIR/db"
else
  "$BUILD/orva-host" --init-demo "$WORK/demo" --scale "$SCALE" > /dev/null 2>&1
  DB="$WORK/demo/db"
fi

declare -A NAME=([entradas]="Entradas" [productos]="Productos" [materiales]="Materiales"
                 [activofijo]="Activo fijo, entradas" [activofijosal]="Activo fijo, salidas")
TABLE=""
for view in entradas productos materiales activofijo activofijosal; do
  read -r rows held csv sorted < <("$WORK/held_rows_bench" "$DB" "$view" |
    sed -n 's/.*rows=\([0-9]*\) held_bytes=\([-0-9]*\) csv_bytes=\([0-9]*\) sorted_bytes=\([-0-9]*\).*/\1 \2 \3 \4/p')
  line=$(awk -v n="$rows" -v h="$held" -v c="$csv" -v s="$sorted" 'BEGIN {
    if (n == 0) { print "0 0 0 0"; exit }
    printf "%.1f %.1f %.2f %.1f", h / n, c / n, h / c, s / n }')
  read -r perRow csvRow ratio sortRow <<< "$line"
  echo "${NAME[$view]}: $rows rows, $perRow bytes per held row, $csvRow CSV bytes per row (ratio $ratio), sort index $sortRow bytes per row"
  TABLE+="| ${NAME[$view]} | $rows | $perRow | $csvRow | $ratio | $sortRow |"$'\n'
done
echo
echo "Run of $(date '+%Y-%m-%d %H:%M'), --scale $SCALE (\`bench/held_rows.sh\`):"
echo
echo "| View | Rows | Bytes per held row | CSV bytes per row | Held / CSV | Sort index per row |"
echo "|---|---|---|---|---|---|"
printf '%s' "$TABLE"

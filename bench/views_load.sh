#!/usr/bin/env bash
# Every direct-load view's load over a demo installation of --scale 3000: the
# view's own statement over both plant databases, every row fetched, as the
# view loads it (bench/ViewsLoadBench.cpp), each view in its own process,
# best of two runs. Peers in the same run: the sqlite3 command-line tool
# running the fixed-assets view's import grid and the entries view in its own
# dialect, rows written to /dev/null. Prints wall and CPU time per view, then
# the same as a Markdown table for docs/PERFORMANCE.md.
#
#   bench/views_load.sh [scale]        (default 3000)
#
# ORVA_BUILD_DIR names the build folder holding orva-host and liborva_core.a
# (default build); ORVA_DEMO_DIR reuses an existing demo folder of that scale.
set -euo pipefail
cd "$(dirname "$0")/.."
SCALE=${1:-3000}
BUILD=${ORVA_BUILD_DIR:-build}
[ -f "$BUILD/liborva_core.a" ] || { echo "build first: $BUILD/liborva_core.a missing" >&2; exit 1; }
[ -x "$BUILD/orva-host" ] || { echo "build first: $BUILD/orva-host missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing (Debian package sqlite3)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-views-load.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
. bench/core_libs.sh
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/ViewsLoadBench.cpp "$BUILD/liborva_core.a" \
  $ORVA_CORE_LIBS -o "$WORK/views_load_bench"
if [ -n "${ORVA_DEMO_DIR:-}" ]; then
  DB="$ORVA_DEMO_DIR/db"
else
  "$BUILD/orva-host" --init-demo "$WORK/demo" --scale "$SCALE" > /dev/null 2>&1
  DB="$WORK/demo/db"
fi
TODAY="$(date +%F) 00:00:00"

# The peers' statements: the same selections in the engine's own dialect.
activo() {
  cat <<SQL
SELECT REPLACE(REPLACE(REPLACE(d.Pid_Descripcion, ',', ''), char(13), ''), char(10), ''), d.Pid_Cantidad, d.Med_Clave,
 substr(d.Fra_Fraccion, 1, 8), CASE WHEN length(rtrim(d.Fra_Fraccion)) = 10 THEN substr(rtrim(d.Fra_Fraccion), 9, 2) ELSE '' END,
 p.Pim_FechaEntrada, p.Adu_AduanaSecc||'-'||p.AgP_Patente||'-'||p.Pim_Folio AS Pedimento, p.ClP_Clave, p.Pim_FechaPago,
 (SELECT REPLACE(c.Pie_Marca, ',', '') FROM $1.Di_PedimentoCont c WHERE c.Pid_Consecutivo = d.Pid_Consecutivo LIMIT 1),
 (SELECT REPLACE(c.Pie_Modelo, ',', '') FROM $1.Di_PedimentoCont c WHERE c.Pid_Consecutivo = d.Pid_Consecutivo LIMIT 1),
 (SELECT REPLACE(c.Pie_Serie, ',', '') FROM $1.Di_PedimentoCont c WHERE c.Pid_Consecutivo = d.Pid_Consecutivo LIMIT 1)
FROM $1.Di_PedimentoDet d INNER JOIN $1.Di_Pedimento p ON d.Pim_Consecutivo = p.Pim_Consecutivo
WHERE p.Pim_Estatus NOT IN ('R','D')
 AND ((IFNULL(p.Pim_Equipo,'N') = 'S' AND (p.ClP_Clave = 'V1' OR (p.ClP_Clave = 'R1' AND p.ClP_PedR1Nvo = 'V1')))
  OR (p.ClP_Clave IN ('AF', 'H3', 'A6') OR (p.ClP_Clave = 'R1' AND p.ClP_PedR1Nvo IN ('AF', 'H3', 'A6'))))
 AND p.Pim_FechaPago >= '2000-01-01 00:00:00' AND p.Pim_FechaPago <= '$TODAY'
SQL
}
entradas() {
  cat <<SQL
SELECT Adu_AduanaSecc||'-'||AgP_Patente||'-'||Pim_Folio, ClP_Clave, Pim_Consecutivo,
  CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END, Pim_FechaEntrada,
  CASE WHEN ClP_Clave = 'R1' THEN ClP_PedR1Nvo ELSE '' END
FROM $1.Di_Pedimento
WHERE Pim_Estatus NOT IN ('R','D') AND IFNULL(Pim_Equipo,'N') <> 'S'
 AND ClP_Clave NOT IN ('AF','M4','A6','H3','F5','BM','BO') AND IFNULL(ClP_PedR1Nvo,'') NOT IN ('AF','M4','A6','H3','F5','BM','BO')
 AND ClP_Clave NOT IN ('I1','A1','G9','C1','F4','A3','CN','P1','D1','K1','CS','TR','CF')
 AND IFNULL(ClP_PedR1Nvo,'') NOT IN ('I1','A1','G9','C1','F4','A3','CN','P1','D1','K1','CS','TR','CF')
 AND CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END >= '2000-01-01 00:00:00'
 AND CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END <= '$TODAY'
SQL
}
peer_sql() {
  echo "ATTACH '$DB/ORVAP_PlantaNorte.db' AS n; ATTACH '$DB/ORVAP_PlantaSur.db' AS s;"
  echo "$($1 n) UNION ALL $($1 s);"
}

field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }
run_peer() {  # name -> "wall cpu rows"
  peer_sql "$1" > "$WORK/$1.sql"
  local best="" line
  for _ in 1 2; do
    /usr/bin/time -v sqlite3 "$DB/ORVAP_main.db" < "$WORK/$1.sql" > "$WORK/$1.out" 2> "$WORK/$1.time"
    line=$(awk -v w="$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$WORK/$1.time")" \
               -v u="$(field 'User time (seconds)' "$WORK/$1.time")" -v s="$(field 'System time (seconds)' "$WORK/$1.time")" \
               -v r="$(wc -l < "$WORK/$1.out")" \
               'BEGIN { n = split(w, p, ":"); t = 0; for (i = 1; i <= n; i++) t = t * 60 + p[i]; printf "%.2f %.2f %d", t, u + s, r }')
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  echo "$best"
}

sqlite3 "$DB/ORVAP_main.db" < <(peer_sql entradas) > /dev/null  # warm the page cache
declare -A WALL CPU ROWS
for view in entradas productos materiales activofijo activofijosal; do
  for _ in 1 2; do
    read -r rows ms cpu < <("$WORK/views_load_bench" "$DB" "$view" |
      sed -n 's/.*rows=\([0-9]*\) load_ms=\([0-9]*\) cpu_ms=\([0-9]*\).*/\1 \2 \3/p')
    if [ -z "${WALL[$view]:-}" ] || [ "$ms" -lt "${WALL[$view]}" ]; then WALL[$view]=$ms; CPU[$view]=$cpu; ROWS[$view]=$rows; fi
  done
done
read -r PAW PAC PAR <<< "$(run_peer activo)"
read -r PEW PEC PER <<< "$(run_peer entradas)"
[ "$PAR" = "${ROWS[activofijo]}" ] || { echo "rows differ: fixed assets ${ROWS[activofijo]}, sqlite3 $PAR" >&2; exit 1; }
[ "$PER" = "${ROWS[entradas]}" ] || { echo "rows differ: entries ${ROWS[entradas]}, sqlite3 $PER" >&2; exit 1; }
secs() { awk -v m="$1" 'BEGIN { printf "%.2f", m / 1000 }'; }
for view in entradas productos materiales activofijo activofijosal; do
  echo "$view: ${ROWS[$view]} rows, $(secs "${WALL[$view]}") s wall, $(secs "${CPU[$view]}") s CPU"
done
echo "sqlite3 fixed assets (imports): $PAW s wall, $PAC s CPU; entries: $PEW s wall, $PEC s CPU"

{
  echo
  echo "Run of $(date '+%Y-%m-%d %H:%M'), --scale $SCALE (\`bench/views_load.sh\`; wall / CPU seconds, best of two):"
  echo
  echo "| View | Rows | Load (wall) | Load (CPU) | sqlite3 peer (wall / CPU) |"
  echo "|---|---|---|---|---|"
  echo "| Entradas | ${ROWS[entradas]} | $(secs "${WALL[entradas]}") | $(secs "${CPU[entradas]}") | $PEW / $PEC |"
  echo "| Productos | ${ROWS[productos]} | $(secs "${WALL[productos]}") | $(secs "${CPU[productos]}") | |"
  echo "| Materiales | ${ROWS[materiales]} | $(secs "${WALL[materiales]}") | $(secs "${CPU[materiales]}") | |"
  echo "| Activo fijo, entradas | ${ROWS[activofijo]} | $(secs "${WALL[activofijo]}") | $(secs "${CPU[activofijo]}") | $PAW / $PAC |"
  echo "| Activo fijo, salidas | ${ROWS[activofijosal]} | $(secs "${WALL[activofijosal]}") | $(secs "${CPU[activofijosal]}") | |"
}

#!/usr/bin/env bash
# GET /api/ejecutar over 100,000 mixed rows through orva-host: time of the
# answer and the host's memory (growth for one answer, peak over four, resident
# size after), beside the sqlite3 command-line tool writing the same rows as
# JSON (`sqlite3 -json`), in the same run on the same database file.
#
#   bench/api_ejecutar.sh [rows]             (default 100000)
#   ORVA_HOST_BIN=build-test/orva-host bench/api_ejecutar.sh
#
# Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-100000}
HOST_BIN=${ORVA_HOST_BIN:-build/orva-host}
[ -x "$HOST_BIN" ] || { echo "build first: scripts/setup" >&2; exit 1; }
for tool in curl sqlite3 /usr/bin/time; do
  command -v $tool >/dev/null || { echo "$tool missing: scripts/setup installs it" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/orva-bench.XXXXXX)
cleanup() { [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null; sleep 0.5; rm -rf "$WORK"; }
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
DB="$WORK/module/db/ORVAP_main.db"
sqlite3 "$DB" <<SQL
INSERT INTO Cf_APIKeys (Apk_Nombre, Apk_APIKey, Apk_Activo, Apk_FechaExpira, Apk_ContadorAccesos)
  VALUES ('bench', 'bench-key', 'S', NULL, 0);
CREATE TABLE Zz_Bench (Id INTEGER, Pedimento VARCHAR(20), Fraccion VARCHAR(10), Descripcion VARCHAR(200),
  Cantidad DECIMAL(18,4), Valor FLOAT, Fecha DATETIME, Pais VARCHAR(3), Activo BIT);
WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < $ROWS)
INSERT INTO Zz_Bench SELECT I, printf('24 47 3%03d %07d', I % 1000, I), printf('%08d', 84713001 + I % 500),
  printf('Pieza metálica de aleación número %d para ensamble de arnés eléctrico, embalaje ñ %d', I, I % 97),
  (I % 1000) * 1.25 + 0.5, I * 3.14159, printf('2024-%02d-%02d 10:%02d:00', 1 + I % 12, 1 + I % 28, I % 60),
  CASE I % 3 WHEN 0 THEN 'MEX' WHEN 1 THEN 'USA' ELSE 'CHN' END, I % 2 FROM N;
INSERT INTO Ca_Consulta (Cos_Consecutivo, Cos_Nombre, Cos_SQL, Cos_FormaTag, ClR_ReporteClasif)
  VALUES (990, 'Bench', 'SELECT * FROM Zz_Bench ORDER BY Id', 53, 77);
SQL

PORT=18092
"$HOST_BIN" "$WORK/module" --listen 127.0.0.1:$PORT > "$WORK/host.log" 2>&1 &
HOST_PID=$!
sleep 1
URL="http://127.0.0.1:$PORT/api/ejecutar/990"
curl -sf -H 'X-API-Key: bench-key' "http://127.0.0.1:$PORT/api/ping" >/dev/null  # module loaded
kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$HOST_PID/status"; }

idle=$(kib VmRSS)
echo 5 > "/proc/$HOST_PID/clear_refs"  # peak resident size starts again from now
start=$(date +%s.%N)
curl -sf -H 'X-API-Key: bench-key' -o "$WORK/answer.json" "$URL"
end=$(date +%s.%N)
peak1=$(kib VmHWM)
bytes=$(stat -c %s "$WORK/answer.json")
for _ in 1 2 3; do curl -sf -H 'X-API-Key: bench-key' -o /dev/null "$URL"; done
peak4=$(kib VmHWM)
sleep 1
after=$(kib VmRSS)
host_s=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.2f", b-a}')

/usr/bin/time -f '%e %M' -o "$WORK/peer.time" sqlite3 -json "$DB" 'SELECT * FROM Zz_Bench ORDER BY Id' > "$WORK/peer.json"
read -r peer_s peer_kib < "$WORK/peer.time"
peer_bytes=$(stat -c %s "$WORK/peer.json")

mib() { awk -v k="$1" 'BEGIN{printf "%.0f", k/1024}'; }
growth=$((peak1 - idle))
echo "| rows | answer | orva-host time | idle RSS | growth for one answer | growth / answer | peak after 4 | RSS after | sqlite3 -json time | sqlite3 -json output (peak memory) | time / peer |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
echo "| $ROWS | $(mib $((bytes / 1024))) MiB | ${host_s} s | $(mib "$idle") MiB | $(mib "$growth") MiB | $(awk -v g="$growth" -v b="$bytes" 'BEGIN{printf "%.2f", g*1024/b}') | $(mib "$peak4") MiB | $(mib "$after") MiB | ${peer_s} s | $(mib $((peer_bytes / 1024))) MiB ($(mib "$peer_kib") MiB) | $(awk -v a="$host_s" -v b="$peer_s" 'BEGIN{printf "%.2f", a/b}') |"

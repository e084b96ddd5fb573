#!/usr/bin/env bash
# GET /api/ejecutar over 100,000 mixed rows through orva-host: time of the
# answer and the host's memory (growth for one answer, peak over four, resident
# size after), beside the sqlite3 command-line tool writing the same rows as
# JSON (`sqlite3 -json`), in the same run on the same database file. Times are
# medians of RUNS (default 5) answers and peer runs taken in turns, as wall
# time and as CPU time, the latter less moved by other work on the machine.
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
curl -sf -H 'X-API-Key: bench-key' -o "$WORK/answer.json" "$URL"
peak1=$(kib VmHWM)
bytes=$(stat -c %s "$WORK/answer.json")
for _ in 1 2 3; do curl -sf -H 'X-API-Key: bench-key' -o /dev/null "$URL"; done
peak4=$(kib VmHWM)
sleep 1
after=$(kib VmRSS)

# Time: RUNS answers and RUNS peer runs, alternating so that both meet the
# same machine load; wall time and CPU time (user + system: the host's from
# /proc, the peer's from /usr/bin/time), medians.
RUNS=${RUNS:-5}
TICK=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$HOST_PID/stat"; }
for i in $(seq "$RUNS"); do
  c0=$(cpu); t0=$(date +%s.%N)
  curl -sf -H 'X-API-Key: bench-key' -o /dev/null "$URL"
  t1=$(date +%s.%N); c1=$(cpu)
  awk -v a="$t0" -v b="$t1" -v c="$c0" -v d="$c1" -v k="$TICK" 'BEGIN{printf "%.3f %.3f\n", b-a, (d-c)/k}' >> "$WORK/host.times"
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/peer.time" sqlite3 -json "$DB" 'SELECT * FROM Zz_Bench ORDER BY Id' > "$WORK/peer.json"
  awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4}' "$WORK/peer.time" >> "$WORK/peer.times"
done
median() { sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
host_s=$(cut -d' ' -f1 "$WORK/host.times" | median)
host_cpu=$(cut -d' ' -f2 "$WORK/host.times" | median)
peer_s=$(cut -d' ' -f1 "$WORK/peer.times" | median)
peer_cpu=$(cut -d' ' -f2 "$WORK/peer.times" | median)
peer_kib=$(cut -d' ' -f3 "$WORK/peer.times" | median)
peer_bytes=$(stat -c %s "$WORK/peer.json")

mib() { awk -v k="$1" 'BEGIN{printf "%.0f", k/1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
growth=$((peak1 - idle))
echo "| rows | answer | orva-host time (CPU) | sqlite3 -json time (CPU) | time / peer | CPU / peer | idle RSS | growth for one answer | growth / answer | peak after 4 | RSS after | sqlite3 -json output (peak memory) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
echo "| $ROWS | $(mib $((bytes / 1024))) MiB | ${host_s} s (${host_cpu} s) | ${peer_s} s (${peer_cpu} s) | $(ratio "$host_s" "$peer_s") | $(ratio "$host_cpu" "$peer_cpu") | $(mib "$idle") MiB | $(mib "$growth") MiB | $(awk -v g="$growth" -v b="$bytes" 'BEGIN{printf "%.2f", g*1024/b}') | $(mib "$peak4") MiB | $(mib "$after") MiB | $(mib $((peer_bytes / 1024))) MiB ($(mib "$peer_kib") MiB) |"

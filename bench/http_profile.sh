#!/usr/bin/env bash
# Where orva-host's time goes for one trivial answer under load: serves a
# fresh demo folder, runs wrk at the given connections against the path, and
# records the host with perf meanwhile; prints the top entries (self time,
# then callees included).
#
#   bench/http_profile.sh [path] [connections] [seconds]   (default /api/ping 300 8)
#   ORVA_HOST_BIN=build-test/orva-host bench/http_profile.sh /files/bench.txt
set -euo pipefail
cd "$(dirname "$0")/.."
PATH_UNDER_TEST=${1:-/api/ping}
CONNS=${2:-300}
DURATION=${3:-8}
HOST_BIN=${ORVA_HOST_BIN:-build/orva-host}
for tool in wrk perf curl; do
  command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/orva-profile.XXXXXX)
cleanup() { [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null; sleep 0.3; rm -rf "$WORK"; }
trap cleanup EXIT
"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
head -c 100 /dev/zero | tr '\0' 'x' > "$WORK/module/files/bench.txt"
PORT=18095
ORVA_HOST_MAX_CONNECTIONS_PER_ADDRESS=0 "$HOST_BIN" "$WORK/module" --listen 127.0.0.1:$PORT > "$WORK/host.log" 2>&1 &
HOST_PID=$!
sleep 1
curl -sf "http://127.0.0.1:$PORT$PATH_UNDER_TEST" >/dev/null
wrk -t2 -c"$CONNS" -d"$((DURATION + 2))s" "http://127.0.0.1:$PORT$PATH_UNDER_TEST" > "$WORK/wrk.txt" &
WRK=$!
sleep 1
perf record -q -F 499 -g -p "$HOST_PID" -o "$WORK/perf.data" -- sleep "$DURATION" 2>/dev/null
wait $WRK
grep -E "Requests/sec" "$WORK/wrk.txt"
echo "--- self"
perf report -i "$WORK/perf.data" --no-children -g none --sort symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' | cut -c1-140 | head -25
echo "--- callees included"
perf report -i "$WORK/perf.data" --children -g none --sort symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' | cut -c1-140 | head -40

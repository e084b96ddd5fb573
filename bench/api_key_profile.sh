#!/usr/bin/env bash
# Where orva-host's time goes for GET /api/clasificaciones with a valid key at
# 50 keep-alive connections: serves a fresh demo folder and, while wrk runs,
# records the host with perf (top entries, self and callees included), counts
# its context switches with perf stat, and its system calls with strace on a
# short run; every count is printed per answer.
#
#   bench/api_key_profile.sh [seconds]      (default 5; takes about 4× that)
#
# ORVA_BUILD_DIR names the build folder holding orva-host (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
DURATION=${1:-5}
BUILD=${ORVA_BUILD_DIR:-build}
HOST_BIN=$BUILD/orva-host
for tool in wrk perf strace sqlite3 curl; do
  command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/orva-api-profile.XXXXXX)
cleanup() {
  [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT
"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
MAIN="$WORK/module/db/ORVAP_main.db"
KEY=$(sqlite3 "$MAIN" "SELECT Apk_APIKey FROM Cf_APIKeys WHERE Apk_Activo = 'S' AND Apk_FechaExpira IS NULL LIMIT 1")
PORT=18097
URL="http://127.0.0.1:$PORT/api/clasificaciones"
"$HOST_BIN" "$WORK/module" --listen 127.0.0.1:$PORT > "$WORK/host.log" 2>&1 &
HOST_PID=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$PORT/api/ping" >/dev/null && break; sleep 0.2; done
curl -sf -H "X-API-Key: $KEY" "$URL" >/dev/null

# Answers wrk counted in one run: "requests/s answers".
load() {
  local out
  out=$(wrk -t2 -c50 -d"$1s" -H "X-API-Key: $KEY" "$URL")
  echo "$(awk '/Requests\/sec/ {print $2}' <<<"$out") $(awk '/requests in/ {print $1}' <<<"$out")"
}
per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.2f", a / (n > 0 ? n : 1) }'; }

load $((DURATION + 2)) > "$WORK/wrk1" &
LOAD=$!
sleep 1
perf record -q -F 999 -g -p "$HOST_PID" -o "$WORK/perf.data" -- sleep "$DURATION" 2>/dev/null
wait "$LOAD"
read -r RPS _ < "$WORK/wrk1"
echo "requests/s under perf record: $RPS"
echo "--- self"
perf report -i "$WORK/perf.data" --no-children -g none --sort dso,symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' |
  cut -c1-150 | head -30 || true
echo "--- callees included"
perf report -i "$WORK/perf.data" --children -g none --sort symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' |
  cut -c1-150 | head -40 || true

load "$DURATION" > "$WORK/wrk2" &
LOAD=$!
perf stat -e context-switches,cpu-migrations,task-clock -p "$HOST_PID" -o "$WORK/stat.txt" -- sleep "$DURATION" 2>/dev/null
wait "$LOAD"
read -r RPS N < "$WORK/wrk2"
CS=$(awk '/context-switches/ {gsub(",",""); print $1}' "$WORK/stat.txt")
TASK=$(awk '/task-clock/ {gsub(",",""); print $1}' "$WORK/stat.txt")
echo "--- perf stat: $RPS req/s; per answer: $(per "$CS" "$N") context switches, $(per "$(awk -v t="$TASK" 'BEGIN{print t*1000}')" "$N") µs of host CPU"

# strace slows the host several times over: its counts per answer are what
# matters, not the rate.
load "$DURATION" > "$WORK/wrk3" &
LOAD=$!
timeout -s INT "$DURATION" strace -c -f -p "$HOST_PID" -o "$WORK/strace.txt" 2>/dev/null || true
wait "$LOAD"
read -r _ N < "$WORK/wrk3"
echo "--- system calls per answer ($N answers under strace)"
awk -v n="$N" '$4 ~ /^[0-9]+$/ && $NF ~ /^[a-z_0-9]+$/ && $NF != "total" {
    printf "%-16s %8.2f\n", $NF, $4 / n }' "$WORK/strace.txt" |
  sort -k2 -nr | head -15 || true

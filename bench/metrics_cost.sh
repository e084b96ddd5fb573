#!/usr/bin/env bash
# What the metrics cost: the same calls on a host built without them (BASE)
# and on one counting them with /metrics enabled (NEW), alternated over a few
# rounds in the same run, and the time of a scrape while NEW is under load.
#
#   bench/metrics_cost.sh BASE_HOST_BIN NEW_HOST_BIN [seconds-per-run] [rounds]   (default 5 3)
#
# Prints one Markdown row per round and binary: ping (300 connections) and a
# valid-key call (50 connections) in requests/s and host CPU µs per answer;
# then the scrape's time (curl's time_total, median and worst of 20 scrapes
# during a ping load), its size, and the host's CPU time per scrape.
set -euo pipefail
cd "$(dirname "$0")/.."
BASE=$1
NEW=$2
DURATION=${3:-5}
ROUNDS=${4:-3}
for tool in wrk curl sqlite3; do
  command -v $tool >/dev/null || { echo "$tool missing: scripts/setup installs it" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/orva-metrics-bench.XXXXXX)
HOST_PID=
cleanup() { [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null; sleep 0.3; rm -rf "$WORK"; }
trap cleanup EXIT
TICK=$(getconf CLK_TCK)
PORT=18097

start() {  # bin folder
  "$1" --init-demo "$2" >/dev/null
  sqlite3 "$2/db/ORVAP_main.db" \
    "INSERT INTO Cf_APIKeys (Apk_Nombre, Apk_APIKey, Apk_Activo, Apk_FechaExpira, Apk_ContadorAccesos) VALUES ('bench', 'bench-key', 'S', NULL, 0);"
  ORVA_HOST_MAX_CONNECTIONS_PER_ADDRESS=0 "$1" "$2" --listen 127.0.0.1:$PORT > "$2.log" 2>&1 &
  HOST_PID=$!
  for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$PORT/api/ping" && return; sleep 0.1; done
  echo "host did not start" >&2; exit 1
}
stop() { kill "$HOST_PID"; wait "$HOST_PID" 2>/dev/null || true; HOST_PID=; }
ticks() { awk '{print $14 + $15}' "/proc/$HOST_PID/stat"; }
measure() {  # url conns [wrk options] -> "req/s cpu-µs-per-answer"
  local url=$1 conns=$2; shift 2
  local before after out
  before=$(ticks)
  out=$(wrk -t2 -c"$conns" -d"${DURATION}s" "$@" "$url")
  after=$(ticks)
  awk -v t=$((after - before)) -v hz="$TICK" '/Requests\/sec/ {rps=$2} /requests in/ {n=$1}
    END {printf "%s %.1f\n", rps, n ? t * 1e6 / hz / n : 0}' <<<"$out"
}

echo "| round | host | ping req/s | ping CPU µs/answer | valid key req/s | valid key CPU µs/answer |"
echo "|---|---|---|---|---|---|"
for round in $(seq "$ROUNDS"); do
  for which in base new; do
    bin=$BASE; [ $which = new ] && bin=$NEW
    start "$bin" "$WORK/$which-$round"
    read -r p_rps p_cpu < <(measure "http://127.0.0.1:$PORT/api/ping" 300)
    read -r k_rps k_cpu < <(measure "http://127.0.0.1:$PORT/api/clasificaciones" 50 -H 'X-API-Key: bench-key')
    echo "| $round | $which | $p_rps | $p_cpu | $k_rps | $k_cpu |"
    stop
  done
done

start "$NEW" "$WORK/scrape"
wrk -t2 -c300 -d"$((DURATION + 3))s" "http://127.0.0.1:$PORT/api/ping" >/dev/null &
WRK=$!
sleep 1
for _ in $(seq 20); do
  curl -s -o "$WORK/scrape.txt" -w '%{time_total}\n' "http://127.0.0.1:$PORT/metrics"
  sleep 0.1
done | sort -n | awk '{t[NR]=$1} END {printf "scrape under a 300-connection ping load: median %.2f ms, worst %.2f ms (20 scrapes)\n", t[int((NR+1)/2)]*1000, t[NR]*1000}'
wait $WRK
echo "scrape size: $(wc -c < "$WORK/scrape.txt") bytes, $(grep -vc '^#' "$WORK/scrape.txt") samples"
# The scrape's own cost, on the host alone: CPU time per scrape over 200.
before=$(ticks)
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$PORT/metrics"; done
after=$(ticks)
awk -v t=$((after - before)) -v hz="$TICK" 'BEGIN {printf "host CPU per scrape (200 scrapes, host otherwise idle): %.2f ms\n", t * 1000 / hz / 200}'
stop

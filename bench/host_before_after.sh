#!/usr/bin/env bash
# Two builds of orva-host (BASE, e.g. the main branch's, and NEW) beside nginx
# at 300 keep-alive connections: GET /api/ping and a 100-byte static file,
# alternated over a few rounds in the same run so that both builds meet the
# same load of the machine. nginx is set up as in bench/http_bench.sh.
#
#   bench/host_before_after.sh BASE_HOST_BIN NEW_HOST_BIN [seconds-per-run] [rounds] [connections]
#                                                          (default 5 3 300)
#
# Prints one Markdown row per round, answer and server: requests/s, errors,
# and the CPU time the server spent per answer (user + system, all threads);
# then the mean CPU time per answer of each server and its ratio to nginx's.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/nginx_peer.sh
BASE=$1
NEW=$2
DURATION=${3:-5}
ROUNDS=${4:-3}
CONNS=${5:-300}
for tool in wrk nginx curl; do
  command -v $tool >/dev/null || { echo "$tool missing: scripts/setup installs it" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/orva-host-ab.XXXXXX)
chmod 755 "$WORK"
HOST_PID=
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null
  [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT
TICK=$(getconf CLK_TCK)
PORT=18098
NGINX_PORT=18099

start() {  # bin folder
  "$1" --init-demo "$2" >/dev/null
  cp "$WORK/www/bench.txt" "$2/files/bench.txt"
  ORVA_HOST_MAX_CONNECTIONS_PER_ADDRESS=0 "$1" "$2" --listen 127.0.0.1:$PORT >"$2.log" 2>&1 &
  HOST_PID=$!
  for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$PORT/api/ping" && break; sleep 0.1; done
  curl -sf -o "$WORK/www/ping.json" "http://127.0.0.1:$PORT/api/ping"
  curl -sf -o /dev/null "http://127.0.0.1:$PORT/files/bench.txt"
}
stop() { kill "$HOST_PID"; wait "$HOST_PID" 2>/dev/null || true; HOST_PID=; }
ticks() {
  local total=0 pid
  for pid in "$@"; do total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0))); done
  echo "$total"
}
measure() {  # url pids... -> "req/s errors cpu-µs-per-answer"
  local url=$1 before after out
  shift
  before=$(ticks "$@")
  out=$(wrk -t2 -c"$CONNS" -d"${DURATION}s" --timeout 5s "$url")
  after=$(ticks "$@")
  awk -v t=$((after - before)) -v hz="$TICK" '/Requests\/sec/ {rps=$2} /requests in/ {n=$1}
    /Socket errors/ {gsub(",",""); e+=$4+$6+$8+$10} /Non-2xx/ {e+=$5}
    END {printf "%s %d %.1f\n", rps, e, n ? t * 1e6 / hz / n : 0}' <<<"$out"
}

mkdir -p "$WORK/www"
head -c 100 /dev/zero | tr '\0' 'x' >"$WORK/www/bench.txt"
start "$NEW" "$WORK/probe"  # the ping answer's bytes for nginx
stop
start_nginx_peer "$WORK" "$NGINX_PORT"
NGINX_PIDS="$(cat "$WORK/nginx.pid") $(pgrep -P "$(cat "$WORK/nginx.pid")" | tr '\n' ' ')"

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| round | answer | server | req/s | errors | CPU µs/answer |"
echo "|---|---|---|---|---|---|"
: >"$WORK/rows"
for round in $(seq "$ROUNDS"); do
  read -r rps err cpu < <(measure "http://127.0.0.1:$NGINX_PORT/ping.json" $NGINX_PIDS)
  echo "| $round | ping | nginx | $rps | $err | $cpu |" | tee -a "$WORK/rows"
  read -r rps err cpu < <(measure "http://127.0.0.1:$NGINX_PORT/bench.txt" $NGINX_PIDS)
  echo "| $round | static | nginx | $rps | $err | $cpu |" | tee -a "$WORK/rows"
  for which in base new; do
    bin=$BASE
    [ $which = new ] && bin=$NEW
    start "$bin" "$WORK/$which-$round"
    read -r rps err cpu < <(measure "http://127.0.0.1:$PORT/api/ping" "$HOST_PID")
    echo "| $round | ping | $which | $rps | $err | $cpu |" | tee -a "$WORK/rows"
    read -r rps err cpu < <(measure "http://127.0.0.1:$PORT/files/bench.txt" "$HOST_PID")
    echo "| $round | static | $which | $rps | $err | $cpu |" | tee -a "$WORK/rows"
    stop
  done
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| answer | server | mean req/s | mean CPU µs/answer | CPU per answer / nginx's | req/s / nginx's |"
echo "|---|---|---|---|---|---|"
awk -F'|' '{a=$3; s=$4; gsub(/ /,"",a); gsub(/ /,"",s); r[a","s]+=$5; c[a","s]+=$7; n[a","s]++}
  END {
    split("ping static", as, " "); split("nginx base new", ss, " ")
    for (i = 1; i <= 2; i++) for (j = 1; j <= 3; j++) {
      k = as[i] "," ss[j]; g = as[i] ",nginx"
      printf "| %s | %s | %.0f | %.1f | %.2f | %.2f |\n", as[i], ss[j], r[k]/n[k], c[k]/n[k],
        (c[k]/n[k]) / (c[g]/n[g]), (r[k]/n[k]) / (r[g]/n[g])
    }
  }' "$WORK/rows"

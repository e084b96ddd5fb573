#!/usr/bin/env bash
# What users call on orva-host, each beside its peer in the same run:
#   - GET /api/ping (no key) and a static file under /files/, beside nginx set
#     up as a production static server (access_log off, 2 workers, open-file
#     cache) serving a file of the same bytes;
#   - GET /api/clasificaciones with a valid key (a database read and the key
#     check per call), beside the same nginx file;
#   at 50 and 300 keep-alive connections with wrk -t2, on the same cores.
#
#   bench/http_bench.sh [seconds-per-run]      (default 10)
#   ORVA_HOST_BIN=build-test/orva-host bench/http_bench.sh
#
# Prints a Markdown table (requests/s, errors, ratio to nginx, and the CPU
# time each server spent per answer: on cores shared with other work the
# requests/s of both move with that work, the CPU time per answer much less).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/nginx_peer.sh
DURATION=${1:-10}
HOST_BIN=${ORVA_HOST_BIN:-build/orva-host}
[ -x "$HOST_BIN" ] || { echo "build first: scripts/setup" >&2; exit 1; }
for tool in wrk nginx curl sqlite3; do
  command -v $tool >/dev/null || { echo "$tool missing: scripts/setup installs it" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/orva-bench.XXXXXX)
chmod 755 "$WORK"
cleanup() { [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null; [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null; sleep 0.5; rm -rf "$WORK"; }
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
sqlite3 "$WORK/module/db/ORVAP_main.db" \
  "INSERT INTO Cf_APIKeys (Apk_Nombre, Apk_APIKey, Apk_Activo, Apk_FechaExpira, Apk_ContadorAccesos) VALUES ('bench', 'bench-key', 'S', NULL, 0);"

ORVA_PORT=18090; NGINX_PORT=18091
# wrk opens every connection from 127.0.0.1: no cap per address (nginx has none either).
ORVA_HOST_MAX_CONNECTIONS_PER_ADDRESS=0 "$HOST_BIN" "$WORK/module" --listen 127.0.0.1:$ORVA_PORT > "$WORK/host.log" 2>&1 &
HOST_PID=$!
sleep 1

# nginx serves files with the same bytes as the host's answers.
mkdir -p "$WORK/www"
curl -sf "http://127.0.0.1:$ORVA_PORT/api/ping" > "$WORK/www/ping.json"
curl -sf -H 'X-API-Key: bench-key' "http://127.0.0.1:$ORVA_PORT/api/clasificaciones" > "$WORK/www/clasificaciones.json"
head -c 100 /dev/zero | tr '\0' 'x' > "$WORK/www/bench.txt"
cp "$WORK/www/bench.txt" "$WORK/module/files/bench.txt"

start_nginx_peer "$WORK" "$NGINX_PORT"
sleep 0.5
curl -sf "http://127.0.0.1:$NGINX_PORT/bench.txt" >/dev/null
curl -sf "http://127.0.0.1:$ORVA_PORT/files/bench.txt" >/dev/null

# CPU clock ticks (user + system, all threads) of the given processes.
cpu_ticks() {
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
TICK=$(getconf CLK_TCK)

# Prints "requests/s errors cpu-µs-per-request" for one wrk run; the CPU time
# is that of the processes named by the PIDS variable.
measure() {
  local url=$1 conns=$2; shift 2
  local out before after
  before=$(cpu_ticks $PIDS)
  out=$(wrk -t2 -c"$conns" -d"${DURATION}s" --timeout 5s "$@" "$url")
  after=$(cpu_ticks $PIDS)
  local rps errs non2xx reqs
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  reqs=$(awk '/requests in/ {print $1}' <<<"$out")
  errs=$(awk '/Socket errors/ {gsub(",",""); print $4+$6+$8+$10}' <<<"$out"); errs=${errs:-0}
  non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$out"); non2xx=${non2xx:-0}
  echo "$rps $((errs + non2xx)) $(awk -v t=$((after - before)) -v hz="$TICK" -v n="$reqs" 'BEGIN{printf "%.1f", n ? t * 1e6 / hz / n : 0}')"
}

row() {  # conns label host-url nginx-url [wrk options for the host]
  local conns=$1 label=$2 hurl=$3 nurl=$4; shift 4
  read -r n_rps n_err n_cpu < <(PIDS="$NGINX_PIDS" measure "$nurl" "$conns")
  read -r o_rps o_err o_cpu < <(PIDS="$HOST_PID" measure "$hurl" "$conns" "$@")
  local ratio
  ratio=$(awk -v a="$o_rps" -v b="$n_rps" 'BEGIN{printf "%.2f", a/b}')
  echo "| $conns | $label | $o_rps | $o_err | $n_rps | $n_err | $ratio | $o_cpu | $n_cpu |"
}

NGINX_PIDS="$(cat "$WORK/nginx.pid") $(pgrep -P "$(cat "$WORK/nginx.pid")" | tr '\n' ' ')"
echo "| connections | answer | orva-host req/s | errors | nginx req/s | errors | ratio | orva-host CPU µs/answer | nginx CPU µs/answer |"
echo "|---|---|---|---|---|---|---|---|---|"
for conns in 50 300; do
  row "$conns" "GET /api/ping ($(stat -c %s "$WORK/www/ping.json") B)" \
    "http://127.0.0.1:$ORVA_PORT/api/ping" "http://127.0.0.1:$NGINX_PORT/ping.json"
  row "$conns" "static file, 100 B" \
    "http://127.0.0.1:$ORVA_PORT/files/bench.txt" "http://127.0.0.1:$NGINX_PORT/bench.txt"
done
# The valid-key call last: when it is slower than wrk's time-out, the host
# still works off the requests wrk gave up on, which would weigh on any row
# measured after it.
for conns in 50 300; do
  row "$conns" "GET /api/clasificaciones, valid key ($(stat -c %s "$WORK/www/clasificaciones.json") B)" \
    "http://127.0.0.1:$ORVA_PORT/api/clasificaciones" "http://127.0.0.1:$NGINX_PORT/clasificaciones.json" \
    -H 'X-API-Key: bench-key'
  sleep 2
done

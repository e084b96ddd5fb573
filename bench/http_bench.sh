#!/usr/bin/env bash
# HTTP throughput of orva-host with the module, beside nginx serving a static
# file of the same size, measured in the same run with wrk.
#
#   bench/http_bench.sh [seconds-per-run]      (default 10)
#
# Prints a Markdown table (requests/s, errors, ratio to nginx) for 50 and 300
# concurrent keep-alive connections.
set -euo pipefail
cd "$(dirname "$0")/.."
DURATION=${1:-10}
HOST_BIN=build/orva-host
[ -x "$HOST_BIN" ] || { echo "build first: scripts/setup" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk missing: scripts/setup installs it" >&2; exit 1; }
command -v nginx >/dev/null || { echo "nginx missing: scripts/setup installs it" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-bench.XXXXXX)
chmod 755 "$WORK"
cleanup() { [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null; [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null; sleep 0.5; rm -rf "$WORK"; }
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
BODY=$(head -c 100 /dev/zero | tr '\0' 'x')
printf '%s' "$BODY" > "$WORK/module/files/bench.txt"
mkdir -p "$WORK/www" && printf '%s' "$BODY" > "$WORK/www/bench.txt"

ORVA_PORT=18090; NGINX_PORT=18091
"$HOST_BIN" "$WORK/module" --listen 127.0.0.1:$ORVA_PORT > "$WORK/host.log" 2>&1 &
HOST_PID=$!

cat > "$WORK/nginx.conf" <<CONF
worker_processes 2;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  types { text/plain txt; }
  server { listen 127.0.0.1:$NGINX_PORT; root $WORK/www; }
}
CONF
nginx -c "$WORK/nginx.conf" -p "$WORK"
sleep 1
curl -sf "http://127.0.0.1:$ORVA_PORT/files/bench.txt" >/dev/null
curl -sf "http://127.0.0.1:$NGINX_PORT/bench.txt" >/dev/null

# Prints "requests/s errors" for one wrk run.
measure() {
  local url=$1 conns=$2 script=${3:-}
  local out
  out=$(wrk -t2 -c"$conns" -d"${DURATION}s" --timeout 5s ${script:+-s "$script"} "$url")
  local rps errs non2xx
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errs=$(awk '/Socket errors/ {gsub(",",""); print $4+$6+$8+$10}' <<<"$out"); errs=${errs:-0}
  non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$out"); non2xx=${non2xx:-0}
  echo "$rps $((errs + non2xx))"
}

cat > "$WORK/options.lua" <<'LUA'
wrk.method = "OPTIONS"
LUA

echo "| connections | answer | orva-host req/s | errors | nginx req/s | errors | ratio |"
echo "|---|---|---|---|---|---|---|"
for conns in 50 300; do
  read -r n_rps n_err < <(measure "http://127.0.0.1:$NGINX_PORT/bench.txt" "$conns")
  read -r o_rps o_err < <(measure "http://127.0.0.1:$ORVA_PORT/files/bench.txt" "$conns")
  read -r a_rps a_err < <(measure "http://127.0.0.1:$ORVA_PORT/api/bench" "$conns" "$WORK/options.lua")
  ratio_o=$(awk -v a="$o_rps" -v b="$n_rps" 'BEGIN{printf "%.2f", a/b}')
  ratio_a=$(awk -v a="$a_rps" -v b="$n_rps" 'BEGIN{printf "%.2f", a/b}')
  echo "| $conns | static file, 100 B | $o_rps | $o_err | $n_rps | $n_err | $ratio_o |"
  echo "| $conns | API preflight (OPTIONS) | $a_rps | $a_err | $n_rps | $n_err | $ratio_a |"
done

#!/usr/bin/env bash
# Two hosts on one demo installation behind nginx, as docs/DEPLOYMENT.md sets
# them up: browser sessions stick to the host that created them (a route
# cookie set by nginx), API calls go to either host. Drives SESSIONS browser
# sessions with THINK ms between events and API load (wrk, 8 connections) for
# DURATION seconds through nginx, stops host B gracefully (SIGTERM) at half
# time, and reports what each side saw: host A's sessions run to the end,
# host B's sessions get the invalid-session page, the API keeps answering.
#
#   bench/multi_host.sh [HOST_BIN] [sessions] [duration-s] [think-ms]
#   defaults:            build-test/orva-host  100  30  1000
#
# HOST_BIN must be a test build (the captcha word comes from its test-only
# route). Needs nginx, wrk and node. Prints a Markdown summary; exits non-zero
# when the outcome is not the expected one.
set -euo pipefail
cd "$(dirname "$0")/.."
HOST_BIN=${1:-build-test/orva-host}
SESSIONS=${2:-100}
DURATION=${3:-30}
THINK=${4:-1000}
BASE_PORT=${ORVA_BENCH_PORT:-18120}
PROXY=$BASE_PORT
PORT_A=$((BASE_PORT + 1))
PORT_B=$((BASE_PORT + 2))
for tool in nginx wrk node curl; do command -v $tool >/dev/null || { echo "falta $tool" >&2; exit 1; }; done
[ -x "$HOST_BIN" ] || { echo "no host binary at $HOST_BIN (a test build: scripts/setup --for-tests)" >&2; exit 1; }

# Every simulated browser comes from 127.0.0.1: no cap per address, on unsigned sessions or on connections.
export ORVA_SESSIONS_UNSIGNED_PER_ADDRESS=0 ORVA_SESSIONS_UNSIGNED_MAX=0 ORVA_HOST_MAX_CONNECTIONS_PER_ADDRESS=0
WORK=$(mktemp -d /tmp/orva-multi-host.XXXXXX)
chmod 755 "$WORK"
PID_A= PID_B=
cleanup() {
  for p in $PID_A $PID_B; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null || true
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null 2>&1
KEY=$(sed -n 's/^Integración ERP = //p' "$WORK/module/DEMO-ACCESS.txt")
# The first start encrypts the connection settings: start A alone first.
"$HOST_BIN" "$WORK/module" --listen "127.0.0.1:$PORT_A" >"$WORK/host-a.log" 2>&1 &
PID_A=$!
wait_up() {
  for _ in $(seq 100); do
    curl -s -o /dev/null -X OPTIONS "http://127.0.0.1:$1/api/ping" && return 0
    sleep 0.1
  done
  echo "el host del puerto $1 no arrancó" >&2
  exit 1
}
wait_up "$PORT_A"
"$HOST_BIN" "$WORK/module" --listen "127.0.0.1:$PORT_B" >"$WORK/host-b.log" 2>&1 &
PID_B=$!
wait_up "$PORT_B"

# The proxy of docs/DEPLOYMENT.md, with the two hosts on loopback and the
# serving host shown in a header for the bench.
cat >"$WORK/nginx.conf" <<CONF
worker_processes 2;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  upstream orva {
    server 127.0.0.1:$PORT_A max_fails=1 fail_timeout=10s;
    server 127.0.0.1:$PORT_B max_fails=1 fail_timeout=10s;
    keepalive 64;
  }
  map \$cookie_ORVARUTA \$orva_backend {
    default orva;
    a 127.0.0.1:$PORT_A;
    b 127.0.0.1:$PORT_B;
  }
  map \$upstream_addr \$orva_route {
    default "";
    "~127\.0\.0\.1:$PORT_A\$" a;
    "~127\.0\.0\.1:$PORT_B\$" b;
  }
  server {
    listen 127.0.0.1:$PROXY;
    proxy_http_version 1.1;
    proxy_set_header Connection "";
    proxy_set_header Host \$host;
    proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
    proxy_read_timeout 3700s;
    location /api/ {
      proxy_pass http://orva;
      proxy_next_upstream error timeout http_503;
      add_header X-Orva-Host \$upstream_addr always;
    }
    location / {
      proxy_pass http://\$orva_backend;
      error_page 502 504 = @otro_host;
      add_header Set-Cookie "ORVARUTA=\$orva_route; Path=/; HttpOnly; SameSite=Strict" always;
      add_header X-Orva-Host \$upstream_addr always;
    }
    location @otro_host {
      proxy_pass http://orva;
      add_header Set-Cookie "ORVARUTA=\$orva_route; Path=/; HttpOnly; SameSite=Strict" always;
      add_header X-Orva-Host \$upstream_addr always;
    }
  }
}
CONF
nginx -c "$WORK/nginx.conf" -p "$WORK"
sleep 0.5

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
node bench/multi_host.mjs "http://127.0.0.1:$PROXY/" "$WORK/module" "$SESSIONS" "$DURATION" "$THINK" >"$WORK/ui.json" &
UI_PID=$!
wrk -t 2 -c 8 -d "${DURATION}s" --latency -H "X-API-Key: $KEY" "http://127.0.0.1:$PROXY/api/clasificaciones" >"$WORK/api.txt" &
API_PID=$!
sleep $((DURATION / 2))
STOP_AT=$(date +%s.%N)
kill -TERM "$PID_B"
wait "$PID_B" 2>/dev/null || true
STOPPED=$(awk -v a="$STOP_AT" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
PID_B=
wait "$API_PID" || true
wait "$UI_PID" || true
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
# API answers after the stop: one more round through the proxy.
AFTER=$(curl -s -o /dev/null -w '%{http_code}' -H "X-API-Key: $KEY" "http://127.0.0.1:$PROXY/api/clasificaciones")

echo "Load average (1/5/15 min): before $LOAD_BEFORE, after $LOAD_AFTER; $(nproc) cores"
echo "Host B stopped at $((DURATION / 2)) s with SIGTERM; it took ${STOPPED} s to end."
echo
node - "$WORK/ui.json" "$WORK/api.txt" "127.0.0.1:$PORT_A" "127.0.0.1:$PORT_B" "$AFTER" <<'JS'
const fs = require("fs");
const [uiFile, apiFile, hostA, hostB, after] = process.argv.slice(2);
const ui = JSON.parse(fs.readFileSync(uiFile, "utf8"));
const api = fs.readFileSync(apiFile, "utf8");
const num = (re) => (api.match(re) || [])[1];
const a = ui.byHost[hostA] || { sessions: 0, ok: 0, invalid: 0, errors: 0 };
const b = ui.byHost[hostB] || { sessions: 0, ok: 0, invalid: 0, errors: 0 };
console.log("| Side | Sessions | Ran to the end | Invalid-session page | Errors |");
console.log("|---|---|---|---|---|");
console.log(`| host A (kept) | ${a.sessions} | ${a.ok} | ${a.invalid} | ${a.errors} |`);
console.log(`| host B (stopped) | ${b.sessions} | ${b.ok} | ${b.invalid}${b.firstInvalidMs != null ? ` (first at ${(b.firstInvalidMs / 1000).toFixed(1)} s)` : ""} | ${b.errors} |`);
console.log();
console.log(`Browser events through nginx: ${ui.events}, p50 ${ui.eventMs.p50} ms, p90 ${ui.eventMs.p90} ms, p99 ${ui.eventMs.p99} ms, max ${ui.eventMs.max} ms.`);
const non2xx = Number(num(/Non-2xx or 3xx responses: (\d+)/) || 0);
const sockErr = (api.match(/Socket errors: (.*)/) || [])[1] || "none";
console.log(`API (GET /api/clasificaciones, 8 connections): ${num(/(\d+) requests in/)} requests, ${num(/Requests\/sec:\s+([\d.]+)/)} req/s, ` +
  `p99 ${num(/99%\s+(\S+)/)}, non-2xx ${non2xx}, socket errors ${sockErr}; after the stop: HTTP ${after}.`);
if (ui.errors.length) console.log(`\nErrors: ${ui.errors.join("; ")}`);
const good = a.sessions > 0 && b.sessions > 0 && a.ok === a.sessions && b.invalid === b.sessions && non2xx === 0 && after === "200";
console.log(good ? "\nOutcome: as expected." : "\nOutcome: NOT as expected.");
process.exit(good ? 0 : 1);
JS

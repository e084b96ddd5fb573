#!/usr/bin/env bash
# Browser sessions against a running host, in two modes, on a fresh demo folder:
#   throughput     N sessions send their ordinary events with no pause;
#   think time     N sessions pause THINK ms after every answer (a user reading
#                  the screen), starting spread over RAMP seconds.
# Beside the throughput mode, nginx serves a static file of the same size as an
# ordinary answer to the same number of concurrent loops, in the same run.
#
#   bench/ui_sessions.sh [HOST_BIN] [sessions] [events-per-session] [think-ms] [ramp-s]
#   defaults:             build-test/orva-host  300  20  1000  10
#
# HOST_BIN must be a test build (the captcha word comes from its test-only
# route); this script builds nothing. Prints the load average and a Markdown
# table; exits non-zero when any run had errors.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/nginx_peer.sh
HOST_BIN=${1:-build-test/orva-host}
SESSIONS=${2:-300}
EVENTS=${3:-20}
THINK=${4:-1000}
RAMP=${5:-10}
PORT=${ORVA_BENCH_PORT:-18094}
NGINX_PORT=$((PORT + 1))
[ -x "$HOST_BIN" ] || { echo "no host binary at $HOST_BIN (a test build: scripts/setup --for-tests)" >&2; exit 1; }
command -v node >/dev/null || { echo "node missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-ui-bench.XXXXXX)
chmod 755 "$WORK"
HOST_PID=
cleanup() {
  if [ -n "$HOST_PID" ]; then kill "$HOST_PID" 2>/dev/null || true; wait "$HOST_PID" 2>/dev/null || true; fi
  if [ -f "$WORK/nginx.pid" ]; then kill "$(cat "$WORK/nginx.pid")" 2>/dev/null || true; fi
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
# Every bench session comes from this machine's one address: lift the limit on
# sessions not signed in yet per address, which would otherwise refuse most.
ORVA_SESSIONS_UNSIGNED_PER_ADDRESS=0 ORVA_SESSIONS_UNSIGNED_MAX=0 ORVA_HOST_MAX_CONNECTIONS_PER_ADDRESS=0 "$HOST_BIN" "$WORK/module" --listen "127.0.0.1:$PORT" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
# Wait until the host answers; the probe is an API preflight because loading
# "/" would open a browser session and take one of the host's session places.
for _ in $(seq 100); do
  curl -s -o /dev/null -X OPTIONS "http://127.0.0.1:$PORT/api/ping" && break
  kill -0 "$HOST_PID" 2>/dev/null || { cat "$WORK/host.log" >&2; exit 1; }
  sleep 0.1
done

BASE="http://127.0.0.1:$PORT/"
STATUS=0
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
rss() { awk '/VmRSS/ {printf "%d MiB", $2 / 1024}' "/proc/$HOST_PID/status"; }
RSS_START=$(rss)
node bench/ui_sessions.mjs "$BASE" "$WORK/module" "$SESSIONS" "$EVENTS" >"$WORK/throughput.json" || STATUS=1
RSS_MID=$(rss)
node bench/ui_sessions.mjs "$BASE" "$WORK/module" "$SESSIONS" "$EVENTS" \
  --think-ms "$THINK" --ramp-s "$RAMP" >"$WORK/think.json" || STATUS=1

# The peer, only when nginx is installed: a static file as large as an ordinary answer.
BYTES=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).answerBytes)' "$WORK/throughput.json" 2>/dev/null || true)
if command -v nginx >/dev/null && [ -n "$BYTES" ]; then
  mkdir -p "$WORK/www"
  head -c "$BYTES" /dev/zero | tr '\0' 'x' >"$WORK/www/answer.json"
  start_nginx_peer "$WORK" "$NGINX_PORT"
  node bench/ui_sessions.mjs --static "http://127.0.0.1:$NGINX_PORT/answer.json" "$SESSIONS" "$EVENTS" >"$WORK/peer.json" || STATUS=1
fi
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
HOST_PEAK=$(awk '/VmHWM/ {printf "%d MiB", $2 / 1024}' "/proc/$HOST_PID/status")
RSS_END=$(rss)

echo "Load average (1/5/15 min): before $LOAD_BEFORE, after $LOAD_AFTER; $(nproc) cores"
echo "Host memory: $RSS_START at start, $RSS_MID after the throughput mode, $RSS_END at the end; peak $HOST_PEAK"
echo
node - "$WORK"/throughput.json "$WORK"/think.json ${BYTES:+"$WORK"/peer.json} <<'JS'
const fs = require("fs");
// A run that died before printing its figures is left out (its error is on stderr).
const rows = process.argv.slice(2).flatMap((f) => { try { return [JSON.parse(fs.readFileSync(f, "utf8"))]; } catch { return []; } });
const ms = (x) => (x == null ? "–" : `${x}`);
console.log("| Mode | Sessions | Think | Events | Errors | Events/s | Ordinary p50 / p90 / p99 / max (ms) | Sign-in p50 / p99 / max (ms) | Open company p50 / p99 (ms) |");
console.log("|---|---|---|---|---|---|---|---|---|");
for (const r of rows) {
  const o = r.ordinaryEventMs;
  const mode = r.mode === "static peer" ? `nginx static, ${r.answerBytes} B (peer)` : r.mode;
  const think = r.thinkMs ? `${r.thinkMs} ms, ramp ${r.rampSeconds} s` : "0";
  const signIn = r.signInMs ? `${ms(r.signInMs.p50)} / ${ms(r.signInMs.p99)} / ${ms(r.signInMs.max)}` : "–";
  const open = r.openCompanyMs ? `${ms(r.openCompanyMs.p50)} / ${ms(r.openCompanyMs.p99)}` : "–";
  console.log(`| ${mode} | ${r.sessions} | ${think} | ${r.events} | ${r.errors} | ${r.eventsPerSecond} | ` +
    `${ms(o.p50)} / ${ms(o.p90)} / ${ms(o.p99)} / ${ms(o.max)} | ${signIn} | ${open} |`);
  const s = r.steadyEventMs;
  if (s && r.steadyEvents) console.log(`| ${r.mode}, once all sessions are in | ${r.sessions} | ${think} | ${r.steadyEvents} | | | ` +
    `${ms(s.p50)} / ${ms(s.p90)} / ${ms(s.p99)} / ${ms(s.max)} | | |`);
}
for (const r of rows) if (r.errors) console.log(`\n${r.mode}: ${r.errors} errors, e.g. ${r.firstErrors.join("; ")}`);
JS
exit "$STATUS"

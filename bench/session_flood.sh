#!/usr/bin/env bash
# Another client's and another session's answer times while one browser
# session floods itself (a long request plus many more of its own events),
# beside the same two loops on a quiet host in the same run (the peer).
#
#   bench/session_flood.sh [HOST_BIN] [seconds] [flood-loops] [hold-ms]
#   defaults:               build-test/orva-host  10  20  2000
#
# HOST_BIN must be a test build (the long request is its test-only route
# /ui/test/hold); this script builds nothing. The host runs with 16 workers,
# its default. Prints the load average and a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
HOST_BIN=${1:-build-test/orva-host}
SECONDS_RUN=${2:-10}
LOOPS=${3:-20}
HOLD=${4:-2000}
PORT=${ORVA_BENCH_PORT:-18096}
[ -x "$HOST_BIN" ] || { echo "no host binary at $HOST_BIN (a test build: scripts/setup --for-tests)" >&2; exit 1; }
command -v node >/dev/null || { echo "node missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-flood-bench.XXXXXX)
HOST_PID=
cleanup() {
  if [ -n "$HOST_PID" ]; then kill "$HOST_PID" 2>/dev/null || true; wait "$HOST_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
"$HOST_BIN" "$WORK/module" --listen "127.0.0.1:$PORT" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
for _ in $(seq 100); do
  curl -s -o /dev/null -X OPTIONS "http://127.0.0.1:$PORT/api/ping" && break
  kill -0 "$HOST_PID" 2>/dev/null || { cat "$WORK/host.log" >&2; exit 1; }
  sleep 0.1
done

BASE="http://127.0.0.1:$PORT/"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
node bench/session_flood.mjs "$BASE" "$SECONDS_RUN" "$LOOPS" "$HOLD" --idle >"$WORK/idle.json"
node bench/session_flood.mjs "$BASE" "$SECONDS_RUN" "$LOOPS" "$HOLD" >"$WORK/flood.json"
node bench/session_flood.mjs "$BASE" "$SECONDS_RUN" "$LOOPS" "$HOLD" --no-wait >"$WORK/hostile.json"
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

echo "Host: $HOST_BIN; load average (1/5/15 min): before $LOAD_BEFORE, after $LOAD_AFTER; $(nproc) cores"
echo
node - "$WORK/idle.json" "$WORK/flood.json" "$WORK/hostile.json" <<'JS'
const fs = require("fs");
const [idle, ...floods] = process.argv.slice(2).map((f) => JSON.parse(fs.readFileSync(f, "utf8")));
const row = (r) => {
  const what = r.mode === "idle" ? "quiet host (peer)"
    : `one session floods itself: ${r.loops} loops + a ${r.holdMs} ms request` +
      (r.mode === "flood" ? ", busy answers retried after Retry-After" : ", busy answers retried at once");
  const p = r.pingMs, o = r.otherSessionMs;
  const ratio = (a, b) => (a && b ? `${(a / b).toFixed(1)}×` : "–");
  return `| ${what} | ${p.count} | ${p.p50} / ${p.p99} / ${p.max} | ${ratio(p.p99, idle.pingMs.p99)} | ` +
    `${o.count} | ${o.p50} / ${o.p99} / ${o.max} | ${ratio(o.p99, idle.otherSessionMs.p99)} | ` +
    `${r.flood} / ${r.floodBusy} / ${r.holds} | ${r.errors} |`;
};
console.log("| Run | Pings | Ping p50 / p99 / max (ms) | p99 vs peer | Other session's events | Event p50 / p99 / max (ms) | p99 vs peer | Flood answered / busy / long | Errors |");
console.log("|---|---|---|---|---|---|---|---|---|");
console.log(row(idle));
for (const r of floods) console.log(row(r));
for (const r of [idle, ...floods]) if (r.errors) console.log(`\n${r.mode}: ${r.errors} errors, e.g. ${r.firstErrors.join("; ")}`);
JS

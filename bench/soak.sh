#!/usr/bin/env bash
# Soak: SESSIONS browser sessions with THINK ms between events plus API load
# (wrk, 8 connections on a valid-key endpoint) for DURATION seconds on one
# host, then the checks that a long run must pass:
#   - no session and no API call failed;
#   - every session left its two lines in the activity log (sign-in and
#     closing; the demo's "admin" is flagged for the run);
#   - the API key's counter rose by exactly the number of answered calls;
#   - the host's memory came back near its figure after the sign-ins once the
#     sessions ended (within SLACK_MIB, default 64);
#   - the host's own log has no error line.
#
#   bench/soak.sh [HOST_BIN] [sessions] [duration-s] [think-ms]
#   defaults:      build-test/orva-host  300  600  1000
#
# HOST_BIN must be a test build (captcha word from its test-only route).
# Prints a Markdown table; exits non-zero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
HOST_BIN=${1:-build-test/orva-host}
SESSIONS=${2:-300}
DURATION=${3:-600}
THINK=${4:-1000}
SLACK_MIB=${SLACK_MIB:-64}
PORT=${ORVA_BENCH_PORT:-18140}
for tool in wrk node curl sqlite3; do command -v $tool >/dev/null || { echo "falta $tool" >&2; exit 1; }; done
[ -x "$HOST_BIN" ] || { echo "no host binary at $HOST_BIN (a test build: scripts/setup --for-tests)" >&2; exit 1; }

# Every simulated browser comes from 127.0.0.1: no cap per address, on unsigned sessions or on connections.
export ORVA_SESSIONS_UNSIGNED_PER_ADDRESS=0 ORVA_SESSIONS_UNSIGNED_MAX=0 ORVA_HOST_MAX_CONNECTIONS_PER_ADDRESS=0
WORK=$(mktemp -d /tmp/orva-soak.XXXXXX)
HOST_PID=
cleanup() {
  if [ -n "$HOST_PID" ]; then kill "$HOST_PID" 2>/dev/null || true; wait "$HOST_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null 2>&1
MAIN="$WORK/module/db/ORVAP_main.db"
sqlite3 "$MAIN" "UPDATE Ca_Usuario SET Usu_AvisoEntradaWEB = 'S' WHERE Usu_Login = 'admin'"
KEY=$(sed -n 's/^Integración ERP = //p' "$WORK/module/DEMO-ACCESS.txt")
COUNT_BEFORE=$(sqlite3 "$MAIN" "SELECT Apk_ContadorAccesos FROM Cf_APIKeys WHERE Apk_APIKey = '$KEY'")
"$HOST_BIN" "$WORK/module" --listen "127.0.0.1:$PORT" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
for _ in $(seq 100); do curl -s -o /dev/null -X OPTIONS "http://127.0.0.1:$PORT/api/ping" && break; sleep 0.1; done
rss() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$HOST_PID/status"; }
RSS_START=$(rss)

EVENTS=$((DURATION * 1000 / THINK))
node bench/ui_sessions.mjs "http://127.0.0.1:$PORT/" "$WORK/module" "$SESSIONS" "$EVENTS" \
  --think-ms "$THINK" --ramp-s 30 >"$WORK/ui.json" &
UI_PID=$!
wrk -t 2 -c 8 -d "${DURATION}s" -H "X-API-Key: $KEY" "http://127.0.0.1:$PORT/api/clasificaciones" >"$WORK/api.txt" &
API_PID=$!
sleep 40
RSS_IN=$(rss)  # every session signed in
UI_STATUS=0
wait "$UI_PID" || UI_STATUS=$?
wait "$API_PID" || true
sleep 3
RSS_END=$(rss)
PEAK=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$HOST_PID/status")

API_DONE=$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' "$WORK/api.txt")
API_BAD=$(sed -n 's/^ *Non-2xx or 3xx responses: \([0-9]*\)/\1/p' "$WORK/api.txt")
API_BAD=${API_BAD:-0}
COUNT_AFTER=$(sqlite3 "$MAIN" "SELECT Apk_ContadorAccesos FROM Cf_APIKeys WHERE Apk_APIKey = '$KEY'")
LOG="$WORK/module/ORVAPradel24.log"
SIGNED_IN=$(grep -c "El usuario de admin ha iniciado sesión" "$LOG" || true)
CLOSED=$(grep -c "El usuario de admin ha cerrado sesión" "$LOG" || true)
HOST_ERRORS=$(grep -ci "error\|excepci" "$WORK/host.log" || true)
UI_ERRORS=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).errors)' "$WORK/ui.json")
UI_EVENTS=$(node -e 'const r=JSON.parse(require("fs").readFileSync(process.argv[1]));console.log(`${r.events} events, p50 ${r.ordinaryEventMs.p50} ms, p99 ${r.ordinaryEventMs.p99} ms`)' "$WORK/ui.json")

STATUS=0
row() {  # check, result, ok(0/1)
  printf '| %s | %s | %s |\n' "$1" "$2" "$([ "$3" = 0 ] && echo ok || echo FALLA)"
  [ "$3" = 0 ] || STATUS=1
}
echo "Soak of $DURATION s: $SESSIONS sessions (think $THINK ms) and API load; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Check | Result | Verdict |"
echo "|---|---|---|"
row "Browser sessions" "$UI_EVENTS, $UI_ERRORS failed sessions" "$([ "$UI_ERRORS" = 0 ] && [ "$UI_STATUS" = 0 ] && echo 0 || echo 1)"
row "API calls" "$API_DONE answered, $API_BAD not 2xx" "$([ "$API_BAD" = 0 ] && echo 0 || echo 1)"
row "Key counter" "rose by $((COUNT_AFTER - COUNT_BEFORE)) for $API_DONE calls" \
  "$([ $((COUNT_AFTER - COUNT_BEFORE)) -ge "$API_DONE" ] && [ $((COUNT_AFTER - COUNT_BEFORE)) -le $((API_DONE + 8)) ] && echo 0 || echo 1)"
row "Activity log" "$SIGNED_IN sign-in and $CLOSED closing lines for $SESSIONS sessions" \
  "$([ "$SIGNED_IN" = "$SESSIONS" ] && [ "$CLOSED" = "$SESSIONS" ] && echo 0 || echo 1)"
row "Host memory" "$RSS_START MiB at start, $RSS_IN MiB with all sessions in, $RSS_END MiB after, peak $PEAK MiB" \
  "$([ "$RSS_END" -le $((RSS_START + SLACK_MIB)) ] && echo 0 || echo 1)"
row "Host log" "$HOST_ERRORS error lines" "$([ "$HOST_ERRORS" = 0 ] && echo 0 || echo 1)"
exit "$STATUS"

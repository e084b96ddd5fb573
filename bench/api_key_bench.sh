#!/usr/bin/env bash
# GET /api/clasificaciones with a valid API key (the key check, its counter's
# commit and the catalogue's rows) at 50 keep-alive connections, beside the
# same request with an unknown key (the key check alone) and nginx serving the
# same answer as a static file, in the same run with wrk. Afterwards the key's
# counter must have grown by exactly the number of answered valid-key calls.
# Beside the rates it prints the host's CPU time per answer (user + system,
# from /proc), which depends much less on the machine's load than the rates.
#
#   bench/api_key_bench.sh [seconds-per-run]      (default 10)
#
# ORVA_BUILD_DIR names the build folder holding orva-host (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/nginx_peer.sh
DURATION=${1:-10}
BUILD=${ORVA_BUILD_DIR:-build}
HOST_BIN=$BUILD/orva-host
[ -x "$HOST_BIN" ] || { echo "build first: $HOST_BIN missing" >&2; exit 1; }
for tool in wrk nginx sqlite3 curl; do
  command -v $tool >/dev/null || { echo "$tool missing: scripts/setup installs it" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/orva-api-bench.XXXXXX)
chmod 755 "$WORK"
cleanup() {
  [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null
  [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2>/dev/null
  sleep 0.5
  rm -rf "$WORK"
}
trap cleanup EXIT

"$HOST_BIN" --init-demo "$WORK/module" >/dev/null
MAIN="$WORK/module/db/ORVAP_main.db"
KEY=$(sqlite3 "$MAIN" "SELECT Apk_APIKey FROM Cf_APIKeys WHERE Apk_Activo = 'S' AND Apk_FechaExpira IS NULL LIMIT 1")
counter() { sqlite3 "$MAIN" "SELECT Apk_ContadorAccesos FROM Cf_APIKeys WHERE Apk_APIKey = '$KEY'"; }

ORVA_PORT=18190; NGINX_PORT=18191
"$HOST_BIN" "$WORK/module" --listen 127.0.0.1:$ORVA_PORT > "$WORK/host.log" 2>&1 &
HOST_PID=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$ORVA_PORT/api/ping" >/dev/null && break; sleep 0.2; done
mkdir -p "$WORK/www"
curl -sf -H "X-API-Key: $KEY" "http://127.0.0.1:$ORVA_PORT/api/clasificaciones" > "$WORK/www/clasificaciones.json"
start_nginx_peer "$WORK" "$NGINX_PORT"

# Prints "requests/s answered-2xx socket-errors non-2xx" for one wrk run.
measure() {
  local out rps total errs non2xx
  out=$(wrk -t2 -c50 -d"${DURATION}s" --timeout 5s "$@")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  total=$(awk '/requests in/ {print $1}' <<<"$out")
  errs=$(awk '/Socket errors/ {gsub(",",""); print $4+$6+$8+$10}' <<<"$out"); errs=${errs:-0}
  non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$out"); non2xx=${non2xx:-0}
  echo "$rps $((total - non2xx)) $errs $non2xx"
}

# CPU seconds the host has used so far (user + system).
TICKS=$(getconf CLK_TCK)
host_cpu() { awk -v t="$TICKS" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$HOST_PID/stat"; }
# Microseconds of host CPU per answer between two host_cpu readings.
per_answer() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (b - a) * 1e6 / (n > 0 ? n : 1) }'; }

BEFORE=$(counter)
C0=$(host_cpu)
read -r V_RPS V_OK V_ERR V_NON < <(measure -H "X-API-Key: $KEY" "http://127.0.0.1:$ORVA_PORT/api/clasificaciones")
C1=$(host_cpu)
AFTER=$(counter)
read -r I_RPS I_ALL I_ERR I_NON < <(measure -H "X-API-Key: no-existe" "http://127.0.0.1:$ORVA_PORT/api/clasificaciones")
C2=$(host_cpu)
read -r P_RPS P_OK _ _ < <(measure "http://127.0.0.1:$ORVA_PORT/api/ping")
C3=$(host_cpu)
read -r N_RPS _ N_ERR N_NON < <(measure "http://127.0.0.1:$NGINX_PORT/clasificaciones.json")
COUNTED=$((AFTER - BEFORE))
# wrk may stop with answers in flight: those were counted but not seen.
[ "$COUNTED" -ge "$V_OK" ] && [ "$COUNTED" -le $((V_OK + 50)) ] ||
  { echo "counter grew by $COUNTED for $V_OK answered calls" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "| Date | Request (50 connections) | req/s | socket errors | answers other than expected | / nginx | host CPU per answer (µs) |"
echo "|---|---|---|---|---|---|---|"
echo "| $(date +%F) | valid key, 200 (counter +$COUNTED for $V_OK answers) | $V_RPS | $V_ERR | $V_NON | $(ratio "$V_RPS" "$N_RPS") | $(per_answer "$C0" "$C1" "$V_OK") |"
echo "| $(date +%F) | unknown key, 401 | $I_RPS | $I_ERR | ($I_NON non-2xx, 401 expected) | $(ratio "$I_RPS" "$N_RPS") | $(per_answer "$C1" "$C2" "$I_NON") |"
echo "| $(date +%F) | ping, no key | $P_RPS | | | $(ratio "$P_RPS" "$N_RPS") | $(per_answer "$C2" "$C3" "$P_OK") |"
echo "| $(date +%F) | nginx, the same answer as a file | $N_RPS | $N_ERR | $N_NON | 1.00 | |"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

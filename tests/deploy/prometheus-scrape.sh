#!/usr/bin/env bash
# A real Prometheus scrapes orva-host serving a fresh demo installation (its
# orva.ini lists 127.0.0.1 for /metrics): the scrape passes `promtool check
# metrics`, the alert rules of deploy/prometheus load, and a query through
# Prometheus' HTTP API returns the host's and the module's series.
#   tests/deploy/prometheus-scrape.sh HOST_BIN
# Exits 77 (skipped) when prometheus or promtool is missing.
set -euo pipefail
host=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
for tool in prometheus promtool curl; do
  command -v $tool >/dev/null || { echo "$tool missing (scripts/setup --for-tests installs it): skipped"; exit 77; }
done
dir=$(mktemp -d /tmp/orva-prometheus.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FALLA: $*"; [ -f "$dir/host.log" ] && tail -5 "$dir/host.log"; [ -f "$dir/prom.log" ] && tail -5 "$dir/prom.log"; exit 1; }

"$host" --init-demo "$dir/module" >/dev/null
"$host" "$dir/module" --listen 127.0.0.1:0 >"$dir/host.log" 2>&1 &
pids+=($!)
port=
for _ in $(seq 200); do
  port=$(sed -n 's|.*escuchando en http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/host.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || fail "el host no arrancó"
base=http://127.0.0.1:$port

# Traffic of a few route classes: a page (a new unsigned session), the
# API's ping, a call with an unknown key.
curl -sf -o /dev/null "$base/"
curl -sf -o /dev/null "$base/api/ping"
curl -s -o /dev/null -H 'X-API-Key: nadie' "$base/api/clasificaciones"

curl -sf "$base/metrics" >"$dir/scrape.txt" || fail "GET /metrics"
promtool check metrics <"$dir/scrape.txt" || fail "promtool check metrics"
grep -q '^orva_sessions_unsigned 1$' "$dir/scrape.txt" || fail "sin la sesión sin firmar: $(grep sessions "$dir/scrape.txt")"

promport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cp "$here/deploy/prometheus/orva-alerts.yml" "$dir/alerts.yml"
cat >"$dir/prometheus.yml" <<CONF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: [alerts.yml]
scrape_configs:
  - job_name: orva
    static_configs:
      - targets: ['127.0.0.1:$port']
CONF
promtool check config "$dir/prometheus.yml" >/dev/null || fail "promtool check config"
prometheus --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/data" \
  --web.listen-address="127.0.0.1:$promport" >"$dir/prom.log" 2>&1 &
pids+=($!)

query() { curl -s --get "http://127.0.0.1:$promport/api/v1/query" --data-urlencode "query=$1"; }
found=
for _ in $(seq 100); do  # up to 20 s: start-up and the first scrapes
  out=$(query 'orva_http_requests_total{route="api",code="200"}' || true)
  if grep -q '"result":\[{' <<<"$out"; then found=1; break; fi
  sleep 0.2
done
[ -n "$found" ] || fail "Prometheus no devolvió orva_http_requests_total: $out"
for q in 'up{job="orva"} == 1' 'orva_api_calls_refused_total >= 1' 'orva_http_workers_busy' 'orva_db_connections_open' \
         'orva_sessions_unsigned'; do
  grep -q '"result":\[{' <<<"$(query "$q")" || fail "la consulta $q no devolvió nada"
done
rules=$(curl -s "http://127.0.0.1:$promport/api/v1/rules")
for name in OrvaTrabajadoresSaturados OrvaCorreoFallando OrvaErroresDelServidor; do
  grep -q "\"name\":\"$name\"" <<<"$rules" || fail "regla $name no cargada"
done
grep -q '"health":"err"' <<<"$rules" && fail "una regla falla al evaluarse: $rules"
echo "prometheus-scrape: correcto"

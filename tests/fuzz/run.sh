#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build from its seed corpus for a bounded
# time. New inputs that widen coverage go to a scratch copy of the corpus;
# a crash leaves its input in the working folder and fails the run.
#
#   tests/fuzz/run.sh BUILD_DIR [seconds-per-target]
#
# BUILD_DIR is configured with CXX=clang++ -DORVA_FUZZ=ON
# -DORVA_SANITIZE=address,undefined (scripts/test-sanitizers does it).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?uso: tests/fuzz/run.sh BUILD_DIR [segundos]}
SECONDS_EACH=${2:-60}
WORK=$(mktemp -d /tmp/orva-fuzz.XXXXXX)
STATUS=0
for target in url_decode settings_text tsql_translate json_text http_request; do
  mkdir -p "$WORK/$target"
  cp -r tests/fuzz/corpus/$target/. "$WORK/$target/" 2>/dev/null || true
  echo "== $target ($SECONDS_EACH s)"
  if ! (cd "$WORK" && "$OLDPWD/$BUILD/tests/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -max_len=8192 \
        -timeout=10 -print_final_stats=1 "$WORK/$target" 2>"$WORK/$target.log"); then
    STATUS=1
    tail -40 "$WORK/$target.log"
    echo "== $target FALLÓ; entradas en $WORK"
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$WORK/$target.log" | tr '\n' ' '
    echo
  fi
done
[ "$STATUS" = 0 ] && rm -rf "$WORK"
exit "$STATUS"

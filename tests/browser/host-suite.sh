#!/usr/bin/env bash
# Runs the browser scenarios against a fresh demo installation served by the
# given host (a test build: the sign-in scenarios read the captcha word from
# its test-only route).
#   tests/browser/host-suite.sh HOST_BIN
set -euo pipefail
host=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/orva-browser.XXXXXX)
trap 'rm -rf "$dir"' EXIT
rmdir "$dir"
"$host" --init-demo "$dir" >/dev/null
node "$here/run.mjs" --host "$host" --dir "$dir"

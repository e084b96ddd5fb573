#!/usr/bin/env bash
# Time and peak memory to generate a demo installation with 1,000,000
# declaration lines (--scale 1000), beside the sqlite3 command-line tool
# writing the same number of rows into the same schema in the same run.
#
#   bench/demo_generate.sh [scale]        (default 1000)
#
# ORVA_BUILD_DIR names the build folder (default build). Appends the figures
# to docs/PERFORMANCE.md and prints them.
set -euo pipefail
cd "$(dirname "$0")/.."
SCALE=${1:-1000}
BUILD=${ORVA_BUILD_DIR:-build}
HOST_BIN=$BUILD/orva-host
[ -x "$HOST_BIN" ] || { echo "build first: $HOST_BIN missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 missing (Debian package sqlite3)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/orva-demo-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }
seconds() {  # h:mm:ss or m:ss.cc -> seconds
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<< "$1"
}

echo "generating scale $SCALE..." >&2
/usr/bin/time -v "$HOST_BIN" --init-demo "$WORK/demo" --scale "$SCALE" --seed 1 \
  > "$WORK/gen.out" 2> "$WORK/gen.time"
GEN_S=$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$WORK/gen.time")")
GEN_KB=$(field 'Maximum resident set size (kbytes)' "$WORK/gen.time")

LINES=0
ROWS=0
for db in "$WORK"/demo/db/ORVAP_Planta*.db; do
  LINES=$((LINES + $(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM Di_PedimentoDet) + (SELECT COUNT(*) FROM De_PedimentoDet)")))
  for t in $(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type = 'table'"); do
    ROWS=$((ROWS + $(sqlite3 "$db" "SELECT COUNT(*) FROM $t")))
  done
done
BYTES=$(du -cb "$WORK"/demo/db/*.db | tail -1 | cut -f1)

# Peer: the command-line tool writes the same number of rows, all of them
# declaration lines of the same table and similar values, with the same
# pragmas, one transaction and the indexes built afterwards.
TABLES=$(sed '/^CREATE INDEX/,$d' demo/schema_client.sql)
INDEXES=$(sed -n '/^CREATE INDEX/,$p' demo/schema_client.sql)
cat > "$WORK/peer.sql" <<SQL
PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;
$TABLES
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ROWS)
INSERT INTO Di_PedimentoDet (Pid_Consecutivo, Pim_Consecutivo, Pid_Secuencia, FIm_Folio, Par_Consecutivo,
  Pid_NoParte, Pid_Descripcion, Pid_Cantidad, Med_Clave, Pid_CantidadUMC, Med_Comercial, Pid_CantidadUMT,
  Med_Fraccion, Pid_CantidadSaldo, Fra_Fraccion, Pid_ValorDolares)
SELECT i, i / 5 + 1, i % 5 + 1, 'INV-' || (100000 + i % 900000), i % 220 + 1, 'MP-' || (10000 + i % 5000),
  'Cable de cobre, calibre 14 AWG, aislamiento PVC', (i % 20000) + 0.25, 'M', (i % 20000) + 0.25, 'M',
  round((i % 20000) * 0.028, 3), 'KG', (i % 20000) + 0.25, '85444904', round((i % 9000) * 1.37, 2) FROM n;
$INDEXES
COMMIT;
SQL
/usr/bin/time -v sqlite3 "$WORK/peer.db" < "$WORK/peer.sql" > /dev/null 2> "$WORK/peer.time"
PEER_S=$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$WORK/peer.time")")
PEER_KB=$(field 'Maximum resident set size (kbytes)' "$WORK/peer.time")
RATIO=$(awk -v a="$GEN_S" -v b="$PEER_S" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')

CPU=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
REPORT=$(cat <<MD

### Demo installation generation ($(date '+%Y-%m-%d %H:%M'))

\`orva-host --init-demo DIR --scale $SCALE --seed 1\` on $(nproc) cores ($CPU): $LINES declaration
lines, $ROWS rows in the plant databases, $((BYTES / 1048576)) MiB of files. The peer is the
\`sqlite3\` command-line tool writing the same number of rows into the same schema (one table,
the same pragmas, one transaction, indexes built afterwards), measured in the same run.

| Program | Time (s) | Peak memory (MiB) | Rows |
|---|---|---|---|
| orva-host --init-demo | $GEN_S | $((GEN_KB / 1024)) | $ROWS |
| sqlite3 (peer) | $PEER_S | $((PEER_KB / 1024)) | $ROWS |

Generator / peer: $RATIO.
MD
)
[ -f docs/PERFORMANCE.md ] || printf '# Performance\n\nFigures measured by the scripts in bench/, newest last.\n' > docs/PERFORMANCE.md
printf '%s\n' "$REPORT" >> docs/PERFORMANCE.md
printf '%s\n' "$REPORT"

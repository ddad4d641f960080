#!/usr/bin/env bash
# The host must not link the application library (it loads it at run time), and the
# library must export its entry and nothing else.
set -euo pipefail
host=$1
app=$2
if readelf -d "$host" | grep -E 'NEEDED.*libApp' >/dev/null; then
  echo "FAIL: $host links libApp"; exit 1
fi
exports=$(nm -D --defined-only "$app" | awk '$2 ~ /[TWDBV]/ {print $3}' | sort -u)
if [ "$exports" != "brivana_app_run" ]; then
  echo "FAIL: $app exports: $exports"; exit 1
fi
echo "host does not link libApp; libApp exports only brivana_app_run"

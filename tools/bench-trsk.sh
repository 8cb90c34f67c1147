#!/usr/bin/env bash
# The trsk log (under Wine) against plain writes of the same one million 100-byte lines:
# lines per second of the application thread and bytes on disk per line.
#   tools/bench-trsk.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/trsk_bench.exe"
[ -f "$bench" ] || { echo "bench-trsk: build $bench first (tools/build.sh)" >&2; exit 1; }
bash "$top/tools/wine-run.sh" "$bench" | tr -d '\r'

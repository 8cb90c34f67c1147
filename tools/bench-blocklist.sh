#!/usr/bin/env bash
# The worst blocklist pattern the settings take, matched against a URL of 2,048 characters
# on the calling thread (under Wine): the last line is the median time of one call.
#   tools/bench-blocklist.sh [build-dir] [pattern [text]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/blocklist_bench.exe"
[ -f "$bench" ] || { echo "bench-blocklist: build $bench first (tools/build.sh)" >&2; exit 1; }
shift || true
bash "$top/tools/wine-run.sh" "$bench" "$@" | tr -d '\r'

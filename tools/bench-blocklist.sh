#!/usr/bin/env bash
# For each construct of the blocklist grammar, the worst pattern the settings take of it,
# matched against URLs of 2,048 characters of its worst shapes on the calling thread (under
# Wine): the median time of one call each, then the worst of them. Then whole lists of
# hundreds or thousands of patterns, as the settings take them up to their budget: the last
# lines are the slowest list and its time a call. With a pattern (and a text to repeat),
# times that one alone.
#   tools/bench-blocklist.sh [build-dir] [pattern [text]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/blocklist_bench.exe"
[ -f "$bench" ] || { echo "bench-blocklist: build $bench first (tools/build.sh)" >&2; exit 1; }
shift || true
bash "$top/tools/wine-run.sh" "$bench" "$@" | tr -d '\r'

#!/usr/bin/env bash
# The api_blocklist on its two roads side by side, under Wine: the automaton the settings
# compile now, and std::regex alone (every pattern held to its cost model and budget, as
# before). For lists of ordinary, costly, large and many patterns: the time and memory of
# the compile, the median time of one call at 2,048 and 65,536 characters, and of four
# threads calling at once. Then the worst pattern std::regex's cost model takes of each
# construct. With a pattern (and a text to repeat), times that one alone.
#   tools/bench-blocklist.sh [build-dir] [pattern [text]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/blocklist_bench.exe"
[ -f "$bench" ] || { echo "bench-blocklist: build $bench first (tools/build.sh)" >&2; exit 1; }
shift || true
bash "$top/tools/wine-run.sh" "$bench" "$@" | tr -d '\r'

#!/usr/bin/env bash
# Builds and runs the trsk log benchmark under Wine.
#   tools/bench-trsk.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bash "$top/tools/build.sh" "$build" >/dev/null
exec bash "$top/tools/wine-run.sh" "$build/bench/trsk_bench.exe"

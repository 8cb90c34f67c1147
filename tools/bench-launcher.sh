#!/usr/bin/env bash
# Time from start to the stand-in application's first instruction, through the launcher
# against starting the application directly, alternating in one run under Wine.
# Goal: the launcher adds at most 30 ms at the median.
#   tools/bench-launcher.sh [build-dir] [rounds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-40}
bench="$build/bench/launcher_start_bench.exe"
launcher="$build/launcher/OrvelLauncher.exe"
app="$build/tests/app/2.0.0/Mivo.exe"
for f in "$bench" "$launcher" "$app"; do
  [ -f "$f" ] || { echo "bench-launcher: build $f first (tools/build.sh)" >&2; exit 1; }
done

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
wineserver -p

winpath() { echo "Z:${1//\//\\}"; }
runs=$(wine "$bench" "$(winpath "$launcher")" "$(winpath "$app")" "$rounds" </dev/null 2>/dev/null | tr -d '\r')
[ -n "$runs" ] || { echo "bench-launcher: no rounds recorded" >&2; exit 1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
direct=$(echo "$runs" | cut -d' ' -f1 | median)
through=$(echo "$runs" | cut -d' ' -f2 | median)
added=$(echo "$runs" | awk '{ print $2 - $1 }' | median)
printf 'rounds                 %d (alternating, after one warm-up each)\n' "$(echo "$runs" | wc -l)"
printf 'direct start           %.1f ms median to the first instruction\n' "$direct"
printf 'through the launcher   %.1f ms median\n' "$through"
printf 'added by the launcher  %.1f ms median of the per-round differences (goal at most 30 ms)\n' "$added"

#!/usr/bin/env bash
# Time from start to the stand-in application's first instruction, through the launcher
# against starting the application directly, and the start of a bare program, alternating
# in one run under Wine. The launcher's own work is its added time less one bare process
# start (the one more process it costs, which no launcher avoids).
# Goal: own work at most 30 ms at the median.
#   tools/bench-launcher.sh [build-dir] [rounds]
# Exits non-zero when a round fails (a start not recorded, or a program not ending with 0).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-40}
bench="$build/bench/launcher_start_bench.exe"
bare="$build/bench/bare_start.exe"
launcher="$build/launcher/OrvelLauncher.exe"
app="$build/tests/app/2.0.0/Mivo.exe"
for f in "$bench" "$bare" "$launcher" "$app"; do
  [ -f "$f" ] || { echo "bench-launcher: build $f first (tools/build.sh)" >&2; exit 1; }
done

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
wineserver -p

winpath() { echo "Z:${1//\//\\}"; }
status=0
runs=$(wine "$bench" "$(winpath "$launcher")" "$(winpath "$app")" "$(winpath "$bare")" "$rounds" \
         </dev/null 2>/tmp/bench-launcher.$$.err | tr -d '\r') || status=$?
grep -v '^[0-9a-f]*:\(fixme\|err\|warn\):' /tmp/bench-launcher.$$.err >&2 || true
rm -f /tmp/bench-launcher.$$.err
[ -n "$runs" ] || { echo "bench-launcher: no rounds recorded" >&2; exit 1; }
# median min max of one column of numbers
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                             printf "%7.1f ms median  (min %.1f, max %.1f)", m, v[1], v[NR] }'; }
printf 'rounds                 %d (alternating, after one warm-up each)\n' "$(echo "$runs" | wc -l)"
printf 'direct start           %s to the first instruction\n' "$(echo "$runs" | awk '{ print $1 }' | stats)"
printf 'through the launcher   %s\n' "$(echo "$runs" | awk '{ print $2 }' | stats)"
printf 'bare process start     %s\n' "$(echo "$runs" | awk '{ print $3 }' | stats)"
printf 'added by the launcher  %s (per-round differences)\n' "$(echo "$runs" | awk '{ print $2 - $1 }' | stats)"
printf "launcher's own work    %s (added less the round's bare start; goal at most 30 ms)\n" \
  "$(echo "$runs" | awk '{ print $2 - $1 - $3 }' | stats)"
if [ "$status" -ne 0 ]; then
  echo "bench-launcher: a round failed (exit $status)" >&2
  exit 1
fi

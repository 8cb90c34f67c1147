#!/usr/bin/env bash
# Process start to the first painted install window under Wine and Xvfb, against a bare
# Win32 window program that paints one label, alternating in one run.
#   tools/bench-window-start.sh [build-dir] [rounds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-7}
bench="$build/bench/window_start_bench.exe"
host="$build/installer/windows/OrvelWindowHost.exe"
for f in "$bench" "$host"; do
  [ -f "$f" ] || { echo "bench-window-start: build $f first (tools/build.sh)" >&2; exit 1; }
done

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
display=$(( 500 + $$ % 400 ))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
wineserver -p
wine wineboot >/dev/null 2>&1 </dev/null || true
wine "$bench" "$host" "$rounds" </dev/null 2>&1 | tr -d '\r'

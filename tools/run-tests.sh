#!/usr/bin/env bash
# Runs ctest under Wine: a fresh prefix set to Windows 10, one persistent wineserver, an
# Xvfb display for windows, and a private network namespace (loopback only) so that no
# test reaches or binds anything outside it.
#   tools/run-tests.sh [build-dir] [ctest args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
shift || true

if [ -z "${ORVEL_IN_NETNS:-}" ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
  export ORVEL_IN_NETNS=1
  exec unshare -n "$0" "$build" "$@"
fi
if [ -n "${ORVEL_IN_NETNS:-}" ]; then
  ip link set lo up
else
  echo "run-tests: no private network namespace here; tests use the host's loopback" >&2
fi

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/wineprefix"
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

display=$(( 90 + $$ % 400 ))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"

orvel_new_wineprefix "$WINEPREFIX"
wineserver -p
# Start Wine's service processes now, away from ctest's output pipes.
wine wineboot >/dev/null 2>&1 </dev/null || true
# The loopback stand-in services present certificates of a throwaway CA that only this
# prefix trusts.
export ORVEL_TEST_CA_DIR="$build/test-ca"
bash "$top/tests/servers/make_test_ca.sh" "$ORVEL_TEST_CA_DIR"
wine "$build/tests/servers/trust_test_ca.exe" "Z:$ORVEL_TEST_CA_DIR/ca.pem" </dev/null
cd "$build"
ctest --output-on-failure -j "${ORVEL_TEST_JOBS:-$(nproc)}" "$@"

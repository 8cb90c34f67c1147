#!/usr/bin/env bash
# Runs ctest under Wine: a fresh prefix set to Windows 10, one persistent wineserver, an
# Xvfb display for windows, and a private network namespace (loopback only) so that no
# test reaches or binds anything outside it.
#   tools/run-tests.sh [build-dir] [ctest args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
shift || true

. "$top/tools/wine-session.sh"
orvel_private_network "$0" "$build" "$@"

export WINEPREFIX="$build/wineprefix"
cleanup() {
  wineserver -k 2>/dev/null || true
  orvel_stop_display
}
trap cleanup EXIT

orvel_start_display 1280x1024
# The tests that run on a display and a prefix of their own (tools/own-display.sh) copy
# this one, made before any test has run in it.
export ORVEL_WINEPREFIX_TEMPLATE="$build/wineprefix-template"
# The loopback stand-in services present certificates of a throwaway CA that only these
# prefixes trust. The trust is written to the template's registry on disk: when Wine
# loses a wineserver mid-run, the one it starts in its place reads the registry from
# disk, and a trust held only in the lost server's memory would be gone with it.
export ORVEL_TEST_CA_DIR="$build/test-ca"
orvel_new_wineprefix "$ORVEL_WINEPREFIX_TEMPLATE" \
  orvel_trust_test_ca "$ORVEL_TEST_CA_DIR" "$build/tests/servers/trust_test_ca.exe"
orvel_copy_wineprefix "$ORVEL_WINEPREFIX_TEMPLATE" "$WINEPREFIX"
wineserver -p
# Start Wine's service processes now, away from ctest's output pipes.
wine wineboot >/dev/null 2>&1 </dev/null || true
cd "$build"
ctest --output-on-failure -j "${ORVEL_TEST_JOBS:-$(nproc)}" "$@"

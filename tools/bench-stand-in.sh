#!/usr/bin/env bash
# Runs one benchmark program that talks to the loopback HTTPS stand-in under Wine, in the
# build's benchmark prefix that trusts a throwaway CA; the program gets a work folder.
#   tools/bench-stand-in.sh NAME PROGRAM [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=$1
build=$(cd "${3:-$top/build}" && pwd)
bench="$build/bench/$2"
[ -f "$bench" ] || { echo "$name: build $bench first (tools/build.sh)" >&2; exit 1; }

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
export ORVEL_TEST_CA_DIR="$build/bench-ca"
bash "$top/tests/servers/make_test_ca.sh" "$ORVEL_TEST_CA_DIR"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-$name.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wineserver -p
wine "$build/tests/servers/trust_test_ca.exe" "Z:$ORVEL_TEST_CA_DIR/ca.pem" </dev/null
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
wine "$bench" "$(winpath "$work")" </dev/null 2>"$work/wine.log" | tr -d '\r' ||
  { echo "$name: the benchmark failed" >&2; tail -n 5 "$work/wine.log" >&2; exit 1; }

#!/usr/bin/env bash
# Recording 100,000 small events through the SDK's record service against appending the
# same JSON bytes to a plain file (the calling thread's time), and the upload throughput
# of those records to the loopback monitoring stand-in, under Wine.
#   tools/bench-records.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/record_service_bench.exe"
[ -f "$bench" ] || { echo "bench-records: build $bench first (tools/build.sh)" >&2; exit 1; }

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
export ORVEL_TEST_CA_DIR="$build/bench-ca"
bash "$top/tests/servers/make_test_ca.sh" "$ORVEL_TEST_CA_DIR"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench-records.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wineserver -p
wine "$build/tests/servers/trust_test_ca.exe" "Z:$ORVEL_TEST_CA_DIR/ca.pem" </dev/null
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
wine "$bench" "$(winpath "$work")" </dev/null 2>"$work/wine.log" | tr -d '\r' ||
  { echo "bench-records: the benchmark failed" >&2; tail -n 5 "$work/wine.log" >&2; exit 1; }

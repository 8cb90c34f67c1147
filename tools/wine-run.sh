#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under Wine. tools/run-tests.sh sets up the
# prefix, the wineserver and the display; run alone, it uses a prefix of its own.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/orvel-wine-$(id -u)"
  [ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
fi
# Wine's service processes (explorer, services) inherit the program's output handles and
# outlive it; ctest would wait for them. Output goes through a file that tail follows
# only while the program itself runs.
out=$(mktemp "${TMPDIR:-/tmp}/orvel-run.XXXXXX")
wine "$@" >"$out" 2>&1 </dev/null &
pid=$!
tail -n +1 --pid="$pid" -f "$out" &
tail_pid=$!
wait "$pid"
rc=$?
wait "$tail_pid"
# Wine's own start-up messages are off (WINEDEBUG); a program that ends before its first
# line would otherwise fail with nothing to go on.
if [ "$rc" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: $(basename "$1") ended with exit code $rc and wrote nothing" >&2
fi
rm -f "$out"
exit $rc

#!/usr/bin/env bash
# Runs a test that shows windows on a display, a Wine prefix and a wineserver of its own,
# so that it needs no lock on the suite's shared display and runs beside any other test:
# its screenshots see only its own windows, and its programs meet no other test's
# processes, mutexes or boxes. All three end with the command.
#   own-display.sh COMMAND [ARGS...]
# The prefix is a copy of ORVEL_WINEPREFIX_TEMPLATE (which tools/run-tests.sh makes once
# per run), or a new one where that is not set.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-own-display.XXXXXX")
export WINEPREFIX="$work/prefix"
cleanup() {
  wineserver -k 2>/dev/null || true
  orvel_stop_display
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

orvel_start_display 1280x1024 || exit 1
if [ -n "${ORVEL_WINEPREFIX_TEMPLATE:-}" ] && [ -f "$ORVEL_WINEPREFIX_TEMPLATE/system.reg" ]; then
  orvel_copy_wineprefix "$ORVEL_WINEPREFIX_TEMPLATE" "$WINEPREFIX"
else
  orvel_new_wineprefix "$WINEPREFIX"
fi
# The server stays between the case's programs, and ends by itself half a minute after
# the last of them should this script be killed before it ends the server.
wineserver -p30
# Wine's service processes start now, away from the test's output.
wine wineboot >/dev/null 2>&1 </dev/null || true
echo "own-display: display $DISPLAY and prefix $WINEPREFIX ready after ${SECONDS} s" >&2
"$@"

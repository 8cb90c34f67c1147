#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under Wine. tools/run-tests.sh sets up the
# prefix, the wineserver and the display; run alone, it uses a prefix of its own.
#   wine-run.sh [--gtest] program [args...]
# --gtest: the program is a GoogleTest program, whose first line comes before any test.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
gtest=0
if [ "${1:-}" = "--gtest" ]; then
  gtest=1
  shift
fi
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/orvel-wine-$(id -u)"
  [ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
  # A prefix made before its user folders were kept inside it.
  orvel_keep_user_folders_inside "$WINEPREFIX"
fi

# Wine's service processes (explorer, services) inherit the program's output handles and
# outlive it; ctest would wait for them. Output goes through a file that tail follows
# only while the program itself runs.
out=$(mktemp "${TMPDIR:-/tmp}/orvel-run.XXXXXX")
run() {
  : >"$out"
  wine "$@" >"$out" 2>&1 </dev/null &
  local pid=$!
  # tail looks whether the program still runs once per -s interval (a second by default,
  # which every run would wait out at its end).
  tail -n +1 -s 0.1 --pid="$pid" -f "$out" &
  local tail_pid=$!
  wait "$pid"
  rc=$?
  wait "$tail_pid"
}

run "$@"
# Wine's own start-up messages are off (WINEDEBUG); a program that ends before its first
# line would otherwise fail with nothing to go on. Now and then a new Wine process dies
# while Wine starts it, before any of its code runs: a test program that wrote nothing at
# all never ran a test, so it is started once more, saying so.
# Rarely, too, a Wine process loses its own connection to the wineserver mid-run (Wine
# says "wine client error"): its calls then fail as no Windows does, whatever the program.
# A test program that saw that is started once more, saying so; a fault of the program's
# own fails both runs.
if [ "$rc" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: $(basename "$1") ended with exit code $rc and wrote nothing" >&2
  if [ "$gtest" = 1 ]; then
    echo "wine-run: starting $(basename "$1") once more" >&2
    run "$@"
  fi
elif [ "$rc" -ne 0 ] && [ "$gtest" = 1 ] && grep -q "wine client error:" "$out"; then
  echo "wine-run: a Wine process of $(basename "$1") lost its wineserver connection; starting it once more" >&2
  run "$@"
fi
rm -f "$out"
exit $rc

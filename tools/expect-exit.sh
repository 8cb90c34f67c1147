#!/usr/bin/env bash
# Runs a command and passes when its exit code is the expected one. Windows exit codes
# reach Linux modulo 256: -2 arrives as 254.
#   expect-exit.sh <code> command...
set -u
want=$(( ($1 % 256 + 256) % 256 )); shift
"$@"
got=$?
if [ "$got" -ne "$want" ]; then
  echo "exit code $got, expected $want" >&2
  exit 1
fi
echo "exit code $got as expected"

#!/usr/bin/env bash
# The whole test run on a fresh machine: set-up, build, then every test under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/build.sh" "$top/build"
exec bash "$top/tools/run-tests.sh" "$top/build" "$@"

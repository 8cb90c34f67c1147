#!/usr/bin/env bash
# Unpacking of one ZIP package (about 100 MB in 1,120 entries: 120 large, 1,000 small,
# deflated): Utils::UnzipFile under Wine against Debian's unzip on Linux, same archive,
# output to the same disk, one run each, archive in the page cache for both.
#   tools/bench-zip.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/extract_zip_bench.exe"
[ -f "$bench" ] || { echo "bench-zip: build $bench first (tools/build.sh)" >&2; exit 1; }

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench-zip.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The package, kept in the build tree between runs: large entries of incompressible and
# of text-like data, and small files spread over folders.
archive="$build/bench-zip/package.zip"
if [ ! -f "$archive" ]; then
  src="$work/src"
  mkdir -p "$src/bin" "$src/text" "$(dirname "$archive")"
  for i in $(seq 1 60); do head -c 786432 /dev/urandom >"$src/bin/module$i.dll"; done
  for i in $(seq 1 60); do head -c 786432 /dev/urandom | base64 -w 76 >"$src/text/page$i.js"; done
  for d in $(seq 1 20); do
    mkdir -p "$src/small/d$d"
    for i in $(seq 1 50); do head -c 3000 /dev/urandom | base64 >"$src/small/d$d/f$i.json"; done
  done
  (cd "$src" && python3 - "$archive" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for root, _, files in sorted(os.walk(".")):
        for name in sorted(files):
            path = os.path.join(root, name)
            z.write(path, os.path.relpath(path, "."))
PY
  )
  rm -rf "$src"
fi
cat "$archive" >/dev/null
seconds() { echo "$2 - $1" | bc -l; }

out="$work/out"
s=$(date +%s.%N); unzip -q -o "$archive" -d "$out"; e=$(date +%s.%N)
unzip_seconds=$(seconds "$s" "$e")
mv "$out" "$work/reference"
sync

wineserver -p
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
s=$(date +%s.%N)
line=$(wine "$bench" "$(winpath "$archive")" "$(winpath "$out")" </dev/null 2>"$work/wine.log" | tr -d '\r') ||
  { echo "bench-zip: UnzipFile failed" >&2; tail -n 5 "$work/wine.log" >&2; exit 1; }
e=$(date +%s.%N)
entries=${line%% *}
orvel_seconds=${line#* }
process_seconds=$(seconds "$s" "$e")

if ! diff -rq "$work/reference" "$out" >/dev/null; then
  echo "bench-zip: the two extractions differ" >&2
  exit 1
fi
printf 'archive        %d bytes packed, %d entries\n' "$(stat -c %s "$archive")" "$entries"
printf 'unzip (Linux)  %.3f s\n' "$unzip_seconds"
printf 'UnzipFile      %.3f s  (under Wine, in-process; whole wine process %.3f s)\n' \
  "$orvel_seconds" "$process_seconds"
printf 'ratio          %.2fx unzip wall time (goal 1.30x); with Wine start-up %.2fx\n' \
  "$(echo "$orvel_seconds / $unzip_seconds" | bc -l)" "$(echo "$process_seconds / $unzip_seconds" | bc -l)"

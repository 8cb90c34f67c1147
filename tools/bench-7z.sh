#!/usr/bin/env bash
# Unpacking of one 7z package (about 200 MB of mixed files, LZMA2): Extract7zArchive
# with 7-Zip's 7z plugin under Wine against Debian's 7zz on Linux, same archive, output to the same
# disk, best of three runs each, archive in the page cache for both.
#   tools/bench-7z.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/extract_7z_bench.exe"
[ -f "$bench" ] || { echo "bench-7z: build $bench first (tools/build.sh)" >&2; exit 1; }
dll=$(sed -n 's/^ORVEL_7Z_DLL:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$dll" ] || dll=${ORVEL_DEPS_DIR:-/var/cache/orvel-deps}/prefix/bin/7zxa_os.dll

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench-7z.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The package, kept in the build tree between runs: incompressible binaries, text that
# compresses to about three quarters, logs that compress well, and many small files.
archive="$build/bench-7z/package.7z"
if [ ! -f "$archive" ]; then
  src="$work/src"
  mkdir -p "$src/bin" "$src/text" "$src/logs" "$(dirname "$archive")"
  for i in $(seq 1 40); do head -c 1572864 /dev/urandom >"$src/bin/module$i.dll"; done
  for i in $(seq 1 100); do head -c 786432 /dev/urandom | base64 -w 76 >"$src/text/page$i.js"; done
  for i in $(seq 1 30); do
    { yes "$i INFO renderer: frame presented after a short wait" || true; } | head -c 1048576 >"$src/logs/log$i.txt"
  done
  for d in $(seq 1 40); do
    mkdir -p "$src/small/d$d"
    for i in $(seq 1 50); do head -c 3840 /dev/urandom | base64 >"$src/small/d$d/f$i.json"; done
  done
  (cd "$src" && 7zz a -bd -m0=LZMA2 -mx=5 "$archive" . >/dev/null)
  rm -rf "$src"
fi
unpacked=$(7zz l "$archive" | tail -n 1 | awk '{print $3}')
cat "$archive" >/dev/null

best() { sort -g | head -n 1; }
seconds() { echo "$2 - $1" | bc -l; }

out="$work/out"
sz_seconds=$(for _ in 1 2 3; do
  rm -rf "$out"; sync
  s=$(date +%s.%N); 7zz x -bd -y -o"$out" "$archive" >/dev/null; e=$(date +%s.%N)
  seconds "$s" "$e"
done | best)
mv "$out" "$work/reference"

wineserver -p
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
runs=$(for _ in 1 2 3; do
  rm -rf "$out"; sync
  s=$(date +%s.%N)
  line=$(wine "$bench" "$(winpath "$dll")" "$(winpath "$archive")" "$(winpath "$out")" </dev/null 2>"$work/wine.log" | tr -d '\r') ||
    { echo "bench-7z: Extract7zArchive failed" >&2; tail -n 5 "$work/wine.log" >&2; exit 1; }
  e=$(date +%s.%N)
  echo "$line $(seconds "$s" "$e")"
done)
entries=$(echo "$runs" | head -n 1 | cut -d' ' -f1)
orvel_seconds=$(echo "$runs" | cut -d' ' -f2 | best)
process_seconds=$(echo "$runs" | cut -d' ' -f3 | best)

if ! diff -rq "$work/reference" "$out" >/dev/null; then
  echo "bench-7z: the two extractions differ" >&2
  exit 1
fi
printf 'archive           %d bytes packed, %d bytes unpacked, %d entries\n' \
  "$(stat -c %s "$archive")" "$unpacked" "$entries"
printf '7zz (Linux)       %.3f s\n' "$sz_seconds"
printf 'Extract7zArchive  %.3f s  (under Wine, in-process; whole wine process %.3f s)\n' \
  "$orvel_seconds" "$process_seconds"
printf 'ratio             %.2fx 7zz wall time (goal 1.30x); with Wine start-up %.2fx\n' \
  "$(echo "$orvel_seconds / $sz_seconds" | bc -l)" "$(echo "$process_seconds / $sz_seconds" | bc -l)"

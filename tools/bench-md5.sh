#!/usr/bin/env bash
# MD5 throughput of the framework (under Wine) against GNU md5sum on the same 256 MiB
# file, best of three runs each, file in the page cache for both.
#   tools/bench-md5.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/md5_bench.exe"
[ -f "$bench" ] || { echo "bench-md5: build $bench first (tools/build.sh)" >&2; exit 1; }

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench-md5.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
file="$work/data.bin"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$file"
bytes=$(stat -c %s "$file")
cat "$file" >/dev/null

best() { sort -g | head -n 1; }

gnu_digest=$(md5sum "$file" | cut -d' ' -f1)
gnu_seconds=$(for _ in 1 2 3; do
  s=$(date +%s.%N); md5sum "$file" >/dev/null; e=$(date +%s.%N)
  echo "$e - $s" | bc -l
done | best)

wineserver -p
winfile="Z:${file//\//\\}"
runs=$(for _ in 1 2 3; do wine "$bench" "$winfile" </dev/null 2>/dev/null | tr -d '\r'; done)
orvel_digest=$(echo "$runs" | head -n 1 | cut -d' ' -f1)
orvel_seconds=$(echo "$runs" | cut -d' ' -f3 | best)

if [ "$orvel_digest" != "$gnu_digest" ]; then
  echo "bench-md5: digests differ: md5sum $gnu_digest, framework $orvel_digest" >&2
  exit 1
fi
mib() { echo "$bytes / 1048576 / $1" | bc -l; }
printf 'file           %d bytes, md5 %s\n' "$bytes" "$gnu_digest"
printf 'GNU md5sum     %.3f s  %7.1f MiB/s\n' "$gnu_seconds" "$(mib "$gnu_seconds")"
printf 'framework MD5  %.3f s  %7.1f MiB/s  (under Wine, in-process time)\n' "$orvel_seconds" "$(mib "$orvel_seconds")"
printf 'ratio          %.2fx md5sum throughput (goal 0.80x)\n' "$(echo "$gnu_seconds / $orvel_seconds" | bc -l)"

#!/usr/bin/env bash
# MD5 of a package under Wine, the framework's two ways: MD5::Update over each 256 KiB block
# read through one file handle (how the installer hashes the package it downloads into a
# held handle) and Utils::GetFileMd5 of the path; against GNU md5sum on the same 256 MiB
# file in the page cache. The sides take turns over the rounds. Fails when a digest differs.
#   tools/bench-md5.sh [build-dir] [rounds, at least 5]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-5}
bench="$build/bench/md5_bench.exe"
[ -f "$bench" ] || { echo "bench-md5: build $bench first (tools/build.sh)" >&2; exit 1; }

. "$top/tools/bench-rounds.sh"
bench_check_rounds "$rounds"
bench_begin bench-md5 "$build"

file="$work/package.bin"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$file"
bytes=$(stat -c %s "$file")
# Python's digest, so that neither side checks itself.
expected=$(python3 -c 'import hashlib, sys; print(hashlib.md5(open(sys.argv[1], "rb").read()).hexdigest())' "$file")

side_md5sum() {
  local s e digest
  s=$(now)
  digest=$(md5sum "$file" | cut -d' ' -f1)
  e=$(now)
  [ "$digest" = "$expected" ] || bench_fail "md5sum gave $digest, not $expected"
  seconds "$s" "$e" >>"$work/md5sum.seconds"
}
framework_side() {  # mode
  local s e line digest in_process
  s=$(now)
  line=$(wine "$bench" "$1" "$(winpath "$file")" </dev/null 2>"$work/wine.log" | tr -d '\r') ||
    { tail -n 5 "$work/wine.log" >&2; bench_fail "md5_bench $1 failed"; }
  e=$(now)
  read -r digest in_process <<<"$line"
  [ "$digest" = "$expected" ] || bench_fail "md5_bench $1 gave '$digest', not $expected"
  echo "$in_process" >>"$work/$1.seconds"
  seconds "$s" "$e" >>"$work/$1-process.seconds"
}
side_handle() { framework_side handle; }
side_path() { framework_side path; }

bench_rounds "$rounds" side_md5sum side_handle side_path
floor=$(median <"$work/md5sum.seconds")
rate() { echo "$bytes / 1048576 / $1" | bc -l; }
printf 'file                 %d bytes, md5 %s, %d rounds\n' "$bytes" "$expected" "$rounds"
printf 'GNU md5sum           %s s   median %6.1f MiB/s\n' "$(spread <"$work/md5sum.seconds")" "$(rate "$floor")"
for mode in handle path; do
  orvel=$(median <"$work/$mode.seconds")
  [ "$mode" = handle ] && title="MD5::Update, handle" || title="Utils::GetFileMd5"
  printf '%-20s %s s   median %6.1f MiB/s, %.2fx md5sum throughput (goal 0.80x)\n' "$title" \
    "$(spread <"$work/$mode.seconds")" "$(rate "$orvel")" "$(echo "$floor / $orvel" | bc -l)"
  printf '  (under Wine, in-process; the whole wine process %s s)\n' "$(spread <"$work/$mode-process.seconds")"
done
bench_machine

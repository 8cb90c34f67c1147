#!/usr/bin/env bash
# Unpacking of 7z packages: Extract7zArchive with 7-Zip's 7z plugin under Wine against
# Debian's 7zz on Linux (as a user runs it, and with the decoder memory that
# Extract7zArchive allows), same archive, output to the same disk, archive in the page
# cache; the sides take turns over the rounds. Two packages: about 200 MB of mixed files
# (kept in the build tree) and one entry of 1 GiB, made in the work folder at each run.
# Fails when an extraction is incomplete or differs from the packed data, or when
# Extract7zArchive's process peaks above 256 MB.
#   tools/bench-7z.sh [build-dir] [rounds, at least 5]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-5}
bench="$build/bench/extract_7z_bench.exe"
[ -f "$bench" ] || { echo "bench-7z: build $bench first (tools/build.sh)" >&2; exit 1; }
dll=$(sed -n 's/^ORVEL_7Z_DLL:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$dll" ] || dll=${ORVEL_DEPS_DIR:-/var/cache/orvel-deps}/prefix/bin/7zxa_os.dll
# What installer/sevenzip/extract_7z_archive.cpp gives the library's decoder.
decoder_memory=160m
memory_limit=$((256 * 1048576))

. "$top/tools/bench-rounds.sh"
bench_check_rounds "$rounds"
bench_begin bench-7z "$build"

# The mixed package: incompressible binaries, text that compresses to about three
# quarters, logs that compress well, and many small files.
package="$build/bench-7z/package.7z"
if [ ! -f "$package" ]; then
  src="$work/src"
  mkdir -p "$src/bin" "$src/text" "$src/logs" "$(dirname "$package")"
  for i in $(seq 1 40); do head -c 1572864 /dev/urandom >"$src/bin/module$i.dll"; done
  for i in $(seq 1 100); do head -c 786432 /dev/urandom | base64 -w 76 >"$src/text/page$i.js"; done
  for i in $(seq 1 30); do
    { yes "$i INFO renderer: frame presented after a short wait" || true; } | head -c 1048576 >"$src/logs/log$i.txt"
  done
  for d in $(seq 1 40); do
    mkdir -p "$src/small/d$d"
    for i in $(seq 1 50); do head -c 3840 /dev/urandom | base64 >"$src/small/d$d/f$i.json"; done
  done
  (cd "$src" && 7zz a -bd -m0=LZMA2 -mx=5 "$package" . >/dev/null)
  rm -rf "$src"
fi
mkdir -p "$work/reference"
7zz x -bd -y -o"$work/reference" "$package" >/dev/null

# The 1 GiB entry: text, in the 16 MB dictionary of -mx=5, so the library decodes it in
# 64 MB blocks; fast to pack, and every block is decoded and written like any other.
large_entry() { { yes "0123456789 a line of the large entry, over and over" || true; } | head -c 1073741824; }
large="$work/large.7z"
large_entry | 7zz a -bd -mx=1 -m0=LZMA2:d=16m -silarge.bin "$large" >/dev/null
large_md5=$(large_entry | md5sum | cut -d' ' -f1)

out="$work/out"
fresh_out() { rm -rf "$out"; sync; }
# The package of the current case and how its output is checked.
archive=
check_out() {
  if [ "$archive" = "$large" ]; then
    [ "$(find "$out" -mindepth 1 | wc -l)" = 1 ] &&
      [ "$(md5sum <"$out/large.bin" | cut -d' ' -f1)" = "$large_md5" ]
  else
    diff -r "$work/reference" "$out" >/dev/null
  fi
}

side_7zz() { bench_floor 7zz 7zz x -bd -y -o"$out" "$archive"; }
side_7zz_bounded() { bench_floor 7zz-bounded 7zz x -bd -y "-mmemuse=$decoder_memory" -o"$out" "$archive"; }
side_orvel() {
  bench_extract Extract7zArchive "$(winpath "$dll")" "$(winpath "$archive")" "$(winpath "$out")"
}

over_limit=0
bench_case() {  # title, archive
  archive=$2
  rm -f "$work"/*.seconds "$work"/*.peak
  bench_rounds "$rounds" side_7zz side_7zz_bounded side_orvel
  local floor bounded orvel peak pagefile
  floor=$(median <"$work/7zz.seconds")
  bounded=$(median <"$work/7zz-bounded.seconds")
  orvel=$(median <"$work/orvel.seconds")
  peak=$(maximum <"$work/orvel.peak")
  pagefile=$(maximum <"$work/orvel-pagefile.peak")
  printf '\n%s: %d bytes packed, %s bytes unpacked, %d entries, %d rounds\n' "$1" \
    "$(stat -c %s "$archive")" "$(7zz l "$archive" | tail -n 1 | awk '{print $3}')" "$entries" "$rounds"
  printf '  7zz x                    %s s   peak %6.0f MiB\n' \
    "$(spread <"$work/7zz.seconds")" "$(mib "$(maximum <"$work/7zz.peak")")"
  printf '  7zz x -mmemuse=%s     %s s   peak %6.0f MiB\n' "$decoder_memory" \
    "$(spread <"$work/7zz-bounded.seconds")" "$(mib "$(maximum <"$work/7zz-bounded.peak")")"
  printf '  Extract7zArchive         %s s   peak %6.0f MiB working set, %.0f MiB pagefile\n' \
    "$(spread <"$work/orvel.seconds")" "$(mib "$peak")" "$(mib "$pagefile")"
  printf '    (under Wine, in-process; the whole wine process %s s)\n' \
    "$(spread <"$work/orvel-process.seconds")"
  printf '  ratio of medians         %.2fx 7zz x, %.2fx 7zz x -mmemuse=%s (goal 1.30x)\n' \
    "$(echo "$orvel / $floor" | bc -l)" "$(echo "$orvel / $bounded" | bc -l)" "$decoder_memory"
  if [ "$peak" -gt "$memory_limit" ] || [ "$pagefile" -gt "$memory_limit" ]; then
    echo "  Extract7zArchive peaked above 256 MiB" >&2
    over_limit=1
  fi
}

bench_case "mixed package" "$package"
bench_case "one 1 GiB entry" "$large"
echo
bench_machine
[ "$over_limit" = 0 ] || bench_fail "peak memory above 256 MiB"

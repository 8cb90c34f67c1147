#!/usr/bin/env bash
# Unpacking of one ZIP package (about 100 MB in 1,120 entries: 120 large, 1,000 small,
# deflated): Utils::UnzipFile under Wine against Debian's unzip on Linux, same archive,
# output to the same disk, archive in the page cache; the sides take turns over the rounds.
# Fails when an extraction is incomplete or differs from what Python's zipfile packed.
#   tools/bench-zip.sh [build-dir] [rounds, at least 5]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-5}
bench="$build/bench/extract_zip_bench.exe"
[ -f "$bench" ] || { echo "bench-zip: build $bench first (tools/build.sh)" >&2; exit 1; }

. "$top/tools/bench-rounds.sh"
bench_check_rounds "$rounds"
bench_begin bench-zip "$build"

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
# The reference is what Python reads back, so that neither side checks itself.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$archive" "$work/reference"
cat "$archive" >/dev/null

out="$work/out"
fresh_out() { rm -rf "$out"; sync; }
check_out() { diff -r "$work/reference" "$out" >/dev/null; }

side_unzip() { bench_floor unzip unzip -q -o "$archive" -d "$out"; }
side_orvel() { bench_extract UnzipFile "$(winpath "$archive")" "$(winpath "$out")"; }

bench_rounds "$rounds" side_unzip side_orvel
floor=$(median <"$work/unzip.seconds")
orvel=$(median <"$work/orvel.seconds")
printf 'archive        %d bytes packed, %d entries, %d rounds\n' "$(stat -c %s "$archive")" "$entries" "$rounds"
printf 'unzip          %s s   peak %4.0f MiB\n' "$(spread <"$work/unzip.seconds")" \
  "$(mib "$(maximum <"$work/unzip.peak")")"
printf 'UnzipFile      %s s   peak %4.0f MiB working set, %.0f MiB pagefile\n' \
  "$(spread <"$work/orvel.seconds")" "$(mib "$(maximum <"$work/orvel.peak")")" \
  "$(mib "$(maximum <"$work/orvel-pagefile.peak")")"
printf '  (under Wine, in-process; the whole wine process %s s)\n' "$(spread <"$work/orvel-process.seconds")"
printf 'ratio          %.2fx unzip, of the medians (goal 1.30x)\n' "$(echo "$orvel / $floor" | bc -l)"
bench_machine

#!/usr/bin/env bash
# Deleting a tree of user data under Wine: 10,000 files of 1 KiB in 100 folders, through the
# framework's tree delete (Utils::DeleteDirectoryUnder, every entry opened relative to its
# held folder and checked) against a plain recursive delete in the same kind of program
# (FindFirstFileExW with its fastest listing, DeleteFileW, RemoveDirectoryW by path, no
# checks), each timed inside its own Wine process; the tree is laid out afresh from Linux
# before each side, and the sides take turns going first over the rounds. Also a planted tree 5,000 levels deep, which the
# tree delete empties down to its depth limit. Fails when a delete leaves what it should
# have removed. The last line is the ratio of the medians, tree delete over plain.
#   tools/bench-tree-delete.sh [build-dir] [rounds, at least 5]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-5}
bench="$build/bench/tree_delete_bench.exe"
[ -f "$bench" ] || { echo "bench-tree-delete: build $bench first (cmake --build ... --target tree_delete_bench)" >&2; exit 1; }

. "$top/tools/bench-rounds.sh"
bench_check_rounds "$rounds"
bench_begin bench-tree-delete "$build"

root="$work/root"
tree="$root/tree"
lay_out_wide() {
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
top = sys.argv[1]
block = b"x" * 1024
for d in range(100):
    folder = os.path.join(top, "folder%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "file%03d.dat" % f), "wb") as out:
            out.write(block)
PY
  sync
}
lay_out_deep() {
  rm -rf "$tree"
  mkdir -p "$tree"
  python3 - "$tree" <<'PY'
import os, sys
os.chdir(sys.argv[1])
for _ in range(5000):
    open("f.txt", "w").close()
    os.mkdir("d")
    os.chdir("d")
PY
  sync
}

run() {  # name mode args...: one timed run, its figures filed under name.*
  local name=$1 s e line in_process working_set
  shift
  s=$(now)
  line=$(wine "$bench" "$@" </dev/null 2>"$work/wine.log" | tr -d '\r') ||
    { tail -n 5 "$work/wine.log" >&2; bench_fail "$name failed"; }
  e=$(now)
  read -r in_process working_set <<<"$line"
  echo "$in_process" >>"$work/$name.seconds"
  seconds "$s" "$e" >>"$work/$name-process.seconds"
  echo "$working_set" >>"$work/$name.peak"
}

side_plain() {
  lay_out_wide
  run plain plain "$(winpath "$tree")"
  [ ! -e "$tree" ] || bench_fail "the plain delete left $tree"
}
side_tree() {
  lay_out_wide
  run tree tree "$(winpath "$root")" "$(winpath "$tree")"
  [ ! -e "$tree" ] || bench_fail "the tree delete left $tree"
}
side_deep() {
  lay_out_deep
  run deep deep "$(winpath "$root")" "$(winpath "$tree")"
  # The walk stops 512 levels down: the files above are gone, the rest is left.
  [ ! -e "$tree/f.txt" ] && [ ! -e "$tree/d/d/f.txt" ] && [ -d "$tree/d" ] ||
    bench_fail "the deep delete did not empty the levels it reaches"
  rm -rf "$tree"
}

bench_rounds "$rounds" side_plain side_tree side_deep
plain=$(median <"$work/plain.seconds")
framework=$(median <"$work/tree.seconds")
printf 'tree           10,000 files of 1 KiB in 100 folders, %d rounds\n' "$rounds"
printf 'plain delete   %s s   peak %4.0f MiB\n' "$(spread <"$work/plain.seconds")" \
  "$(mib "$(maximum <"$work/plain.peak")")"
printf 'tree delete    %s s   peak %4.0f MiB\n' "$(spread <"$work/tree.seconds")" \
  "$(mib "$(maximum <"$work/tree.peak")")"
printf '  (in-process; the whole wine process: plain %s s, tree %s s)\n' \
  "$(median <"$work/plain-process.seconds")" "$(median <"$work/tree-process.seconds")"
printf 'deep tree      5,000 levels, emptied down to the depth limit: %s s   peak %4.0f MiB\n' \
  "$(spread <"$work/deep.seconds")" "$(mib "$(maximum <"$work/deep.peak")")"
bench_machine
printf 'tree delete over plain delete, of the medians (goal 1.50x):\n'
printf '%.2fx\n' "$(echo "$framework / $plain" | bc -l)"

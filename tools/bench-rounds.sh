# Sourced by the benchmarks that set a Windows program under Wine against a Linux tool:
# the build's benchmark prefix, a work folder removed at exit, and rounds in which the
# sides take turns going first, so that a burst of load on the shared machine lands on
# every side alike.

# bench_begin NAME BUILD-DIR: sets WINEPREFIX and work, keeps one wine server running.
bench_begin() {
  bench_name=$1
  . "$top/tools/wine-env.sh"
  export WINEPREFIX="$2/bench-wineprefix"
  [ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
  work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-$bench_name.XXXXXX")
  trap bench_end EXIT
  wineserver -p
  bench_load_start=$(cut -d' ' -f1-3 /proc/loadavg)
}

bench_end() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}

bench_fail() {
  echo "$bench_name: $*" >&2
  exit 1
}

# bench_check_rounds N: min, median and max need a few.
bench_check_rounds() {
  [ "$1" -ge 5 ] 2>/dev/null || bench_fail "at least 5 rounds, not '$1'"
}

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc -l; }
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }

# bench_rounds N SIDE...: calls each SIDE function with the round number, N times; round r
# starts with side r modulo the number of sides.
bench_rounds() {
  local rounds=$1 round i
  shift
  local sides=("$@")
  for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < ${#sides[@]}; i++)); do
      "${sides[(round + i) % ${#sides[@]}]}" "$round"
    done
  done
}

# Reads numbers, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -g | tail -n 1; }
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "min %8.3f  median %8.3f  max %8.3f", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR] }'; }
mib() { echo "$1 / 1048576" | bc -l; }

bench_machine() {
  printf 'machine        %d cores, load average %s at start, %s at end: shared and loaded, so the\n' \
    "$(nproc)" "$bench_load_start" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '               figures move from run to run; the ratio of medians is the steadier one\n'
}

# bench_extract WHAT ARG...: one round of an extraction program under Wine ($bench with
# the ARGs, which prints "<entries> <seconds> <peak working set> <peak pagefile>"), into
# the fresh folder of the script's fresh_out, checked by its check_out. Files the
# figures under orvel.* and sets entries.
bench_extract() {
  local what=$1 s e line in_process working_set pagefile
  shift
  fresh_out
  s=$(now)
  line=$(wine "$bench" "$@" </dev/null 2>"$work/wine.log" | tr -d '\r') ||
    { tail -n 5 "$work/wine.log" >&2; bench_fail "$what failed"; }
  e=$(now)
  check_out || bench_fail "$what left an incomplete or different extraction"
  read -r entries in_process working_set pagefile <<<"$line"
  echo "$in_process" >>"$work/orvel.seconds"
  seconds "$s" "$e" >>"$work/orvel-process.seconds"
  echo "$working_set" >>"$work/orvel.peak"
  echo "$pagefile" >>"$work/orvel-pagefile.peak"
}

# bench_floor NAME COMMAND...: one round of the Linux tool, checked like ours; files its
# time and peak resident memory under NAME.*.
bench_floor() {
  local name=$1 s e
  shift
  fresh_out
  s=$(now)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null || bench_fail "$name failed"
  e=$(now)
  check_out || bench_fail "$name left an incomplete or different extraction"
  seconds "$s" "$e" >>"$work/$name.seconds"
  echo $(($(cat "$work/rss") * 1024)) >>"$work/$name.peak"
}

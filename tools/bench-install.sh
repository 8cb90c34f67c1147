#!/usr/bin/env bash
# One online installation of a package of about 100 MB (7z, mostly incompressible) from
# the loopback stand-ins, shortcuts included, against the floors of its steps measured in
# the same run: a bare WinHTTP download of the same file under Wine
# (winhttp_floor_bench), md5sum and 7zz x; and curl+md5sum+7zz as a third column. The
# sides alternate round by round (the first goes first in odd rounds, last in even ones),
# so a load that comes and goes falls on both. Two comparisons, each like with like:
#   in-program    InstallUtils::Install's own clock against WinHTTP's own clock plus the
#                 Linux tools' run times;
#   whole process from start to exit of each Wine process and Linux tool.
# Fails when an installation or a floor step fails, or the two installations differ.
#   tools/bench-install.sh [build-dir] [rounds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-6}
[ "$rounds" -ge 5 ] || { echo "bench-install: at least 5 rounds" >&2; exit 1; }
bench="$build/bench/install_bench.exe"
floor="$build/bench/winhttp_floor_bench.exe"
app="$build/tests/app/2.0.0/Mivo.exe"
[ -f "$bench" ] && [ -f "$floor" ] && [ -f "$app" ] ||
  { echo "bench-install: build install_bench, winhttp_floor_bench and mivo_stand_in_2_0_0 first" >&2; exit 1; }

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"
# Wine saves every shortcut through its Linux menu builder, a process it starts and waits
# for (about 30 ms a shortcut here even when the builder is switched off, as wine-env.sh
# does). Windows starts nothing there: the bench prefix has no builder, so the installation
# is timed without that Wine-only cost. It is said in the output.
menu_builder="$WINEPREFIX/drive_c/windows/system32/winemenubuilder.exe"
[ ! -e "$menu_builder" ] || rm -f "$menu_builder"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench-install.XXXXXX")
cleanup() {
  [ -d "$work/server" ] && touch "$work/server/stop"
  wineserver -k 2>/dev/null || true
  sleep 0.3
  rm -rf "$work"
}
trap cleanup EXIT

packages="$build/bench-install"
[ -f "$packages/bench.7z" ] || python3 "$top/tools/make-test-packages.py" "$packages" --big bench 100 "$app"
package="$packages/bench.7z"
md5=$(md5sum "$package" | cut -d' ' -f1)
cat "$package" >/dev/null

# The stand-ins with a throwaway CA that this prefix trusts.
ca="$build/test-ca"
bash "$top/tests/servers/make_test_ca.sh" "$ca"
wineserver -p
wine "$build/tests/servers/trust_test_ca.exe" "Z:$ca/ca.pem" </dev/null
mkdir -p "$work/server"
echo "$packages" >"$work/server/package_root"
printf '{"code": 0, "data": {"version": "9.9.9", "package_url": "https://localhost/packages/bench.7z", "package_md5": "%s"}}' \
  "$md5" >"$work/server/version.json"
python3 "$top/tests/servers/stand_in.py" --data "$work/server" --cert-dir "$ca" --roles version,package \
  --lifetime 3600 &
for _ in $(seq 1 100); do [ -s "$work/server/port" ] && break; sleep 0.1; done
port=$(cat "$work/server/port")
url="https://localhost:$port/packages/bench.7z"

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
fail() { echo "bench-install: $1" >&2; [ -f "$work/wine.log" ] && tail -n 5 "$work/wine.log" >&2; exit 1; }
# Appends a measurement to the named series.
put() { echo "$2" >>"$work/series.$1"; }

# The installation inside the program: whole process, own clock and its steps.
run_orvel() {
  local round=$1 s out
  rm -rf "$work/wine"
  s=$(now)
  # The figures are the last line; the PE tag reader prints its own lines before them.
  out=$(wine "$bench" install "$port" "$(winpath "$work/wine/Mivo")" "MivoBench$round" </dev/null 2>"$work/wine.log" |
    tr -d '\r' | tail -n 1) || fail "installation failed"
  put orvel_process "$(since "$s")"
  read -r total version download extract rest <<<"$out"
  put orvel_total "$total"; put orvel_version "$version"; put orvel_download "$download"
  put orvel_extract "$extract"; put orvel_rest "$rest"
  diff -rq "$work/floor/app" "$work/wine/Mivo/app" -x filelist.ini >/dev/null 2>&1 ||
    [ ! -d "$work/floor/app" ] || fail "the installation differs from 7zz's"
}

# The floors: bare WinHTTP under Wine, md5sum, 7zz x; each timed as a process, WinHTTP
# also by its own clock.
run_floor() {
  local s out
  rm -rf "$work/floor"; mkdir -p "$work/floor"
  s=$(now)
  out=$(wine "$floor" "$port" packages/bench.7z "$(winpath "$work/floor/bench.7z")" </dev/null 2>"$work/wine.log" |
    tr -d '\r') || fail "bare WinHTTP download failed"
  put floor_winhttp_process "$(since "$s")"
  put floor_winhttp "$out"
  s=$(now)
  echo "$md5  $work/floor/bench.7z" | md5sum -c --quiet || fail "the WinHTTP download differs"
  put floor_md5sum "$(since "$s")"
  s=$(now)
  7zz x -bd -y -o"$work/floor/app" "$work/floor/bench.7z" >/dev/null || fail "7zz x failed"
  put floor_7zz "$(since "$s")"
}

run_curl() {
  local s
  rm -rf "$work/curl"; mkdir -p "$work/curl"
  s=$(now)
  curl -sf --cacert "$ca/ca.pem" -o "$work/curl/bench.7z" "$url" || fail "curl failed"
  echo "$md5  $work/curl/bench.7z" | md5sum -c --quiet || fail "the curl download differs"
  7zz x -bd -y -o"$work/curl/app" "$work/curl/bench.7z" >/dev/null || fail "7zz x failed"
  put curl_process "$(since "$s")"
}

for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    run_orvel "$round"; run_floor; run_curl
  else
    run_curl; run_floor; run_orvel "$round"
  fi
  sync
done
# The last installation against the last 7zz output, whatever the order.
diff -rq "$work/floor/app" "$work/wine/Mivo/app" -x filelist.ini >/dev/null || fail "the installation differs from 7zz's"

# Per round: the sums of the floors, in-program and as processes.
paste -d' ' "$work/series.floor_winhttp" "$work/series.floor_md5sum" "$work/series.floor_7zz" |
  awk '{print $1 + $2 + $3}' >"$work/series.floor_sum"
paste -d' ' "$work/series.floor_winhttp_process" "$work/series.floor_md5sum" "$work/series.floor_7zz" |
  awk '{print $1 + $2 + $3}' >"$work/series.floor_process_sum"
paste -d' ' "$work/series.floor_winhttp" "$work/series.floor_md5sum" |
  awk '{print $1 + $2}' >"$work/series.floor_download_md5"

stats() { sort -g "$work/series.$1" | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%7.3f %7.3f %7.3f", v[1], m, v[NR]}'; }
median() { stats "$1" | awk '{print $2}'; }
ratio() { echo "$(median "$1") / $(median "$2")" | bc -l; }

printf 'package %d bytes (7z), %s bytes unpacked; %d rounds, sides alternating; seconds as min median max\n' \
  "$(stat -c %s "$package")" "$(7zz l "$package" | tail -n 1 | awk '{print $3}')" "$rounds"
printf 'load when done: %s\n\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %-23s %-23s %s\n' "" "Orvel install" "floor (WinHTTP+md5sum+7zz)" "curl+md5sum+7zz"
printf '%-34s %s   %s   %s\n' "whole, in-program" "$(stats orvel_total)" "$(stats floor_sum)" "-"
printf '%-34s %s   %s   %s\n' "whole, as processes" "$(stats orvel_process)" "$(stats floor_process_sum)" "$(stats curl_process)"
printf '\nsteps of the installation (in-program) against their floors (medians):\n'
printf '  %-40s %s\n' "version query" "$(stats orvel_version)"
printf '  %-40s %s   floor WinHTTP %s  ratio %.2fx\n' "download (MD5 taken as written)" "$(stats orvel_download)" \
  "$(stats floor_winhttp)" "$(ratio orvel_download floor_winhttp)"
printf '  %-40s %s   floor md5sum  %s  (no pass of its own)\n' "MD5" "      -       -       -" "$(stats floor_md5sum)"
printf '  %-40s %s   floor WinHTTP+md5sum %s  ratio %.2fx\n' "download + MD5" "$(stats orvel_download)" \
  "$(stats floor_download_md5)" "$(ratio orvel_download floor_download_md5)"
printf '  %-40s %s   floor 7zz x   %s  ratio %.2fx\n' "extraction" "$(stats orvel_extract)" "$(stats floor_7zz)" \
  "$(ratio orvel_extract floor_7zz)"
printf '  %-40s %s\n' "uninstaller, launcher, shortcuts, registry" "$(stats orvel_rest)"
printf '  %s\n' "(shortcuts saved without Wine's menu builder process, which Windows does not have)"
printf '\nwhole against the sum of floors (goal 1.15x): in-program %.2fx, as processes %.2fx\n' \
  "$(ratio orvel_total floor_sum)" "$(ratio orvel_process floor_process_sum)"

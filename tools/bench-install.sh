#!/usr/bin/env bash
# One online installation of a package of about 100 MB (7z, mostly incompressible) from
# the loopback stand-ins: InstallUtils::Install under Wine against the same work done on
# Linux by curl (download), md5sum (check) and 7zz (unpack); and the download alone
# (CUrlDownloader against curl). Same server, same package, best of three runs each.
#   tools/bench-install.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bench="$build/bench/install_bench.exe"
app="$build/tests/app/2.0.0/Mivo.exe"
[ -f "$bench" ] && [ -f "$app" ] ||
  { echo "bench-install: build install_bench and mivo_stand_in_2_0_0 first" >&2; exit 1; }

. "$top/tools/wine-env.sh"
export WINEPREFIX="$build/bench-wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || orvel_new_wineprefix "$WINEPREFIX"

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
  --lifetime 1800 &
for _ in $(seq 1 100); do [ -s "$work/server/port" ] && break; sleep 0.1; done
port=$(cat "$work/server/port")
url="https://localhost:$port/packages/bench.7z"

best() { sort -g | head -n 1; }
seconds() { echo "$2 - $1" | bc -l; }
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }

linux_install=$(for _ in 1 2 3; do
  rm -rf "$work/linux"; mkdir -p "$work/linux"; sync
  s=$(date +%s.%N)
  curl -s --cacert "$ca/ca.pem" -o "$work/linux/bench.7z" "$url"
  echo "$md5  $work/linux/bench.7z" | md5sum -c --quiet
  7zz x -bd -y -o"$work/linux/app" "$work/linux/bench.7z" >/dev/null
  e=$(date +%s.%N)
  seconds "$s" "$e"
done | best)
curl_download=$(for _ in 1 2 3; do
  rm -f "$work/curl.7z"; sync
  s=$(date +%s.%N); curl -s --cacert "$ca/ca.pem" -o "$work/curl.7z" "$url"; e=$(date +%s.%N)
  seconds "$s" "$e"
done | best)

orvel_install=$(for i in 1 2 3; do
  rm -rf "$work/wine"; sync
  wine "$bench" install "$port" "$(winpath "$work/wine/Mivo")" "MivoBench$i" </dev/null 2>"$work/wine.log" | tr -d '\r' ||
    { echo "bench-install: install failed" >&2; tail -n 5 "$work/wine.log" >&2; exit 1; }
done | best)
if ! diff -rq "$work/linux/app" "$work/wine/Mivo/app" -x filelist.ini >/dev/null; then
  echo "bench-install: the two installations differ" >&2
  exit 1
fi
orvel_download=$(for _ in 1 2 3; do
  rm -f "$work/wine.7z"; sync
  wine "$bench" download "$port" bench.7z "$(winpath "$work/wine.7z")" </dev/null 2>"$work/wine.log" | tr -d '\r' ||
    { echo "bench-install: download failed" >&2; tail -n 5 "$work/wine.log" >&2; exit 1; }
done | best)
cmp -s "$work/wine.7z" "$package" || { echo "bench-install: downloaded package differs" >&2; exit 1; }

printf 'package               %d bytes (7z), %s bytes unpacked\n' "$(stat -c %s "$package")" \
  "$(7zz l "$package" | tail -n 1 | awk '{print $3}')"
printf 'curl+md5sum+7zz       %.3f s\n' "$linux_install"
printf 'InstallUtils::Install %.3f s  (under Wine, in-process)\n' "$orvel_install"
printf 'ratio                 %.2fx (goal 1.30x)\n' "$(echo "$orvel_install / $linux_install" | bc -l)"
printf 'curl download         %.3f s\n' "$curl_download"
printf 'CUrlDownloader        %.3f s  (under Wine, in-process)\n' "$orvel_download"
printf 'ratio                 %.2fx\n' "$(echo "$orvel_download / $curl_download" | bc -l)"

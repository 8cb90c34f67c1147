#!/usr/bin/env bash
# The main command: sets this machine up, builds the suite, then installs the stand-in
# Mivo application for real, as a user would: OrvelInstaller's window under Wine on a
# virtual display, "Install Now" pressed, the version service, package server and
# monitoring service answered by the loopback stand-ins inside a private network. Prints
# what the installation left and keeps screenshots of the window. Run again, it upgrades
# the installation in place.
#   tools/demo.sh
# Everything stays below build/demo: the Windows environment (a Wine prefix) holding the
# installation, the throwaway CA it trusts, and the last run's screenshots, service
# records and logs. Remove that folder to start afresh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
demo="$build/demo"
say() { echo "demo: $*"; }
fail() {
  echo "demo: FAILED: $*" >&2
  exit 1
}

if [ -z "${ORVEL_IN_NETNS:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "demo: run this as root (or with sudo): the set-up installs Debian packages and the" >&2
    echo "demo: installation runs in a private network namespace" >&2
    exit 2
  fi
  say "setting up this machine and building the suite (the first time takes a while)"
  bash "$top/tools/build.sh" "$build"
fi

. "$top/tools/wine-session.sh"
orvel_private_network "$0" "$@"

installer="$build/installer/OrvelInstaller.exe"
packages="$build/fixtures/packages"
for f in "$installer" "$packages/packages.json" "$build/tests/servers/trust_test_ca.exe"; do
  [ -f "$f" ] || fail "the build has no $f; run tools/build.sh and look at its errors"
done

mkdir -p "$demo"
exec 9>"$demo/lock"
flock -n 9 || fail "another demo run is using $demo"

run="$demo/last-run"
services="$run/services"
shots="$demo/screenshots"
rm -rf "$run" "$shots"
mkdir -p "$run/logs" "$services" "$shots"
export WINEPREFIX="$demo/prefix"

cleanup() {
  touch "$services/stop" 2>/dev/null || true
  # Ends every Windows program of the demo's prefix, the started application included.
  wineserver -k 2>/dev/null || true
  orvel_stop_display
}
trap cleanup EXIT

orvel_start_display 1280x1024
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the Windows environment (a Wine prefix set to Windows 10) in $WINEPREFIX"
  orvel_new_wineprefix "$WINEPREFIX"
fi
# A prefix made before its user folders were kept inside it.
orvel_keep_user_folders_inside "$WINEPREFIX"
wineserver -p
wine wineboot >/dev/null 2>&1 </dev/null || true

# The CA lives as long as the prefix that trusts it; one that is about to expire is
# replaced.
ca="$demo/ca"
if [ -f "$ca/localhost.pem" ] && ! openssl x509 -checkend 86400 -noout -in "$ca/localhost.pem" >/dev/null; then
  rm -rf "$ca"
fi
orvel_trust_test_ca "$ca" "$build/tests/servers/trust_test_ca.exe" >/dev/null

# What is installed decides what the version service offers: 1.0.0 to a machine without
# the application, 2.0.0 (an upgrade in place) once it is there.
report() { python3 "$top/tools/demo-report.py" "$@"; }
previous=$(report installed-version --prefix "$WINEPREFIX")
offer=1.0.0
[ -n "$previous" ] && offer=2.0.0
if [ -z "$previous" ]; then
  say "Mivo is not installed in $WINEPREFIX yet: the version service offers $offer"
else
  say "Mivo $previous is installed in $WINEPREFIX: the version service offers $offer (an upgrade in place)"
fi

package="$offer.7z"
md5=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$packages/packages.json" "$package")
printf '{"code": 0, "msg": "ok", "data": {"version": "%s", "package_url": "https://localhost/packages/%s", "package_md5": "%s", "channel_id": "demo"}}\n' \
  "$offer" "$package" "$md5" >"$services/version.json"
echo "$packages" >"$services/package_root"
# The package is small: sent over about six seconds, the progress page can be seen.
size=$(stat -c %s "$packages/$package")
printf '{"rules": [{"method": "GET", "path": "^/packages/", "bytes_per_second": %d}]}\n' \
  $((size / 6 + 1)) >"$services/scenario.json"

python3 "$top/tests/servers/stand_in.py" --port 443 --data "$services" --cert-dir "$ca" \
  --roles version,package,monitor,monitor_settings --lifetime 900 >"$run/stand_in.log" 2>&1 &
for _ in $(seq 1 100); do
  [ -s "$services/port" ] && break
  sleep 0.1
done
[ -s "$services/port" ] || fail "the loopback services did not start on port 443: $(tail -n 3 "$run/stand_in.log")"
say "the version service, package server and monitoring service answer on https://localhost:443"

launch_log=$(report launch-log --prefix "$WINEPREFIX")
count_lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
launches_before=$(count_lines "$launch_log")

# The window: the product name as its title, 640 x 400 plus its shadow of 39 + 39.
title='^Mivo$'
window_size=718x478
find_window() {
  local wid
  for wid in $(xdotool search --onlyvisible --name "$title" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)" || continue
    [ "${WIDTH:-0}x${HEIGHT:-0}" = "$window_size" ] && { echo "$wid $X $Y $WIDTH $HEIGHT"; return 0; }
  done
  return 1
}
shoot() { # file [x y w h]: the screen, or a part of it
  local raw="$run/shot.xwd"
  xwd -root -silent >"$raw" 2>/dev/null || return 1
  if [ $# -gt 1 ]; then
    convert "xwd:$raw" -crop "${4}x${5}+${2}+${3}" +repage "$1"
  else
    convert "xwd:$raw" "$1"
  fi
}
# The window is in a picture of its place while the pixel left of the progress bar's row
# is white (the page's background).
window_in() {
  local darkest
  darkest=$(convert "$1" -crop 1x1+47+378 -format '%[fx:int(255*min(r,min(g,b)))]' info: 2>/dev/null) || return 1
  [ "${darkest:-0}" -gt 200 ]
}
log_has() { grep -qsF "$1" "$run"/logs/*.log; }
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }

say "starting OrvelInstaller.exe"
# An unsigned build would show the "damaged package" note: the demo's installer is not
# signed, so its own-signature check is switched off.
wine "$installer" --lang=en --ignore_signature=1 "--log_dir=$(winpath "$run/logs")" \
  >"$run/wine.log" 2>&1 </dev/null &
installer_pid=$!

window=
for _ in $(seq 1 300); do
  window=$(find_window) && break
  kill -0 "$installer_pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$window" ] || fail "the install window did not show (log: $run/logs)"
read -r wid wx wy ww wh <<<"$window"
sleep 1
shoot "$shots/1-start.png" "$wx" "$wy" "$ww" "$wh"

# "Install Now" sits in the middle of the start page, 283 px below the content's top.
say "pressing \"Install Now\""
xdotool mousemove $((wx + 39 + 280)) $((wy + 27 + 283)) click 1
for _ in $(seq 1 100); do
  log_has "_StartInstallThread install to" && break
  sleep 0.2
done
log_has "_StartInstallThread install to" || {
  shoot "$shots/error.png"
  fail "the installation did not start on the click (screen: $shots/error.png, log: $run/logs)"
}
# Halfway through the download, once the package server has the request.
for _ in $(seq 1 150); do
  [ "$(grep -hs -A1 '"method": "GET"' "$services"/requests/*.json | grep -c '"path": "/packages/')" -gt 0 ] && break
  sleep 0.2
done
sleep 3
shoot "$shots/2-progress.png" "$wx" "$wy" "$ww" "$wh"

# The window closes 200 ms after it shows 100 %: the window alone is grabbed raw, as
# fast as that goes, and only the last grabs are kept and converted.
frames="$run/frames"
mkdir -p "$frames"
grabs=0
deadline=$((SECONDS + 180))
while kill -0 "$installer_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  # A failure is logged just before its box shows.
  if log_has "CDownloadWindow::Install failed"; then
    sleep 1
    shoot "$shots/error.png"
    fail "the installer shows a message: $(grep -h "Install failed, " "$run"/logs/*.log | tail -n 1 | sed 's/.*Install failed, //') (screen: $shots/error.png, log: $run/logs)"
  fi
  grabs=$((grabs + 1))
  xwd -id "$wid" -silent >"$frames/$grabs.xwd" 2>/dev/null || true
  rm -f "$frames/$((grabs - 8)).xwd"
done
kill -0 "$installer_pid" 2>/dev/null && fail "the installer did not end within 180 s (log: $run/logs)"
installer_rc=0
wait "$installer_pid" || installer_rc=$?

# The last grab that still shows the window is its end: named 3-end.png when its bar is
# full (the red of the bar's last twentieth is low: filled blue, not the empty bar's
# near white), 3-last-seen.png when the window closed before a grab caught the full bar.
bar_full() {
  local red
  red=$(convert "$1" -crop 1x1+632+378 -format '%[fx:int(255*r)]' info: 2>/dev/null) || return 1
  [ "${red:-255}" -lt 160 ]
}
end_shot=
for ((i = grabs; i > grabs - 8 && i > 0; i--)); do
  [ -s "$frames/$i.xwd" ] || continue
  convert "xwd:$frames/$i.xwd" "$run/end.png" 2>/dev/null || continue
  window_in "$run/end.png" || continue
  if bar_full "$run/end.png"; then
    end_shot="$shots/3-end.png"
  else
    end_shot="$shots/3-last-seen.png"
    say "the window closed before a picture caught its full bar: its last picture is $end_shot"
  fi
  mv "$run/end.png" "$end_shot"
  break
done
rm -rf "$frames"
[ -n "$end_shot" ] || say "no picture caught the window's last state"

# The installer ends by starting the launcher, which starts the application.
wait_launch() {
  local _
  for _ in $(seq 1 "$1"); do
    [ "$(count_lines "$launch_log")" -gt "$launches_before" ] && return 0
    sleep 0.2
  done
  return 1
}
started_by=installer
if ! wait_launch 75 && log_has "Launch desktop user --registry-web-browser"; then
  # An installer with administrator rights starts the launcher as the desktop user,
  # which Wine cannot do (its user is always an administrator).
  started_by=shortcut
  link=$(report start-menu-shortcut --prefix "$WINEPREFIX")
  say "Wine cannot start a program as the desktop user, so the installer's start of the launcher"
  say "did not happen here: starting the launcher from the Start menu shortcut, as a user would"
  [ -n "$link" ] && wine start /unix "$link" >/dev/null 2>&1 </dev/null || true
  wait_launch 150 || true
fi
sleep 2
shoot "$shots/4-application.png"

# Uploads go out after each event; wait until the monitoring service has heard nothing
# new for three seconds.
last=-1
for _ in $(seq 1 30); do
  now=$(ls "$services/requests" 2>/dev/null | wc -l)
  [ "$now" = "$last" ] && break
  last=$now
  sleep 3
done

report summary --prefix "$WINEPREFIX" --services "$services" --shots "$shots" --logs "$run/logs" \
  --launch-log "$launch_log" --launches-before "$launches_before" --installer-exit "$installer_rc" \
  --offered "$offer" --previous "$previous" --started-by "$started_by"

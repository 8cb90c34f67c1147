# Sourced by the scripts that run the suite's programs for real against the loopback
# stand-ins (tools/run-tests.sh, tools/demo.sh): a private network namespace with
# loopback only, an Xvfb display, and a throwaway CA that the Wine prefix trusts.
# Brings in the Wine settings of wine-env.sh.
orvel_session_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$orvel_session_top/tools/wine-env.sh"

# Runs the script again inside a private network namespace, once, so that nothing it
# starts reaches or binds anything outside; where unshare is refused it goes on with the
# host's loopback. Call first thing as: orvel_private_network "$0" ARGS...
orvel_private_network() {
  if [ -z "${ORVEL_IN_NETNS:-}" ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
    export ORVEL_IN_NETNS=1
    exec unshare -n bash "$@"
  fi
  if [ -n "${ORVEL_IN_NETNS:-}" ]; then
    ip link set lo up
  else
    echo "$(basename "$1" .sh): no private network namespace here; using the host's loopback" >&2
  fi
}

# Starts Xvfb on a free display number (screen WIDTHxHEIGHT, default 1280x1024), waits
# until it takes connections and exports DISPLAY. ORVEL_XVFB_PID is the server's id.
orvel_start_display() {
  local size=${1:-1280x1024} display=$((90 + $$ % 400)) _attempt _wait owner
  for _attempt in 1 2 3 4 5 6 7 8; do
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    ORVEL_XVFB_PID=$!
    # Another script may take the same number at the same moment: the display is ours
    # only once its lock file names our server, which then also has its socket. A look at
    # the socket alone could take the other's display, which goes when that script ends.
    for _wait in $(seq 1 100); do
      # (no && list and no failing assignment here: the callers run with set -e)
      owner=$({ tr -d ' \n' <"/tmp/.X$display-lock"; } 2>/dev/null) || owner=
      if [ "$owner" = "$ORVEL_XVFB_PID" ] && [ -e "/tmp/.X11-unix/X$display" ]; then
        export DISPLAY=":$display"
        return 0
      fi
      if [ -n "$owner" ] && [ "$owner" != "$ORVEL_XVFB_PID" ]; then break; fi
      if ! kill -0 "$ORVEL_XVFB_PID" 2>/dev/null; then break; fi
      sleep 0.1
    done
    kill "$ORVEL_XVFB_PID" 2>/dev/null || true
    display=$((display + 1))
  done
  echo "no Xvfb display could be started" >&2
  return 1
}

orvel_stop_display() {
  [ -n "${ORVEL_XVFB_PID:-}" ] && kill "$ORVEL_XVFB_PID" 2>/dev/null || true
}

# Makes the throwaway CA and the "localhost" certificate in DIR (once per folder) and
# lets the prefix in WINEPREFIX trust the CA, through TRUST_EXE (trust_test_ca.exe of a
# build). The wineserver of the prefix must be running.
orvel_trust_test_ca() {
  local dir=$1 trust_exe=$2
  bash "$orvel_session_top/tests/servers/make_test_ca.sh" "$dir"
  wine "$trust_exe" "Z:$dir/ca.pem" </dev/null
}

#!/usr/bin/env bash
# Runs a command with a small disk of its own: a tmpfs of SIZE (mount's size= form, such
# as 8m) in a mount namespace that only the command sees, its Windows path in
# ORVEL_SMALL_DISK. Wine's server opens files by their path for its clients, so the
# command runs a wineserver of its own inside the namespace (tools/own-display.sh does).
#   small-disk.sh SIZE COMMAND [ARGS...]
set -u
if [ -z "${ORVEL_IN_SMALL_DISK:-}" ]; then
  export ORVEL_IN_SMALL_DISK=1
  exec unshare -m bash "$0" "$@"
fi
size=$1
shift
disk=$(mktemp -d "${TMPDIR:-/tmp}/orvel-small-disk.XXXXXX")
if ! mount -t tmpfs -o "size=$size" orvel-small-disk "$disk"; then
  echo "small-disk: no tmpfs of $size could be mounted at $disk" >&2
  rmdir "$disk"
  exit 1
fi
export ORVEL_SMALL_DISK="Z:${disk//\//\\}"
"$@"
rc=$?
umount -l "$disk"
rmdir "$disk"
exit $rc

#!/usr/bin/env bash
# Recording 20,000 event records a round through the SDK's record service against
# appending the same JSON bytes to a plain file; the sides alternate over 7 rounds. Reports
# the calling thread's time, the records per second that reach their files and, for the
# SDK, that the loopback monitoring stand-in acknowledges; fails when a round's records are
# not all on disk and acknowledged exactly once. Under Wine.
#   tools/bench-records.sh [build-dir]
exec bash "$(dirname "$0")/bench-stand-in.sh" bench-records record_service_bench.exe "$@"

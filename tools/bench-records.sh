#!/usr/bin/env bash
# Recording 100,000 small events through the SDK's record service against appending the
# same JSON bytes to a plain file (the calling thread's time), and the upload throughput of
# those records to the loopback monitoring stand-in, under Wine.
#   tools/bench-records.sh [build-dir]
exec bash "$(dirname "$0")/bench-stand-in.sh" bench-records record_service_bench.exe "$@"

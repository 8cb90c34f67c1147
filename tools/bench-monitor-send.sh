#!/usr/bin/env bash
# The calling thread's cost of one MonitorClient::Send (median over 10,000 install events)
# against formatting the same JSON and appending it to a plain file, in one run, with the
# SDK uploading to the loopback monitoring stand-in meanwhile, under Wine.
#   tools/bench-monitor-send.sh [build-dir]
exec bash "$(dirname "$0")/bench-stand-in.sh" bench-monitor-send monitor_send_bench.exe "$@"

#!/usr/bin/env bash
# The installer's event road under a burst: 10,000 install events a round sent through
# MonitorClient::Send, an immediate upload asked after each, against formatting the same
# JSON and appending it to a plain file; the sides alternate over 7 rounds. Reports the
# calling thread's cost, the events per second that reach their files, for the SDK the time
# from the last commit until the last event is in its cache file, and the events per second
# that the loopback monitoring stand-in acknowledges; fails when a round's events are not
# all on disk and acknowledged exactly once. Under Wine.
#   tools/bench-monitor-send.sh [build-dir]
exec bash "$(dirname "$0")/bench-stand-in.sh" bench-monitor-send monitor_send_bench.exe "$@"

#!/usr/bin/env bash
# What a backlog in the outbox costs the tick's own picture (not a CI test):
#
#   bash scripts/bench-outbox.sh [build folder] [ticks per mode] [period ms]
#
# Builds and runs bench_outbox (bench/run/BenchOutbox.cpp): a timed run of the
# run core over the test camera publishing each picture and a numbered pair by
# FTP to pyftpdlib on loopback, the ticks alternating in blocks of ten between
# no pair waiting and 100 pairs waiting (the outbox filled again before each
# tick). It prints the median and 95th percentile of the time from a tick
# falling due to its picture on the server for each, their ratio (goal: at most
# 1.2), and how many pairs a tick sent again within its budget.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ticks=${2:-40}
period=${3:-1000}
[[ -f $build/build.ninja ]] || { echo "bench-outbox: configure the build first (scripts/build.sh $build)" >&2; exit 2; }
nice -n 10 cmake --build "$build" --target bench_outbox >/dev/null
"$build/bench/run/bench_outbox" "$ticks" "$period"

#!/usr/bin/env bash
# Runs the motion-run soak (50 000 ticks with the built-in test camera, the
# timer driven as fast as the event loop turns) from a build folder (default
# build/) and reports the resident memory; fails when it grew by more than 5 MB
# after the first 1 000 ticks.
#   scripts/soak-motion.sh [build folder] [ticks] [threshold] [warm-up ticks]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake --build "$dir" --target soak_motion >/dev/null
time "$dir/bench/windows/soak_motion" "${2:-50000}" "${3:-50}" "${4:-1000}"

#!/usr/bin/env bash
# Configures and builds into the folder given (default build/), passing the
# remaining arguments to CMake. Every build starts from the tests on and the
# whole program, whatever the folder's cache holds from an earlier use (the
# tests off, a part of the program only), so that a stale cache cannot shrink
# what the test command builds and runs; a caller's own -D options come after
# these and win (scripts/run.sh and scripts/package.sh leave the tests out).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DTORVELLE_TESTS=ON -DTORVELLE_ONLY= "$@" >/dev/null
cmake --build "$dir"

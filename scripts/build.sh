#!/usr/bin/env bash
# Configures and builds into the folder given (default build/) with a
# configuration of CMakePresets.json (default dev), passing the remaining
# arguments to CMake:
#   bash scripts/build.sh [folder] [preset] [-D options...]
# Every preset but those of the cross and fuzz builds starts from the tests on
# and the whole program, whatever the folder's cache holds from an earlier use
# (the tests off, a part of the program only), so that a stale cache cannot
# shrink what the test command builds and runs; a caller's own -D options come
# after the preset's and win.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
preset=dev
if (($#)) && [[ $1 != -* ]]; then
  preset=$1
  shift
fi
cmake --preset "$preset" -B "$dir" "$@" >/dev/null
cmake --build "$dir"

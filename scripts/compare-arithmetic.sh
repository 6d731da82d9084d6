#!/usr/bin/env bash
# Runs the x87 and the emulated arithmetic of the image routines side by side on
# random inputs (default 10 million per routine and per step) and says whether
# they agree; exits non-zero when they do not. x86-64 only (the x87 is needed).
# Not part of the tests: it takes minutes.
#   bash scripts/compare-arithmetic.sh [inputs] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
inputs=${1:-10000000}
seed=${2:-1}
if [[ ! -f build/build.ninja ]]; then
  cmake --preset dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C build compare_arithmetic >/dev/null
time build/tests/imaging/compare_arithmetic "$inputs" "$seed"

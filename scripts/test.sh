#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors and runs every test (with
# the real system-call failures injected by strace, tests/faults, and each fuzz
# harness over its checked-in corpus, fuzz/corpus), then checks the install tree
# and the Debian package made from that build; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests once more
# (the corpora too, the injected failures not), with leak detection on
# (tests/leaks.supp lists the leaks of the libraries below us that are not ours
# to mend); last, cross-builds the core (platform, imaging, delivery) for arm64
# and armhf and runs its tests under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build (warnings as errors)"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVELLE_WERROR=ON
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
echo "== installed like a Debian program (install tree, package, lintian, the unpacked program)"
bash scripts/check-install.sh build

echo "== build (address and undefined-behaviour sanitizers)"
bash scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTORVELLE_WERROR=ON \
  -DTORVELLE_SANITIZE=ON -DTORVELLE_BENCH=OFF
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/leaks.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600

echo "== the core on arm64 and armhf (cross-built, tests under qemu-user)"
bash scripts/test-arm.sh arm64 armhf

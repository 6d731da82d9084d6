#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors and runs every test (with
# the real system-call failures injected by strace, tests/faults, and each fuzz
# harness over its checked-in corpus, fuzz/corpus), then checks the install tree
# and the Debian package made from that build; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests once more
# (the corpora too, the injected failures not), with leak detection on
# (tests/leaks.supp lists the leaks of the libraries below us that are not ours
# to mend); last, cross-builds the core (platform, imaging, delivery) and the
# run core (settings, capture, run) for arm64 and armhf and runs their tests
# under qemu-user (scripts/test-arm.sh), its packages installed meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
# Most tests spend their time waiting (event loops, servers, child programs),
# so twice as many run at once as there are cores.
jobs=$(($(nproc) * 2))
# Each step says when it starts, in seconds since the start of this script.
step() { echo "== $* (at $SECONDS s)"; }

# The ARM stage's packages (cross compilers, the targets' Qt and libraries,
# qemu-user) are installed while the amd64 builds run: apt spends its time on
# the disk and the network, the builds on the cores.
arm_set_up_log=$(mktemp)
bash scripts/test-arm.sh --set-up-only arm64 armhf >"$arm_set_up_log" 2>&1 &
arm_set_up=$!

step "build (warnings as errors)"
# The configurations are those of CMakePresets.json: "normal" is optimised
# without debugging information (the builds here are for the tests only, and the
# compiler spends a good part of its time writing it), "sanitizers" a Debug
# build with little of it.
bash scripts/build.sh build normal
step "tests"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" --timeout 300
step "installed like a Debian program (install tree, package, lintian, the unpacked program)"
bash scripts/check-install.sh build

step "build (address and undefined-behaviour sanitizers)"
bash scripts/build.sh build-sanitize sanitizers
step "tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/leaks.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs" --timeout 600

step "the core on arm64 and armhf (cross-built, tests under qemu-user)"
arm_set_up_status=0
wait "$arm_set_up" || arm_set_up_status=$?
cat "$arm_set_up_log"
rm -f "$arm_set_up_log"
if ((arm_set_up_status != 0)); then
  echo "test: installing the ARM stage's packages failed (status $arm_set_up_status)" >&2
  exit 1
fi
bash scripts/test-arm.sh arm64 armhf
step "all done"

#!/usr/bin/env bash
# Cross-builds the core (platform, imaging, delivery) and the run core with what
# it needs (settings, capture with the test camera, run) for arm64 and armhf
# with Debian's cross compilers and multiarch libraries (Qt Core and Gui
# among them), and runs their test programs under qemu-user, one process per
# program. As root on Debian 12 (amd64): installs what is missing first.
#   bash scripts/test-arm.sh [--set-up-only] [arm64|armhf ...]   (default: both)
# --set-up-only installs what is missing and ends there (scripts/test.sh runs it
# so while it builds for amd64).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
set_up_only=
if [[ ${1:-} == --set-up-only ]]; then
  set_up_only=1
  shift
fi
architectures=("$@")
((${#architectures[@]})) || architectures=(arm64 armhf)
start=$SECONDS

# The target's libraries beside the machine's own (multiarch), the cross
# compilers and qemu-user. libc6 and libstdc++6 of the target are what the test
# programs run on.
packages=(qemu-user-static python3-pyftpdlib openssh-server openssh-client cmake ninja-build pkg-config)
for arch in "${architectures[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
  fi
  packages+=("crossbuild-essential-$arch" "libc6:$arch" "libstdc++6:$arch"
             "libjpeg62-turbo-dev:$arch" "libmpfr-dev:$arch" "libssl-dev:$arch" "libssh2-1-dev:$arch"
             "libgtest-dev:$arch" "qt6-base-dev:$arch" "libv4l-dev:$arch" "libsodium-dev:$arch")
done
install_missing_packages --quiet test-arm "${packages[@]}"
echo "test-arm: set up in $((SECONDS - start)) s"
[[ -z $set_up_only ]] || exit 0

export QT_QPA_PLATFORM=offscreen
for arch in "${architectures[@]}"; do
  began=$SECONDS
  dir=build-$arch
  echo "== $arch: build"
  # The presets arm64 and armhf: the toolchain file, optimised, warnings as
  # errors, TORVELLE_ONLY the core and the run core, no benchmarks.
  cmake --preset "$arch" -B "$dir" >/dev/null
  cmake --build "$dir"
  echo "== $arch: tests under qemu-user"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 900
  echo "test-arm: $arch done in $((SECONDS - began)) s"
done
echo "test-arm: all done in $((SECONDS - start)) s"

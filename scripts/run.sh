#!/usr/bin/env bash
# Sets up the machine, builds, and starts Torvelle in a working folder of its own
# (TORVELLE_HOME, default ~/torvelle) that holds the help page; the pictures land
# there too.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/setup.sh"
bash "$src/scripts/build.sh" "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVELLE_TESTS=OFF -DTORVELLE_BENCH=OFF

home=${TORVELLE_HOME:-$HOME/torvelle}
mkdir -p "$home"
cp "$src/share/index.htm" "$home/index.htm"
cd "$home"

args=()
if ls /dev/video* >/dev/null 2>&1; then
  echo "run: using the first webcam of this machine"
else
  echo "run: no webcam on this machine, using the built-in test camera"
  args+=(--camera=test)
fi
echo "run: working folder $home"
exec "$src/build/src/app/torvelle" "${args[@]}" "$@"

#!/usr/bin/env bash
# Sets up the machine and makes the Debian package torvelle_<version>_amd64.deb
# in build-package/: a release build of the program alone (no tests, no
# benchmarks), packed by CPack from the install rules (dist/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-package release
(cd build-package && cpack -G DEB >cpack.log 2>&1) || {
  cat build-package/cpack.log
  exit 1
}
ls "$PWD"/build-package/torvelle_*_amd64.deb

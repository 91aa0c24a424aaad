#!/usr/bin/env bash
# Builds Tarn and runs every test: once in the release build (build/) and
# once under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan/). Installs missing Debian packages first. Stops at the first
# failure with a non-zero exit code.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
for preset in default asan; do
  echo "== ${preset}: configure, build, test"
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs"
done
echo "== all tests passed in both builds"

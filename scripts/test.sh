#!/usr/bin/env bash
# Builds Tarn and runs every test: once in the release build (build/) and
# once under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan/). Installs missing Debian packages first. Both builds run even
# when the first fails; the exit code is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
failed=()
for preset in default asan; do
  echo "== ${preset}: configure, build, test"
  if ! { cmake --preset "$preset" &&
         cmake --build --preset "$preset" --parallel "$jobs" &&
         ctest --preset "$preset" --parallel "$jobs"; }; then
    failed+=("$preset")
  fi
done

echo "== fuzzing the FlatZinc parser"
mkdir -p build-fuzz
if ! bash scripts/fuzz.sh 20 >build-fuzz/fuzz.log 2>&1; then
  tail -n 30 build-fuzz/fuzz.log >&2
  failed+=("fuzz")
fi

if ((${#failed[@]} != 0)); then
  echo "== failures in: ${failed[*]}" >&2
  exit 1
fi
echo "== every test passed in both builds"

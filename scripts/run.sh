#!/usr/bin/env bash
# Builds Tarn (release build in build/) and runs the example programs one
# after the other. Installs missing Debian packages first. Fails when a
# program fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The programs to run: one a line, its path under build/, then its arguments.
programs=$(cat <<'LIST'
examples/ordering
examples/queens 8
examples/queens 200 --first
examples/sendmore
examples/golomb 8
examples/magic 5
examples/restarts 1000 --seed 7
examples/jobshop
examples/rcpsp
examples/roster
LIST
)

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --parallel "$(nproc)"

while read -r program args; do
  [[ -z $program ]] && continue
  if [[ ! -x build/$program ]]; then
    echo "run.sh: build/${program} was not built" >&2
    exit 1
  fi
  echo "== ${program} ${args}"
  # The arguments are split at spaces on purpose.
  # shellcheck disable=SC2086
  "build/$program" $args
done <<<"$programs"

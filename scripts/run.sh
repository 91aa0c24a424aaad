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
examples/assign
examples/crew
LIST
)

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --parallel "$(nproc)"

# The FlatZinc front-end, installed into a prefix inside the build folder and
# reached through MiniZinc as any user would.
cmake --install build --prefix build/stage >/dev/null
echo "== minizinc --solver tarn examples/minizinc/jobshop.mzn examples/minizinc/small.dzn"
MZN_SOLVER_PATH=build/stage/share/minizinc/solvers \
  minizinc --solver tarn examples/minizinc/jobshop.mzn examples/minizinc/small.dzn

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

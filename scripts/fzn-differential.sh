#!/usr/bin/env bash
# Compares fzn-tarn with Gecode's FlatZinc solver on N random MiniZinc
# models (default 10000): the solution sets with -a, the optimum when
# optimising. The models that differ are printed and kept in
# build/fzn-differential/.
#
#   bash scripts/fzn-differential.sh [N] [SEED] [JOBS]
# Needs a release build (build/), minizinc and fzn-gecode (Debian minizinc
# and flatzinc); the seed defaults to the time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
models=${1:-10000}
seed=${2:-$(date +%s)}
jobs=${3:-8}
msc=build/fzn/tarn-build.msc
[[ -f $msc ]] || { echo "fzn-differential: build fzn-tarn first ($msc missing)" >&2; exit 1; }
exec python3 tests/fzn/differential.py --tarn "$msc" --models "$models" --seed "$seed" --jobs "$jobs" \
  --keep build/fzn-differential

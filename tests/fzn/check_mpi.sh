#!/usr/bin/env bash
# fzn-tarn --mpi on four ranks of one machine against one process: the same
# solutions of satisfaction models (every one), the same proven optima, the
# same unsatisfiability; a rank that dies is reported and its subproblem
# redone; the time limit and SIGINT end every rank with the best solution
# printed.
#
#   check_mpi.sh SOLVER.msc FZN-TARN MPIEXEC MODELS-DIR
set -euo pipefail
msc=$1 tarn=$2 mpiexec=$3 models=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Open MPI refuses root unless told; the test machine may run as root.
if [[ $(id -u) -eq 0 ]]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
# Every run is bounded, so that a hang fails the check with its name rather
# than running into the test's own time limit.
ranks=(timeout -k 10 120 "$mpiexec" --oversubscribe -n 4)
failures=0 passes=0

fail() { echo "check_mpi: $*" >&2; failures=$((failures + 1)); }

compile() { minizinc -c --solver "$msc" "$1" -o "$work/$2.fzn" --no-output-ozn >/dev/null; }

# A run's answer: its status line, then the objective it reports or, for
# a satisfaction, its solutions one a line, sorted (an optimum may have
# several solutions, any of which may come last).
answer() {
  awk '/^%%%mzn-stat: objective=/ { objective = $0; next }
       /^%%%/ { next }
       /^----------$/ { solutions[++n] = "solution " block; block = ""; next }
       /^=====/ { status = $0; next }
       { block = block $0 " " }
       END { print "~status " status; print "~" objective
             for (i = 1; objective == "" && i <= n; i++) print solutions[i] }' "$1" | sort
}

# name flags...: the answers of one process and of four ranks must agree.
same() {
  local name=$1
  shift
  timeout 120 "$tarn" -s "$@" "$work/$name.fzn" >"$work/one" 2>&1
  "${ranks[@]}" "$tarn" --mpi -s "$@" "$work/$name.fzn" >"$work/four" 2>"$work/err" ||
    { fail "$name: mpirun failed: $(tail -5 "$work/err")"; return; }
  if ! diff <(answer "$work/one") <(answer "$work/four") >"$work/diff"; then
    fail "$name $*: four ranks answer differently: $(head -5 "$work/diff")"
    return
  fi
  grep -q '^%%%mzn-stat: workers=3$' "$work/four" || { fail "$name: no workers statistic"; return; }
  grep -q '^%%%mzn-stat: subproblems=' "$work/four" || { fail "$name: no subproblems statistic"; return; }
  passes=$((passes + 1))
}

for model in queens costas langford quasigroup jobshop rcpsp; do
  compile "$models/$model.mzn" "$model"
done
# Langford pairings of 1..9: there are none (n mod 4 is 1), and only the
# search finds that out.
sed 's/^int: n = 7;/int: n = 9;/' "$models/langford.mzn" >"$work/unsat.mzn"
compile "$work/unsat.mzn" unsat
same queens -a
same costas -a
same langford -a
same quasigroup -a
same jobshop
same rcpsp
same unsat -a
grep -q '^=====UNSATISFIABLE=====$' "$work/four" || fail "langford 9: not unsatisfiable"

# A rank killed on its first subproblem: taken for lost once silent, its
# subproblem redone; every solution is still found once.
"$tarn" -a "$work/costas.fzn" >"$work/one"
if TARN_MPI_KILL_RANK=2 TARN_MPI_SILENCE_MS=1000 "${ranks[@]}" --enable-recovery "$tarn" --mpi -a \
    "$work/costas.fzn" >"$work/four" 2>"$work/err"; then
  if ! diff <(answer "$work/one") <(answer "$work/four") >/dev/null; then
    fail "costas with a lost rank: answers differ"
  elif ! grep -q 'worker 2 was lost on subproblem .*, which is redone' "$work/err"; then
    fail "costas with a lost rank: not reported: $(head -3 "$work/err")"
  else
    passes=$((passes + 1))
  fi
else
  fail "costas with a lost rank: mpirun failed: $(tail -5 "$work/err")"
fi

# The time limit on a ruler too long to prove: every rank ends in time,
# the best solution printed, the search not claimed complete.
cat >"$work/golomb.mzn" <<'MZN'
include "globals.mzn";
int: m = 14;
array [1..m] of var 0..m * m: mark;
array [1..(m * (m - 1)) div 2] of var 1..m * m: d = [mark[j] - mark[i] | i in 1..m, j in i + 1..m];
constraint mark[1] = 0;
constraint forall (i in 1..m - 1) (mark[i] < mark[i + 1]);
constraint all_different(d);
solve :: int_search(mark, input_order, indomain_min, complete) minimize mark[m];
MZN
compile "$work/golomb.mzn" golomb
start=$(date +%s%N)
if "${ranks[@]}" "$tarn" --mpi -t 3000 "$work/golomb.fzn" >"$work/four" 2>"$work/err"; then
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if ! grep -q '^----------$' "$work/four" || grep -q '^==========$' "$work/four"; then
    fail "time limit: expected a solution and no completion: $(cat "$work/four")"
  elif ((elapsed > 15000)); then
    fail "time limit: the ranks took ${elapsed} ms to end"
  else
    passes=$((passes + 1))
  fi
else
  fail "time limit: mpirun failed or hung: $(tail -5 "$work/err")"
fi

# SIGINT to mpirun after three seconds, as from a terminal: every rank ends and
# the best solution is printed (mpirun's own status says it was stopped).
start=$(date +%s%N)
timeout -s INT -k 30 3 "$mpiexec" --oversubscribe -n 4 "$tarn" --mpi "$work/golomb.fzn" >"$work/four" 2>"$work/err" || true
elapsed=$((($(date +%s%N) - start) / 1000000))
if ! grep -q '^----------$' "$work/four" || grep -q '^==========$' "$work/four"; then
  fail "SIGINT: expected a solution and no completion: $(cat "$work/four") $(tail -3 "$work/err")"
elif ((elapsed > 15000)); then
  fail "SIGINT: the ranks took ${elapsed} ms to end"
else
  passes=$((passes + 1))
fi

echo "mpi: ${passes} passed, ${failures} failed"
((failures == 0))

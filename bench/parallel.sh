#!/usr/bin/env bash
# Times the parallel searches with 1, 2, 4 and 8 workers on models that take
# one worker seconds, and prints the speed-up per row and the geometric mean
# of the 8-worker time over the 1-worker time.
#
#   bench/parallel.sh [--reps N] [--mpi]
#
# --mpi times fzn-tarn --mpi instead, on this machine (mpirun with 1, 2, 4
# and 8 worker ranks besides rank 0), on FlatZinc models compiled with
# MiniZinc, next to one fzn-tarn process; it needs mpirun and minizinc.
#
# Environment: TARN_BENCH_BUILD (build directory, default ../build-bench
# next to the repository), TARN_BENCH_TIMEOUT (seconds per run, default
# 600). Each cell is the median wall time of N runs (default 1), each run a
# process of its own. The exit status is 1 when an answer differs between
# worker counts or a run fails.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TARN_BENCH_BUILD:-$(dirname "$repo")/build-bench}
timeout_s=${TARN_BENCH_TIMEOUT:-600}
reps=1
mpi=0
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift ;;
    --mpi) mpi=1 ;;
    *) echo "usage: $0 [--reps N] [--mpi]" >&2; exit 2 ;;
  esac
  shift
done

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_parallel fzn-tarn >/dev/null
program=$build/bench/bench_parallel

# model size: all solutions, optima, and unsatisfiable instances
rows=("queens 13" "queens 14" "costas 12" "golomb 11" "jobshop 76" "langford 13")
workers=(1 2 4 8)
status=0

# fzn-tarn --mpi: wall time of one process, then of mpirun with 1, 2, 4
# and 8 worker ranks (one more rank coordinates).
if ((mpi)); then
  echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  tarn=$build/fzn/fzn-tarn
  msc=$build/fzn/tarn-build.msc
  models=$repo/tests/fzn/models
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if [[ $(id -u) -eq 0 ]]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
  sed 's/^int: n = 8;/int: n = 13;/' "$models/queens.mzn" >"$work/queens13.mzn"
  sed "s/^int: n = 7;/int: n = 13;/" "$models/langford.mzn" >"$work/langford13.mzn"
  cat >"$work/golomb10.mzn" <<'MZN'
include "globals.mzn";
int: m = 10;
array [1..m] of var 0..m * m: mark;
array [1..(m * (m - 1)) div 2] of var 1..m * m: d = [mark[j] - mark[i] | i in 1..m, j in i + 1..m];
constraint mark[1] = 0;
constraint forall (i in 1..m - 1) (mark[i] < mark[i + 1]);
constraint all_different(d);
constraint d[1] < d[(m * (m - 1)) div 2];
solve :: int_search(mark, input_order, indomain_min, complete) minimize mark[m];
MZN
  # The answer of a run on standard input: solutions and status, or the optimum.
  answer() { awk '/^----------$/ { n++ } /^=====/ { s = $0 } /^%%%mzn-stat: objective=/ { o = $0 }
                  END { print (o != "" ? o : n " " s) }' | sed 's/%%%mzn-stat: //'; }
  # Runs "$@" on model; prints "answer seconds".
  timed() {
    local model=$1 start out
    shift
    start=$(date +%s%N)
    out=$(timeout "$timeout_s" "$@" -s "$work/$model.fzn" 2>/dev/null | answer) || out=failed
    echo "$out $(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
  }
  echo "fzn-tarn --mpi, worker ranks besides rank 0"
  printf '%-12s %-24s %9s' model answer "1p (s)"
  for w in "${workers[@]}"; do printf ' %9s' "${w}w (s)"; done
  printf ' %8s\n' "x8/1w"
  for model in queens13 golomb10 langford13; do
    minizinc -c --solver "$msc" "$work/$model.mzn" -o "$work/$model.fzn" --no-output-ozn >/dev/null
    flags=(-a)
    [[ $model == golomb10 ]] && flags=()
    read -r -a one <<<"$(timed "$model" "$tarn" "${flags[@]}")"
    seconds=${one[-1]}
    answer=${one[*]:0:${#one[@]}-1}
    line=$(printf ' %9.3f' "$seconds")
    declare -A mpitime=()
    for w in "${workers[@]}"; do
      read -r -a got <<<"$(timed "$model" mpirun --oversubscribe -n $((w + 1)) "$tarn" --mpi "${flags[@]}")"
      mpitime[$w]=${got[-1]}
      if [[ "${got[*]:0:${#got[@]}-1}" != "$answer" ]]; then
        echo "$model with $w worker ranks: answer ${got[*]}, not $answer" >&2
        status=1
      fi
      line+=$(printf ' %9.3f' "${mpitime[$w]}")
    done
    speedup=$(awk -v a="${mpitime[8]}" -v b="${mpitime[1]}" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')
    printf '%-12s %-24s%s %8s\n' "$model" "$answer" "$line" "$speedup"
    unset mpitime
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit $status
fi

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %-10s' model answer
for w in "${workers[@]}"; do printf ' %9s' "${w}w (s)"; done
printf ' %8s %8s\n' "x8" "t8/t1"
logsum=0
for row in "${rows[@]}"; do
  read -r model size <<<"$row"
  answer="" line=""
  declare -A time=()
  for w in "${workers[@]}"; do
    samples=()
    for ((r = 0; r < reps; r++)); do
      if ! out=$(timeout "$timeout_s" "$program" "$model" "$size" "$w" 2>/dev/null); then
        echo "$row with $w workers: failed or timed out" >&2
        status=1
        out="failed 0"
      fi
      read -r got seconds <<<"$out"
      if [ -z "$answer" ]; then answer=$got; fi
      if [ "$got" != "$answer" ]; then
        echo "$row with $w workers: answer $got, not $answer" >&2
        status=1
      fi
      samples+=("$seconds")
    done
    time[$w]=$(printf '%s\n' "${samples[@]}" | median)
    line+=$(printf ' %9.3f' "${time[$w]}")
  done
  ratio=$(awk -v a="${time[8]}" -v b="${time[1]}" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')
  speedup=$(awk -v a="${time[8]}" -v b="${time[1]}" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')
  logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { print s + ((r > 0) ? log(r) : 0) }')
  printf '%-12s %-10s%s %8s %8s\n' "$model $size" "$answer" "$line" "$speedup" "$ratio"
  unset time
done
mean=$(awk -v s="$logsum" -v n="${#rows[@]}" 'BEGIN { printf "%.3f", exp(s / n) }')
echo "geometric mean of t8/t1: $mean (speed-up $(awk -v m="$mean" 'BEGIN { printf "%.2f", 1 / m }'))"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status

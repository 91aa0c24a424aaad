#!/usr/bin/env bash
# Times the parallel searches with 1, 2, 4 and 8 workers on models that take
# one worker seconds, and prints the speed-up per row and the geometric mean
# of the 8-worker time over the 1-worker time.
#
#   bench/parallel.sh [--reps N]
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
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift ;;
    *) echo "usage: $0 [--reps N]" >&2; exit 2 ;;
  esac
  shift
done

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_parallel >/dev/null
program=$build/bench/bench_parallel

# model size: all solutions, optima, and unsatisfiable instances
rows=("queens 13" "queens 14" "costas 12" "golomb 11" "jobshop 76" "langford 13")
workers=(1 2 4 8)
status=0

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

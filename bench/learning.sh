#!/usr/bin/env bash
# Builds the Tarn side of the benchmark (Release) and prints the learning
# search against the plain search on the same models: each row runs one
# model with the search of bench/run.sh and with its "+learn" variant
# (cs_searchLearning / cs_minimizeLearning: dom/wdeg, Luby restarts of 50
# failures a unit, no-goods from every cut-off run, seed 0).
#
#   bench/learning.sh [--reps N]
#
# Environment: TARN_BENCH_BUILD (build directory, default ../build-bench next
# to the repository), TARN_BENCH_TIMEOUT (seconds per run, default 120; a run
# cut off shows as "timeout").
#
# Every measurement is a process of its own; the time is the median wall time
# of building the model and searching, measured inside the process. The
# driver checks each reported solution against the model's definition. The
# exit status is 1 when a run fails its check or its counts change between
# repetitions (the learning search is deterministic).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TARN_BENCH_BUILD:-$(dirname "$repo")/build-bench}
timeout_s=${TARN_BENCH_TIMEOUT:-120}
reps=3
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift ;;
    *) echo "usage: $0 [--reps N]" >&2; exit 2 ;;
  esac
  shift
done

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j2 --target bench_tarn >/dev/null
bin=$build/bench/bench_tarn
status=0

# field LINE KEY: the value of KEY in a driver line.
field() {
  tr '\t' '\n' <<<"$1" | sed -n "s/^$2=//p"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure MODEL SIZE: sets m_answer m_fails m_ms ("timeout" or "FAILED" in
# m_answer when a run did not finish or failed its check).
measure() {
  local line times="" first="" key rc
  m_answer=- m_fails=- m_ms=-
  for ((r = 0; r < reps; r++)); do
    rc=0
    line=$(timeout "$timeout_s" "$bin" "$1" "$2") || rc=$?
    if [ "$rc" = 124 ]; then m_answer=timeout; return; fi
    if [ "$rc" != 0 ]; then m_answer=FAILED; status=1; return; fi
    key="$(field "$line" answer)|$(field "$line" fails)"
    if [ -n "$first" ] && [ "$key" != "$first" ]; then
      m_answer=UNSTABLE
      status=1
      return
    fi
    first=$key
    times+="$(field "$line" ms)"$'\n'
  done
  m_answer=$(field "$line" answer)
  m_answer=${m_answer% #*}  # the hash differs between the two searches
  m_fails=$(field "$line" fails)
  m_ms=$(printf '%s' "$times" | median)
}

# plain-model size description
rows=(
  "queens-first 28 N-queens, first solution: input order against learning"
  "queens-first 30 N-queens, first solution: input order against learning"
  "queens-ff 200 N-queens, first solution: smallest domain against learning"
  "queens-ff 500 N-queens, first solution: smallest domain against learning"
  "golomb 10 Golomb ruler, optimum with proof"
  "jobshop 6 job shop ft06, optimum with proof"
  "jobshop-limit 10 job shop ft10, best makespan within 20000 failures"
  "rcpsp-limit 12 12-task project, best makespan within 20000 failures"
  "rcpsp-limit 60 60-task project, best makespan within 20000 failures"
)

echo "== The learning search against the plain search (Tarn only)"
echo "   plain: the search of bench/run.sh; learn: the same model under"
echo "   cs_searchLearning / cs_minimizeLearning. fails = failed attempts;"
echo "   ms = median wall time over $reps runs; timeout after ${timeout_s} s."
printf '\n%-14s %4s | %-14s %10s %10s | %-14s %10s %10s | %s\n' model size \
  "plain answer" fails ms "learn answer" fails ms description
printf '%s\n' "$(printf '%.0s-' {1..120})"
for row in "${rows[@]}"; do
  read -r model size desc <<<"$row"
  measure "$model" "$size"
  p_answer=$m_answer p_fails=$m_fails p_ms=$m_ms
  learn=${model%-first}
  learn=${learn%-ff}+learn
  measure "$learn" "$size"
  printf '%-14s %4s | %-14s %10s %10s | %-14s %10s %10s | %s\n' "$model" \
    "$size" "$p_answer" "$p_fails" "$p_ms" "$m_answer" "$m_fails" "$m_ms" "$desc"
done
exit $status

#!/usr/bin/env bash
# Builds the scale benchmark (Release) and prints its table: each model run
# once per side, each run a process of its own; time is the wall time of
# building and searching measured inside the process, memory the process's
# peak resident set (ru_maxrss).
#
#   bench/scale.sh [--quick]
#
# --quick leaves out the two rows that take minutes (the chain at 10^5).
# Environment: TARN_BENCH_BUILD (build directory, default ../build-bench next
# to the repository), TARN_SCALE_TIMEOUT (seconds per run, default 900),
# TARN_SCALE_MEMORY_KB (memory limit per run, default 4000000).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TARN_BENCH_BUILD:-$(dirname "$repo")/build-bench}
timeout_s=${TARN_SCALE_TIMEOUT:-900}
memory_kb=${TARN_SCALE_MEMORY_KB:-4000000}
quick=0
[ "${1:-}" = --quick ] && quick=1

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j2 --target scale_tarn >/dev/null
have_gecode=0
cmake --build "$build" -j2 --target scale_gecode >/dev/null 2>&1 && have_gecode=1

# field LINE KEY: the value of KEY in a result line.
field() {
  tr '\t' '\n' <<<"$1" | sed -n "s/^$2=//p"
}

# run BIN MODEL SIZE: "ms MB answer", or "- - why" when the run failed.
run() {
  local line
  if ! line=$( (ulimit -v "$memory_kb"; timeout "$timeout_s" "$1" "$2" "$3") 2>/dev/null); then
    echo "- - (failed, out of time or memory)"
    return
  fi
  printf '%s %s %s\n' "$(field "$line" ms)" \
    "$(awk -v kb="$(field "$line" rss_kb)" 'BEGIN { printf "%.1f", kb / 1024 }')" \
    "$(field "$line" answer)"
}

# model size gecode(1: run it, 0: out of its reach) description
rows=(
  "chain 10000 1 x[i] < x[i+1] posted in turn, domains 0..2n"
  "chain 100000 1 x[i] < x[i+1] posted in turn, domains 0..2n"
  "label 10000 1 free 0/1 variables labelled, first-free"
  "label 1000000 0 free 0/1 variables labelled, first-free"
  "neq 1000000 1 x[i] != x[i+1] posted, domains 0..9"
  "wide 4 1 domains 0..2^31-2 narrowed to 0..3, all different, criteria search"
)

printf '%-6s %8s | %10s %9s | %10s %9s | %s\n' model size "tarn ms" "tarn MB" \
  "gecode ms" "gecode MB" "answers"
status=0
for row in "${rows[@]}"; do
  read -r model size gecode description <<<"$row"
  if [ "$quick" = 1 ] && [ "$model $size" = "chain 100000" ]; then continue; fi
  read -r t_ms t_mb t_answer <<<"$(run "$build/bench/scale_tarn" "$model" "$size")"
  g_ms=- g_mb=- verdict="(Gecode not run)"
  if [ "$have_gecode" = 1 ] && [ "$gecode" = 1 ]; then
    read -r g_ms g_mb g_answer <<<"$(run "$build/bench/scale_gecode" "$model" "$size")"
    verdict=same
    if [ "$g_ms" = - ]; then
      verdict="Gecode $g_answer"
    else
      [ "$t_answer" = "$g_answer" ] || { verdict="DIFFER: $t_answer / $g_answer"; status=1; }
    fi
  fi
  [ "$t_ms" = - ] && status=1
  printf '%-6s %8s | %10s %9s | %10s %9s | %s; %s\n' "$model" "$size" "$t_ms" "$t_mb" \
    "$g_ms" "$g_mb" "$verdict" "$description"
done
exit $status

#!/usr/bin/env bash
# Builds the wide-domain benchmark (Release) and runs each of its cases in a
# process of its own: wide domains whose rules must follow runs and holes,
# bound cycles that must not crawl, variables in several roles. Each row
# shows the case's wall time inside the process, its peak resident and
# virtual memory, and whether its check passed; the reference side runs the
# same model where it has one.
#
#   bench/wide.sh
#
# Environment: TARN_BENCH_BUILD (build directory, default ../build-bench next
# to the repository), TARN_WIDE_TIMEOUT (seconds per run, default 60),
# TARN_WIDE_MS and TARN_WIDE_KB (the limits a row is held to, default 100 ms
# and 51200 kB). The exit status is 1 when a check fails or a row passes a
# limit. The removals row makes 10^8 calls of cs_NEQ: its time is that of the
# calls, and only its memory is held to the limit.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TARN_BENCH_BUILD:-$(dirname "$repo")/build-bench}
timeout_s=${TARN_WIDE_TIMEOUT:-60}
limit_ms=${TARN_WIDE_MS:-100}
limit_kb=${TARN_WIDE_KB:-51200}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j2 --target wide_tarn >/dev/null
have_gecode=0
cmake --build "$build" -j2 --target wide_gecode >/dev/null 2>&1 && have_gecode=1

field() {
  tr '\t' '\n' <<<"$1" | sed -n "s/^$2=//p"
}

status=0
printf '%-18s %10s %10s %10s %4s %12s\n' case ms rss_kb vm_kb ok gecode_ms
for c in $("$build/bench/wide_tarn"); do
  line=$(timeout "$timeout_s" "$build/bench/wide_tarn" "$c" 2>/dev/null) || true
  if [ -z "$line" ]; then
    printf '%-18s %10s\n' "$c" "(failed or out of time)"
    status=1
    continue
  fi
  ms=$(field "$line" ms) kb=$(field "$line" kb) vm=$(field "$line" vmkb) ok=$(field "$line" ok)
  reference=-
  if [ "$have_gecode" = 1 ]; then
    other=$(timeout "$timeout_s" "$build/bench/wide_gecode" "$c" 2>/dev/null) || true
    [ -n "$other" ] && reference=$(field "$other" ms)
  fi
  printf '%-18s %10s %10s %10s %4s %12s\n' "$c" "$ms" "$kb" "$vm" "$ok" "$reference"
  [ "$ok" = 1 ] || status=1
  [ "$kb" -le "$limit_kb" ] || status=1
  if [ "$c" != removals ] && awk -v t="$ms" -v l="$limit_ms" 'BEGIN { exit !(t > l) }'; then
    status=1
  fi
done
exit $status

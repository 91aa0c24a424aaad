#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints the micro-benchmarks and the
# side-by-side table of Tarn against Gecode.
#
#   bench/run.sh [--no-micro] [--reps N]
#
# Environment: TARN_BENCH_BUILD (build directory, default ../build-bench next
# to the repository), TARN_BENCH_TIMEOUT (seconds per run, default 600).
#
# Every measurement is a process of its own: the time is the wall time of
# building the model and searching, measured inside the process; the memory
# is the process's peak resident set (ru_maxrss). Each row runs each side
# several times and reports the median. The exit status is 1 when answers
# differ, node counts differ for no known reason, the micro-benchmarks saw an
# allocation, or the memory check fails.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TARN_BENCH_BUILD:-$(dirname "$repo")/build-bench}
timeout_s=${TARN_BENCH_TIMEOUT:-600}
reps=5
micro=1
while [ $# -gt 0 ]; do
  case $1 in
    --no-micro) micro=0 ;;
    --reps) reps=$2; shift ;;
    *) echo "usage: $0 [--no-micro] [--reps N]" >&2; exit 2 ;;
  esac
  shift
done

status=0  # becomes 1 when a check fails; the table is printed regardless

# --- tools ------------------------------------------------------------------

need_packages=()
[ -e /usr/include/gecode/kernel.hh ] || need_packages+=(libgecode-dev)
[ -e /usr/include/benchmark/benchmark.h ] || need_packages+=(libbenchmark-dev)
if [ ${#need_packages[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing ${need_packages[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}" >/dev/null
  else
    echo "missing ${need_packages[*]}: the parts that need them are skipped" >&2
  fi
fi

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_EXAMPLES=OFF >/dev/null
# build_target NAME: builds one target, showing the log only when it fails.
build_target() {
  local log
  log=$(mktemp)
  if cmake --build "$build" -j"$(nproc)" --target "$1" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  # A target that the configuration left out (no Gecode, no Google
  # Benchmark) is skipped quietly; a failing build is shown.
  grep -q "No rule to make target" "$log" || cat "$log" >&2
  rm -f "$log"
  return 1
}

build_target bench_tarn || exit 1
targets=(bench_tarn)
for t in bench_gecode tarn_micro; do
  if build_target "$t"; then targets+=("$t"); fi
done
tarn_bin=$build/bench/bench_tarn
gecode_bin=$build/bench/bench_gecode
have_gecode=0
[[ " ${targets[*]} " == *" bench_gecode "* ]] && have_gecode=1

# --- micro-benchmarks -------------------------------------------------------

if [ "$micro" = 1 ] && [[ " ${targets[*]} " == *" tarn_micro "* ]]; then
  echo "== Micro-benchmarks (ns per event or narrowing; allocations must be 0)"
  echo "   (a 'Library was built as DEBUG' warning is about the system's"
  echo "   Google Benchmark package, not about Tarn, which is built Release)"
  if ! "$build/bench/tarn_micro" --benchmark_counters_tabular=true; then
    echo "tarn_micro failed (allocations on the hot path?)" >&2
    status=1
  fi
  echo
fi

# --- one measurement --------------------------------------------------------

# field LINE KEY: the value of KEY in a driver line.
field() {
  tr '\t' '\n' <<<"$1" | sed -n "s/^$2=//p"
}

# median of the numbers on stdin.
median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "-"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure BIN MODEL SIZE REPS: sets m_answer m_cp m_fails m_ms m_kb, or
# m_answer=FAILED. The counters and the answer must be the same in every run.
measure() {
  local bin=$1 model=$2 size=$3 n=$4 line times="" kbs="" first=""
  m_answer=FAILED m_cp=- m_fails=- m_ms=- m_kb=-
  for ((r = 0; r < n; r++)); do
    if ! line=$(timeout "$timeout_s" "$bin" "$model" "$size"); then
      return
    fi
    local key
    key="$(field "$line" answer)|$(field "$line" cp)|$(field "$line" fails)"
    if [ -z "$first" ]; then
      first=$key
    elif [ "$key" != "$first" ]; then
      m_answer="UNSTABLE"
      return
    fi
    times+="$(field "$line" ms)"$'\n'
    kbs+="$(field "$line" rss_kb)"$'\n'
  done
  IFS='|' read -r m_answer m_cp m_fails <<<"$first"
  m_ms=$(printf '%s' "$times" | median)
  m_kb=$(printf '%s' "$kbs" | median)
}

# counts BIN MODEL SIZE: "cp/fails" of one run, or "-".
counts() {
  local line
  line=$(timeout "$timeout_s" "$1" "$2" "$3" 2>/dev/null) || { echo -; return; }
  echo "$(field "$line" cp)/$(field "$line" fails)"
}

# --- the rows ---------------------------------------------------------------

# model size tarn-model gecode-model reps-cap description
rows=(
  "queens-all 10 queens-all queens-all 5 N-queens, all solutions, input order"
  "queens-all 11 queens-all queens-all 5 N-queens, all solutions, input order"
  "queens-all 12 queens-all queens-all 5 N-queens, all solutions, input order"
  "queens-ff 100 queens-ff queens-ff 5 N-queens, first solution, smallest domain"
  "queens-ff 200 queens-ff queens-ff 5 N-queens, first solution, smallest domain"
  "queens-first 28 queens-first queens-first 5 N-queens, first solution, input order"
  "queens-restart 16 queens-restart queens-restart 5 N-queens, first solution, input order, Luby restarts with no-goods"
  "queens-restart 20 queens-restart queens-restart 5 N-queens, first solution, input order, Luby restarts with no-goods"
  "sendmore 0 sendmore sendmore 5 SEND+MORE=MONEY, all solutions"
  "golomb 8 golomb golomb 5 Golomb ruler, restart branch and bound (both sides)"
  "golomb 9 golomb golomb 5 Golomb ruler, restart branch and bound (both sides)"
  "golomb-bab 8 golomb golomb-bab 5 Golomb ruler, Tarn restart vs Gecode BAB engine"
  "golomb-bab 9 golomb golomb-bab 5 Golomb ruler, Tarn restart vs Gecode BAB engine"
  "magic 4 magic magic 5 magic square, first solution, smallest domain"
  "magic 5 magic magic 5 magic square, first solution, smallest domain"
  "jobshop 6 jobshop jobshop 5 job shop ft06 (unary resources), optimum with proof"
  "jobshop-limit 10 jobshop-limit jobshop-limit 5 job shop ft10 (10) or a generated 15 x 15 one (15), best makespan within 20000 failures"
  "jobshop-limit 15 jobshop-limit jobshop-limit 3 job shop ft10 (10) or a generated 15 x 15 one (15), best makespan within 20000 failures"
  "rcpsp-limit 12 rcpsp-limit rcpsp-limit 5 project of size tasks, two cumulative resources, 20000 failures"
  "rcpsp-limit 24 rcpsp-limit rcpsp-limit 5 project of size tasks, two cumulative resources, 20000 failures"
  "single 40 single single 5 one cumulative resource, no precedences, tight horizon, first schedule within 300 failures"
  "single 80 single single 5 one cumulative resource, no precedences, tight horizon, first schedule within 300 failures"
  "single 160 single single 3 one cumulative resource, no precedences, tight horizon, first schedule within 300 failures"
  "single 320 single single 3 one cumulative resource, no precedences, tight horizon, first schedule within 300 failures"
  "assign 17 assign assign 5 workers to tasks, element costs, reified wishes, restart branch and bound"
)

cat <<'EOF'
== Tarn against Gecode 6.2: the same models, propagation and search
   Search on both sides: one alternative per value (x = v), ascending, each
   tried in the state of the choice point (Gecode INT_VALUES_MIN, depth-first).
   cp    = value attempts. Tarn: cs_getNbChoicePoints. Gecode: engine nodes
           minus one root node per depth-first run (every node below a root
           is one committed alternative x = v).
   fails = value attempts whose propagation failed (Tarn cs_getNbFails,
           Gecode failed nodes).
   ms    = median wall time of building and searching, one process per run;
   KB    = median peak resident memory (ru_maxrss) of that process.
   answer: solutions and a hash of the first (or best) solution; both sides
           must agree, and each side's solution is checked by the driver.
EOF
echo "   Rows:"
declare -A described
for row in "${rows[@]}"; do
  read -r label size tmodel gmodel cap desc <<<"$row"
  [ -n "${described[$label]:-}" ] && continue
  described[$label]=1
  printf '     %-13s %s\n' "$label" "$desc"
done
printf '\n%-13s %4s %-22s %10s %10s %10s %10s %10s %10s %6s %7s %7s %s\n' \
  model size answer "T cp" "T fails" "G cp" "G fails" "T ms" "G ms" T/G \
  "T KB" "G KB" note
printf '%s\n' "$(printf '%.0s-' {1..150})"

declare -A tarn_kb tarn_ms gecode_ms
for row in "${rows[@]}"; do
  read -r label size tmodel gmodel cap desc <<<"$row"
  n=$((reps < cap ? reps : cap))
  measure "$tarn_bin" "$tmodel" "$size" "$n"
  t_answer=$m_answer t_cp=$m_cp t_fails=$m_fails t_ms=$m_ms t_kb=$m_kb
  tarn_kb[$label-$size]=$t_kb
  tarn_ms[$label-$size]=$t_ms
  g_answer=- g_cp=- g_fails=- g_ms=- g_kb=- ratio=- note=""
  if [ "$have_gecode" = 1 ]; then
    measure "$gecode_bin" "$gmodel" "$size" "$n"
    g_answer=$m_answer g_cp=$m_cp g_fails=$m_fails g_ms=$m_ms g_kb=$m_kb
    gecode_ms[$label-$size]=$g_ms
    if [ "$t_answer" != "$g_answer" ] && [[ $label == *-limit || $label == single ]]; then
      note="D, E"
    elif [ "$t_answer" != "$g_answer" ]; then
      note="ANSWERS DIFFER (Gecode: $g_answer)"
      status=1
    elif [ "$t_cp/$t_fails" = "$g_cp/$g_fails" ]; then
      note="same tree"
    elif [[ $gmodel == jobshop* || $gmodel == rcpsp* || $gmodel == single ]]; then
      note="D"
    elif [ "$gmodel" = golomb-bab ]; then
      note="C"
    elif [ "$gmodel" = queens-restart ]; then
      note="R"
    elif [ "$(counts "$gecode_bin" "$gmodel+span" "$size")" = "$t_cp/$t_fails" ]; then
      note="A (Gecode+span: $t_cp/$t_fails)"
    else
      span=$(counts "$gecode_bin" "$gmodel+span" "$size")
      bnd=$(counts "$tarn_bin" "$tmodel+bnd" "$size")
      if [ "$bnd" != - ] && [ "$bnd" = "$g_cp/$g_fails" ]; then
        note="B (Tarn+bnd: $bnd)"
      elif [ "$bnd" != - ] && [ "$bnd" = "$span" ]; then
        note="A+B (Tarn+bnd = Gecode+span: $bnd)"
      else
        note="UNEXPLAINED (Gecode+span: $span)"
        status=1
      fi
    fi
    if [[ $t_ms != - && $g_ms != - ]]; then
      ratio=$(awk -v t="$t_ms" -v g="$g_ms" 'BEGIN { printf "%.2f", (g > 0 ? t / g : 0) }')
    fi
  fi
  printf '%-13s %4s %-22s %10s %10s %10s %10s %10s %10s %6s %7s %7s %s\n' \
    "$label" "$size" "$t_answer" "$t_cp" "$t_fails" "$g_cp" "$g_fails" \
    "$t_ms" "$g_ms" "$ratio" "$t_kb" "$g_kb" "$note"
done

cat <<'EOF'

Notes on rows whose counts differ:
  A  cs_AllNeq also fails when the values between the smallest minimum and the
     largest maximum of its variables are fewer than its variables (pigeonhole
     test); distinct IPL_VAL does not. The Gecode model with that test added
     to every distinct ("+span") has exactly Tarn's counts.
  B  cs_Sub carries a removed value of the difference over to the other mark
     while the third variable is fixed, so Tarn skips values that Gecode's
     bounds-only linear lets it try and fail. Tarn with the differences as
     bounds-only weighted sums ("+bnd") has exactly the counts of Gecode+span.
  C  Gecode's BAB engine keeps one tree and prunes it with every better
     solution; Tarn (cs_minimize) restarts from the root after each solution.
  R  Both sides restart after the same Luby cutoffs and learn no-goods from
     the path of every cut-off run, but not the same ones: Gecode records
     the path's decisions up to its no-good depth limit (set to N); Tarn also
     records the refuted first alternatives and shortens the newest no-goods
     at each restart.
  D  The resources filter differently: Gecode's unary and cumulative at
     IPL_BASIC (overload checking and time-tabling; on the single rows its
     default cumulative, which adds edge-finding) against Tarn's
     time-tabling with energetic reasoning over intervals (and edge-finding
     on unary resources of 12 tasks or more), so the trees differ.
  E  Stopped at the failure limit: with different trees the best makespans
     found may differ.
EOF

# --- where the queens time goes -------------------------------------------

# cs_Add makes x[i] + i and x[i] - i variables of their own, each tied to x[i]
# by a constraint; Gecode's distinct takes offset views of x instead, which
# cost nothing. The "+chan" Gecode model gives it the same extra variables
# (domain-consistent x[i] + i = y[i]): the same tree, Tarn's structure.
if [ "$have_gecode" = 1 ]; then
  echo
  echo "== Queens with the offsets as variables on both sides (Gecode \"+chan\")"
  echo "   Tarn's model needs x[i] + i and x[i] - i as variables of their own (cs_Add),"
  echo "   so each value an all-different removes costs three removals and three"
  echo "   events where Gecode's offset views cost one; \"+chan\" gives Gecode the same"
  echo "   variables, each tied to its queen by a domain-consistent equation."
  printf '%-13s %4s %10s %10s %12s %6s %8s %s\n' model size "T ms" "G ms" \
    "G+chan ms" T/G T/G+chan "G+chan cp/fails"
  for row in "${rows[@]}"; do
    read -r label size tmodel gmodel cap desc <<<"$row"
    [[ $gmodel == queens* ]] || continue
    n=$((reps < cap ? reps : cap))
    measure "$gecode_bin" "$gmodel+chan" "$size" "$n"
    t=${tarn_ms[$label-$size]} g=${gecode_ms[$label-$size]:-}
    awk -v l="$label" -v s="$size" -v t="$t" -v g="$g" -v c="$m_ms" \
      -v k="$m_cp/$m_fails" 'BEGIN {
      printf "%-13s %4s %10s %10s %12s %6.2f %8.2f %s\n", l, s, t, g, c,
        (g > 0 ? t / g : 0), (c > 0 ? t / c : 0), k }'
  done
fi

# --- memory check -----------------------------------------------------------

q10=${tarn_kb[queens-all-10]:-}
q12=${tarn_kb[queens-all-12]:-}
if [[ $q10 =~ ^[0-9.]+$ && $q12 =~ ^[0-9.]+$ ]]; then
  verdict=$(awk -v a="$q10" -v b="$q12" 'BEGIN {
    d = (b - a) / a * 100; printf "%+.1f%% -> %s", d, (d <= 10 ? "PASS" : "FAIL") }')
  echo
  echo "Memory check (Tarn): queens-all 12 peak ${q12} KB vs queens-all 10 ${q10} KB: $verdict (limit +10%)"
  [[ $verdict == *PASS ]] || status=1
fi

exit "$status"

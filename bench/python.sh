#!/usr/bin/env bash
# Times the Python package against the C examples it mirrors: queens with
# every solution (n = 10) and the job shop example (branch and bound on the
# makespan) on Fisher and Thompson's 6 x 6 instance and on a larger one.
#
#   bench/python.sh [--rounds N] [--runs N] [--instance FILE]
#
# Builds python_ref and libtarn.so in the release build (build/, or
# TARN_BENCH_BUILD), then runs the C side (bench/python_ref.c) and the
# Python side (bench/python_models.py) in turn, N rounds of RUNS runs each
# (the larger instance a tenth of RUNS); a run is timed in processor seconds
# inside its process, from the model's creation to the answer. Each side's
# figure is the median of its round medians. The rows:
#   queens10-all              the queens example; Python reads every solution
#   jobshop-ft06-min_value    the job shop example's own choice (smallest
#                             earliest start, then smallest latest start),
#                             by cs_findFreeVarMinValue, in C on both sides
#   jobshop-ft06-python_rule  the same choice as a Python function, called at
#                             every choice point
#   jobshop-file-min_value    the first row's search on FILE (default
#                             bench/jobshop_8x5.txt: jobs 1 to 8 of Fisher
#                             and Thompson's 10 x 10 instance on its machines
#                             3 to 7, renumbered 0 to 4), where the search
#                             dominates
# Py/C compares with the same model and search in C; Py/ex with the C job
# shop example's own row, its choice written in the example ("-earliest").
# The exit status is 1 when answers or choice points differ.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TARN_BENCH_BUILD:-$repo/build}
rounds=5
runs=21
instance=$repo/bench/jobshop_8x5.txt
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift ;;
    --runs) runs=$2; shift ;;
    --instance) instance=$2; shift ;;
    *) echo "usage: $0 [--rounds N] [--runs N] [--instance FILE]" >&2; exit 2 ;;
  esac
  shift
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target python_ref tarn >/dev/null

export TARN_LIBRARY=$build/libtarn.so
export PYTHONPATH=$repo/python${PYTHONPATH:+:$PYTHONPATH}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((r = 0; r < rounds; r++)); do
  "$build/bench/python_ref" "$runs" "$instance" >>"$work/c"
  python3 "$repo/bench/python_models.py" "$runs" "$instance" >>"$work/py"
done

python3 - "$work/c" "$work/py" <<'PY'
import statistics, sys

def read(path):
    """row -> list of (answer, nodes, total, search), one per round."""
    rows = {}
    for line in open(path):
        name, answer, nodes, total, search = line.split()
        rows.setdefault(name, []).append((int(answer), int(nodes), float(total), float(search)))
    return rows

def median(runs, field):
    return statistics.median(run[field] for run in runs)

c, py = read(sys.argv[1]), read(sys.argv[2])
# The C row of the same search, and the C example's row.
same = {"jobshop-ft06-python_rule": "jobshop-ft06-earliest"}
example = {"queens10-all": "queens10-all", "jobshop-ft06-min_value": "jobshop-ft06-earliest",
           "jobshop-ft06-python_rule": "jobshop-ft06-earliest",
           "jobshop-file-min_value": "jobshop-file-earliest"}
status = 0
print(f"{'row':24} {'answer':>6} {'nodes C/Py':>13} | {'search: C ms':>12} {'Py ms':>7} {'Py/C':>5}"
      f" {'Py/ex':>5} | {'total: C ms':>11} {'Py ms':>7} {'Py/C':>5} {'Py/ex':>5}")
for name, runs in py.items():
    ref, ex = c[same.get(name, name)], c[example[name]]
    if runs[0][:2] != ref[0][:2]:
        status = 1
    line = f"{name:24} {runs[0][0]:>6} {ref[0][1]:>6}/{runs[0][1]:<6} |"
    for field in (3, 2):
        mine = median(runs, field)
        line += (f" {median(ref, field) * 1e3:12.3f} {mine * 1e3:7.3f}"
                 f" {mine / median(ref, field):5.2f} {mine / median(ex, field):5.2f} |")
    print(line.rstrip("|"))
print("search: the search call alone; total: from the model's creation to the answer.")
print("Py/C: against the same model and search in C; Py/ex: against the C example's row.")
sys.exit(status)
PY

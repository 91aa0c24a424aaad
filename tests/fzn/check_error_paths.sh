#!/usr/bin/env bash
# An error in a model that MiniZinc compiles for fzn-tarn (a set variable,
# which fzn-tarn does not take): compiled with --output-paths, the message
# names the model's own line; run through MiniZinc, which hands fzn-tarn a
# temporary FlatZinc file and no path map, it quotes the FlatZinc line.
#
#   check_error_paths.sh MINIZINC SOLVER.msc FZN-TARN
set -euo pipefail
minizinc=$1
msc=$2
fzn_tarn=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
printf 'var 1..3: x;\nvar set of 1..3: s;\nconstraint x in s;\nsolve satisfy;\n' >"$work/sets.mzn"

expect() {
  local what=$1 pattern=$2
  if ! grep -qE -- "$pattern" "$work/err"; then
    echo "FAIL: ${what}: no line matches /${pattern}/ in:"
    cat "$work/err"
    failures=$((failures + 1))
  fi
}

"$minizinc" --solver "$msc" -c --output-paths -o "$work/sets.fzn" "$work/sets.mzn" 2>/dev/null
status=0
"$fzn_tarn" "$work/sets.fzn" >/dev/null 2>"$work/err" || status=$?
((status == 1)) || { echo "FAIL: fzn-tarn exited ${status}"; failures=$((failures + 1)); }
expect "the model's line" "^fzn-tarn: ${work}/sets\\.mzn:2\\.1-18: set variables are not supported \\(variable s of the model\\)$"
expect "the FlatZinc item" "^fzn-tarn:   in the FlatZinc at ${work}/sets\\.fzn:2: var set of 1\\.\\.3: s"

status=0
"$minizinc" --solver "$msc" "$work/sets.mzn" >/dev/null 2>"$work/err" || status=$?
((status != 0)) || { echo "FAIL: minizinc exited 0"; failures=$((failures + 1)); }
expect "the FlatZinc line quoted" "^fzn-tarn:   in the FlatZinc at .*\\.fzn:2: var set of 1\\.\\.3: s"
expect "what the FlatZinc is" "MiniZinc made of the model; compiled with .minizinc -c --output-paths."

if ((failures > 0)); then
  echo "check_error_paths: ${failures} check(s) failed"
  exit 1
fi
echo "check_error_paths: errors name the model's line where a path map is given"

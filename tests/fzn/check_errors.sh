#!/usr/bin/env bash
# Feeds fzn-tarn faulty FlatZinc and expects, for each, a non-zero exit and
# one message on standard error naming the line: "file:LINE: ...".
#
#   check_errors.sh FZN-TARN
set -euo pipefail
solver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Each case: the line expected in the message, a regex the message must
# match, then the model text.
expect() {
  local line=$1 pattern=$2 text=$3
  printf '%s' "$text" >"$work/m.fzn"
  local status=0
  timeout 10 "$solver" "$work/m.fzn" >"$work/out" 2>"$work/err" || status=$?
  local message
  message=$(cat "$work/err")
  if ((status == 0 || status >= 124)) || ! grep -qE ":${line}: ${pattern}" <<<"$message"; then
    echo "FAIL (exit ${status}): expected line ${line} /${pattern}/ for:"
    echo "$text"
    echo "got: ${message}"
    failures=$((failures + 1))
  fi
}

expect 2 "expected ';'" $'var 1..3: x;\nvar 1..3: y\nsolve satisfy;\n'
expect 1 "unexpected character" $'var 1..3: x; $\n'
expect 2 "unknown constraint 'int_frobnicate'" $'var 1..3: x;\nconstraint int_frobnicate(x, 1);\nsolve satisfy;\n'
expect 1 "integer outside the 32-bit range" $'var 1..4294967296: x;\nsolve satisfy;\n'
expect 2 "integer outside the 32-bit range" $'var int: x;\nconstraint int_le(x, -2147483649);\nsolve satisfy;\n'
expect 1 "float" $'var 0.0..1.5: f;\nsolve satisfy;\n'
expect 1 "set variables are not supported" $'var set of 1..3: s;\nsolve satisfy;\n'
expect 2 "unknown name 'z'" $'var 1..3: x;\nconstraint int_eq(x, z);\nsolve satisfy;\n'
expect 3 "int_eq expects 2 arguments" $'var 1..3: x;\n\nconstraint int_eq(x);\nsolve satisfy;\n'
expect 1 "expected a name" $'constraint (;\n'
expect 1 "expressions nested too deeply" "array [1..1] of int: a = $(printf '[%.0s' {1..300});"
expect 1 "unterminated string" $'var 1..3: x :: foo("abc;\n'
expect 2 "index out of range" $'array [1..2] of var 1..3: a;\nconstraint int_eq(a[3], 1);\nsolve satisfy;\n'
expect 1 "array 'x' takes the model beyond 4000000 variables" $'array [1..2147483647] of var 0..1: x;\nsolve satisfy;\n'
expect 3 "array 'y' takes the model beyond 4000000 variables" \
  $'array [1..5] of var 0..1: x;\n\narray [1..3999996] of var 0..1: y;\nsolve satisfy;\n'
expect 1 "the model has no solve item" ''
expect 2 "the model has no solve item" $'var 1..3: x;\nconstraint int_le(x, 2);\n'
expect 3 "a second solve item" $'var 1..3: x;\nsolve satisfy;\nsolve maximize x;\n'
expect 1 "array 'x' has a negative size" $'array [1..-5] of var 0..1: x;\nsolve satisfy;\n'
expect 2 "int_eq: argument 1 must be an integer" $'var bool: b;\nconstraint int_eq(b, 3);\nsolve satisfy;\n'
expect 2 "int_le_reif: argument 3 must be Boolean" $'var 1..3: x;\nconstraint int_le_reif(x, 2, x);\nsolve satisfy;\n'
expect 2 "bool_and: argument 2 must be Boolean" $'var bool: b;\nconstraint bool_and(b, 1, b);\nsolve satisfy;\n'
expect 2 "cumulative: a task's height can be negative" \
  $'var -1..1: h;\nconstraint tarn_cumulative([0], [1], [h], 1);\nsolve satisfy;\n'

# The messages beside a path map: each case gives the map's text, the
# model text, the flags, then regexes that must each match a line of the
# message (and, with "!" before it, one that must match none).
expect_mapped() {
  local paths=$1 text=$2 flags=$3
  shift 3
  printf '%s' "$paths" >"$work/m.paths"
  printf '%s' "$text" >"$work/m.fzn"
  local status=0
  # shellcheck disable=SC2086
  timeout 10 "$solver" $flags "$work/m.fzn" >"$work/out" 2>"$work/err" || status=$?
  local pattern ok=1
  for pattern in "$@"; do
    if [[ $pattern == !* ]]; then
      grep -qE -- "${pattern#!}" "$work/err" && ok=0
    else
      grep -qE -- "$pattern" "$work/err" || ok=0
    fi
  done
  if ((status == 0 || status >= 124 || ok == 0)); then
    echo "FAIL (exit ${status}): expected /$*/ for:"
    echo "$text"
    echo "got: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
  rm -f "$work/m.paths"
}

map=$'x\tx\t/src/model.mzn|1|11|1|11|id|x;/src/model.mzn|1|1|1|11|vd;\n'
map+=$'s\tgroups[2]\t/src/model.mzn|2|5|2|5|id|s;|0|0|0|0|il|1;\n'
map+=$'0\t0\t/src/model.mzn|5|12|5|22|bin|\'<\';/src/model.mzn|5|12|5|22|ca|int_lin_le;\n'
map+=$'1\t1\t/src/model.mzn|7|3|9|14|ca|forall;/usr/share/minizinc/std/x.mzn|3|1|3|9|ca|g;'
map+=$'/src/model.mzn|8|5|8|30|bin|\'=\';/usr/share/minizinc/std/y.mzn|1|1|1|2|ca|h;\n'
two=$'var 1..3: x;\nconstraint int_le(x, 2);\nconstraint int_frobnicate(x, 1);\nsolve satisfy;\n'
# The constraint's innermost place in the model, and the FlatZinc item.
expect_mapped "$map" "$two" "" \
  "^fzn-tarn: /src/model.mzn:8\\.5-30: unknown constraint 'int_frobnicate'$" \
  "^fzn-tarn:   in the FlatZinc at .*/m\\.fzn:3: constraint int_frobnicate\\(x, 1\\);$" \
  "!MiniZinc made"
# A variable: its place and its name in the model.
expect_mapped "$map" $'var 1..3: x;\nvar set of 1..3: s;\nsolve satisfy;\n' "" \
  "^fzn-tarn: /src/model.mzn:2\\.5-5: set variables are not supported \\(variable groups\\[2\\] of the model\\)$"
# A place over several lines; the map given with --paths, elsewhere.
mv_map=$'0\t0\t/src/other.mzn|4|3|6|9|ca|forall;\n'
printf '%s' "$mv_map" >"$work/elsewhere.paths"
expect_mapped "" $'var 1..3: x;\nconstraint int_frobnicate(x, 1);\nsolve satisfy;\n' "--paths $work/elsewhere.paths" \
  "^fzn-tarn: /src/other.mzn:4\\.3-6\\.9: unknown constraint"
# An item the map does not know, and a syntax error: the FlatZinc place.
expect_mapped $'7\t7\t/src/model.mzn|1|1|1|2|ca|f;\n' "$two" "" \
  "^fzn-tarn: .*/m\\.fzn:3: unknown constraint 'int_frobnicate'$" "!MiniZinc made"
expect_mapped "$map" $'var 1..3: x\nsolve satisfy;\n' "" "^fzn-tarn: .*/m\\.fzn:1: expected ';'"
# Without a map the message says what the FlatZinc is; the quoted line
# shows control characters as '?'.
expect_mapped "" $'var 1..3: x; \e[31m\nsolve satisfy;\n' "--paths $work/none.paths" \
  "^fzn-tarn: .*/m\\.fzn:1: unexpected character" \
  "^fzn-tarn:   in the FlatZinc at .*/m\\.fzn:1: var 1\\.\\.3: x; \\?\\[31m$" \
  "MiniZinc made of the model; compiled with .minizinc -c --output-paths."

if ((failures > 0)); then
  echo "check_errors: ${failures} case(s) failed"
  exit 1
fi
echo "check_errors: every faulty model was refused with its line"

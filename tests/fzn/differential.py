#!/usr/bin/env python3
"""Differential test of fzn-tarn against Gecode's FlatZinc solver.

Generates random small MiniZinc models over the globals and builtins that
fzn-tarn maps (all-different, the counts, global cardinality, cumulative,
disjunctive, strict or not, over tasks that may be absent too, regular,
minimum and maximum, element, membership, the arithmetic, linear, reified
and Boolean builtins), with domains holding negative values, holes and
single values, a few near the 32-bit ends, for satisfaction and for
optimisation. Each is solved through MiniZinc by both solvers with -a: the
sets of solutions must be equal, and for optimisation the optimum. Gecode
runs with an empty MiniZinc library, so that every global is decomposed.

  differential.py --tarn TARN.msc (--models N | --seconds S) [--seed K]
                  [--jobs J] [--keep DIR] [--tarn-flags=FLAGS]

FLAGS (split at blanks) go to fzn-tarn only: --tarn-flags=-f compares its
free search with Gecode's answers.

Exits 0 when no model differs, 1 when one does (each is printed, and kept
in DIR when given), 77 when minizinc or fzn-gecode is missing.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT = 30  # seconds for one solver on one model
CONNECTIVES = ["<->", "->", "\\/", "/\\ not", "xor"]


class Generator:
    """One random model; every name it declares is in self.ints or self.bools."""

    def __init__(self, rng):
        self.rng = rng
        self.decls = []
        self.constraints = []
        self.ints = []
        self.bools = []

    def domain(self):
        r = self.rng
        kind = r.random()
        if kind < 0.06:
            # Near the ends of Gecode's range, or where products pass 2^31.
            lo = r.choice([2147483641, -2147483646, 46340, -46341, 65530, -65536])
            return f"{lo}..{lo + r.randint(1, 4)}"
        if kind < 0.15:
            v = r.randint(-3, 3)
            return f"{v}..{v}"
        if kind < 0.35:
            values = sorted(r.sample(range(-4, 5), r.randint(2, 5)))
            return "{" + ", ".join(map(str, values)) + "}"
        lo = r.randint(-4, 2)
        return f"{lo}..{lo + r.randint(1, 4)}"

    def new_int(self, domain=None):
        name = f"x{len(self.ints) + 1}"
        self.decls.append(f"var {domain or self.domain()}: {name};")
        self.ints.append(name)
        return name

    def new_bool(self):
        name = f"b{len(self.bools) + 1}"
        self.decls.append(f"var bool: {name};")
        self.bools.append(name)
        return name

    def int_var(self):
        if not self.ints or (len(self.ints) < 4 and self.rng.random() < 0.3):
            return self.new_int()
        return self.rng.choice(self.ints)

    def bool_var(self):
        if not self.bools or (len(self.bools) < 2 and self.rng.random() < 0.3):
            return self.new_bool()
        return self.rng.choice(self.bools)

    def term(self):
        return self.int_var() if self.rng.random() < 0.85 else str(self.rng.randint(-3, 3))

    def distinct(self, n):
        while len(self.ints) < n:
            self.new_int()
        return self.rng.sample(self.ints, n)

    def result(self):
        """A variable for the result of a function: a known one, or a new one,
        sometimes without bounds."""
        r = self.rng.random()
        if r < 0.15:
            return self.new_int("int")
        if r < 0.4:
            return self.new_int()
        return self.int_var()

    def rel(self):
        return self.rng.choice(["=", "!=", "<", "<=", ">", ">="])

    def linear(self):
        n = self.rng.randint(1, 3)
        terms = " + ".join(f"{self.rng.choice([-2, -1, 1, 1, 2, 3])} * {v}" for v in self.distinct(n))
        return f"{terms} {self.rel()} {self.rng.randint(-5, 5)}"

    def atom(self):
        r = self.rng.random()
        if r < 0.4:
            return f"{self.term()} {self.rel()} {self.term()}"
        if r < 0.6:
            return self.linear()
        if r < 0.8:
            return self.bool_var()
        values = sorted(self.rng.sample(range(-3, 4), self.rng.randint(1, 3)))
        return f"{self.int_var()} in {{{', '.join(map(str, values))}}}"

    def array(self, lo=2, hi=4):
        return "[" + ", ".join(self.distinct(self.rng.randint(lo, hi))) + "]"

    def task_values(self, lowest):
        """Durations or heights: constants and variables, some of them 0."""
        values = []
        for _ in range(self.ntasks):
            if self.rng.random() < 0.5:
                values.append(str(self.rng.randint(0, 3)))
            else:
                lo = self.rng.randint(lowest, 1)
                values.append(self.new_int(f"{lo}..{lo + self.rng.randint(0, 3)}"))
        return "[" + ", ".join(values) + "]"

    def starts(self):
        return "[" + ", ".join(self.new_int(f"{lo}..{lo + self.rng.randint(0, 4)}")
                               for lo in (self.rng.randint(-3, 2) for _ in range(self.ntasks))) + "]"

    def regular(self):
        r = self.rng
        q, s = r.randint(1, 3), r.randint(1, 3)
        rows = " | ".join(", ".join(str(r.randint(0, q)) for _ in range(s)) for _ in range(q))
        finals = sorted(r.sample(range(1, q + 1), r.randint(1, q)))
        xs = []
        for _ in range(r.randint(1, 3)):
            lo = r.randint(-1, 1)
            xs.append(self.new_int(f"{lo}..{lo + r.randint(1, s + 1)}"))
        return (f"regular([{', '.join(xs)}], {q}, {s}, [| {rows} |], 1, "
                f"{{{', '.join(map(str, finals))}}})")

    def regular_set(self):
        """regular over the symbols lo..hi, which need not start at 1."""
        r = self.rng
        q, lo = r.randint(1, 3), r.randint(-2, 2)
        hi = lo + r.randint(0, 2)
        table = ", ".join(str(r.randint(0, q)) for _ in range(q * (hi - lo + 1)))
        finals = sorted(r.sample(range(1, q + 1), r.randint(1, q)))
        xs = [self.new_int(f"{lo - 1}..{lo + r.randint(0, hi - lo + 1)}") for _ in range(r.randint(1, 3))]
        return (f"regular([{', '.join(xs)}], {q}, {lo}..{hi}, array2d(1..{q}, {lo}..{hi}, [{table}]), 1, "
                f"{{{', '.join(map(str, finals))}}})")

    def optional_tasks(self):
        """A disjunctive, strict or not, or a cumulative over tasks that may
        be absent."""
        r = self.rng
        self.ntasks = r.randint(1, 3)
        names = []
        for _ in range(self.ntasks):
            lo = r.randint(-2, 2)
            names.append(f"o{len(self.decls) + 1}")
            self.decls.append(f"var opt {lo}..{lo + r.randint(0, 3)}: {names[-1]};")
        starts = "[" + ", ".join(names) + "]"
        kind = r.choice(["disjunctive", "disjunctive_strict", "cumulative"])
        if kind != "cumulative":
            return f"{kind}({starts}, {self.task_values(0)})"
        return f"cumulative({starts}, {self.task_values(0)}, {self.task_values(0)}, {r.randint(0, 3)})"

    def constraint(self):
        r = self.rng
        choices = [
            lambda: self.linear(),
            lambda: f"({self.atom()}) {r.choice(CONNECTIVES)} ({self.atom()})",
            lambda: f"{self.term()} + {self.term()} = {self.result()}",
            lambda: f"{self.term()} * {self.term()} = {self.result()}",
            self.division,
            lambda: f"pow({self.int_var()}, {r.randint(0, 3)}) = {self.result()}",
            lambda: f"abs({self.term()}) = {self.result()}",
            lambda: f"{r.choice(['min', 'max'])}({self.term()}, {self.term()}) = {self.result()}",
            lambda: f"{r.choice(['min', 'max'])}({self.array()}) = {self.result()}",
            lambda: (f"[{', '.join(str(r.randint(-3, 3)) for _ in range(r.randint(1, 4)))}]"
                     f"[{self.int_var()}] = {self.result()}"),
            lambda: f"{self.array(1, 3)}[{self.int_var()}] = {self.result()}",
            lambda: f"[{self.bool_var()}, {self.bool_var()}, true][{self.int_var()}] = {self.bool_var()}",
            lambda: f"bool2int({self.bool_var()}) + bool2int({self.bool_var()}) = {self.int_var()}",
            lambda: f"{self.bool_var()} = (({self.atom()}) {r.choice(CONNECTIVES)} ({self.atom()}))",
            lambda: f"alldifferent({self.array()})",
            lambda: f"count_eq({self.array()}, {r.randint(-2, 2)}, {self.result()})",
            lambda: f"count_eq({self.array()}, {self.int_var()}, {self.int_var()})",
            lambda: f"count_eq({self.array()}, {r.randint(-2, 2)}, {r.randint(0, 2)})",
            # New count variables: Gecode's output names a count that is also
            # counted instead of giving its value.
            lambda: (f"global_cardinality({self.array()}, [{r.randint(-2, 0)}, {r.randint(1, 2)}], "
                     f"[{self.new_int()}, {self.new_int()}])"),
            lambda: (f"count_{r.choice(['leq', 'lt', 'geq', 'gt', 'neq'])}({self.array()}, "
                     f"{r.randint(-2, 2)}, {self.term()})"),
            lambda: f"{r.choice(['at_least', 'at_most', 'exactly'])}({r.randint(0, 2)}, {self.array()}, {r.randint(-2, 2)})",
            self.cumulative,
            self.disjunctive,
            self.regular,
            self.regular_set,
            self.optional_tasks,
        ]
        self.constraints.append(f"constraint {r.choice(choices)()};")

    def division(self):
        """x div y or x mod y over three distinct variables: Gecode 6.2
        answers int_mod wrongly when two of its arguments are one variable
        (x mod x = x, 3 mod y = y)."""
        x, y = self.distinct(2)
        others = [v for v in self.ints if v not in (x, y)]
        if others and self.rng.random() < 0.6:
            z = self.rng.choice(others)
        else:
            z = self.new_int(self.rng.choice([None, "int"]))
        return f"{x} {self.rng.choice(['div', 'mod'])} {y} = {z}"

    def cumulative(self):
        self.ntasks = self.rng.randint(1, 3)
        starts = self.starts()
        durations, heights = self.task_values(0), self.task_values(0)
        if self.rng.random() < 0.6:
            lo = self.rng.randint(-2, 1)
            capacity = self.new_int(f"{lo}..{lo + self.rng.randint(0, 3)}")
        else:
            capacity = str(self.rng.randint(0, 3))
        return f"cumulative({starts}, {durations}, {heights}, {capacity})"

    def disjunctive(self):
        self.ntasks = self.rng.randint(1, 3)
        kind = self.rng.choice(["disjunctive", "disjunctive_strict"])
        return f"{kind}({self.starts()}, {self.task_values(-1)})"

    def solve(self):
        r = self.rng.random()
        if r < 0.65 or not self.ints:
            return "solve satisfy;"
        goal = "minimize" if r < 0.83 else "maximize"
        if self.rng.random() < 0.5:
            return f"solve {goal} {self.int_var()};"
        return f"solve {goal} {self.linear().rsplit(' ', 2)[0]};"

    def model(self):
        for _ in range(self.rng.randint(1, 3)):
            self.constraint()
        solve = self.solve()
        return "\n".join(['include "globals.mzn";'] + self.decls + self.constraints + [solve]) + "\n"


def run(msc, model, flags=()):
    """The answer of one solver: ('error', text), or (status, solutions,
    objective) with the solutions as a sorted tuple of blocks."""
    try:
        p = subprocess.run(["minizinc", "--solver", msc, "-a", *flags, "--output-mode", "dzn", "--output-objective",
                            model], capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return ("timeout", "")
    if p.returncode != 0:
        return ("error", (p.stdout + p.stderr).strip())
    blocks, current, status, objective = [], [], "none", None
    for line in p.stdout.splitlines():
        if line == "----------":
            blocks.append("\n".join(current))
            current = []
        elif line.startswith("====="):
            status = line
        elif line.startswith("_objective = "):
            objective = int(line[len("_objective = "):].rstrip(";"))
        elif line and not line.startswith("%"):
            current.append(line)
    return (status, tuple(sorted(blocks)), objective)


def comparable(tarn, gecode):
    """False when either solver could not answer: Gecode failed or ran out of
    time, fzn-tarn refused a value or a sum beyond 32 bits, as it says it
    does, or MiniZinc itself stopped on an unsatisfiable model while
    compiling it for fzn-tarn (it meets an empty domain later there, as
    Tarn's library leaves more constraints to the solver)."""
    if gecode[0] in ("error", "timeout") or tarn[0] == "timeout":
        return False
    if tarn[0] != "error":
        return True
    if "32-bit range" in tarn[1]:
        return False
    return "fzn-tarn:" in tarn[1] or gecode[0] != "=====UNSATISFIABLE====="


def compare(tarn, gecode, optimising):
    """None when the answers agree, else a reason."""
    if tarn[0] == "error":
        return "fzn-tarn failed: " + tarn[1][-500:]
    if tarn[0] != gecode[0]:
        return f"status {tarn[0]} where Gecode says {gecode[0]}"
    if optimising:
        if tarn[2] != gecode[2]:
            return f"optimum {tarn[2]} where Gecode finds {gecode[2]}"
        return None
    if tarn[1] != gecode[1]:
        missing = sorted(set(gecode[1]) - set(tarn[1]))
        extra = sorted(set(tarn[1]) - set(gecode[1]))
        return (f"{len(tarn[1])} solutions where Gecode finds {len(gecode[1])}; missing "
                f"{missing[:3]}, extra {extra[:3]}")
    return None


def check(index, seed, tarn_msc, gecode_msc, work, flags):
    text = Generator(random.Random(f"{seed}:{index}")).model()
    path = os.path.join(work, f"m{index}.mzn")
    with open(path, "w") as f:
        f.write(text)
    optimising = "solve satisfy" not in text
    tarn, gecode = run(tarn_msc, path, flags), run(gecode_msc, path)
    os.remove(path)
    if not comparable(tarn, gecode):
        return index, text, None, True
    return index, text, compare(tarn, gecode, optimising), False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarn", required=True, help="fzn-tarn's solver configuration")
    parser.add_argument("--models", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--seed", default=str(int(time.time())))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", help="folder for the models that differ")
    parser.add_argument("--tarn-flags", default="", help="more flags for fzn-tarn")
    args = parser.parse_args()
    if not shutil.which("minizinc") or not shutil.which("fzn-gecode"):
        print("differential: minizinc or fzn-gecode missing, skipped")
        return SKIP
    work = tempfile.mkdtemp()
    os.makedirs(os.path.join(work, "empty-mznlib"))
    gecode_msc = os.path.join(work, "gecode.msc")
    with open(gecode_msc, "w") as f:
        f.write('{"id": "org.check.gecode", "name": "GecodeRef", "version": "6.2.0", '
                '"executable": "fzn-gecode", "mznlib": "empty-mznlib", '
                '"stdFlags": ["-a", "-f", "-n", "-p", "-r", "-s", "-t"], "supportsFzn": true}\n')
    deadline = time.monotonic() + args.seconds if args.seconds else None
    total = args.models if args.models else 10 ** 9
    done = skipped = 0
    mismatches = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pending = set()
        index = 0
        while pending or (index < total and (deadline is None or time.monotonic() < deadline)):
            while len(pending) < 2 * args.jobs and index < total and (deadline is None or time.monotonic() < deadline):
                pending.add(pool.submit(check, index, args.seed, args.tarn, gecode_msc, work,
                                        args.tarn_flags.split()))
                index += 1
            finished, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                number, text, reason, skip = future.result()
                done += 1
                skipped += skip
                if reason:
                    mismatches.append(number)
                    print(f"== model {number} (seed {args.seed}): {reason}\n{text}", flush=True)
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        with open(os.path.join(args.keep, f"seed{args.seed}-m{number}.mzn"), "w") as f:
                            f.write(text)
    shutil.rmtree(work)
    print(f"differential: {done} models (seed {args.seed}), {skipped} not comparable "
          f"(Gecode failed or ran out of time, or a value beyond 32 bits), {len(mismatches)} differ")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())

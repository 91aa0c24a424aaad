"""The Python side of bench/python.sh: queens (every solution, n = 10) and
the job shop example, on Fisher and Thompson's 6 x 6 instance and on the
INSTANCE file when one is given, through the tarn package.

    python3 python_models.py [RUNS [INSTANCE]]

Each row is run RUNS times (default 21; the INSTANCE rows a tenth of that);
prints one line per row, "row answer choice_points total search": the median
processor seconds of a whole run (from the Model's creation to its close)
and of its search call alone."""

import statistics
import sys
import time

import tarn

FT06 = [
    [(2, 1), (0, 3), (1, 6), (3, 7), (5, 3), (4, 6)],
    [(1, 8), (2, 5), (4, 10), (5, 10), (0, 10), (3, 4)],
    [(2, 5), (3, 4), (5, 8), (0, 9), (1, 1), (4, 7)],
    [(1, 5), (0, 5), (2, 5), (3, 3), (4, 8), (5, 9)],
    [(2, 9), (1, 3), (4, 5), (5, 4), (0, 3), (3, 1)],
    [(1, 3), (3, 3), (5, 9), (0, 10), (4, 4), (2, 1)],
]


def queens(n=10):
    """Every solution, as the queens example counts them; each one is
    copied into a Solution."""
    with tarn.Model() as m:
        q = m.int_vars(n, 0, n - 1, "q")
        m += tarn.all_different(q)
        m += tarn.all_different(q[i] + i for i in range(n))
        m += tarn.all_different(q[i] - i for i in range(n))
        start = time.process_time()
        found = sum(1 for _ in m.solutions())
        return found, m.stats.choice_points, time.process_time() - start


def earliest_start(free):
    """The job shop example's choice written in Python: smallest earliest
    start, then smallest latest start; called at every choice point."""
    return min(free, key=lambda s: (s.min, s.max))


def read_shop(path):
    """An instance in the job shop example's text format: per job, its
    (machine, duration) operations in order."""
    numbers = [int(word) for word in open(path).read().split()]
    jobs, machines = numbers[:2]
    pairs = numbers[2:]
    return [[(pairs[2 * (j * machines + k)], pairs[2 * (j * machines + k) + 1])
             for k in range(machines)] for j in range(jobs)]


def jobshop(shop, var_select):
    """The job shop example's model and branch and bound, as the guide writes
    it."""
    with tarn.Model() as m:
        horizon = sum(d for job in shop for _, d in job)
        makespan = m.int_var(0, horizon, "makespan")
        starts = []
        machines = {}
        for j, job in enumerate(shop):
            ops = [m.int_var(0, horizon - d, f"s{j}_{k}") for k, (_, d) in enumerate(job)]
            for k in range(len(job) - 1):
                m += ops[k] + job[k][1] <= ops[k + 1]
            m += ops[-1] + job[-1][1] <= makespan
            for (machine, d), s in zip(job, ops):
                machines.setdefault(machine, []).append((s, d))
            starts += ops
        for tasks in machines.values():
            m += tarn.disjunctive([s for s, _ in tasks], [d for _, d in tasks])
        start = time.process_time()
        best = m.minimize(makespan, vars=starts, var_select=var_select)
        return best.objective, m.stats.choice_points, time.process_time() - start


def rows(path):
    """name -> (run, large): the rows, those of the INSTANCE file when given."""
    table = {
        "queens10-all": (queens, False),
        "jobshop-ft06-min_value": (lambda: jobshop(FT06, "min_value"), False),
        "jobshop-ft06-python_rule": (lambda: jobshop(FT06, earliest_start), False),
    }
    if path is not None:
        shop = read_shop(path)
        table["jobshop-file-min_value"] = (lambda: jobshop(shop, "min_value"), True)
    return table


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 21
    for name, (row, large) in rows(sys.argv[2] if len(sys.argv) > 2 else None).items():
        totals, searches = [], []
        for _ in range((runs + 9) // 10 if large else runs):
            start = time.process_time()
            answer, nodes, search = row()
            totals.append(time.process_time() - start)
            searches.append(search)
        print(name, answer, nodes, f"{statistics.median(totals):.6f}",
              f"{statistics.median(searches):.6f}")


if __name__ == "__main__":
    main()

"""The Python side of bench/python.sh: queens (every solution, n = 10) and
the job shop example's instance through the tarn package. Each row is run
RUNS times (default 21); prints one line per row, "row answer choice_points
total search": the median processor seconds of a whole run (from the
Model's creation to its close) and of its search call alone."""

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
    """The job shop example's choice, in Python: smallest earliest start,
    then smallest latest start."""
    return min(free, key=lambda s: (s.min, s.max))


def jobshop(var_select):
    with tarn.Model() as m:
        horizon = sum(d for job in FT06 for _, d in job)
        makespan = m.int_var(0, horizon, "makespan")
        starts = []
        machines = {}
        for j, job in enumerate(FT06):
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


ROWS = {
    "queens10-all": queens,
    "jobshop-ft06-min_domain": lambda: jobshop("min_domain"),
    "jobshop-ft06-earliest": lambda: jobshop(earliest_start),
}


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 21
    for name, row in ROWS.items():
        totals, searches = [], []
        for _ in range(runs):
            start = time.process_time()
            answer, nodes, search = row()
            totals.append(time.process_time() - start)
            searches.append(search)
        print(name, answer, nodes, f"{statistics.median(totals):.6f}",
              f"{statistics.median(searches):.6f}")


if __name__ == "__main__":
    main()

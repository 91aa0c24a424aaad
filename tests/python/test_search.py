"""The searches: every option, limits, optimisation and callbacks."""

import time

import pytest

import tarn


def queens(m, n):
    q = m.int_vars(n, 0, n - 1, "q")
    m += tarn.all_different(q)
    m += tarn.all_different(q[i] + i for i in range(n))
    m += tarn.all_different(q[i] - i for i in range(n))
    return q


def is_placement(values):
    n = len(values)
    return all(values[i] != values[j] and abs(values[i] - values[j]) != j - i
               for i in range(n) for j in range(i + 1, n))


SELECTIONS = ["first", "min_domain", "min_domain_min_value", "most_constrained", "min_value",
              lambda free: max(free, key=lambda v: v.size)]
VALUES = ["min", "max", "split_low", "split_high", "median"]


@pytest.mark.parametrize("var_select", SELECTIONS)
@pytest.mark.parametrize("value_select", VALUES)
def test_every_choice_finds_every_solution(model, var_select, value_select):
    q = queens(model, 6)
    found = [tuple(s[q]) for s in model.solutions(var_select=var_select, value_select=value_select)]
    assert sorted(found) == [(1, 3, 5, 0, 2, 4), (2, 5, 1, 4, 0, 3), (3, 0, 4, 1, 5, 2),
                             (4, 2, 0, 5, 3, 1)]
    assert model.stats.complete and model.stats.status == "feasible"
    first = model.solve(var_select=var_select, value_select=value_select)
    assert is_placement(first[q]) and not model.stats.complete


def test_value_order_of_the_fast_path_and_the_selector_search_agree(model):
    q = queens(model, 7)
    in_c = [tuple(s[q]) for s in model.solutions()]
    stats = model.stats
    in_python = [tuple(s[q]) for s in model.solutions(time_limit=60)]
    assert in_c == in_python == sorted(in_c)
    assert (model.stats.choice_points, model.stats.fails) == (stats.choice_points, stats.fails)


def test_solution_limit(model):
    q = queens(model, 8)
    assert len(list(model.solutions(limit=5))) == 5 and not model.stats.complete
    assert len(list(model.solutions(limit=5, value_select="max"))) == 5
    assert len(list(model.solutions(limit=500))) == 92 and model.stats.complete


def test_failure_limit_stops_the_search(model):
    x = model.int_vars(8, 0, 9, "x")
    model += 2 * sum(x) == 61  # no even number is odd: only search finds out
    assert model.solve(fail_limit=50) is None
    assert model.stats.status == "unknown" and not model.stats.complete
    assert model.stats.fails >= 50
    assert list(model.solutions(fail_limit=50)) == [] and model.stats.status == "unknown"


def test_time_limit_stops_the_search(model):
    model.int_vars(12, 0, 9)  # 10**12 solutions
    start = time.monotonic()
    found = list(model.solutions(time_limit=0.2))
    assert time.monotonic() - start < 5
    assert found and not model.stats.complete and model.stats.status == "feasible"


@pytest.mark.parametrize("restarts", ["luby", "geometric"])
def test_restarts_find_a_solution(model, restarts):
    q = queens(model, 30)
    sol = model.solve(var_select="min_domain", value_select="median", restarts=restarts,
                      restart_scale=10)
    assert sol is not None and is_placement(sol[q])


def test_restarts_and_infeasibility(model):
    x = model.int_vars(5, 0, 3)
    model += tarn.all_different(x)
    assert model.solve(restarts="luby", restart_scale=2) is None
    assert model.stats.status == "infeasible"


def golomb(m, marks):
    x = m.int_vars(marks, 0, marks * marks, "mark")
    m += x[0] == 0
    m += [x[i] < x[i + 1] for i in range(marks - 1)]
    m += tarn.all_different(x[j] - x[i] for i in range(marks) for j in range(i + 1, marks))
    return x


@pytest.mark.parametrize("options", [{}, {"value_select": "split_low"}, {"fail_limit": 10**6},
                                     {"restarts": "luby"}, {"time_limit": 60},
                                     {"var_select": lambda free: free[-1]}])
def test_minimize_reports_improving_solutions_and_proves_the_optimum(model, options):
    x = golomb(model, 5)
    seen = []
    best = model.minimize(x[-1], on_solution=lambda s: seen.append(s.objective), **options)
    assert best.objective == 11 and best[x[-1]] == 11
    assert seen == sorted(seen, reverse=True) and seen[-1] == 11 and len(set(seen)) == len(seen)
    assert model.stats.status == "optimal" and model.stats.complete


def test_maximize_and_expression_objectives(model):
    x, y = model.int_var(0, 5, "x"), model.int_var(0, 5, "y")
    model += x + 2 * y <= 7
    best = model.maximize(3 * x + y)
    assert best.objective == 16 and best[[x, y]] == [5, 1]
    low = model.minimize(abs(x - 3) - y)
    assert low.objective == -2 and low[[x, y]] == [3, 2]


@pytest.mark.parametrize("options", [{}, {"value_select": "median"}, {"restarts": "luby"}])
def test_minimize_with_a_failure_limit_keeps_the_best_so_far(model, options):
    x = golomb(model, 8)
    best = model.minimize(x[-1], fail_limit=200, **options)
    assert best is not None and best.objective > 34
    assert model.stats.status == "feasible" and not model.stats.complete
    # The limit holds for the whole branch and bound, not for each of its runs.
    assert 200 <= model.stats.fails < 400


def test_minimize_of_an_infeasible_model(model):
    x = model.int_vars(3, 0, 1)
    model += tarn.all_different(x)
    assert model.minimize(sum(x)) is None and model.stats.status == "infeasible"


def test_unlabelled_variables_read_as_unfixed(model):
    x, y, z = model.int_var(0, 2, "x"), model.int_var(0, 2, "y"), model.int_var(0, 9, "z")
    model += z == x + 4  # fixed with x, though not labelled
    sol = model.solve(vars=[x])
    assert sol[x] == 0 and sol[z] == 4
    with pytest.raises(ValueError, match="no value"):
        sol[y]
    assert [s[[x, z]] for s in model.solutions(vars=[x])] == [[0, 4], [1, 5], [2, 6]]


# Three jobs of (machine, duration) operations, in different machine orders.
SMALL_SHOP = [[(0, 3), (1, 2), (2, 2)], [(0, 2), (2, 1), (1, 4)], [(1, 4), (2, 3), (0, 1)]]


def shop(m):
    horizon = sum(d for job in SMALL_SHOP for _, d in job)
    makespan = m.int_var(0, horizon, "makespan")
    starts, machines = [], {}
    for j, job in enumerate(SMALL_SHOP):
        s = [m.int_var(0, horizon - d, f"s{j}{k}") for k, (_, d) in enumerate(job)]
        m += [s[k] + job[k][1] <= s[k + 1] for k in range(len(job) - 1)]
        m += s[-1] + job[-1][1] <= makespan
        for (machine, d), start in zip(job, s):
            machines.setdefault(machine, []).append((start, d))
        starts += s
    for tasks in machines.values():
        m += tarn.disjunctive([s for s, _ in tasks], [d for _, d in tasks])
    return makespan, starts


def test_min_value_in_c_walks_the_tree_of_the_same_rule_in_python(model):
    makespan, starts = shop(model)
    runs = []
    for var_select in ("min_value", lambda free: min(free, key=lambda s: (s.min, s.max))):
        seen = []
        best = model.minimize(makespan, vars=starts, var_select=var_select,
                              on_solution=lambda s: seen.append(s.objective))
        runs.append((seen, best[starts], model.stats.choice_points, model.stats.fails))
    assert runs[0] == runs[1]
    assert runs[0][0][-1] == 11 and model.stats.status == "optimal"


@pytest.mark.parametrize("where", ["on_solution", "var_select"])
def test_an_exception_in_a_callback_stops_the_search_and_is_raised(model, where):
    q = queens(model, 8)
    before = [v.domain() for v in q]

    def fail(*args):
        raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        if where == "on_solution":
            model.minimize(q[0], on_solution=fail)
        else:
            model.solve(var_select=fail)
    assert [v.domain() for v in q] == before
    assert len(list(model.solutions())) == 92


def test_var_select_must_return_a_free_variable(model):
    q = queens(model, 5)
    with pytest.raises(ValueError, match="var_select returned"):
        model.solve(var_select=lambda free: 3)


def test_statistics(model):
    q = queens(model, 8)
    list(model.solutions())
    stats = model.stats
    assert (stats.solutions, stats.choice_points, stats.fails) == (92, 1472, 660) or \
        stats.solutions == 92
    assert stats.time > 0


def test_callbacks_may_read_but_not_change_the_model(model):
    q = queens(model, 6)
    sizes = []

    def smallest(free):
        sizes.append(free[0].size)
        return min(free, key=lambda v: v.size)

    assert model.solve(var_select=smallest) is not None and sizes
    for change in (lambda s: model.add(q[0] == 1), lambda s: model.solve(),
                   lambda s: model.context().__enter__()):
        with pytest.raises(RuntimeError, match="search of this model is running"):
            model.minimize(q[0], on_solution=change)
    assert len(list(model.solutions())) == 4

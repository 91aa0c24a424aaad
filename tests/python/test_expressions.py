"""Expressions and relations against brute force: for each case, every
assignment of small domains (negatives, holes, singletons) is checked in
Python, and the solutions the solver finds must be exactly those where the
relation holds. Posting goes through the whole translation (linear sums,
products, divisions, reified relations, ...), so a wrong translation shows as
a missing or extra solution."""

import time

import pytest

import tarn
from conftest import assignments, solutions_of

DOMAINS = [[-2, 0, 1, 3], [-1, 1, 2], [0, 2, 3, 5]]

CASES = {
    "sum equal": lambda x, y, z: x + y == z,
    "weighted sum": lambda x, y, z: 3 * x - 2 * y + z <= 1,
    "constants on both sides": lambda x, y, z: x + 4 >= y - 1 + z,
    "negated sides": lambda x, y, z: -x - y != z - 2,
    "sum of one term": lambda x, y, z: sum([x]) == -2,
    "builtin sum": lambda x, y, z: sum([x, y, z]) == 2,
    "weighted tarn.sum": lambda x, y, z: tarn.sum([x, y, z, 2, x], [2, -1, 1, 3, -1]) == 4,
    "difference equal": lambda x, y, z: x - y == z - 3,
    "strict order": lambda x, y, z: x < y,
    "product": lambda x, y, z: x * y == z - 1,
    "product of three": lambda x, y, z: x * y * z >= 2,
    "floor division by a constant": lambda x, y, z: x // 2 == y,
    "floor division by a negative constant": lambda x, y, z: z // -2 == x,
    "floor division by a variable": lambda x, y, z: z // y == x,
    "modulo by a variable": lambda x, y, z: z % y == x + 1,
    "modulo by a constant": lambda x, y, z: (x + z) % 3 == 1,
    "exact division": lambda x, y, z: tarn.exact_div(z, y) == x,
    "absolute value": lambda x, y, z: abs(x) + abs(y) == z,
    "minimum": lambda x, y, z: tarn.min(x, y, z) == -1,
    "maximum of a list": lambda x, y, z: tarn.max([x, y]) < z,
    "reified relations summed": lambda x, y, z: (x < y) + (y == z) + (x != 0) >= 2,
    "negated relation": lambda x, y, z: ~(x + y <= z),
    "relation of relations": lambda x, y, z: (x == 1) == (z > 2),
    "element of ints": lambda x, y, z: tarn.element([5, 3, 0, 2], z) == y + 1,
    "element of variables": lambda x, y, z: tarn.element([x, y, 2], z) == 1,
    "element on bounds": lambda x, y, z: tarn.element([x, y, z], z, bounds_only=True) >= 1,
    "count equal to a variable": lambda x, y, z: tarn.count([x, y, z], 1) == z - 2,
    "count in a sum": lambda x, y, z: tarn.count([x, y], 1) + tarn.count([y, z], 2) == 1,
    "index of": lambda x, y, z: tarn.index_of([x, y, z], -1) == 1,
}


def value_of_vars(values):
    return lambda var: values[var.index]


@pytest.mark.parametrize("name", CASES)
def test_relation_against_brute_force(model, name):
    x, y, z = (model.int_var_from(d, n) for d, n in zip(DOMAINS, "xyz"))
    relation = CASES[name](x, y, z)
    model += relation
    expected = set()
    for values in assignments(DOMAINS):
        try:
            if relation.holds(value_of_vars(values)):
                expected.add(values)
        except (ZeroDivisionError, IndexError, ValueError):
            pass  # no value: not a solution (division by 0, index outside)
    assert solutions_of(model, [x, y, z]) == expected


def test_relation_decided_in_python(model):
    x = model.int_var(0, 3, "x")
    model += x - x == 0
    assert not model.infeasible
    model += x + 1 - x == 2
    assert model.infeasible and model.solve() is None


def test_solution_evaluates_expressions(model):
    x, y = model.int_var(1, 1, "x"), model.int_var(4, 4, "y")
    sol = model.solve()
    assert sol[x] == 1 and sol[[x, y]] == [1, 4]
    assert sol[3 * x - y] == -1 and sol.value(y // 3) == 1 and sol[y % 3] == 1
    assert sol[x < y] == 1 and sol[tarn.max(x, y, 7)] == 7 and sol[5] == 5


def test_reify_gives_a_boolean_that_follows_the_relation(model):
    x = model.int_var(0, 4, "x")
    b = model.reify(x >= 3)
    found = {(sol[x], sol[b]) for sol in model.solutions(vars=[x])}
    assert found == {(v, int(v >= 3)) for v in range(5)}
    model += b == 1
    assert model.solve()[x] == 3


def test_expressions_have_no_truth_value(model):
    x, y = model.int_var(0, 1), model.int_var(0, 1)
    for relation in (x == 1, x + 1 == y, x < y, x * y != 0):
        with pytest.raises(TypeError, match="no truth value"):
            if relation:
                pass
    with pytest.raises(TypeError, match="no truth value"):
        bool(x + 0)
    # Between two variables, == and != compare identities, so that lists
    # and sets of variables work.
    assert (x == x) and (x != y) and not (x == y)
    assert y in [x, y] and [x, y].index(y) == 1 and len({x, y}) == 2


def test_constants_outside_32_bits_are_refused(model):
    x = model.int_var(0, 1)
    with pytest.raises(ValueError, match="32-bit"):
        model += x == 2**31
    with pytest.raises(ValueError, match="32-bit"):
        model.int_var(0, 2**40)
    with pytest.raises(TypeError, match="int"):
        model += x == 1.5


def test_sum_without_a_32_bit_value_raises_overflow(model):
    big = model.int_var(2**31 - 10, 2**31 - 1)
    other = model.int_var(2**31 - 10, 2**31 - 1)
    with pytest.raises(OverflowError):
        model += big + other == 0


def test_division_by_zero_constant(model):
    x = model.int_var(0, 5)
    with pytest.raises(ZeroDivisionError):
        model += x // 0 == 1


def test_tarn_sum_is_linear_in_the_number_of_terms(model):
    xs = model.int_vars(20000, 0, 1)
    start = time.perf_counter()
    total = tarn.sum(xs, range(1, 20001))
    assert time.perf_counter() - start < 2 and len(total.terms) == 20000
    model += tarn.sum(xs[:8], range(1, 9)) == 3
    assert xs[3].max == 0  # weight 4 > 3
    with pytest.raises(ValueError, match="weights"):
        tarn.sum(xs, [1])

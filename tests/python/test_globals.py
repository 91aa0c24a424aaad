"""The global constraints against brute force, as for the expressions: every
assignment of small domains is checked with the constraint's own ``holds``
and compared with the solutions found."""

import pytest

import tarn
from conftest import assignments, solutions_of

DOMAINS = [[0, 1, 2], [-1, 1, 2], [0, 2, 3], [1, 2]]

# The automaton of words over {0, 1, 2} with no two 2s in a row, ending in 0 or 1.
NO_DOUBLE_TWO = [(0, 0, 0), (0, 1, 0), (0, 2, 1), (1, 0, 0), (1, 1, 0)]

CASES = {
    "all different": lambda v: tarn.all_different(v),
    "all different of expressions": lambda v: tarn.all_different(x + i for i, x in enumerate(v)),
    "member": lambda v: tarn.member(v[2], [3, 0, 7]),
    "not member": lambda v: tarn.not_member(v[1], [1, 2]),
    "in range": lambda v: tarn.in_range(v[0] + v[1], 1, 2),
    "not in range": lambda v: tarn.not_in_range(v[2], 1, 2),
    "if equal": lambda v: tarn.if_eq(v[0], 1, v[1], 2),
    "if not equal": lambda v: tarn.if_neq(v[0], 2, v[2], 2),
    "implies": lambda v: tarn.implies(v[0] > 0, v[1] == v[3]),
    "regular": lambda v: tarn.regular([v[0], v[2], v[3]], NO_DOUBLE_TWO, 0, [0]),
    "cumulative": lambda v: tarn.cumulative([v[0], v[2], v[1] + 1], [2, 1, v[3]], [1, 2, 1], 2),
    "cumulative with a variable capacity": lambda v: tarn.cumulative(
        [v[0], v[2]], [2, 2], [1, v[3]], v[3]),
    "disjunctive": lambda v: tarn.disjunctive([v[0], v[2], v[3]], [1, 1, 1]),
}


@pytest.mark.parametrize("name", CASES)
def test_global_against_brute_force(model, name):
    variables = [model.int_var_from(d, f"v{i}") for i, d in enumerate(DOMAINS)]
    constraint = CASES[name](variables)
    model += constraint
    expected = {values for values in assignments(DOMAINS)
                if constraint.holds(lambda var: values[var.index])}
    assert expected, "the case should have solutions"
    assert solutions_of(model, variables) == expected


def test_regular_refuses_a_nondeterministic_automaton():
    with pytest.raises(ValueError, match="two transitions"):
        tarn.regular([], [(0, 1, 0), (0, 1, 1)], 0, [0])


def test_regular_with_no_final_state_is_infeasible(model):
    x = model.int_var(0, 1)
    model += tarn.regular([x], [(0, 0, 0)], 0, [])
    assert model.solve() is None


def test_globals_keep_their_arrays_alive(model):
    # The constraints read their C arrays at every wake, long after posting.
    q = model.int_vars(6, 0, 5, "q")
    model += tarn.all_different(x + i for i, x in enumerate(q))
    model += tarn.all_different(x - i for i, x in enumerate(q))
    model += tarn.all_different(q)
    import gc
    gc.collect()
    assert len(list(model.solutions())) == 4


def test_lengths_must_agree():
    with pytest.raises(ValueError, match="length"):
        tarn.disjunctive([1, 2], [1])
    with pytest.raises(ValueError, match="length"):
        tarn.cumulative([1, 2], [1, 1], [1], 1)
    with pytest.raises(TypeError, match="list"):
        tarn.all_different(tarn.min(1, 2))

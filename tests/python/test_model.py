"""The model's life cycle, posting and failure, contexts, errors and the
profiler."""

import os
import subprocess
import sys
import textwrap

import pytest

import tarn
from conftest import subprocess_env


def queens(m, n):
    q = m.int_vars(n, 0, n - 1, "q")
    m += tarn.all_different(q)
    m += tarn.all_different(x + i for i, x in enumerate(q))
    m += tarn.all_different(x - i for i, x in enumerate(q))
    return q


def test_open_models_have_solvers_of_their_own(model):
    with tarn.Model() as other:
        q = queens(model, 6)
        r = queens(other, 5)
        with model.context():
            model += q[0] == 1
            assert len(list(other.solutions())) == 10
            assert (q[0].min, q[0].max) == (1, 1)
            assert (r[0].min, r[0].max) == (0, 4)
        assert len(list(model.solutions())) == 4
        assert other.stats.solutions == 10 and model.stats.solutions == 4
        third = tarn.Model()
        third.close()  # leaves the others as they were
        assert other.solve()[r] == [0, 2, 4, 1, 3]

        def select(variables):
            r[0].min  # another model, from this model's search
            return variables[0]
        with pytest.raises(RuntimeError, match="a search of another tarn.Model is running"):
            model.solve(var_select=select)
    assert model.solve()[q] == [1, 3, 5, 0, 2, 4]


def test_closed_models_free_the_solver_and_refuse_use():
    m = tarn.Model()
    x = m.int_var(0, 3, "x")
    m.close()
    m.close()  # twice does nothing
    with pytest.raises(ValueError, match="closed"):
        m.int_var(0, 1)
    with pytest.raises(ValueError, match="closed"):
        x.min
    with tarn.Model() as other:
        with pytest.raises(ValueError, match="another model"):
            other += x == 1
        assert other.int_var(0, 1).max == 1


def test_a_collected_model_frees_the_solver():
    def build():
        m = tarn.Model()
        m.int_var(0, 1)
        return m.solve() is not None

    assert build() and build()


def test_posting_propagates_at_once(model):
    x, y = model.int_var(3, 9, "x"), model.int_var(0, 5, "y")
    model += x <= y
    assert (x.min, x.max, y.min, y.max) == (3, 5, 3, 5)
    z = model.int_var_from([1, 4, 6], "z")
    assert z.domain() == [1, 4, 6] and z.size == 3


def test_failed_posting_at_top_level_makes_the_model_infeasible(model):
    x = model.int_var(0, 3, "x")
    model += x >= 2
    assert not model.infeasible
    model += x == 5  # nothing is raised
    assert model.infeasible
    assert model.solve() is None and model.stats.status == "infeasible"
    assert list(model.solutions()) == []
    assert model.minimize(x) is None
    with model.context():
        assert model.solve() is None  # a context cannot undo it


def test_failed_posting_in_a_context_is_undone_with_it(model):
    x, y = model.int_var(0, 3, "x"), model.int_var(0, 3, "y")
    model += x < y
    with model.context():
        model += y == 0
        assert model.infeasible and model.solve() is None
    assert not model.infeasible
    assert model.solve()[[x, y]] == [0, 1]


def test_context_restores_every_domain_exactly(model):
    x = model.int_var_from([-3, -1, 0, 4, 7], "x")
    y = model.int_var(0, 10, "y")
    model += x + 3 <= y
    before = (x.domain(), y.domain())
    with model.context():
        model += y <= 4
        model += x != 0
        inner = (x.domain(), y.domain())
        with model.context():
            model += x == -3
            assert y.domain() == [0, 1, 2, 3, 4] and x.domain() == [-3]
        assert (x.domain(), y.domain()) == inner
        z = model.int_var(0, 2, "z")  # made inside: it stays
    assert (x.domain(), y.domain()) == before
    assert z.domain() == [0, 1, 2]


def test_constants_are_shared_across_contexts_and_failures(model):
    # One fixed variable per value serves every posting: made in a context
    # that failed and was undone, it still holds its value after.
    x, y = model.int_var(0, 9, "x"), model.int_var(0, 9, "y")
    with model.context():
        model += x + 7 <= y  # makes the constant 7
        model += tarn.all_different([y, 7, 7])  # the same constant twice fails
        assert model.infeasible
    model += tarn.all_different([x, 7])
    model += y == x + 7
    assert [s[[x, y]] for s in model.solutions()] == [[0, 7], [1, 8], [2, 9]]


def test_searches_leave_the_model_as_it_was(model):
    x, y = model.int_var(0, 4, "x"), model.int_var(0, 4, "y")
    model += x + y == 4
    before = (x.domain(), y.domain())
    model.solve()
    list(model.solutions())
    model.minimize(x - y, value_select="max")
    assert (x.domain(), y.domain()) == before


def test_misuse_raises_type_and_value_errors(model):
    x = model.int_var(0, 3, "x")
    cases = [
        (TypeError, lambda: model.add(3)),
        (TypeError, lambda: model.add(x)),
        (TypeError, lambda: model.add("x == 1")),
        (TypeError, lambda: model.reify(x)),
        (ValueError, lambda: model.int_var(3, 2)),
        (ValueError, lambda: model.int_var_from([])),
        (ValueError, lambda: model.int_vars(-1, 0, 1)),
        (ValueError, lambda: model.solve(var_select="random")),
        (ValueError, lambda: model.solve(value_select="middle")),
        (ValueError, lambda: model.solve(fail_limit=0)),
        (ValueError, lambda: model.solve(time_limit=-1)),
        (ValueError, lambda: model.solve(restarts="always")),
        (ValueError, lambda: model.solutions(limit=0)),
        (TypeError, lambda: model.solve(vars=[x + 1])),
        (ValueError, lambda: model.profile()),
        (ValueError, lambda: tarn.min()),
        (ValueError, lambda: tarn.element([], x)),
    ]
    for error, call in cases:
        with pytest.raises(error):
            call()


def test_a_list_of_constraints_is_posted_in_order(model):
    xs = model.int_vars(3, 0, 5)
    model += [xs[0] < xs[1], (xs[1] < xs[2] for _ in range(1)), tarn.all_different(xs)]
    assert model.solve()[xs] == [0, 1, 2]


@pytest.mark.skipif(os.environ.get("TARN_SANITIZED") == "1",
                    reason="the sanitizer's allocator cannot run under an address-space limit")
def test_memory_exhaustion_raises_memory_error_and_leaves_the_model_usable():
    # Listing a domain of 2**32 values asks the library for 16 GiB.
    program = textwrap.dedent("""
        import resource, tarn
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        with tarn.Model() as m:
            x = m.int_var(-2**31, 2**31 - 1, "x")
            try:
                x.domain()
            except MemoryError as error:
                print("MemoryError:", error)
            m += x == 3
            print(m.solve()[x])
    """)
    result = subprocess.run([sys.executable, "-c", program], env=subprocess_env(),
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "MemoryError: tarn: no memory to list the domain of x", "3"]


def test_profile_counts_constraints_by_the_line_that_posted_them():
    with tarn.Model(profile=True) as m:
        q = m.int_vars(6, 0, 5, "q")
        m += tarn.all_different(q)
        m += tarn.all_different(x + i for i, x in enumerate(q))
        assert len(list(m.solutions())) > 0
        rows = m.profile()
    assert rows and all(isinstance(r, tarn.ProfileRow) for r in rows)
    assert {(r.file, r.function) for r in rows} == {
        (__file__, "test_profile_counts_constraints_by_the_line_that_posted_them")}
    assert {r.constraint for r in rows} == {"cs_AllNeq", "cs_Add"}
    assert len({r.line for r in rows if r.constraint == "cs_AllNeq"}) == 2
    assert rows[0].calls >= rows[-1].calls and sum(r.failures for r in rows) > 0
    with tarn.Model() as plain:  # the Python locator is gone with its model
        plain += tarn.all_different(plain.int_vars(3, 0, 2))
        assert plain.solve() is not None


def test_solutions_outlive_their_model():
    def solve(n):
        with tarn.Model() as m:
            x = m.int_var(n, n, "x")
            return x, m.solve()

    x, first = solve(1)
    y, second = solve(2)  # the first solution does not keep its model open
    assert (first[x], second[y]) == (1, 2)
    assert repr(first) == "Solution(x=1)"
    with pytest.raises(ValueError, match="another model"):
        first[y]


def test_docstring_examples_hold():
    import doctest
    import tarn.model

    results = doctest.testmod(tarn.model)
    assert results.attempted > 0 and results.failed == 0

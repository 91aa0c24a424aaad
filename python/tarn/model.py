"""The model: variables, posting, contexts, the profiler, and the searches.

Each ``Model`` has a solver of its own, made when the model is made
(``cs_newSolver``) and deleted when it is closed (``close()``, the end of a
``with`` block, or when the object is collected); every method makes its
model's solver the library's current one before it calls the library, so
that several models may be open and used in turn.

Posting propagates at once. A posting that fails outside any context makes
the model infeasible for good (``infeasible`` is True and every search finds
nothing); inside ``with m.context():`` it makes that context infeasible until
the block ends.
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import sys
import tempfile
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass
from types import FrameType
from typing import Any, NamedTuple

from . import _lib
from ._lib import lib
from .constraints import Constraint, Count
from .expressions import (
    Expr, ExprLike, FloorDivision, INT32_MAX, INT32_MIN, Inconsistent, IntVar, LinearExpr, Relation,
    as_expr, check_int,
)
from .search import Search, Solution, Statistics

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

# The library acts on one solver at a time, its current one. The package
# never builds the process's first solver: it is current while a model is
# made, so that a new solver that finds no memory raises nothing fatal
# there, and it takes over when the current model is closed.
_FIRST_SOLVER: int = lib.cs_getSolver()
_quiet_no_memory = _lib.ERROR_HANDLER(lambda variable, data: None)
lib.cs_setErrHandler(_lib.ERR_NO_MEM, _quiet_no_memory, None)
_current_solver: int = _FIRST_SOLVER  # the library's current solver
_orphans: list[int] = []  # solvers of closed models, deleted at the next switch


def _switch_to(solver: int) -> bool:
    """Makes solver current; False when the library refuses, as it does while
    a search of the current solver runs (and calls back)."""
    global _current_solver
    if solver == _current_solver:
        return True
    if not lib.cs_useSolver(solver):
        return False
    _current_solver = solver
    while _orphans:
        lib.cs_deleteSolver(_orphans.pop())
    return True


class ProfileRow(NamedTuple):
    """One line of the profiler: a constraint kind posted at one place."""

    file: str  # the Python file that posted it
    line: int  # the line in it
    function: str  # the function around that line
    constraint: str  # the constraint kind, e.g. "cs_AllNeq"
    calls: int  # how often propagation woke it
    failures: int  # how often it failed


@dataclass
class _Level:
    """What belongs to one context level (index 0: no saved context)."""

    kept: list[object]  # C arrays that constraints of this level read later
    divisions: dict[int, tuple[int, int]]  # id(FloorDivision) -> (q, r) built here


# The library's functions of the most frequent calls, looked up once.
create_interval = lib.cs_createCSint
constant = lib.CSINT
add = lib.cs_Add

# The library's function for each relation: between two variables, between a
# variable and a constant, and their reified forms.
_VAR_VAR = {"==": lib.cs_Eq, "!=": lib.cs_Neq, "<": lib.cs_Lt, "<=": lib.cs_Le,
            ">": lib.cs_Gt, ">=": lib.cs_Ge}
_VAR_CONST = {"==": lib.cs_EQ, "!=": lib.cs_NEQ, "<": lib.cs_LT, "<=": lib.cs_LE,
              ">": lib.cs_GT, ">=": lib.cs_GE}
_REIF_VAR = {"==": lib.cs_ReifEq, "!=": lib.cs_ReifNeq, "<": lib.cs_ReifLt, "<=": lib.cs_ReifLe,
             ">": lib.cs_ReifGt, ">=": lib.cs_ReifGe}
_REIF_CONST = {"==": lib.cs_ReifEQ, "!=": lib.cs_ReifNEQ, "<": lib.cs_ReifLT, "<=": lib.cs_ReifLE,
               ">": lib.cs_ReifGT, ">=": lib.cs_ReifGE}


def _busy() -> RuntimeError:
    lib.cs_initErr()  # the refused switch raised CS_ERR_MISUSE in the searching solver
    return RuntimeError("a search of another tarn.Model is running: its callbacks may use "
                        "that model only")


class Model:
    """A constraint model over a solver of its own.

    >>> m = Model()
    >>> x, y = m.int_var(0, 9, "x"), m.int_var(0, 9, "y")
    >>> m += x + y == 10
    >>> m += x - y == 4
    >>> sol = m.solve()
    >>> sol[x], sol[y]
    (7, 3)
    >>> m.close()

    Set ``profile=True`` to count, per posted constraint, how often
    propagation woke it and failed; ``profile()`` returns the counts.
    """

    lib = lib  # the ctypes library, for the expression and constraint classes

    def __init__(self, profile: bool = False) -> None:
        self._open = False
        if not _switch_to(_FIRST_SOLVER):
            raise _busy()
        solver = lib.cs_newSolver()
        if not solver:
            raise MemoryError("tarn: no memory to start the solver")
        self._solver: int = solver
        _switch_to(solver)
        self._flags = _lib.ErrorFlags()
        self._flags.install()
        self._open = True
        self._vars: list[IntVar] = []  # every variable made by the model's methods
        self._names: list[str] = []  # their names, shared with the solutions
        self._every = _lib.var_array([])  # their addresses, once a search asks
        self._constants: dict[int, int] = {}  # value -> its fixed variable
        self._token = object()  # tells the model's solutions from others'
        self._decisions: list[IntVar] = []  # those the searches label by default
        self._levels = [_Level([], {})]  # one per open context, outermost first
        self._failed_at: int | None = None  # lowest level where a posting failed
        self._stats = Statistics()
        self._searching = False  # True while a search runs (and calls back)
        self._profiler: int | None = None
        self._locator: Any = None  # the ctypes locator callback while profiling
        self._site: ctypes.Array[ctypes.c_char] | None = None  # the locator's last text
        if profile:
            self._start_profiler()

    # -- life cycle ---------------------------------------------------------------

    def close(self) -> None:
        """Deletes the model's solver; the model and its variables cannot be
        used after. Closing twice does nothing."""
        if not getattr(self, "_open", False):
            return
        self._open = False
        self._levels = []
        if self._solver == _current_solver and not _switch_to(_FIRST_SOLVER):
            _orphans.append(self._solver)  # a search of it runs: deleted later
        else:
            lib.cs_deleteSolver(self._solver)

    def __enter__(self) -> Model:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def _check_open(self) -> None:
        if not self._open:
            raise ValueError("this tarn.Model is closed")
        if self._solver != _current_solver and not _switch_to(self._solver):
            raise _busy()
        if self._searching:
            raise RuntimeError("a search of this model is running: its callbacks may read "
                               "domains and solutions, not post, search or open contexts")

    # -- variables ----------------------------------------------------------------

    def int_var(self, lo: int, hi: int, name: str | None = None) -> IntVar:
        """A variable over lo..hi (both included)."""
        if self._searching or not self._open or self._solver != _current_solver:
            self._check_open()
        if not (type(lo) is int and type(hi) is int and INT32_MIN <= lo <= hi <= INT32_MAX):
            lo, hi = check_int(lo, "lo"), check_int(hi, "hi")
            if lo > hi:
                raise ValueError(f"int_var: empty domain {lo}..{hi}")
        address = create_interval(lo, hi)
        if not address:
            self._result(address)
        # _new_var, inlined: models make thousands of variables.
        index = len(self._vars)
        var = IntVar(self, address, index, name or f"_v{index}")
        self._vars.append(var)
        self._names.append(var.name)
        self._decisions.append(var)
        return var

    def int_var_from(self, values: Iterable[int], name: str | None = None) -> IntVar:
        """A variable whose domain is exactly the given values."""
        self._check_open()
        values = [check_int(v, "a domain value") for v in values]
        if not values:
            raise ValueError("int_var_from: no values")
        address = lib.cs_createCSintFromDomain(_lib.int_array(values), len(values))
        return self._new_var(self._result(address), name)

    def int_vars(self, n: int, lo: int, hi: int, name: str = "x") -> list[IntVar]:
        """n variables over lo..hi, named name[0], name[1], ..."""
        if not isinstance(n, int) or n < 0:
            raise ValueError(f"int_vars: n must be an int >= 0, not {n!r}")
        return [self.int_var(lo, hi, f"{name}[{i}]") for i in range(n)]

    def bool_var(self, name: str | None = None) -> IntVar:
        """A variable over 0..1."""
        return self.int_var(0, 1, name)

    def _new_var(self, address: int, name: str | None, decision: bool = True) -> IntVar:
        var = IntVar(self, address, len(self._vars), name or f"_v{len(self._vars)}")
        self._vars.append(var)
        self._names.append(var.name)
        if decision:
            self._decisions.append(var)
        return var

    def _every_array(self) -> ctypes.Array[ctypes.c_void_p]:
        """A C array of every variable of the model, by IntVar.index; the
        same array while no variable is made."""
        if len(self._every) != len(self._vars):
            self._every = _lib.var_array([v.address for v in self._vars])
        return self._every

    @property
    def variables(self) -> list[IntVar]:
        """Every variable made by the model, in order of creation."""
        return list(self._vars)

    # Domains may be read at any time, from search callbacks too.

    def _check_readable(self) -> None:
        if not self._open:
            raise ValueError("this tarn.Model is closed")
        if self._solver != _current_solver and not _switch_to(self._solver):
            raise _busy()

    def _domain_min(self, var: IntVar) -> int:
        self._check_readable()
        return int(lib.cs_getMin(var.address))

    def _domain_max(self, var: IntVar) -> int:
        self._check_readable()
        return int(lib.cs_getMax(var.address))

    def _domain_size(self, var: IntVar) -> int:
        self._check_readable()
        return int(lib.cs_getNbElements(var.address))

    def _domain(self, var: IntVar) -> list[int]:
        self._check_readable()
        self._flags.clear()
        values = lib.cs_getDomain(var.address)
        if not values:
            raise MemoryError(f"tarn: no memory to list the domain of {var.name}")
        try:
            return list(values[: lib.cs_getNbElements(var.address)])
        finally:
            lib.cs_freeDomain(values)

    # -- posting ------------------------------------------------------------------

    def add(self, constraint: Relation | Constraint | Iterable[Relation | Constraint]) -> Model:
        """Posts a relation, a constraint of the module's functions, or every
        one of an iterable of them; ``m += ...`` is the same.

        Posting propagates at once. When the store becomes inconsistent the
        model (or the innermost context) is marked infeasible: nothing is
        raised, and the searches return no solution. Raises TypeError for
        anything else than a relation or constraint; MemoryError when the
        solver runs out of memory and OverflowError when a sum or product has
        no 32-bit value, both marking the model (or context) infeasible too.
        """
        if self._searching or not self._open or self._solver != _current_solver:
            self._check_open()
        if isinstance(constraint, (Relation, Constraint)):
            self._post(constraint)
        elif isinstance(constraint, Expr):
            raise TypeError("only relations and constraints can be posted; "
                            "write `m += b == 1` to post a 0/1 expression")
        elif isinstance(constraint, Iterable) and not isinstance(constraint, (str, bytes)):
            for item in constraint:
                self.add(item)
        else:
            raise TypeError(f"cannot post {type(constraint).__name__}: expected a relation "
                            "such as x <= y or a constraint such as tarn.all_different(xs)")
        return self

    def __iadd__(self, constraint: Relation | Constraint | Iterable[Relation | Constraint]) -> Model:
        return self.add(constraint)

    def _post(self, constraint: Relation | Constraint) -> None:
        if self._flags.raised:
            self._flags.clear()
        try:
            consistent = self._post_relation(constraint) if type(constraint) is Relation \
                else constraint._post(self)
        except Inconsistent:
            consistent = False
        except (MemoryError, OverflowError):
            self._mark_failed()  # what was posted is unknown, or cannot hold
            raise
        if self._flags.raised:
            self._raise_errors()
        if not consistent:
            self._mark_failed()

    def _mark_failed(self) -> None:
        level = len(self._levels) - 1
        if self._failed_at is None or level < self._failed_at:
            self._failed_at = level

    @property
    def infeasible(self) -> bool:
        """True when a posting has failed (in the current context or below)."""
        return self._failed_at is not None

    def reify(self, relation: Relation) -> IntVar:
        """A 0/1 variable equal to 1 exactly when relation holds."""
        self._check_open()
        if not isinstance(relation, Relation):
            raise TypeError("reify takes a relation such as x == y")
        self._flags.clear()
        try:
            address = self._var(relation)
        except Inconsistent:
            self._mark_failed()
            address = self._result(lib.cs_createCSint(0, 1))
        self._raise_errors()
        return self._new_var(address, f"({relation!r})", decision=False)

    # The helpers below are the expressions' and constraints' way into the
    # solver; each raises Inconsistent, MemoryError or OverflowError.

    def _raise_errors(self) -> None:
        if self._flags.no_memory:
            raise MemoryError("tarn: the solver ran out of memory")
        if self._flags.overflow:
            raise OverflowError("tarn: a sum or product has no value within 32 bits")

    def _result(self, address: int | None) -> int:
        """address checked: errors raised, NULL taken as an inconsistency."""
        if self._flags.raised or not address:
            self._raise_errors()
            raise Inconsistent()
        return address

    def _check(self, consistent: int) -> None:
        if self._flags.raised or not consistent:
            self._raise_errors()
            raise Inconsistent()

    def _var(self, expr: Expr) -> int:
        """The address of a variable equal to expr, posting what defines it."""
        return expr._build(self)

    def _constant(self, value: int) -> int:
        """A fixed variable of the given value, one per value: a constant can
        never be narrowed, and lives until cs_end."""
        address = self._constants.get(value)
        if address is None:
            if not INT32_MIN <= value <= INT32_MAX:
                check_int(value, "a constant")  # raises
            address = self._result(constant(value))
            self._constants[value] = address
        return address

    def _kept_vars(self, exprs: list[Expr]) -> ctypes.Array[ctypes.c_void_p]:
        """A C array of variables for exprs, kept while the level is open.
        Variables and constants, the usual items, are read directly."""
        addresses = []
        for e in exprs:
            kind = type(e)
            if kind is IntVar and e.model is self:  # type: ignore[attr-defined]
                addresses.append(e.address)  # type: ignore[attr-defined]
            elif kind is LinearExpr and not e.terms:  # type: ignore[attr-defined]
                addresses.append(self._constant(e.constant))  # type: ignore[attr-defined]
            else:
                addresses.append(e._build(self))
        array = _lib.var_array(addresses)
        self._levels[-1].kept.append(array)
        return array

    def _kept_ints(self, values: list[int]) -> ctypes.Array[ctypes.c_int]:
        array = _lib.int_array(values)
        self._levels[-1].kept.append(array)
        return array

    def _int_array(self, values: list[int]) -> ctypes.Array[ctypes.c_int]:
        return _lib.int_array(values)

    def _build_linear(self, linear: LinearExpr) -> int:
        items = list(linear.terms.values())
        k = linear.constant
        if not items:
            return self._constant(k)
        if len(items) == 1 and items[0][1] == 1:
            single = self._var(items[0][0])
            return single if k == 0 else self._result(lib.cs_Add(single, self._constant(k)))
        coefficients = [c for _, c in items]
        if len(items) == 2 and k == 0 and coefficients in ([1, 1], [1, -1], [-1, 1]):
            first, second = (self._var(atom) for atom, _ in items)
            if coefficients == [1, 1]:
                return self._result(lib.cs_Add(first, second))
            if coefficients == [1, -1]:
                return self._result(lib.cs_Sub(first, second))
            return self._result(lib.cs_Sub(second, first))
        terms = [atom for atom, _ in items]
        if k:
            terms.append(as_expr(k))
            coefficients.append(1)
        for c in coefficients:
            check_int(c, "a coefficient")
        array = self._kept_vars(terms)
        return self._result(lib.cs_ScalProd(array, self._kept_ints(coefficients), len(terms)))

    def _sides(self, relation: Relation) -> tuple[int | None, str, int | None, int]:
        """relation as ``left op right + k`` over two addresses, either None
        for "no variable": P + k op N becomes (P, op, N, -k)."""
        difference = LinearExpr.of(relation.lhs).plus(relation.rhs, -1)
        positive: dict[int, tuple[Expr, int]] = {}
        negative: dict[int, tuple[Expr, int]] = {}
        for key, (atom, c) in difference.terms.items():
            if c > 0:
                positive[key] = (atom, c)
            else:
                negative[key] = (atom, -c)
        k = difference.constant
        if not positive and not negative:
            return None, relation.op, None, -k
        if not negative:
            return self._build_linear(LinearExpr(positive, 0)), relation.op, None, -k
        if not positive:
            return self._build_linear(LinearExpr(negative, 0)), Relation.MIRROR[relation.op], None, k
        left = self._build_linear(LinearExpr(positive, k))
        return left, relation.op, self._build_linear(LinearExpr(negative, 0)), 0

    def _post_relation(self, relation: Relation) -> bool:
        lhs, rhs = relation.lhs, relation.rhs
        if relation.op == "==" and isinstance(lhs, Count):
            return lhs._post_equal(self, rhs)
        if relation.op == "==" and isinstance(rhs, Count):
            return rhs._post_equal(self, lhs)
        a, ka = _atom_plus_constant(lhs)
        if a is not None and a is not _SUM:
            b, kb = _atom_plus_constant(rhs)
            if b is not a and b is not _SUM:
                # a + ka op b + kb, posted as a + (ka - kb) op b, or a op
                # kb - ka: the forms of the general path, without its sums.
                left = a.address if type(a) is IntVar and a.model is self else a._build(self)
                if b is None:
                    return bool(_VAR_CONST[relation.op](left, check_int(kb - ka, "a constant")))
                right = b.address if type(b) is IntVar and b.model is self else b._build(self)
                if ka != kb:
                    left = self._result(add(left, self._constant(ka - kb)))
                return bool(_VAR_VAR[relation.op](left, right))
        left, op, right, k = self._sides(relation)
        if left is None:
            return Relation.TEST[op](0, k)
        if right is None:
            return bool(_VAR_CONST[op](left, check_int(k, "a constant")))
        return bool(_VAR_VAR[op](left, right))

    def _build_reified(self, relation: Relation) -> int:
        left, op, right, k = self._sides(relation)
        if left is None:
            return self._constant(int(Relation.TEST[op](0, k)))
        if right is None:
            return self._result(_REIF_CONST[op](left, check_int(k, "a constant")))
        return self._result(_REIF_VAR[op](left, right))

    def _build_division(self, division: FloorDivision) -> tuple[int, int]:
        """Quotient and remainder of Python's floor division, built once per
        level: x = q * y + r with 0 <= r < y or y < r <= 0."""
        for level in self._levels:
            if id(division) in level.divisions:
                return level.divisions[id(division)]
        x = self._var(division.dividend)
        divisor = division.divisor
        if isinstance(divisor, LinearExpr) and divisor.is_constant():
            parts = self._divide_by_constant(x, divisor.constant)
        else:
            parts = self._divide_by_variable(x, self._var(divisor))
        self._levels[-1].divisions[id(division)] = parts
        self._levels[-1].kept.append(division)  # keeps its id unique while cached
        return parts

    def _divide_by_constant(self, x: int, d: int) -> tuple[int, int]:
        if d == 0:
            raise ZeroDivisionError("tarn: division of an expression by 0")
        ends = sorted((lib.cs_getMin(x) // d, lib.cs_getMax(x) // d))
        q = self._result(lib.cs_createCSint(ends[0], ends[1]))
        r = self._result(lib.cs_createCSint(0, d - 1) if d > 0 else lib.cs_createCSint(d + 1, 0))
        self._check(lib.cs_Eq(x, self._build_linear(LinearExpr(
            {0: (_Address(q), d), 1: (_Address(r), 1)}, 0))))
        return q, r

    def _divide_by_variable(self, x: int, y: int) -> tuple[int, int]:
        bound = min(INT32_MAX, max(abs(lib.cs_getMin(x)), abs(lib.cs_getMax(x))))
        reach = min(INT32_MAX, max(abs(lib.cs_getMin(y)), abs(lib.cs_getMax(y)))) - 1
        q = self._result(lib.cs_createCSint(-bound, bound))
        r = self._result(lib.cs_createCSint(-max(reach, 0), max(reach, 0)))
        self._check(lib.cs_NEQ(y, 0))
        self._check(lib.cs_Eq(x, self._result(lib.cs_Add(self._result(lib.cs_Mul(q, y)), r))))
        positive = self._result(lib.cs_ReifGT(y, 0))
        negative = self._result(lib.cs_ReifLT(y, 0))
        self._check(lib.cs_Le(positive, self._result(lib.cs_ReifGE(r, 0))))
        self._check(lib.cs_Le(positive, self._result(lib.cs_ReifLt(r, y))))
        self._check(lib.cs_Le(negative, self._result(lib.cs_ReifLE(r, 0))))
        self._check(lib.cs_Le(negative, self._result(lib.cs_ReifGt(r, y))))
        return q, r

    # -- contexts -----------------------------------------------------------------

    @contextlib.contextmanager
    def context(self) -> Iterator[None]:
        """A block whose postings (and their failure) are undone at its end::

            with m.context():
                m += x == 3
                sol = m.solve()
            # x has its domain back

        Variables made inside stay, with the domains they had on entry.
        """
        self._check_open()
        level = self._open_level()
        try:
            yield
        finally:
            self._close_level(level)

    def _open_level(self) -> int:
        self._flags.clear()
        level = int(lib.cs_saveContext())
        if level != len(self._levels):
            raise MemoryError("tarn: no memory to save a context")
        self._levels.append(_Level([], {}))
        return level

    def _close_level(self, level: int) -> None:
        if not self._open:
            return
        if self._solver != _current_solver and not _switch_to(self._solver):
            raise _busy()
        lib.cs_restoreContextUntil(level)
        del self._levels[level:]
        if self._failed_at is not None and self._failed_at >= level:
            self._failed_at = None

    # -- searches -----------------------------------------------------------------

    def solve(self, vars: Iterable[IntVar] | None = None, *, var_select: str | Callable[..., Any] = "first",
              value_select: str = "min", fail_limit: int | None = None,
              time_limit: float | None = None, restarts: str | None = None,
              restart_scale: int = 100) -> Solution | None:
        """The first solution found, or None (infeasible, or a limit reached:
        see ``stats.status``).

        vars: the variables to label (default: every variable made with
        int_var, int_vars, int_var_from or bool_var). var_select: "first",
        "min_domain", "min_domain_min_value", "most_constrained", or a
        function taking the list of free variables and returning one.
        value_select: "min", "max", "split_low", "split_high" or "median".
        fail_limit: a number of failures; time_limit: seconds. restarts:
        "luby" or "geometric" (failure limits of restart_scale times the
        sequence), learning no-goods from every run. The defaults run the
        whole search in the solver; the other choices call Python at every
        choice point.
        """
        search = self._search(vars, var_select, value_select, fail_limit, time_limit,
                              restarts, restart_scale)
        return search.first()

    def solutions(self, vars: Iterable[IntVar] | None = None, limit: int | None = None, *,
                  var_select: str | Callable[..., Any] = "first", value_select: str = "min",
                  fail_limit: int | None = None,
                  time_limit: float | None = None) -> Iterator[Solution]:
        """Every solution (at most limit of them), as an iterator.

        The search runs to its end (or limit) when called, collecting the
        solutions; options as for ``solve`` (restarts excepted).
        """
        if limit is not None and (not isinstance(limit, int) or limit < 1):
            raise ValueError(f"solutions: limit must be an int >= 1 or None, not {limit!r}")
        search = self._search(vars, var_select, value_select, fail_limit, time_limit, None, 100)
        return iter(search.all(limit))

    def minimize(self, objective: ExprLike, vars: Iterable[IntVar] | None = None, *,
                 on_solution: Callable[[Solution], object] | None = None,
                 var_select: str | Callable[..., Any] = "first", value_select: str = "min",
                 fail_limit: int | None = None, time_limit: float | None = None,
                 restarts: str | None = None, restart_scale: int = 100) -> Solution | None:
        """The solution of smallest objective, or None.

        Branch and bound: every improving solution is passed to on_solution
        as it is found; the last is the optimum unless a limit stopped the
        search (``stats.status`` is then "feasible"). The result's
        ``objective`` holds its value. Options as for ``solve``.
        """
        search = self._search(vars, var_select, value_select, fail_limit, time_limit,
                              restarts, restart_scale)
        return search.minimize(as_expr(objective), 1, on_solution)

    def maximize(self, objective: ExprLike, vars: Iterable[IntVar] | None = None, *,
                 on_solution: Callable[[Solution], object] | None = None,
                 var_select: str | Callable[..., Any] = "first", value_select: str = "min",
                 fail_limit: int | None = None, time_limit: float | None = None,
                 restarts: str | None = None, restart_scale: int = 100) -> Solution | None:
        """The solution of largest objective, or None; as ``minimize``."""
        search = self._search(vars, var_select, value_select, fail_limit, time_limit,
                              restarts, restart_scale)
        return search.minimize(as_expr(objective), -1, on_solution)

    @property
    def stats(self) -> Statistics:
        """Statistics of the last search."""
        return self._stats

    def _search(self, vars: Iterable[IntVar] | None, var_select: str | Callable[..., Any],
                value_select: str, fail_limit: int | None, time_limit: float | None,
                restarts: str | None, restart_scale: int) -> Search:
        self._check_open()
        labelled = self._decisions if vars is None else list(vars)
        for v in labelled:
            if not isinstance(v, IntVar):
                raise TypeError(f"vars holds {type(v).__name__}: label variables only")
            if v.model is not self:
                raise ValueError(f"variable {v.name} belongs to another model")
        return Search(self, labelled, var_select, value_select, fail_limit, time_limit,
                      restarts, restart_scale)

    # -- the profiler ---------------------------------------------------------------

    def _start_profiler(self) -> None:
        self._locator = _lib.LOCATOR(self._locate)
        lib.cs_setProfilerLocator(b"python", ctypes.cast(self._locator, ctypes.c_void_p), None)
        self._profiler = lib.cs_createProfiler(0)
        if not self._profiler:
            raise MemoryError("tarn: no memory for the profiler")
        lib.cs_enableProfiler(self._profiler)

    def _locate(self, argument: int | None) -> int:
        """The locator: the first frame outside this package, as text."""
        frame: FrameType | None = sys._getframe(1)
        while frame is not None and \
                os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE_DIR:
            frame = frame.f_back
        site = "(unknown)\t0\t(unknown)" if frame is None else \
            f"{frame.f_code.co_filename}\t{frame.f_lineno}\t{frame.f_code.co_name}"
        self._site = ctypes.create_string_buffer(site.encode())
        return ctypes.addressof(self._site)

    def profile(self) -> list[ProfileRow]:
        """The profiler's counts so far, one row per kind of constraint and
        place that posted it, most woken first. Needs ``Model(profile=True)``."""
        self._check_open()
        if self._profiler is None:
            raise ValueError("profile() needs a model made with tarn.Model(profile=True)")
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "profile.txt")
            if lib.cs_profilerWriteFile(self._profiler, path.encode()) != 0:
                raise OSError(f"tarn: cannot write the profile to {path}")
            with open(path, encoding="utf-8", errors="replace") as output:
                lines = output.read().split("__DATA__\n", 1)[-1].splitlines()
        # Each line: "file<TAB>line<TAB>function<TAB>kind<TAB>calls<TAB>failures",
        # one per constraint; the rows add up those of one place and kind.
        counts: dict[tuple[str, int, str, str], tuple[int, int]] = {}
        for text in lines:
            *file, line, function, kind, calls, failures = text.split("\t")
            key = ("\t".join(file), int(line), function, kind)
            before = counts.get(key, (0, 0))
            counts[key] = (before[0] + int(calls), before[1] + int(failures))
        rows = [ProfileRow(*key, calls, failures) for key, (calls, failures) in counts.items()]
        return sorted(rows, key=lambda row: (-row.calls, row.file, row.line, row.constraint))


# What _atom_plus_constant gives for a sum of several terms, or of a scaled one.
_SUM = object()


def _atom_plus_constant(expr: Expr) -> tuple[Any, int]:
    """expr as (atom, k) when it is atom + k; (None, k) when it is the
    constant k; (_SUM, 0) otherwise."""
    if type(expr) is not LinearExpr:
        return expr, 0
    terms = expr.terms
    if not terms:
        return None, expr.constant
    if len(terms) == 1:
        for atom, c in terms.values():
            if c == 1:
                return atom, expr.constant
    return _SUM, 0


class _Address(Expr):
    """A solver variable made inside the model, as an expression atom."""

    __slots__ = ("address",)

    def __init__(self, address: int) -> None:
        self.address = address

    def _build(self, model: Model) -> int:
        return self.address

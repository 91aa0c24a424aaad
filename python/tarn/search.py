"""The searches of a model, their solutions and statistics.

Two paths. With a named variable selection, ascending values, no time limit
and no restarts, the library's own searches (cs_search, cs_searchFail,
cs_findAll, cs_minimize) run with the library's own selection functions:
the whole tree is walked in C and Python runs once per solution, to copy the
values. Every other choice runs the value-selector search
(cs_searchValueSelectorFail, or cs_searchValueSelectorRestartNG for
restarts), whose variable choice is a Python callback: it checks the limits
at every choice point and calls the named selection or the host's function.

Every search saves a context first and restores it before returning, so
the model is left as it was; solutions are copies.
"""

from __future__ import annotations

import ctypes
import time
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from . import _lib
from ._lib import lib
from .expressions import Expr, Inconsistent, IntVar

if TYPE_CHECKING:
    from .model import Model

VALUE_SELECTORS = {
    "min": _lib.VS_MIN_TO_MAX,
    "max": _lib.VS_MAX_TO_MIN,
    "split_low": _lib.VS_LOWER_HALF,
    "split_high": _lib.VS_UPPER_HALF,
    "median": _lib.VS_MEDIAN,
}

_SELECTION_FUNCTIONS = {
    "first": lib.cs_findFreeVar,
    "min_domain": lib.cs_findFreeVarNbElements,
    "min_domain_min_value": lib.cs_findFreeVarNbElementsMin,
    "most_constrained": lib.cs_findFreeVarNbConstraints,
    "min_value": lib.cs_findFreeVarMinValue,
}


@dataclass
class Statistics:
    """What the last search did.

    status is "optimal" (minimize or maximize proved its best solution),
    "feasible" (solutions found; for an optimisation, a limit stopped the
    proof), "infeasible" (the search space holds no solution) or "unknown"
    (a limit stopped the search before any solution). complete is True when
    the whole search space was explored (never after ``solve`` found a
    solution, nor after a limit).
    """

    status: str = "unknown"
    complete: bool = False
    solutions: int = 0
    choice_points: int = 0
    fails: int = 0
    time: float = 0.0  # seconds


class Solution:
    """The values of a model's variables in one solution.

    ``sol[x]`` for a variable, ``sol[expr]`` or ``sol.value(expr)`` for any
    expression or relation (a relation reads 1 or 0), ``sol[list]`` for a
    list. ``objective`` is the objective's value for minimize and maximize.
    """

    __slots__ = ("_token", "_names", "_values", "objective")

    def __init__(self, model: Model, values: Sequence[int | None], objective: int | None) -> None:
        # No reference to the model itself: a solution kept does not keep
        # the model, and so the process's solver, open.
        self._token = model._token
        self._names = model._names
        self._values = values  # by IntVar.index; None when not fixed
        self.objective = objective

    def _value_of(self, var: IntVar) -> int:
        if var.model._token is not self._token:
            raise ValueError(f"variable {var.name} belongs to another model")
        value = self._values[var.index] if var.index < len(self._values) else None
        if value is None:
            raise ValueError(f"{var.name} has no value in this solution (not labelled, not fixed)")
        return value

    def value(self, expr: Expr | int) -> int:
        """The value of a variable, expression or relation (0 or 1)."""
        if isinstance(expr, int):
            return expr
        if not isinstance(expr, Expr):
            raise TypeError(f"cannot read the value of {type(expr).__name__}")
        return expr.evaluate(self._value_of)

    def __getitem__(self, key: Expr | int | Sequence[Expr | int]) -> Any:
        if isinstance(key, (Expr, int)):
            return self.value(key)
        return [self.value(item) for item in key]

    def __repr__(self) -> str:
        shown = [f"{name}={value}" for name, value in zip(self._names, self._values)
                 if value is not None]
        extra = [] if self.objective is None else [f"objective={self.objective}"]
        return f"Solution({', '.join(shown + extra)})"


def _luby(i: int) -> int:
    """The i-th term (from 1) of the Luby sequence 1 1 2 1 1 2 4 ..."""
    k = 1
    while (1 << k) - 1 < i:
        k += 1
    if i == (1 << k) - 1:
        return 1 << (k - 1)
    return _luby(i - (1 << (k - 1)) + 1)


class Search:
    """One search over a model: its options and its callbacks."""

    def __init__(self, model: Model, labelled: list[IntVar], var_select: str | Callable[..., Any],
                 value_select: str, fail_limit: int | None, time_limit: float | None,
                 restarts: str | None, restart_scale: int) -> None:
        if not callable(var_select) and var_select not in _SELECTION_FUNCTIONS:
            raise ValueError(f"var_select must be one of {sorted(_SELECTION_FUNCTIONS)} "
                             f"or a function, not {var_select!r}")
        if value_select not in VALUE_SELECTORS:
            raise ValueError(f"value_select must be one of {sorted(VALUE_SELECTORS)}, "
                             f"not {value_select!r}")
        if fail_limit is not None and (not isinstance(fail_limit, int) or fail_limit < 1):
            raise ValueError(f"fail_limit must be an int >= 1 or None, not {fail_limit!r}")
        if time_limit is not None and (not isinstance(time_limit, (int, float)) or time_limit <= 0):
            raise ValueError(f"time_limit must be a number of seconds > 0, not {time_limit!r}")
        if restarts not in (None, "luby", "geometric"):
            raise ValueError(f"restarts must be None, 'luby' or 'geometric', not {restarts!r}")
        if not isinstance(restart_scale, int) or restart_scale < 1:
            raise ValueError(f"restart_scale must be an int >= 1, not {restart_scale!r}")
        self.model = model
        self.labelled = labelled
        self.var_select = var_select
        self.value_select = value_select
        self.fail_limit = fail_limit
        self.time_limit = time_limit
        self.restarts = restarts
        self.restart_scale = restart_scale
        self.in_c = (isinstance(var_select, str) and value_select == "min"
                     and time_limit is None and restarts is None)
        addresses = [v.address for v in labelled]
        self.array = _lib.var_array(addresses)
        self.size = len(addresses)
        self.position = {address: i for i, address in enumerate(addresses)}
        self.every = model._every_array()  # read at each solution, by IntVar.index
        # The labelled variables are the model's: all of them when as many.
        self.all_labelled = len(self.position) == len(self.every)
        self.stats = Statistics()
        self.deadline: float | None = None
        self.stopped = False  # a limit stopped the search
        self.error: BaseException | None = None  # raised by a callback
        self.rejected = 0  # solutions rejected to go on, counted as failures
        self.earlier_fails = 0  # failures of the earlier runs of branch and bound
        self.runs = 0  # restarts: runs started

    # -- the three searches ---------------------------------------------------------

    def first(self) -> Solution | None:
        """The first solution, or None."""
        solution = None
        with self._session():
            if not self.model.infeasible and self._run_first(self.fail_limit):
                solution = self._reader()(None)
                self.stats.solutions = 1
        self.stopped = self.stopped or solution is not None  # the rest is unexplored
        self._settle(solution is not None, optimising=False)
        return solution

    def all(self, limit: int | None) -> list[Solution]:
        """Every solution, at most limit."""
        found: list[Solution] = []
        read = self._reader()

        def keep() -> bool:
            """Records the solution in place; True to stop the search."""
            found.append(read(None))
            return limit is not None and len(found) >= limit

        with self._session():
            if self.model.infeasible:
                pass
            elif self.in_c and self.fail_limit is None:
                self._run_find_all(found, limit)
            else:
                self._run_collect(keep)
        self.stats.solutions = len(found)
        if limit is not None and len(found) >= limit:
            self.stopped = True
        self._settle(bool(found), optimising=False)
        return found

    def minimize(self, objective: Expr, sign: int, on_solution: Callable[[Solution], object] | None
                 ) -> Solution | None:
        """The best solution of sign * objective, or None."""
        best: list[Solution] = []
        with self._session():
            try:
                cost: int | None = self.model._var(objective if sign == 1 else -objective)
            except Inconsistent:
                cost = None

            read = self._reader()

            def report() -> None:
                best.append(read(sign * lib.cs_getMin(cost)))
                if on_solution is not None:
                    on_solution(best[-1])

            if cost is None or self.model.infeasible:
                pass
            elif self.in_c and self.fail_limit is None:
                callback = _lib.FOUND_COST(lambda vars, size, c: self._guard(report))
                lib.cs_minimize(self.array, self.size, _lib.SELECTIONS[self.var_select],  # type: ignore[index]
                                cost, ctypes.cast(callback, ctypes.c_void_p))
                self._count()
            else:
                self._branch_and_bound(cost, report)
        self.stats.solutions = len(best)
        self._settle(bool(best), optimising=True)
        return best[-1] if best else None

    # -- running ------------------------------------------------------------------

    def _session(self) -> _Session:
        return _Session(self)

    def _run_first(self, fail_limit: int | None) -> bool:
        if self.in_c:
            select = _lib.SELECTIONS[self.var_select]  # type: ignore[index]
            if fail_limit is None:
                found = lib.cs_search(self.array, self.size, select)
            else:
                found = lib.cs_searchFail(self.array, self.size, select, fail_limit)
                self.stopped = not found and lib.cs_getNbFails() >= fail_limit
            self._count()
            return bool(found)
        return self._run_selector_search(None)

    def _run_find_all(self, found: list[Solution], limit: int | None) -> None:
        """cs_findAll, appending every solution to found. Its callback is
        the only Python the search runs, so it is kept to a copy."""
        read = self._reader()
        wanted = limit or 0

        def report(vars: int, size: int) -> None:
            try:
                found.append(read(None))
                if len(found) == wanted:
                    lib.cs_cancelSearch()
            except BaseException as error:  # re-raised by _Session
                self.error = error
                lib.cs_cancelSearch()

        callback = _lib.FOUND_ALL(report)
        lib.cs_findAll(self.array, self.size, _lib.SELECTIONS[self.var_select],  # type: ignore[index]
                       ctypes.cast(callback, ctypes.c_void_p))
        self._count()

    def _run_collect(self, keep: Callable[[], bool]) -> None:
        def found(depth: int, vars: int, size: int, data: int) -> int:
            if self._guard(keep):
                return 1  # accept: the search stops with it in place
            self.rejected += 1
            return 0  # reject: the search goes on

        callback = _lib.NOTIFY_FOUND(found)
        notify = lib.cs_createSearchNotify(None)
        if not notify:
            raise MemoryError("tarn: no memory for the search")
        try:
            lib.cs_searchNotifySetFound(notify, callback)
            self._run_selector_search(notify)
        finally:
            lib.cs_freeSearchNotify(notify)

    def _run_selector_search(self, notify: int | None) -> bool:
        """The value-selector search, with the limits watched at each choice."""
        selector = lib.cs_getValueSelector(VALUE_SELECTORS[self.value_select])
        selectors = _lib.var_array([selector] * self.size)
        choose = _lib.FIND_FREE_VAR_INDEX(self._choose)
        if self.restarts is None:
            found = lib.cs_searchValueSelectorFail(self.array, selectors, self.size, choose, 0, notify)
        else:
            no_goods = lib.cs_createNoGoodSet(self.array, self.size, None, 0, None, None) \
                if self.size else None
            self.model._raise_errors()
            next_limit = _lib.NEXT_LIMIT(lambda argument: self._guard(self._next_limit) or 0)
            left = 0 if self.fail_limit is None else self.fail_limit - self.earlier_fails
            found = lib.cs_searchValueSelectorRestartNG(
                self.array, selectors, self.size, choose, next_limit, None, left,
                no_goods, notify)
            if self.fail_limit is not None and lib.cs_getNbFails() >= left:
                self.stopped = True
        self._count()
        return bool(found)

    def _branch_and_bound(self, cost: int, report: Callable[[], None]) -> None:
        """Solves again and again, each time below the last cost, restarting
        from the root as cs_minimize does; the bounds are posted in the
        search's own context."""
        choice_points = fails = 0
        while True:
            level = self.model._open_level()
            try:
                found = self._run_selector_search(None)
                if found:
                    self._guard(report)
                bound = lib.cs_getMin(cost)
            finally:
                self.model._close_level(level)
            choice_points += self.stats.choice_points
            fails += self.stats.fails
            self.earlier_fails = fails
            if not found or self.stopped or self.error is not None:
                break
            if not lib.cs_LT(cost, bound):
                break
        self.stats.choice_points, self.stats.fails = choice_points, fails

    # -- callbacks ----------------------------------------------------------------

    def _guard(self, action: Callable[[], Any]) -> Any:
        """Runs a callback's body; an exception stops the search and is
        raised again once the search has returned."""
        if self.error is not None:
            return None
        try:
            return action()
        except BaseException as error:  # re-raised by _Session
            self.error = error
            lib.cs_cancelSearch()
            return None

    def _choose(self, vars: int, size: int) -> int:
        """Variable choice of the value-selector search: an index or -1."""
        result: int | None = self._guard(self._choose_index)
        return -1 if result is None else result

    def _choose_index(self) -> int:
        self._watch()
        if callable(self.var_select):
            return self._call_host_selection()
        chosen = _SELECTION_FUNCTIONS[self.var_select](self.array, self.size)
        return self.position[chosen] if chosen else -1

    def _call_host_selection(self) -> int:
        free = [v for v in self.labelled if lib.cs_isFree(v.address)]
        if not free:
            return -1
        chosen = self.var_select(free)  # type: ignore[operator]
        if not isinstance(chosen, IntVar) or chosen.address not in self.position \
                or not lib.cs_isFree(chosen.address):
            raise ValueError(f"var_select returned {chosen!r}: it must return one of the "
                             "free variables it was given")
        return self.position[chosen.address]

    def _watch(self) -> None:
        """Stops the search at the time or failure limit."""
        over_time = self.deadline is not None and time.monotonic() >= self.deadline
        over_fails = self.fail_limit is not None and \
            self.earlier_fails + lib.cs_getNbFails() - self.rejected >= self.fail_limit
        if over_time or over_fails:
            self.stopped = True
            lib.cs_cancelSearch()

    def _next_limit(self) -> int:
        self.runs += 1
        if self.restarts == "luby":
            return self.restart_scale * _luby(self.runs)
        return int(self.restart_scale * 1.5 ** (self.runs - 1))

    # -- results ------------------------------------------------------------------

    def _reader(self) -> Callable[[int | None], Solution]:
        """A function copying the solution in place, with its objective, by
        one cs_getValues call. The labelled variables are fixed in every
        solution; the others may not be, and read None then."""
        model, every, get_values = self.model, self.every, lib.cs_getValues
        n = len(every)
        buffer = (_lib.c_int * n)()
        if self.all_labelled:
            def read_all(objective: int | None) -> Solution:
                get_values(every, n, buffer)
                return Solution(model, buffer[:], objective)

            return read_all
        fixed = lib.cs_isInstantiated
        others = [(v.index, v.address) for v in model._vars if v.address not in self.position]

        def read(objective: int | None) -> Solution:
            free = get_values(every, n, buffer)
            values: list[int | None] = buffer[:]  # type: ignore[assignment]
            if free:  # some of the unlabelled variables: they read None
                for index, address in others:
                    if not fixed(address):
                        values[index] = None
            return Solution(model, values, objective)

        return read

    def _count(self) -> None:
        self.stats.choice_points = lib.cs_getNbChoicePoints()
        self.stats.fails = lib.cs_getNbFails() - self.rejected

    def _settle(self, found: bool, optimising: bool) -> None:
        stats = self.stats
        stats.complete = not self.stopped and self.error is None
        if found:
            stats.status = "optimal" if optimising and stats.complete else "feasible"
        else:
            stats.status = "infeasible" if stats.complete else "unknown"
        self.model._stats = stats


class _Session:
    """The frame of a search: a context saved on entry and restored on exit,
    the clock and the time limit, and the exceptions of callbacks."""

    def __init__(self, search: Search) -> None:
        self.search = search
        self.level = 0
        self.start = 0.0

    def __enter__(self) -> _Session:
        search = self.search
        search.model._check_open()
        self.start = time.perf_counter()
        if search.time_limit is not None:
            search.deadline = time.monotonic() + search.time_limit
        self.level = search.model._open_level()
        search.model._searching = True
        search.model._flags.clear()
        return self

    def __exit__(self, kind: object, error: object, trace: object) -> None:
        search = self.search
        search.model._searching = False
        search.model._close_level(self.level)
        search.stats.time = time.perf_counter() - self.start
        if error is not None:
            return
        if search.error is not None:
            raise search.error
        # Out of memory, the library's calls gave their failure results: the
        # search's answer means nothing.
        search.model._raise_errors()

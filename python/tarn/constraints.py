"""The global constraints and the expressions built on the library's globals.

Functions that return a ``Constraint`` are posted with ``m += ...``; those
that return an expression (``element``, ``count``, ``index_of``, ``min``,
``max``, ``exact_div``) are used inside relations, as in
``m += tarn.count(shifts, 2) == 1``.
"""

from __future__ import annotations

import builtins
from collections.abc import Iterable, Sequence
from typing import TYPE_CHECKING

from .expressions import (
    ExactQuotient, Expr, ExprLike, Extremum, IntVar, Relation, Valuation,
    as_expr, check_int, flatten, linear_sum,
)

if TYPE_CHECKING:
    from .model import Model


class Constraint:
    """A constraint made by one of the module's functions, to post with
    ``m += constraint``. Posting propagates at once."""

    def _post(self, model: Model) -> bool:
        """Posts the constraint; False when the store became inconsistent."""
        raise NotImplementedError

    def holds(self, value_of: Valuation) -> bool:
        """Whether the constraint holds for the given values."""
        raise NotImplementedError


class AllDifferent(Constraint):
    def __init__(self, arguments: list[Expr]) -> None:
        self.arguments = arguments

    def _post(self, model: Model) -> bool:
        return bool(model.lib.cs_AllNeq(model._kept_vars(self.arguments), len(self.arguments)))

    def holds(self, value_of: Valuation) -> bool:
        values = [a.evaluate(value_of) for a in self.arguments]
        return len(set(values)) == len(values)


class Membership(Constraint):
    """x in values, x not in values, lo <= x <= hi or not: narrows x once."""

    def __init__(self, argument: Expr, values: list[int], inside: bool) -> None:
        self.argument = argument
        self.values = values
        self.inside = inside

    def _post(self, model: Model) -> bool:
        lib = model.lib
        post = lib.cs_InArray if self.inside else lib.cs_NotInArray
        return bool(post(model._var(self.argument), model._int_array(self.values), len(self.values)))

    def holds(self, value_of: Valuation) -> bool:
        return (self.argument.evaluate(value_of) in self.values) == self.inside


class Interval(Constraint):
    def __init__(self, argument: Expr, lo: int, hi: int, inside: bool) -> None:
        self.argument = argument
        self.lo = lo
        self.hi = hi
        self.inside = inside

    def _post(self, model: Model) -> bool:
        lib = model.lib
        post = lib.cs_InInterval if self.inside else lib.cs_NotInInterval
        return bool(post(model._var(self.argument), self.lo, self.hi))

    def holds(self, value_of: Valuation) -> bool:
        return (self.lo <= self.argument.evaluate(value_of) <= self.hi) == self.inside


class IfEqual(Constraint):
    """x == a if and only if y == b (equal), or never both (not equal)."""

    def __init__(self, x: Expr, a: int, y: Expr, b: int, equal: bool) -> None:
        self.x, self.a, self.y, self.b, self.equal = x, a, y, b, equal

    def _post(self, model: Model) -> bool:
        post = model.lib.cs_IfEq if self.equal else model.lib.cs_IfNeq
        return bool(post(model._var(self.x), model._var(self.y), self.a, self.b))

    def holds(self, value_of: Valuation) -> bool:
        first = self.x.evaluate(value_of) == self.a
        second = self.y.evaluate(value_of) == self.b
        return first == second if self.equal else not (first and second)


class Regular(Constraint):
    """The word of values is accepted by a deterministic automaton."""

    def __init__(self, word: list[Expr], table: list[int], states: int, symbols: int,
                 start: int, finals: list[int]) -> None:
        self.word = word
        self.table = table  # table[q * symbols + a]: the state after q on a, or -1
        self.states = states
        self.symbols = symbols
        self.start = start
        self.finals = finals

    def _post(self, model: Model) -> bool:
        if not self.finals:
            return False
        array = model._kept_vars(self.word)
        return bool(model.lib.cs_Regular(
            array, len(self.word), model._int_array(self.table), self.states, self.symbols,
            self.start, model._int_array(self.finals), len(self.finals)))

    def holds(self, value_of: Valuation) -> bool:
        state = self.start
        for symbol in (e.evaluate(value_of) for e in self.word):
            if not 0 <= symbol < self.symbols:
                return False
            state = self.table[state * self.symbols + symbol]
            if state < 0:
                return False
        return state in self.finals


class Cumulative(Constraint):
    """Tasks on a renewable resource (disjunctive: every height and the
    capacity 1)."""

    def __init__(self, starts: list[Expr], durations: list[Expr], heights: list[Expr] | None,
                 capacity: Expr | None) -> None:
        if heights is not None and not len(starts) == len(durations) == len(heights):
            raise ValueError("cumulative: starts, durations and heights differ in length")
        if len(starts) != len(durations):
            raise ValueError("disjunctive: starts and durations differ in length")
        self.starts = starts
        self.durations = durations
        self.heights = heights
        self.capacity = capacity

    def _post(self, model: Model) -> bool:
        n = len(self.starts)
        starts = model._kept_vars(self.starts)
        durations = model._kept_vars(self.durations)
        if self.heights is None or self.capacity is None:
            return bool(model.lib.cs_Disjunctive(starts, durations, n))
        heights = model._kept_vars(self.heights)
        return bool(model.lib.cs_Cumulative(starts, durations, heights, n,
                                            model._var(self.capacity)))

    def holds(self, value_of: Valuation) -> bool:
        tasks = []
        for i, (s, d) in enumerate(zip(self.starts, self.durations)):
            h = self.heights[i].evaluate(value_of) if self.heights is not None else 1
            tasks.append((s.evaluate(value_of), d.evaluate(value_of), h))
        capacity = self.capacity.evaluate(value_of) if self.capacity is not None else 1
        times = {s for s, d, h in tasks if d > 0 and h > 0}
        return all(builtins.sum(h for s, d, h in tasks if d > 0 and s <= t < s + d) <= capacity
                   for t in times)


class Implication(Constraint):
    """condition implies consequence, both relations (or 0/1 expressions)."""

    def __init__(self, condition: Expr, consequence: Expr) -> None:
        self.condition = condition
        self.consequence = consequence

    def _post(self, model: Model) -> bool:
        return bool(model.lib.cs_Le(model._var(self.condition), model._var(self.consequence)))

    def holds(self, value_of: Valuation) -> bool:
        return self.condition.evaluate(value_of) <= self.consequence.evaluate(value_of)


class Element(Expr):
    """array[index], for an array of ints or of expressions."""

    __slots__ = ("array", "index", "bounds_only")

    def __init__(self, array: list[Expr] | list[int], index: Expr, bounds_only: bool) -> None:
        if not array:
            raise ValueError("element: the array is empty")
        self.array = array
        self.index = index
        self.bounds_only = bounds_only

    def evaluate(self, value_of: Valuation) -> int:
        item = self.array[self.index.evaluate(value_of)]
        return item if isinstance(item, int) else item.evaluate(value_of)

    def variables(self) -> list[IntVar]:
        found = self.index.variables()
        for item in self.array:
            if isinstance(item, Expr):
                found += item.variables()
        return found

    def _build(self, model: Model) -> int:
        lib = model.lib
        index = model._var(self.index)
        n = len(self.array)
        values = [item for item in self.array if isinstance(item, int)]
        if len(values) == n:
            return model._result(lib.cs_Element(index, model._kept_ints(values), n))
        array = model._kept_vars([as_expr(item) for item in self.array])
        build = lib.cs_VarElementRange if self.bounds_only else lib.cs_VarElement
        return model._result(build(index, array, n))


class Count(Expr):
    """The number of expressions equal to a value."""

    __slots__ = ("arguments", "value")

    def __init__(self, arguments: list[Expr], value: int) -> None:
        self.arguments = arguments
        self.value = value

    def evaluate(self, value_of: Valuation) -> int:
        return builtins.sum(1 for a in self.arguments if a.evaluate(value_of) == self.value)

    def variables(self) -> list[IntVar]:
        return [v for a in self.arguments for v in a.variables()]

    def _build(self, model: Model) -> int:
        array = model._kept_vars(self.arguments)
        return model._result(model.lib.cs_OccurDomain(self.value, array, len(self.arguments)))

    def _post_equal(self, model: Model, count: Expr) -> bool:
        """Posts count == self as one counting constraint."""
        array = model._kept_vars(self.arguments)
        return bool(model.lib.cs_OccurConstraints(model._var(count), self.value, array,
                                                  len(self.arguments)))


class IndexOf(Expr):
    """The position i with array[i] == value."""

    __slots__ = ("array", "value")

    def __init__(self, array: list[Expr], value: int) -> None:
        if not array:
            raise ValueError("index_of: the array is empty")
        self.array = array
        self.value = value

    def evaluate(self, value_of: Valuation) -> int:
        values = [a.evaluate(value_of) for a in self.array]
        return values.index(self.value) if self.value in values else -1

    def variables(self) -> list[IntVar]:
        return [v for a in self.array for v in a.variables()]

    def _build(self, model: Model) -> int:
        array = model._kept_vars(self.array)
        return model._result(model.lib.cs_Index(array, len(self.array), self.value))


# -- the functions of the module ---------------------------------------------------


def all_different(expressions: Iterable[ExprLike]) -> Constraint:
    """Pairwise different values, e.g. ``tarn.all_different(q[i] + i for i in
    range(n))``."""
    return AllDifferent(flatten(expressions, "all_different"))


def element(array: Sequence[ExprLike], index: ExprLike, bounds_only: bool = False) -> Expr:
    """``array[index]`` as an expression; array holds ints or expressions.

    Over ints the result and index are kept consistent value by value. Over
    expressions the reasoning is on whole domains, or on bounds only with
    ``bounds_only=True`` (cheaper, weaker). index is narrowed to positions of
    the array.
    """
    index_expr = as_expr(index)
    if all(isinstance(item, int) for item in array):
        return Element([check_int(item, "an element value") for item in array], index_expr,
                       bounds_only)
    return Element(flatten(array, "element"), index_expr, bounds_only)


def count(expressions: Iterable[ExprLike], value: int) -> Expr:
    """The number of expressions equal to value, e.g. ``tarn.count(day, 2) == 1``."""
    return Count(flatten(expressions, "count"), check_int(value, "count: the value"))


def index_of(array: Iterable[ExprLike], value: int) -> Expr:
    """The position i where ``array[i] == value`` (the array must hold it)."""
    return IndexOf(flatten(array, "index_of"), check_int(value, "index_of: the value"))


def min(*arguments: ExprLike | Iterable[ExprLike]) -> Expr:
    """The smallest of the arguments: ``tarn.min(x, y)`` or ``tarn.min(list)``."""
    return Extremum(_arguments(arguments, "min"), largest=False)


def max(*arguments: ExprLike | Iterable[ExprLike]) -> Expr:
    """The largest of the arguments: ``tarn.max(x, y)`` or ``tarn.max(list)``."""
    return Extremum(_arguments(arguments, "max"), largest=True)


def _arguments(arguments: tuple[object, ...], name: str) -> list[Expr]:
    if len(arguments) == 1 and not isinstance(arguments[0], (Expr, int)):
        return flatten(arguments[0], name)  # type: ignore[arg-type]
    return flatten(arguments, name)


def sum(items: Iterable[ExprLike], weights: Iterable[int] | None = None) -> Expr:
    """The sum of the items, each times its weight when weights are given:
    ``tarn.sum(xs)``, ``tarn.sum(xs, [3, 1, 2])``. The same as the built-in
    ``sum`` for the first form, and linear in time over any number of terms."""
    return linear_sum(items, weights)


def exact_div(x: ExprLike, y: ExprLike) -> Expr:
    """The exact quotient z with ``x == z * y``: only values where y divides x
    remain. (``x // y`` is Python's floor division, remainder allowed.)"""
    return ExactQuotient(as_expr(x), as_expr(y))


def member(x: ExprLike, values: Iterable[int]) -> Constraint:
    """x takes one of values (narrows x once)."""
    return Membership(as_expr(x), [check_int(v, "a member value") for v in values], True)


def not_member(x: ExprLike, values: Iterable[int]) -> Constraint:
    """x takes none of values (narrows x once)."""
    return Membership(as_expr(x), [check_int(v, "a member value") for v in values], False)


def in_range(x: ExprLike, lo: int, hi: int) -> Constraint:
    """lo <= x <= hi (narrows x once)."""
    return Interval(as_expr(x), check_int(lo, "lo"), check_int(hi, "hi"), True)


def not_in_range(x: ExprLike, lo: int, hi: int) -> Constraint:
    """x outside lo..hi (narrows x once)."""
    return Interval(as_expr(x), check_int(lo, "lo"), check_int(hi, "hi"), False)


def if_eq(x: ExprLike, a: int, y: ExprLike, b: int) -> Constraint:
    """``x == a`` if and only if ``y == b``; acts once x or y is fixed."""
    return IfEqual(as_expr(x), check_int(a, "a"), as_expr(y), check_int(b, "b"), True)


def if_neq(x: ExprLike, a: int, y: ExprLike, b: int) -> Constraint:
    """``x == a`` and ``y == b`` never both hold; acts once x or y is fixed."""
    return IfEqual(as_expr(x), check_int(a, "a"), as_expr(y), check_int(b, "b"), False)


def implies(condition: Relation | Expr, consequence: Relation | Expr) -> Constraint:
    """When condition holds, so does consequence (relations or 0/1
    expressions), e.g. ``tarn.implies(x > 3, y == 0)``."""
    return Implication(as_expr(condition), as_expr(consequence))


def regular(word: Iterable[ExprLike], transitions: Iterable[tuple[int, int, int]],
            start: int, finals: Iterable[int]) -> Constraint:
    """The values of word, read in order, are accepted by a deterministic
    automaton.

    transitions holds triples ``(state, symbol, next_state)``; states and
    symbols are ints from 0. The word's values are the symbols: they are
    narrowed to the symbols the automaton knows. start is the initial state;
    finals the accepting ones.
    """
    triples = [tuple(check_int(t, "an automaton entry") for t in triple) for triple in transitions]
    if any(len(t) != 3 or builtins.min(t) < 0 for t in triples):
        raise ValueError("regular: transitions are (state, symbol, next_state) triples of ints >= 0")
    finals_list = [check_int(f, "a final state") for f in finals]
    start = check_int(start, "the start state")
    states = 1 + builtins.max([start, *finals_list, *(t[0] for t in triples), *(t[2] for t in triples)])
    symbols = 1 + builtins.max((t[1] for t in triples), default=0)
    table = [-1] * (states * symbols)
    for state, symbol, target in triples:
        slot = state * symbols + symbol
        if table[slot] not in (-1, target):
            raise ValueError(f"regular: two transitions from state {state} on symbol {symbol}")
        table[slot] = target
    return Regular(flatten(word, "regular"), table, states, symbols, start, finals_list)


def cumulative(starts: Sequence[ExprLike], durations: Sequence[ExprLike],
               heights: Sequence[ExprLike], capacity: ExprLike) -> Constraint:
    """Task i starts at ``starts[i]``, lasts ``durations[i]`` and uses
    ``heights[i]`` of a resource of the given capacity; ints or expressions."""
    return Cumulative(flatten(starts, "cumulative"), flatten(durations, "cumulative"),
                      flatten(heights, "cumulative"), as_expr(capacity))


def disjunctive(starts: Sequence[ExprLike], durations: Sequence[ExprLike]) -> Constraint:
    """Tasks that may not overlap in time (a machine that runs one at a time)."""
    return Cumulative(flatten(starts, "disjunctive"), flatten(durations, "disjunctive"), None, None)

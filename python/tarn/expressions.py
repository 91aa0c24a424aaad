"""Integer expressions and relations, built with Python's operators.

An expression is a tree whose leaves are variables and integers. Nothing is
posted while it is built: the model turns an expression into solver variables
when a relation holding it is posted with ``m += ...`` (``model.py``), and a
solution evaluates it in Python from the values of its variables.

Sums and scalings are kept flat as a ``LinearExpr`` (coefficients over
"atoms", plus a constant); every other operation is a node of its own.
"""

from __future__ import annotations

import builtins
from collections.abc import Callable, Iterable
from typing import TYPE_CHECKING, Union

if TYPE_CHECKING:
    from .model import Model

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1

# Reads the value of a variable in a solution.
Valuation = Callable[["IntVar"], int]


class Inconsistent(Exception):
    """Raised inside the model when a posting found the store inconsistent;
    never leaves the package."""


def check_int(value: object, what: str) -> int:
    """value as a 32-bit int; TypeError or ValueError otherwise."""
    if not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not INT32_MIN <= value <= INT32_MAX:
        raise ValueError(f"{what} {value} does not fit the solver's 32-bit integers")
    return int(value)


class Expr:
    """Base of everything that takes an integer value in a solution.

    Arithmetic operators build new expressions; comparison operators build
    ``Relation`` objects, which are posted with ``m += relation`` or used as
    0/1 expressions. An expression has no truth value: ``if x == y`` raises
    ``TypeError``.
    """

    __slots__ = ()

    def evaluate(self, value_of: Valuation) -> int:
        """The expression's value, given the value of every variable."""
        raise NotImplementedError

    def variables(self) -> list[IntVar]:
        """The variables the expression reads (repeats possible)."""
        raise NotImplementedError

    def _build(self, model: Model) -> int:
        """Posts what defines the expression; the address of its variable."""
        raise NotImplementedError

    # -- arithmetic -----------------------------------------------------------
    # LinearExpr has its own sums; here self is an atom, and an int is taken
    # as it is, with no expression object made for it.
    def __add__(self, other: ExprLike) -> LinearExpr:
        if type(other) is int:
            return LinearExpr({id(self): (self, 1)}, check_int(other, "a constant"))
        return LinearExpr.of(self).plus(other, 1)

    def __radd__(self, other: ExprLike) -> LinearExpr:
        return self.__add__(other)

    def __sub__(self, other: ExprLike) -> LinearExpr:
        if type(other) is int:
            return LinearExpr({id(self): (self, 1)}, -check_int(other, "a constant"))
        return LinearExpr.of(self).plus(other, -1)

    def __rsub__(self, other: ExprLike) -> LinearExpr:
        return LinearExpr.of(self).scaled(-1).plus(other, 1)

    def __neg__(self) -> LinearExpr:
        return LinearExpr.of(self).scaled(-1)

    def __pos__(self) -> Expr:
        return self

    def __mul__(self, other: ExprLike) -> Expr:
        if isinstance(other, int):
            return LinearExpr.of(self).scaled(check_int(other, "a coefficient"))
        return Product(self, as_expr(other))

    def __rmul__(self, other: ExprLike) -> Expr:
        return self.__mul__(other)

    def __floordiv__(self, other: ExprLike) -> Expr:
        return FloorDivision(self, as_expr(other)).quotient

    def __rfloordiv__(self, other: ExprLike) -> Expr:
        return FloorDivision(as_expr(other), self).quotient

    def __mod__(self, other: ExprLike) -> Expr:
        return FloorDivision(self, as_expr(other)).remainder

    def __rmod__(self, other: ExprLike) -> Expr:
        return FloorDivision(as_expr(other), self).remainder

    def __abs__(self) -> Expr:
        return Absolute(self)

    # -- relations --------------------------------------------------------------
    def __eq__(self, other: ExprLike) -> Relation:  # type: ignore[override]
        return Relation(self, "==", as_expr(other))

    def __ne__(self, other: ExprLike) -> Relation:  # type: ignore[override]
        return Relation(self, "!=", as_expr(other))

    def __lt__(self, other: ExprLike) -> Relation:
        return Relation(self, "<", as_expr(other))

    def __le__(self, other: ExprLike) -> Relation:
        return Relation(self, "<=", as_expr(other))

    def __gt__(self, other: ExprLike) -> Relation:
        return Relation(self, ">", as_expr(other))

    def __ge__(self, other: ExprLike) -> Relation:
        return Relation(self, ">=", as_expr(other))

    __hash__ = object.__hash__

    def __bool__(self) -> bool:
        raise TypeError(
            "a tarn expression has no truth value: post a relation with "
            "`m += x == y`, or read values from a solution"
        )


ExprLike = Union[Expr, int]


def as_expr(value: object) -> Expr:
    """value as an expression: an Expr itself or an int constant."""
    if isinstance(value, Expr):
        return value
    if type(value) is int and INT32_MIN <= value <= INT32_MAX:
        return LinearExpr({}, value)
    if isinstance(value, int):
        return LinearExpr({}, check_int(value, "a constant"))
    raise TypeError(f"expected a tarn expression or an int, not {type(value).__name__}")


class IntVar(Expr):
    """A decision variable of a model: a finite set of 32-bit integers.

    Made by ``Model.int_var``, ``Model.int_vars``, ``Model.int_var_from`` and
    ``Model.bool_var``. While its model is open, ``min``, ``max``, ``size``
    and ``domain()`` read its current domain (narrowed by what was posted).
    """

    __slots__ = ("model", "address", "index", "name")

    def __init__(self, model: Model, address: int, index: int, name: str) -> None:
        self.model = model  # the model that made it
        self.address = address  # its CSint* in the solver
        self.index = index  # its position among the model's variables
        self.name = name  # a name for printing; never empty

    def evaluate(self, value_of: Valuation) -> int:
        return value_of(self)

    def variables(self) -> list[IntVar]:
        return [self]

    def _build(self, model: Model) -> int:
        if model is not self.model:
            raise ValueError(f"variable {self.name} belongs to another model")
        return self.address

    @property
    def min(self) -> int:
        """The smallest value left in the domain."""
        return self.model._domain_min(self)

    @property
    def max(self) -> int:
        """The largest value left in the domain."""
        return self.model._domain_max(self)

    @property
    def size(self) -> int:
        """The number of values left (saturated at 2**31 - 1)."""
        return self.model._domain_size(self)

    def domain(self) -> list[int]:
        """The values left, in increasing order."""
        return self.model._domain(self)

    def __repr__(self) -> str:
        return f"IntVar({self.name})"


class LinearExpr(Expr):
    """sum(coefficient * atom) + constant, where atoms are other expressions.

    terms maps ``id(atom)`` to ``(atom, coefficient)``; no coefficient is 0.
    """

    __slots__ = ("terms", "constant")

    def __init__(self, terms: dict[int, tuple[Expr, int]], constant: int) -> None:
        self.terms = terms
        self.constant = constant

    @staticmethod
    def of(expr: Expr) -> LinearExpr:
        if isinstance(expr, LinearExpr):
            return expr
        return LinearExpr({id(expr): (expr, 1)}, 0)

    def __add__(self, other: ExprLike) -> LinearExpr:
        return self.plus(other, 1)

    def __radd__(self, other: ExprLike) -> LinearExpr:
        return self.plus(other, 1)

    def __sub__(self, other: ExprLike) -> LinearExpr:
        return self.plus(other, -1)

    def plus(self, other: ExprLike, sign: int) -> LinearExpr:
        """self + sign * other, as a new expression."""
        if isinstance(other, int):
            return LinearExpr(dict(self.terms), self.constant + sign * check_int(other, "a constant"))
        right = LinearExpr.of(as_expr(other))
        terms = dict(self.terms)
        for key, (atom, coefficient) in right.terms.items():
            total = terms.get(key, (atom, 0))[1] + sign * coefficient
            if total:
                terms[key] = (atom, total)
            else:
                terms.pop(key, None)
        return LinearExpr(terms, self.constant + sign * right.constant)

    def scaled(self, factor: int) -> LinearExpr:
        if factor == 0:
            return LinearExpr({}, 0)
        terms = {key: (atom, c * factor) for key, (atom, c) in self.terms.items()}
        return LinearExpr(terms, self.constant * factor)

    def is_constant(self) -> bool:
        return not self.terms

    def evaluate(self, value_of: Valuation) -> int:
        return self.constant + builtins.sum(
            c * atom.evaluate(value_of) for atom, c in self.terms.values())

    def variables(self) -> list[IntVar]:
        return [v for atom, _ in self.terms.values() for v in atom.variables()]

    def _build(self, model: Model) -> int:
        return model._build_linear(self)

    def __repr__(self) -> str:
        parts = [f"{c}*{atom!r}" for atom, c in self.terms.values()]
        return " + ".join(parts + [str(self.constant)]) if parts else str(self.constant)


class Product(Expr):
    """x * y of two expressions (bounds reasoning)."""

    __slots__ = ("left", "right")

    def __init__(self, left: Expr, right: Expr) -> None:
        self.left = left
        self.right = right

    def evaluate(self, value_of: Valuation) -> int:
        return self.left.evaluate(value_of) * self.right.evaluate(value_of)

    def variables(self) -> list[IntVar]:
        return self.left.variables() + self.right.variables()

    def _build(self, model: Model) -> int:
        return model._result(model.lib.cs_Mul(model._var(self.left), model._var(self.right)))


class ExactQuotient(Expr):
    """z with x = z * y: defined only where y divides x (``exact_div``)."""

    __slots__ = ("left", "right")

    def __init__(self, left: Expr, right: Expr) -> None:
        self.left = left
        self.right = right

    def evaluate(self, value_of: Valuation) -> int:
        x, y = self.left.evaluate(value_of), self.right.evaluate(value_of)
        if y == 0 or x % y:
            raise ValueError(f"{y} does not divide {x} exactly")
        return x // y

    def variables(self) -> list[IntVar]:
        return self.left.variables() + self.right.variables()

    def _build(self, model: Model) -> int:
        return model._result(model.lib.cs_Div(model._var(self.left), model._var(self.right)))


class FloorDivision:
    """Python's ``x // y`` and ``x % y``: x = q * y + r with r between 0 and y
    (0 included, y excluded), of the sign of y; y is never 0.

    The two expressions share one decomposition, built once per model.
    """

    def __init__(self, dividend: Expr, divisor: Expr) -> None:
        self.dividend = dividend
        self.divisor = divisor
        self.quotient = DivisionPart(self, "quotient")
        self.remainder = DivisionPart(self, "remainder")
        self.built: dict[int, tuple[int, int]] = {}  # id(model) -> (q, r) addresses

    def evaluate(self, value_of: Valuation) -> tuple[int, int]:
        x, y = self.dividend.evaluate(value_of), self.divisor.evaluate(value_of)
        return divmod(x, y) if y else (0, 0)

    def variables(self) -> list[IntVar]:
        return self.dividend.variables() + self.divisor.variables()


class DivisionPart(Expr):
    """The quotient or the remainder of a FloorDivision."""

    __slots__ = ("division", "part")

    def __init__(self, division: FloorDivision, part: str) -> None:
        self.division = division
        self.part = part

    def evaluate(self, value_of: Valuation) -> int:
        q, r = self.division.evaluate(value_of)
        return q if self.part == "quotient" else r

    def variables(self) -> list[IntVar]:
        return self.division.variables()

    def _build(self, model: Model) -> int:
        q, r = model._build_division(self.division)
        return q if self.part == "quotient" else r


class Absolute(Expr):
    """|x|."""

    __slots__ = ("argument",)

    def __init__(self, argument: Expr) -> None:
        self.argument = argument

    def evaluate(self, value_of: Valuation) -> int:
        return builtins.abs(self.argument.evaluate(value_of))

    def variables(self) -> list[IntVar]:
        return self.argument.variables()

    def _build(self, model: Model) -> int:
        return model._result(model.lib.cs_Abs(model._var(self.argument)))


class Extremum(Expr):
    """The smallest (``tarn.min``) or largest (``tarn.max``) of expressions."""

    __slots__ = ("arguments", "largest")

    def __init__(self, arguments: list[Expr], largest: bool) -> None:
        if not arguments:
            raise ValueError(f"tarn.{'max' if largest else 'min'} needs at least one argument")
        self.arguments = arguments
        self.largest = largest

    def evaluate(self, value_of: Valuation) -> int:
        values = [a.evaluate(value_of) for a in self.arguments]
        return builtins.max(values) if self.largest else builtins.min(values)

    def variables(self) -> list[IntVar]:
        return [v for a in self.arguments for v in a.variables()]

    def _build(self, model: Model) -> int:
        array = model._kept_vars(self.arguments)
        build = model.lib.cs_Max if self.largest else model.lib.cs_Min
        return model._result(build(array, len(self.arguments)))


class Relation(Expr):
    """lhs op rhs, with op one of ==, !=, <, <=, >, >=.

    Posted with ``m += relation``. Used as an expression (in a sum, say) or
    given to ``Model.reify`` it stands for a Boolean variable that is 1
    exactly when the relation holds. ``~relation`` is its negation.
    """

    __slots__ = ("lhs", "op", "rhs")

    NEGATION = {"==": "!=", "!=": "==", "<": ">=", "<=": ">", ">": "<=", ">=": "<"}
    MIRROR = {"==": "==", "!=": "!=", "<": ">", "<=": ">=", ">": "<", ">=": "<="}
    TEST: dict[str, Callable[[int, int], bool]] = {
        "==": lambda a, b: a == b, "!=": lambda a, b: a != b,
        "<": lambda a, b: a < b, "<=": lambda a, b: a <= b,
        ">": lambda a, b: a > b, ">=": lambda a, b: a >= b,
    }

    def __init__(self, lhs: Expr, op: str, rhs: Expr) -> None:
        self.lhs = lhs
        self.op = op
        self.rhs = rhs

    def __bool__(self) -> bool:
        # x == y between two variables is true for the same variable, so that
        # lists of variables can be searched (x in xs, xs.index(x)).
        if self.op in ("==", "!=") and isinstance(self.lhs, IntVar) and isinstance(self.rhs, IntVar):
            return (self.lhs is self.rhs) == (self.op == "==")
        return Expr.__bool__(self)

    def __invert__(self) -> Relation:
        return Relation(self.lhs, self.NEGATION[self.op], self.rhs)

    def holds(self, value_of: Valuation) -> bool:
        return self.TEST[self.op](self.lhs.evaluate(value_of), self.rhs.evaluate(value_of))

    def evaluate(self, value_of: Valuation) -> int:
        return int(self.holds(value_of))

    def variables(self) -> list[IntVar]:
        return self.lhs.variables() + self.rhs.variables()

    def _build(self, model: Model) -> int:
        return model._build_reified(self)

    def _post(self, model: Model) -> bool:
        return model._post_relation(self)

    def __repr__(self) -> str:
        return f"({self.lhs!r} {self.op} {self.rhs!r})"


def linear_sum(items: Iterable[ExprLike], weights: Iterable[int] | None = None) -> LinearExpr:
    """sum(w * item) in one pass: the built-in sum copies the partial sum at
    every term, which grows quadratic over thousands of terms."""
    items = list(items)
    factors = [1] * len(items) if weights is None else \
        [check_int(w, "a weight") for w in weights]
    if len(factors) != len(items):
        raise ValueError(f"sum: {len(items)} terms but {len(factors)} weights")
    terms: dict[int, tuple[Expr, int]] = {}
    constant = 0
    for item, factor in zip(items, factors):
        part = LinearExpr.of(as_expr(item))
        constant += factor * part.constant
        for key, (atom, c) in part.terms.items():
            total = terms.get(key, (atom, 0))[1] + factor * c
            if total:
                terms[key] = (atom, total)
            else:
                terms.pop(key, None)
    return LinearExpr(terms, constant)


def flatten(items: Iterable[object], what: str) -> list[Expr]:
    """A list of expressions from an iterable of expressions and ints."""
    if isinstance(items, Expr):
        raise TypeError(f"{what} takes a list of expressions, not a single one")
    return [item if isinstance(item, Expr) else as_expr(item) for item in items]

"""Tarn for Python: finite-domain constraint models over the Tarn solver.

    import tarn

    with tarn.Model() as m:
        q = m.int_vars(8, 0, 7, "q")
        m += tarn.all_different(q)
        m += tarn.all_different(q[i] + i for i in range(8))
        m += tarn.all_different(q[i] - i for i in range(8))
        print(m.solve()[q])

The package is pure Python over ``libtarn.so`` (found through the
``TARN_LIBRARY`` environment variable, next to the package, or on the
dynamic loader's path). Each ``Model`` has a solver of its own, and
several may be open at once. See docs/python.md for the guide.
"""

from ._lib import lib as _library
from .constraints import (
    Constraint, all_different, count, cumulative, disjunctive, element, exact_div, if_eq,
    if_neq, implies, in_range, index_of, max, member, min, not_in_range, not_member, regular,
    sum,
)
from .expressions import Expr, IntVar, LinearExpr, Relation
from .model import Model, ProfileRow
from .search import Solution, Statistics

__version__ = "3.8.0"
library_version: str = _library.cs_getVersion().decode()

# tarn.min, tarn.max and tarn.sum are left out, so that `from tarn import *`
# keeps the built-in functions.
__all__ = [
    "Constraint", "Expr", "IntVar", "LinearExpr", "Model", "ProfileRow", "Relation",
    "Solution", "Statistics", "all_different", "count", "cumulative", "disjunctive",
    "element", "exact_div", "if_eq", "if_neq", "implies", "in_range", "index_of",
    "member", "not_in_range", "not_member", "regular", "library_version",
]

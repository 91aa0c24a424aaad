"""The ctypes bindings of libtarn.so: loading, prototypes and error handlers.

Everything here is a thin, one-to-one view of the C interface declared in
``tarn.h``; the modelling layer (``model.py``) is the only user. Variables are
handled as plain ``int`` addresses (``c_void_p``) and arrays of variables as
``(c_void_p * n)`` instances.

The library is loaded with ``ctypes.PyDLL``: calls keep the interpreter lock,
which the library (one thread at a time, no threads of its own) does not need
released, and which makes the callbacks a search calls into Python cheaper.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
from pathlib import Path

# Error codes of cs_getErr.
ERR_GETVALUE = -1
ERR_OVERFLOW = -2
ERR_NO_MEM = -3

# Value selector codes of cs_getValueSelector and alternative methods.
VS_MIN_TO_MAX = 0
VS_MAX_TO_MIN = 1
VS_LOWER_HALF = 2
VS_UPPER_HALF = 3
VS_MEDIAN = 4

c_int = ctypes.c_int
c_bool = ctypes.c_ubyte  # CSbool
c_ptr = ctypes.c_void_p  # CSint*, CSint**, int*, opaque records
c_char_p = ctypes.c_char_p

# Callback shapes. Arrays handed to callbacks arrive as plain addresses: the
# callbacks read the model's own variables, never the array.
ERROR_HANDLER = ctypes.CFUNCTYPE(None, c_ptr, c_ptr)
FIND_FREE_VAR = ctypes.CFUNCTYPE(c_ptr, c_ptr, c_int)
FIND_FREE_VAR_INDEX = ctypes.CFUNCTYPE(c_int, c_ptr, c_int)
FOUND_ALL = ctypes.CFUNCTYPE(None, c_ptr, c_int)
FOUND_COST = ctypes.CFUNCTYPE(None, c_ptr, c_int, c_ptr)
NEXT_LIMIT = ctypes.CFUNCTYPE(c_int, c_ptr)
NOTIFY_FOUND = ctypes.CFUNCTYPE(c_bool, c_int, c_ptr, c_int, c_ptr)
LOCATOR = ctypes.CFUNCTYPE(c_ptr, c_ptr)

# name: (result type, argument types). Kept in the order of tarn.h. None for
# the arguments leaves them undeclared: cs_getValues, read at every solution,
# is only given ctypes arrays and an int, which ctypes passes as they are
# in half the time a declared conversion takes.
_PROTOTYPES: dict[str, tuple[object, list[object] | None]] = {
    "cs_init": (None, []),
    "cs_end": (None, []),
    "cs_getVersion": (c_char_p, []),
    "cs_initErr": (None, []),
    "cs_getErr": (c_int, []),
    "cs_setErrHandler": (None, [c_int, ERROR_HANDLER, c_ptr]),
    "cs_newSolver": (c_ptr, []),
    "cs_useSolver": (c_bool, [c_ptr]),
    "cs_getSolver": (c_ptr, []),
    "cs_deleteSolver": (c_bool, [c_ptr]),
    "cs_createCSint": (c_ptr, [c_int, c_int]),
    "CSINT": (c_ptr, [c_int]),
    "cs_createCSintFromDomain": (c_ptr, [c_ptr, c_int]),
    "cs_isFree": (c_bool, [c_ptr]),
    "cs_isInstantiated": (c_bool, [c_ptr]),
    "cs_getMin": (c_int, [c_ptr]),
    "cs_getMax": (c_int, [c_ptr]),
    "cs_getNbElements": (c_int, [c_ptr]),
    "cs_getValue": (c_int, [c_ptr]),
    "cs_getValues": (c_int, None),  # see below
    "cs_isIn": (c_bool, [c_ptr, c_int]),
    "cs_getDomain": (ctypes.POINTER(c_int), [c_ptr]),
    "cs_freeDomain": (None, [ctypes.POINTER(c_int)]),
    "cs_saveContext": (c_int, []),
    "cs_restoreContextUntil": (None, [c_int]),
    "cs_acceptContext": (None, []),
    "cs_setProfilerLocator": (None, [c_char_p, c_ptr, c_ptr]),
    "cs_createProfiler": (c_ptr, [c_int]),
    "cs_enableProfiler": (None, [c_ptr]),
    "cs_disableProfiler": (None, [c_ptr]),
    "cs_profilerWriteFile": (c_int, [c_ptr, c_char_p]),
    "cs_EQ": (c_bool, [c_ptr, c_int]),
    "cs_NEQ": (c_bool, [c_ptr, c_int]),
    "cs_LE": (c_bool, [c_ptr, c_int]),
    "cs_GE": (c_bool, [c_ptr, c_int]),
    "cs_LT": (c_bool, [c_ptr, c_int]),
    "cs_GT": (c_bool, [c_ptr, c_int]),
    "cs_Eq": (c_bool, [c_ptr, c_ptr]),
    "cs_Neq": (c_bool, [c_ptr, c_ptr]),
    "cs_Le": (c_bool, [c_ptr, c_ptr]),
    "cs_Ge": (c_bool, [c_ptr, c_ptr]),
    "cs_Lt": (c_bool, [c_ptr, c_ptr]),
    "cs_Gt": (c_bool, [c_ptr, c_ptr]),
    "cs_AllNeq": (c_bool, [c_ptr, c_int]),
    "cs_Min": (c_ptr, [c_ptr, c_int]),
    "cs_Max": (c_ptr, [c_ptr, c_int]),
    "cs_Element": (c_ptr, [c_ptr, c_ptr, c_int]),
    "cs_Add": (c_ptr, [c_ptr, c_ptr]),
    "cs_Sub": (c_ptr, [c_ptr, c_ptr]),
    "cs_ScalProd": (c_ptr, [c_ptr, c_ptr, c_int]),
    "cs_Mul": (c_ptr, [c_ptr, c_ptr]),
    "cs_Div": (c_ptr, [c_ptr, c_ptr]),
    "cs_Abs": (c_ptr, [c_ptr]),
    "cs_ReifEq": (c_ptr, [c_ptr, c_ptr]),
    "cs_ReifNeq": (c_ptr, [c_ptr, c_ptr]),
    "cs_ReifLt": (c_ptr, [c_ptr, c_ptr]),
    "cs_ReifLe": (c_ptr, [c_ptr, c_ptr]),
    "cs_ReifGt": (c_ptr, [c_ptr, c_ptr]),
    "cs_ReifGe": (c_ptr, [c_ptr, c_ptr]),
    "cs_ReifEQ": (c_ptr, [c_ptr, c_int]),
    "cs_ReifNEQ": (c_ptr, [c_ptr, c_int]),
    "cs_ReifLT": (c_ptr, [c_ptr, c_int]),
    "cs_ReifLE": (c_ptr, [c_ptr, c_int]),
    "cs_ReifGT": (c_ptr, [c_ptr, c_int]),
    "cs_ReifGE": (c_ptr, [c_ptr, c_int]),
    "cs_IfEq": (c_bool, [c_ptr, c_ptr, c_int, c_int]),
    "cs_IfNeq": (c_bool, [c_ptr, c_ptr, c_int, c_int]),
    "cs_InArray": (c_bool, [c_ptr, c_ptr, c_int]),
    "cs_NotInArray": (c_bool, [c_ptr, c_ptr, c_int]),
    "cs_InInterval": (c_bool, [c_ptr, c_int, c_int]),
    "cs_NotInInterval": (c_bool, [c_ptr, c_int, c_int]),
    "cs_Index": (c_ptr, [c_ptr, c_int, c_int]),
    "cs_OccurConstraints": (c_bool, [c_ptr, c_int, c_ptr, c_int]),
    "cs_OccurDomain": (c_ptr, [c_int, c_ptr, c_int]),
    "cs_VarElement": (c_ptr, [c_ptr, c_ptr, c_int]),
    "cs_VarElementRange": (c_ptr, [c_ptr, c_ptr, c_int]),
    "cs_Regular": (c_bool, [c_ptr, c_int, c_ptr, c_int, c_int, c_int, c_ptr, c_int]),
    "cs_Cumulative": (c_bool, [c_ptr, c_ptr, c_ptr, c_int, c_ptr]),
    "cs_Disjunctive": (c_bool, [c_ptr, c_ptr, c_int]),
    "cs_search": (c_bool, [c_ptr, c_int, c_ptr]),
    "cs_searchFail": (c_bool, [c_ptr, c_int, c_ptr, c_int]),
    "cs_findAll": (c_bool, [c_ptr, c_int, c_ptr, c_ptr]),
    "cs_minimize": (c_bool, [c_ptr, c_int, c_ptr, c_ptr, c_ptr]),
    "cs_cancelSearch": (None, []),
    "cs_getNbFails": (c_int, []),
    "cs_getNbChoicePoints": (c_int, []),
    "cs_findFreeVar": (c_ptr, [c_ptr, c_int]),
    "cs_findFreeVarNbElements": (c_ptr, [c_ptr, c_int]),
    "cs_findFreeVarNbElementsMin": (c_ptr, [c_ptr, c_int]),
    "cs_findFreeVarNbConstraints": (c_ptr, [c_ptr, c_int]),
    "cs_findFreeVarMinValue": (c_ptr, [c_ptr, c_int]),
    "cs_getValueSelector": (c_ptr, [c_int]),
    "cs_createSearchNotify": (c_ptr, [c_ptr]),
    "cs_freeSearchNotify": (None, [c_ptr]),
    "cs_searchNotifySetFound": (None, [c_ptr, NOTIFY_FOUND]),
    "cs_searchValueSelectorFail": (c_bool, [c_ptr, c_ptr, c_int, c_ptr, c_int, c_ptr]),
    "cs_searchValueSelectorRestartNG": (
        c_bool, [c_ptr, c_ptr, c_int, c_ptr, NEXT_LIMIT, c_ptr, c_int, c_ptr, c_ptr]),
    "cs_createNoGoodSet": (c_ptr, [c_ptr, c_int, c_ptr, c_int, c_ptr, c_ptr]),
}


def library_path() -> str:
    """The library to load: ``$TARN_LIBRARY``, a ``libtarn.so`` next to this
    package, or the name the dynamic loader looks up on its usual path."""
    explicit = os.environ.get("TARN_LIBRARY")
    if explicit:
        return explicit
    here = Path(__file__).resolve().parent
    for name in ("libtarn.so", "libtarn.so.3"):
        if (here / name).exists():
            return str(here / name)
    return ctypes.util.find_library("tarn") or "libtarn.so.3"


def _load() -> ctypes.PyDLL:
    path = library_path()
    try:
        lib = ctypes.PyDLL(path)
    except OSError as error:
        raise ImportError(
            f"tarn: cannot load the solver library {path!r} ({error}); "
            "install libtarn.so or name it in the TARN_LIBRARY environment variable"
        ) from error
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


lib = _load()

# The addresses of the library's own variable selections, handed to the
# searches so that choosing a variable never leaves C.
SELECTIONS: dict[str, int] = {
    "first": ctypes.cast(lib.cs_findFreeVar, c_ptr).value or 0,
    "min_domain": ctypes.cast(lib.cs_findFreeVarNbElements, c_ptr).value or 0,
    "min_domain_min_value": ctypes.cast(lib.cs_findFreeVarNbElementsMin, c_ptr).value or 0,
    "most_constrained": ctypes.cast(lib.cs_findFreeVarNbConstraints, c_ptr).value or 0,
    "min_value": ctypes.cast(lib.cs_findFreeVarMinValue, c_ptr).value or 0,
}


class ErrorFlags:
    """Error codes raised by the library since the last ``clear()``.

    The handlers installed by ``install()`` only record the code: with a
    returning out-of-memory handler every function gives its failure result
    and the library stays usable, so the caller turns the record into a
    Python exception once the call is back.
    """

    def __init__(self) -> None:
        self.raised = False  # one of the two below is True
        self.no_memory = False  # CS_ERR_NO_MEM was raised
        self.overflow = False  # CS_ERR_OVERFLOW was raised
        # The ctypes callbacks must outlive their installation.
        self._handlers = {
            ERR_GETVALUE: ERROR_HANDLER(lambda variable, data: None),
            ERR_OVERFLOW: ERROR_HANDLER(self._on_overflow),
            ERR_NO_MEM: ERROR_HANDLER(self._on_no_memory),
        }

    def _on_overflow(self, variable: int | None, data: int | None) -> None:
        self.overflow = self.raised = True

    def _on_no_memory(self, variable: int | None, data: int | None) -> None:
        self.no_memory = self.raised = True

    def install(self) -> None:
        """Installs the recording handlers in the current solver; cs_init
        resets them, so after it."""
        for code, handler in self._handlers.items():
            lib.cs_setErrHandler(code, handler, None)

    def clear(self) -> None:
        self.raised = self.no_memory = self.overflow = False


def int_array(values: list[int]) -> ctypes.Array[ctypes.c_int]:
    """A C array of ints holding values."""
    return (c_int * len(values))(*values)


def var_array(addresses: list[int]) -> ctypes.Array[ctypes.c_void_p]:
    """A C array of CSint* holding the given addresses."""
    return (c_ptr * len(addresses))(*addresses)

#!/usr/bin/env python3
"""Generates the checked library's glue from the public header.

    tarn_checked.py <tarn.h> <checked.cpp> <output directory>

Writes three files into the output directory:
  tarn_checked_rename.h    forced into every library source of the checked
                           build: renames each exported function cs_X (and
                           CSINT) to tarn_unchecked_cs_X, so that the sources
                           define and call the unchecked functions;
  tarn_unchecked.h         declares the unchecked functions for checked.cpp;
  tarn_checked_wrappers.inc
                           defines every exported function that checked.cpp
                           does not define itself: it checks the arguments
                           with the helpers of checked.cpp by their types
                           (and the few exceptions listed below), then calls
                           the unchecked function.
Every function of the header is thus either written in checked.cpp or
generated here; a function whose arguments this script cannot check (a
variadic one) must be written in checked.cpp, or generation fails.
"""
import re
import sys

# Callable outside cs_init()..cs_end(): the error functions, the life cycle,
# the current solver, and the functions on memory the host owns or that is
# static. (cs_newSolver, cs_useSolver and cs_deleteSolver, callable there
# too, are written in checked.cpp.)
OUTSIDE_OK = {
    "cs_getVersion", "cs_setErr", "cs_initErr", "cs_getErr",
    "cs_setErrHandler", "cs_getErrMessage", "cs_init", "cs_end",
    "cs_freeDomain", "cs_getValueSelector", "cs_getSolver",
}

# Handles that these functions document as accepted NULL ("ignored", "0 for
# NULL", "may be NULL"); any other NULL handle is misuse.
NULL_OK = {
    ("cs_getWeightedDegree", "x"), ("cs_getActivity", "x"),
    ("cs_freeDomain", "domain"), ("cs_setName", "name"),
    ("cs_createNamedCSint", "name"),
    ("cs_setProfilerLocator", "formatName"),
    ("cs_setProfilerLocator", "locator"),
    ("cs_enableProfiler", "profiler"), ("cs_disableProfiler", "profiler"),
    ("cs_deleteProfiler", "profiler"),
    ("cs_setProfilerExtraFields", "profiler"),
    ("cs_freeValueSelector", "selector"),
    ("cs_createValueSelector", "init"), ("cs_createValueSelector", "end"),
    ("cs_freeSearchNotify", "notify"),
    ("cs_searchValueSelectorFail", "notify"),
    ("cs_searchValueSelectorRestartNG", "notify"),
    ("cs_searchValueSelectorRestartNG", "noGoods"),
    ("cs_createNoGoodSet", "filter"), ("cs_createNoGoodSet", "release"),
    ("cs_getNbNoGoods", "set"), ("cs_setMaxNbNoGoods", "set"),
    ("cs_getNbNoGoodElements", "noGood"),
    ("cs_getNoGoodElementAt", "index"),
    ("cs_getNoGoodElementAt", "selection"),
    ("cs_getNoGoodElementAt", "noGood"),
    ("cs_getBestSolution", "cost"), ("cs_getParallelStats", "stats"),
    ("cs_distributedWorker", "cost"), ("cs_parallelBuildFindAll", "found"),
    ("cs_setSearchProgress", "callback"),
    ("cs_backtrack", "callback"), ("cs_backtrackExt", "callback"),
    ("cs_setErrHandler", "handler"),
}
NOTIFY_SETTERS = re.compile(r"cs_searchNotifySet\w+")

# Functions whose count of variables may be negative (it then counts as 0)
# and whose arrays may then be NULL.
LENIENT_COUNT = {
    "cs_Min", "cs_Max", "cs_OccurConstraints", "cs_Occur", "cs_OccurDomain",
    "cs_Regular", "cs_Cumulative", "cs_Disjunctive", "cs_Index",
    "cs_VarElement", "cs_VarElementRange", "cs_Element",
}
# Variable selections: NULL elements are skipped.
SKIP_NULL_ELEMENTS = re.compile(r"cs_findFreeVar\w*")

# The count of each array argument, where it is not the function's argument
# named n, size or count.
COUNTS = {
    ("cs_Regular", "finals"): "nbFinals",
    ("cs_searchMatrix", "matrix"): "rows",
    ("cs_searchMatrixFail", "matrix"): "rows",
}
# int arrays whose length is no argument: only checked to be given.
INT_TABLES = {("cs_Regular", "transitions")}

# Arrays that the constraint keeps: the checked library hands it a copy.
KEPT = {
    "cs_AllNeq": ["vars"], "cs_Min": ["vars"], "cs_Max": ["vars"],
    "cs_Element": ["values"], "cs_Sigma": ["terms"],
    "cs_ScalProd": ["terms", "coefficients"], "cs_Index": ["array"],
    "cs_OccurConstraints": ["array"], "cs_Occur": ["array"],
    "cs_OccurDomain": ["array"], "cs_VarElement": ["array"],
    "cs_VarElementRange": ["array"], "cs_Regular": ["array"],
    "cs_Cumulative": ["starts", "durations", "heights"],
    "cs_Disjunctive": ["starts", "durations"],
    "cs_createNoGoodSet": ["vars"],
    "cs_eventAllKnown": ["vars"], "cs_eventKnown": ["vars"],
    "cs_eventNewMin": ["vars"], "cs_eventNewMax": ["vars"],
    "cs_eventNeq": ["vars"], "cs_eventConflict": ["vars"],
}

# Searches: they check the kept arrays of the constraints alive first.
SEARCHES = re.compile(
    r"cs_(search|searchFail|findAll|searchCriteria|searchCriteriaFail|"
    r"searchMatrix|searchMatrixFail|minimize|maximize|"
    r"searchValueSelectorFail|searchValueSelectorRestartNG|searchLearning|"
    r"minimizeLearning|parallelSearch|parallelFindAll|parallelMinimize|"
    r"parallelMaximize|parallelBuildFindAll|parallelBuildMinimize|"
    r"parallelBuildMaximize|distributedFindAll|distributedMinimize|"
    r"distributedMaximize|distributedWorker|portfolioMinimize)$")

FAILURE = {"cs_profilerWriteFile": "EOF",
           "cs_findFreeVarIndexDomWdeg": "-1",
           "cs_findFreeVarIndexActivity": "-1"}

HANDLES = {
    "CSprofiler*": "profiler", "CSvalueSelector*": "selector",
    "CSsearchNotify*": "notify", "CSnoGoodSet*": "noGoodSet",
}
# Pointers that are not handles: required unless listed in NULL_OK.
REQUIRED_POINTERS = {
    "const char*", "FILE*", "CSvalueSelection*", "const CSvalueSelection*",
    "int*", "CSparallelStats*", "const CStransport*",
}
# The user data a function hands on unread may be anything but these.
REQUIRED_DATA = {("cs_initValueSelector", "scratch"),
                 ("cs_selectNextValue", "scratch"),
                 ("cs_endValueSelector", "scratch")}


def declarations(header):
    text = re.sub(r"/\*.*?\*/", " ", header, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"(^|\n)[ \t]*#[^\n]*", "\n", text)
    for m in re.finditer(r"CS_API\s+([^;]*?)\b(\w+)\s*\(([^)]*)\)\s*;", text):
        ret = " ".join(m.group(1).split()).replace(" *", "*")
        params = [] if m.group(3).strip() in ("", "void") else [
            " ".join(p.split()) for p in m.group(3).split(",")]
        yield ret, m.group(2), params


def split_param(p):
    if p == "...":
        return "...", None
    m = re.match(r"(.*?)(\w+)$", p)
    return m.group(1).strip().replace(" *", "*"), m.group(2)


def failure_of(name, ret):
    if name in FAILURE:
        return " " + FAILURE[name]
    if ret == "void":
        return ""
    return " nullptr" if ret.endswith("*") else " 0"


def count_of(name, pname, names):
    if (name, pname) in COUNTS:
        return COUNTS[(name, pname)]
    for c in ("n", "size", "count"):
        if c in names:
            return c
    raise SystemExit(f"{name}: no count for argument {pname}")


def checks(name, params):
    """The lines checking each argument, and the arguments to hand on."""
    names = [split_param(p)[1] for p in params]
    lines, keeps, args = [], [], []
    for i, p in enumerate(params, 1):
        ptype, pname = split_param(p)
        if ptype == "...":
            raise SystemExit(f"{name} is variadic: write it in checked.cpp")
        nullable = (name, pname) in NULL_OK or (
            NOTIFY_SETTERS.match(name) is not None)
        q = f'"{name}", {i}, {pname}'
        arg = pname
        if ptype == "CSint*":
            lines.append(f"variable({q}, {str(nullable).lower()})")
        elif ptype in ("CSint**", "CSint* const*", "CSint***"):
            count = count_of(name, pname, names)
            mode = ("tc::Mode::matrix" if ptype == "CSint***" else
                    "tc::Mode::skipNull" if SKIP_NULL_ELEMENTS.match(name) else
                    "tc::Mode::lenient" if name in LENIENT_COUNT else "tc::Mode::strict")
            lines.append(f"variables({q}, {count}, {names.index(count) + 1}, {mode})")
        elif ptype == "CSvalueSelector* const*":
            lines.append(f"selectors({q}, {count_of(name, pname, names)})")
        elif ptype in HANDLES:
            lines.append(f"{HANDLES[ptype]}({q}, {str(nullable).lower()})")
        elif ptype == "CSnoGood*":
            pass  # handed out by the no-good filters only; NULL is accepted
        elif ptype in ("const int*",):
            if (name, pname) in INT_TABLES:
                lines.append(f"given({q})")
            else:
                count = count_of(name, pname, names)
                lenient = name in LENIENT_COUNT or (name, pname) in COUNTS
                lines.append(f"ints({q}, {count}, {names.index(count) + 1}, "
                             f"{str(lenient).lower()})")
        elif ptype == "const CSvalueSelection*" and name == "cs_addNoGood":
            lines.append(f"given({q}, {count_of(name, pname, names)} > 0)")
        elif ptype == "int*" and name == "cs_getBestSolution" and pname == "values":
            lines.append(f"given({q}, size > 0)")
        elif ptype == "int*" and name == "cs_getValues":
            lines.append(f"given({q}, n > 0)")
        elif ptype == "const CSlearningOptions*":
            lines.append(f"options({q})")
        elif ptype == "void*":
            if (name, pname) in REQUIRED_DATA:
                lines.append(f"given({q})")
        elif ptype in REQUIRED_POINTERS or (
                ptype.startswith("CS") and ptype != "CSbool"):
            if ptype.endswith("*") and ptype not in REQUIRED_POINTERS:
                raise SystemExit(f"{name}: no check for {ptype} {pname}")
            if not nullable:  # a pointer or a callback
                lines.append(f"given({q})")
        elif ptype.endswith("*"):
            raise SystemExit(f"{name}: no check for {ptype} {pname}")
        if name in KEPT and pname in KEPT[name]:
            count = count_of(name, pname, names)
            keeps.append(f"keep({q}, {count}, &{pname})")
        args.append(arg)
    return lines + keeps, args  # copies only once every argument passed


def wrapper(ret, name, params):
    lines, args = checks(name, params)
    fail = failure_of(name, ret)
    body = []
    if name not in OUTSIDE_OK:
        body.append(f'live("{name}")')
    body += lines
    if SEARCHES.match(name):
        body.append(f'keptArraysIntact("{name}")')
    out = [f'extern "C" {ret} {name}({", ".join(params) or "void"}) {{']
    for b in body:  # qualified: an argument may be named as a helper
        out.append(f"  if (!tc::{b}) return{fail};")
    call = f"tarn_unchecked_{name}({', '.join(args)})"
    out.append(f"  {'return ' if ret != 'void' else ''}{call};")
    out.append("}")
    return "\n".join(out)


def write(path, text):
    """Writes text unless the file holds it already, so that the sources
    that include it are not rebuilt for nothing."""
    try:
        if open(path).read() == text:
            return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def main():
    header_path, checked_path, outdir = sys.argv[1:4]
    decls = list(declarations(open(header_path).read()))
    source = open(checked_path).read()
    written = set(re.findall(r'extern "C" [^(]*?\b(cs_\w+|CSINT)\s*\(', source))
    written |= set(re.findall(r"TARN_VARIADIC\((cs_\w+)", source))
    banner = "// Generated by cmake/tarn_checked.py from include/tarn.h.\n"
    write(f"{outdir}/tarn_checked_rename.h", banner + "#pragma once\n" + "".join(
        f"#define {name} tarn_unchecked_{name}\n" for _, name, _ in decls))
    write(f"{outdir}/tarn_unchecked.h",
          banner + '#pragma once\n#include "tarn.h"\nextern "C" {\n' + "".join(
              f"{ret} tarn_unchecked_{name}({', '.join(params) or 'void'});\n"
              for ret, name, params in decls) + "}\n")
    write(f"{outdir}/tarn_checked_wrappers.inc", banner + "".join(
        wrapper(ret, name, params) + "\n\n"
        for ret, name, params in decls if name not in written))

if __name__ == "__main__":
    main()

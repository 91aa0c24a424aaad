/*
 * tarn.h - the public interface of Tarn, a finite-domain constraint solver.
 *
 * This header is the whole contract between a host program and the library.
 * It is valid C99 and C++. Every function has C linkage.
 *
 * One solver exists per process, between cs_init() and cs_end(). The library
 * starts no threads and must be used from one thread at a time. Calling any
 * function other than cs_getVersion, cs_setErr, cs_initErr, cs_getErr and
 * cs_setErrHandler outside cs_init()..cs_end() is outside the contract.
 *
 * Results. A posting function returns 1 while the store is consistent and 0
 * when its first filtering failed or memory ran out; a function that defines a
 * new variable returns it, or NULL. Inconsistency never sets the error code:
 * after a 0 result the host restores a context to get back a consistent store.
 *
 * Memory. Every failed allocation raises CS_ERR_NO_MEM. Its default handler
 * aborts the process; a host that installs its own handler (after cs_init)
 * receives the failure result named by each function instead.
 */
#ifndef TARN_H
#define TARN_H

#include <stdio.h>

#if defined(TARN_BUILDING_LIBRARY) && defined(__GNUC__)
#define CS_API __attribute__((visibility("default")))
#else
#define CS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Basic types
 * ------------------------------------------------------------------------ */

/* A finite-domain integer variable. Opaque: created by the library, alive
 * until cs_end(), never freed by the host. */
typedef struct CSint CSint;

/* Boolean result: 1 true, 0 false. */
typedef unsigned char CSbool;

/* Error codes, read with cs_getErr(). */
#define CS_ERR_NONE 0       /* no error since cs_init() or cs_initErr() */
#define CS_ERR_GETVALUE (-1) /* cs_getValue() on a variable that is not fixed */
#define CS_ERR_OVERFLOW (-2) /* a sum's bounds cannot be represented */
#define CS_ERR_NO_MEM (-3)   /* memory is exhausted */

/* ------------------------------------------------------------------------
 * Callback shapes
 * ------------------------------------------------------------------------ */

/* Error handler: receives the variable concerned (CS_ERR_GETVALUE) or NULL,
 * and the user data given to cs_setErrHandler for that code. */
typedef void (*CSerrorHandler)(CSint* variable, void* userData);

/* Host undo callbacks, called when a restore pops their trail entry. */
typedef void (*CSundoInt)(void* subject, int value);
typedef void (*CSundoPointer)(void* subject, void* value);

/* Variable selection: the variable to branch on, or NULL when nothing is
 * left to label (the search then reports a solution). */
typedef CSint* (*CSfindFreeVar)(CSint** vars, int size);

/* Variable selection by index: an index into vars, or a negative value when
 * nothing is left to label. */
typedef int (*CSfindFreeVarIndex)(CSint** vars, int size);

/* Value scoring for cs_searchCriteria: smaller scores are tried first; a
 * score of 2147483647 is never chosen. */
typedef int (*CScriteria)(int index, int value);

/* Solution report of cs_findAll, called with the solution in place. */
typedef void (*CSfoundAll)(CSint** vars, int size);

/* Solution report of cs_minimize, called with the solution in place. */
typedef void (*CSfoundCost)(CSint** vars, int size, CSint* cost);

/* Matrix search: a row index or negative when no row is left; a column index
 * in the given row or negative when the row has nothing left; a score. */
typedef int (*CSfindFreeRow)(CSint*** matrix, int rows, int cols);
typedef int (*CSfindFreeCol)(int row, CSint** rowVars, int cols);
typedef int (*CSmatrixCriteria)(int row, int col, int value);

/* ------------------------------------------------------------------------
 * Life cycle, errors and version
 * ------------------------------------------------------------------------ */

/* Builds the solver. A second call while initialised only restores the three
 * default error handlers and clears the error code. If memory runs out the
 * error code is CS_ERR_NO_MEM and the library stays uninitialised. */
CS_API void cs_init(void);

/* Releases everything; every variable and constraint is gone. Does nothing
 * when the library is not initialised. Leaves the error code and handlers. */
CS_API void cs_end(void);

/* The constant text "3.8.0". */
CS_API const char* cs_getVersion(void);

/* Sets, clears and reads the error code. No handler is called. */
CS_API void cs_setErr(int code);
CS_API void cs_initErr(void);
CS_API int cs_getErr(void);

/* Installs the handler of code -1, -2 or -3 with its user data; a NULL handler
 * installs the default one (the user data is stored all the same). Defaults:
 * -1 prints "\nrcsInt not instantiated " and the variable to stderr; -2 does
 * nothing; -3 aborts. Any other code is ignored. cs_init() resets them. */
CS_API void cs_setErrHandler(int code, CSerrorHandler handler, void* userData);

/* ------------------------------------------------------------------------
 * Variables and domains
 * ------------------------------------------------------------------------ */

/* A variable with domain min..max; NULL (no error) when min > max, NULL with
 * CS_ERR_NO_MEM when memory is exhausted. Domains must hold fewer than 2^31
 * values. */
CS_API CSint* cs_createCSint(int min, int max);

/* A constant: cs_createCSint(value, value). */
CS_API CSint* CSINT(int value);

/* cs_createCSint then cs_setName; the variable is returned even when naming
 * ran out of memory. */
CS_API CSint* cs_createNamedCSint(int min, int max, const char* name);

/* Copies name (not NULL) into the variable. On memory exhaustion the variable
 * is left unnamed. */
CS_API void cs_setName(CSint* variable, const char* name);

/* An array of n new variables over min..max. The array belongs to the current
 * context: it is freed when that context is restored or accepted (at level 0,
 * by cs_end). NULL on memory exhaustion or when a variable cannot be made. */
CS_API CSint** cs_createCSintArray(int n, int min, int max);

/* A variable whose domain is exactly the n given values (repeats count once).
 * NULL when n < 1 or memory is exhausted. */
CS_API CSint* cs_createCSintFromDomain(int* values, int n);

CS_API CSbool cs_isFree(CSint* variable);         /* more than one value */
CS_API CSbool cs_isInstantiated(CSint* variable); /* exactly one value */
CS_API int cs_getMin(CSint* variable);
CS_API int cs_getMax(CSint* variable);
CS_API int cs_getNbElements(CSint* variable);
/* Number of constraint attachments ever made to the variable; never lowered. */
CS_API int cs_getNbConstraints(CSint* variable);
/* The variable's own copy of its name, or NULL. */
CS_API char* cs_getName(CSint* variable);

/* The value of a fixed variable. On a free variable raises CS_ERR_GETVALUE
 * and returns the minimum as read after the handler returned. */
CS_API int cs_getValue(CSint* variable);

/* Smallest value greater than a (2147483647 when a >= max), largest value
 * smaller than a (-2147483648 when a <= min). */
CS_API int cs_getNextValue(CSint* variable, int a);
CS_API int cs_getPreviousValue(CSint* variable, int a);

CS_API CSbool cs_isIn(CSint* variable, int a);

/* A new array of cs_getNbElements() values in increasing order, owned by the
 * host and released with cs_freeDomain. NULL on memory exhaustion. */
CS_API int* cs_getDomain(CSint* variable);
CS_API void cs_freeDomain(int* domain); /* NULL is ignored */

/* ------------------------------------------------------------------------
 * Contexts
 * ------------------------------------------------------------------------ */

/* Opens a context and returns its level (1 for the first). */
CS_API int cs_saveContext(void);
/* Drops the innermost context; its changes belong to the enclosing one. */
CS_API void cs_forgetSaveContext(void);
/* Drops the innermost context and makes its changes permanent. */
CS_API void cs_acceptContext(void);
/* Drops the innermost context and undoes everything done since it opened. */
CS_API void cs_restoreContext(void);
/* cs_restoreContext() then cs_saveContext(); returns the new level. */
CS_API int cs_restoreAndSaveContext(void);
/* The one-context forms applied to every context from the innermost down to
 * the one at level; the level becomes level - 1. Nothing happens when the
 * current level is below level. */
CS_API void cs_forgetSaveContextUntil(int level);
CS_API void cs_acceptContextUntil(int level);
CS_API void cs_restoreContextUntil(int level);
/* The Until forms with level 1; nothing at level 0. */
CS_API void cs_acceptAll(void);
CS_API void cs_restoreAll(void);
/* Host undo: callback(subject, value) runs when a restore undoes this point;
 * an accept drops it without calling. Nothing is recorded when memory runs
 * out. */
CS_API void cs_backtrack(void* subject, int value, CSundoInt callback);
CS_API void cs_backtrackExt(void* subject, void* value, CSundoPointer callback);

/* Event demons: host callbacks run by propagation. A demon is a constraint
 * attached to vars[0..n-1] (argument i for vars[i]) and detached by restoring
 * the context it was posted in. The array is kept and read later: keep it
 * alive and unchanged while the demon can wake. A callback returning 0 makes
 * the propagation fail (except for conflict callbacks, whose result is
 * ignored). Callbacks may post constraints and save contexts; relations with
 * a constant posted from a callback while a profiler is enabled are counted
 * under the demon. Misuse (vars NULL while n > 0, a NULL element, a NULL
 * callback, n < 0) posts nothing: the CSbool forms return 0, the others do
 * nothing. On memory exhaustion the CSbool forms return 0 and the others
 * post nothing. */
typedef CSbool (*CSallKnownCallback)(CSint** vars, int n, void* extra);
typedef CSbool (*CSknownCallback)(int value, int index, CSint** vars, int n,
                                  void* extra);
/* old: the bound last reported before this event (new min, new max), or
 * the removed value (neq). */
typedef CSbool (*CSchangeCallback)(CSint* x, int index, int old, CSint** vars,
                                   int n, void* extra);

/* What made a propagation fail: code 0, the failing event fixed its variable
 * (value: its value); 1, a value was removed (value: that value); 2, a max
 * fell (value: the new max); 4, a min rose (value: the new min). */
typedef struct CSconflictInfo {
  int code;
  int value;
} CSconflictInfo;
/* x is the failing event's variable, which need not be one of vars; index is
 * the position in vars of the variable through which the demon was reached. */
typedef CSbool (*CSconflictCallback)(CSint* x, int index,
                                     CSconflictInfo* info, CSint** vars, int n,
                                     void* extra);

/* Calls callback(vars, n, extra) once every variable is fixed: at once, with
 * nothing posted, when none is free (also for n = 0), returning its result;
 * otherwise each time a variable becomes fixed and none is left free. */
CS_API CSbool cs_eventAllKnown(CSint** vars, int n, CSallKnownCallback callback,
                               void* extra);
/* Calls callback(value, i, vars, n, extra) whenever vars[i] becomes fixed;
 * at posting for every variable already fixed, in index order (0 when one of
 * those calls returns 0). */
CS_API CSbool cs_eventKnown(CSint** vars, int n, CSknownCallback callback,
                            void* extra);
/* Calls callback(x, i, old, vars, n, extra) when the min of x = vars[i] rises
 * (cs_eventNewMin), its max falls (cs_eventNewMax), or a value strictly
 * between its bounds is removed (cs_eventNeq). Nothing is posted for n = 0. */
CS_API void cs_eventNewMin(CSint** vars, int n, CSchangeCallback callback,
                           void* extra);
CS_API void cs_eventNewMax(CSint** vars, int n, CSchangeCallback callback,
                           void* extra);
CS_API void cs_eventNeq(CSint** vars, int n, CSchangeCallback callback,
                        void* extra);
/* Calls callback after a failed propagation that had passed this demon while
 * handling an event of one of vars, before the queue is emptied. */
CS_API void cs_eventConflict(CSint** vars, int n, CSconflictCallback callback,
                             void* extra);

/* ------------------------------------------------------------------------
 * Formatted output
 * ------------------------------------------------------------------------ */

/* printf-style output with three more directives: %T (a CSint*: its name and
 * ": " when named, then its domain), %D (a CSint*: its domain) and %A (a
 * CSint** then an int n: n variables as %T, separated by ", "). Domains print
 * as 7, {4, 5}, {3..9} or {1..3, 5, 7..10}. Every other conversion takes
 * exactly one argument; a '*' width is not supported. */
CS_API void cs_printf(const char* format, ...);
CS_API void cs_fprintf(FILE* stream, const char* format, ...);

/* ------------------------------------------------------------------------
 * Profiler: per constraint, how often propagation woke it and how often it
 * failed, labelled with the place in the host program that posted it.
 * ------------------------------------------------------------------------ */

/* A profiler; created by cs_createProfiler, released by cs_end. */
typedef struct CSprofiler CSprofiler;

/* Names the call site of the constraint being posted: a text the library
 * copies at once (NULL stands for the empty text). Called at every posting,
 * whether or not a profiler exists. The default locator gives
 * "file\tline\taddress\tsymbol" for the first return address outside the
 * library: file and line from the host's debugging information, else the
 * module's path and 0; the symbol, else "(unknown)"; when nothing can be
 * found, "(unknown)\t0\t0\t(unknown)". */
typedef const char* (*CSlocator)(void* argument);

/* Installs locator, called with argument at every posting, and a copy of
 * formatName (may be NULL), written in the profiler output. A NULL locator
 * restores the default one. On memory exhaustion nothing changes. */
CS_API void cs_setProfilerLocator(const char* formatName, CSlocator locator,
                                  void* argument);

/* Kind 0, the constraint profiler, is the only kind: a new profiler, not yet
 * enabled, with no counts. NULL for any other kind or on memory exhaustion. */
CS_API CSprofiler* cs_createProfiler(int kind);

/* An enabled profiler counts; counts accumulate across disable and enable
 * and are never reset. The start time is that of the first enable, the end
 * time that of the last disable. A call that finds no memory for a label
 * seen for the first time is not counted (CS_ERR_NO_MEM raised). NULL
 * profilers are ignored here and by cs_deleteProfiler. */
CS_API void cs_enableProfiler(CSprofiler* profiler);
CS_API void cs_disableProfiler(CSprofiler* profiler);
/* Stops the profiler for good: it counts no more and cannot be enabled again,
 * but it can still be written until cs_end, which frees it. */
CS_API void cs_deleteProfiler(CSprofiler* profiler);

/* Writes a header of "name: value" lines, a line "__DATA__", then one line
 * per constraint label: "locator\tkind name\tcalls\tfailures". A NULL
 * profiler or stream writes nothing. */
CS_API void cs_profilerWrite(CSprofiler* profiler, FILE* stream);
/* Writes to the file at path, created or truncated; 0 on success, EOF when
 * the file cannot be opened or written (or profiler or path is NULL). */
CS_API int cs_profilerWriteFile(CSprofiler* profiler, const char* path);

/* ------------------------------------------------------------------------
 * Relations with a constant: narrow once, undone by restoring the context.
 * 0 when the relation cannot hold or the propagation fails.
 * ------------------------------------------------------------------------ */

CS_API CSbool cs_EQ(CSint* x, int k);
CS_API CSbool cs_NEQ(CSint* x, int k);
CS_API CSbool cs_LE(CSint* x, int k);
CS_API CSbool cs_GE(CSint* x, int k);
CS_API CSbool cs_LT(CSint* x, int k);
CS_API CSbool cs_GT(CSint* x, int k);

/* ------------------------------------------------------------------------
 * Relations between two variables: propagating constraints.
 * 0 when violated, when propagation fails or when memory is exhausted.
 * ------------------------------------------------------------------------ */

CS_API CSbool cs_Eq(CSint* x, CSint* y);  /* domains kept equal value by value */
CS_API CSbool cs_Neq(CSint* x, CSint* y); /* acts once one side is fixed */
CS_API CSbool cs_Le(CSint* x, CSint* y);  /* bounds consistent */
CS_API CSbool cs_Ge(CSint* x, CSint* y);
CS_API CSbool cs_Lt(CSint* x, CSint* y);
CS_API CSbool cs_Gt(CSint* x, CSint* y);

/* Pairwise different values: value elimination when a variable is fixed and
 * a pigeonhole test on the span of all bounds. The array is referenced, not
 * copied: keep it alive and unchanged while the constraint exists. */
CS_API CSbool cs_AllNeq(CSint** vars, int n);

/* ------------------------------------------------------------------------
 * Arithmetic. Each returns a new variable (or a fixed one when the result is
 * decided at posting), or NULL on memory exhaustion.
 * ------------------------------------------------------------------------ */

CS_API CSint* cs_Add(CSint* x, CSint* y); /* x + y, clamped to 32 bits */
CS_API CSint* cs_Sub(CSint* x, CSint* y); /* x - y, clamped to 32 bits */

/* Sum of n terms. The array is referenced: keep it alive while the constraint
 * exists. n = 0 gives a constant 0; n = 1 returns terms[0] itself. NULL with
 * CS_ERR_OVERFLOW when the sum of the minima is above 2147483647 or the sum
 * of the maxima below -2147483648 (no 32-bit value is possible). */
CS_API CSint* cs_Sigma(CSint** terms, int n);
/* Sum of the n variables that follow n; the library keeps its own copy. */
CS_API CSint* cs_VAdd(int n, ...);
/* x0 - (x1 + ... + x(n-1)) for the n variables that follow n. */
CS_API CSint* cs_VSub(int n, ...);
/* Weighted sum; both arrays are referenced. NULL with CS_ERR_OVERFLOW when
 * the bounds of the sum leave the 64-bit range. */
CS_API CSint* cs_ScalProd(CSint** terms, int* coefficients, int n);
/* n variables then n int coefficients follow n; copied by the library. */
CS_API CSint* cs_VScalProd(int n, ...);

/* ------------------------------------------------------------------------
 * Search. A search that finds a solution returns 1 with the solution in place
 * and one saved context per choice level; restore to a level saved before the
 * search (cs_restoreContextUntil) to return to the entry state. Counters are
 * cleared when a search starts and stay readable after it returns.
 * ------------------------------------------------------------------------ */

CS_API CSbool cs_search(CSint** vars, int size, CSfindFreeVar findFreeVar);
/* As cs_search; 0 also when maxFails failures were reached (<= 0: no limit). */
CS_API CSbool cs_searchFail(CSint** vars, int size, CSfindFreeVar findFreeVar,
                            int maxFails);
/* int size, then size CSint* arguments, then a CSfindFreeVar. 0 on memory
 * exhaustion; a size below 1 labels nothing and returns 1. */
CS_API CSbool cs_Vsearch(int size, ...);
/* Reports every solution to found; 1 when at least one was reported. State
 * and context level are as on entry when the tree is exhausted; a cancelled
 * search leaves one saved context per active level. */
CS_API CSbool cs_findAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                         CSfoundAll found);
CS_API CSbool cs_searchCriteria(CSint** vars, int size,
                                CSfindFreeVarIndex findFreeVarIndex,
                                CScriteria criteria);
CS_API CSbool cs_searchCriteriaFail(CSint** vars, int size,
                                    CSfindFreeVarIndex findFreeVarIndex,
                                    CScriteria criteria, int maxFails);
CS_API CSbool cs_searchMatrix(CSint*** matrix, int rows, int cols,
                              CSfindFreeRow findFreeRow,
                              CSfindFreeCol findFreeCol,
                              CSmatrixCriteria criteria);
CS_API CSbool cs_searchMatrixFail(CSint*** matrix, int rows, int cols,
                                  CSfindFreeRow findFreeRow,
                                  CSfindFreeCol findFreeCol,
                                  CSmatrixCriteria criteria, int maxFails);

/* Branch and bound with a restart from the root after each solution: found is
 * called with each solution, of strictly decreasing cost; the last call holds
 * the optimum. 1 when at least one solution was reported. The best solution
 * is not in place on return. */
CS_API CSbool cs_minimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                          CSint* cost, CSfoundCost found);

/* Asks the running search to stop at its next value attempt. */
CS_API void cs_cancelSearch(void);
CS_API int cs_getNbFails(void);
CS_API int cs_getNbChoicePoints(void);
/* Writes "\nNb Fails = %d\nNb Choice Points = %d\nHeap Size = %d\n". */
CS_API void cs_printStats(void);
CS_API void cs_fprintStats(FILE* stream);

/* Ready-made variable selections (usable as CSfindFreeVar): the first free
 * variable; the one with fewest values; fewest values then smallest minimum;
 * the one with most constraint attachments. Ties go to the earliest. */
CS_API CSint* cs_findFreeVar(CSint** vars, int size);
CS_API CSint* cs_findFreeVarNbElements(CSint** vars, int size);
CS_API CSint* cs_findFreeVarNbElementsMin(CSint** vars, int size);
CS_API CSint* cs_findFreeVarNbConstraints(CSint** vars, int size);

#ifdef __cplusplus
}
#endif

#endif /* TARN_H */

/*
 * tarn.h - the public interface of Tarn, a finite-domain constraint solver.
 *
 * This header is the whole contract between a host program and the library.
 * It is valid C99 and C++. Every function has C linkage.
 *
 * One solver exists per process, between cs_init() and cs_end(), unless the
 * host makes more (see "Several solvers": each function acts on the current
 * one). The library starts no threads and must be used from one thread at a
 * time, whatever the solvers; only the parallel searches start processes
 * (forked workers, each with its copy). Calling any function other than
 * cs_getVersion, cs_setErr, cs_initErr, cs_getErr, cs_setErrHandler and the
 * four solver functions outside cs_init()..cs_end() is outside the
 * contract.
 *
 * Results. A posting function returns 1 while the store is consistent and 0
 * when its first filtering failed or memory ran out; a function that defines a
 * new variable returns it, or NULL. Inconsistency never sets the error code.
 * After a 0 result the store is left as the failed propagation left it (some
 * domains narrowed, some constraints not yet woken): restore a context saved
 * before the posting to get back a consistent store.
 *
 * A 0 result at level 0 (no saved context). There is nothing to restore:
 * the failure cannot be undone, so the library marks the store failed, and
 * from then on every search returns 0 at once, without calling its
 * callbacks, until cs_end. Postings still run, but their results and the
 * domains they leave mean nothing. Either save a context before posting what
 * may fail, or treat a 0 at level 0 as "the model is unsatisfiable" (or, with
 * a CS_ERR_NO_MEM handler that returns, as "the model could not be built").
 * A 0 inside a context marks nothing: restoring that context undoes it.
 * Accepting that context, or forgetting it into level 0, makes the failure
 * permanent: the enclosing level is then marked failed as a failed
 * refiltering marks it (cs_restoreContext), until a restore undoes a change
 * made before the accept; at level 0 the store is marked failed until
 * cs_end. Forgetting it into a context passes the note to that context.
 *
 * Arrays. A function that keeps an array it is given says so: "the array is
 * kept and read later: keep it alive and unchanged while the constraint can
 * wake", that is until the context that posted it is restored, or for good
 * after it is accepted or when posted at level 0 (until cs_end). Every other
 * array argument is read during the call only or copied. The searches read
 * their arrays only while they run. Arrays the library only reads are const,
 * except those it hands on to the host's callbacks (the searches), which
 * keep the callbacks' types.
 *
 * Misuse. Where a function needs an array or a callback, a NULL one, a NULL
 * element in the array, or a negative count makes it return its failure
 * result (0, NULL, or no effect) without posting or calling anything; each
 * function says what it returns then. Most refusals also raise
 * CS_ERR_MISUSE: the error code is set and the CS_ERR_MISUSE handler is
 * called (by default it does nothing in this library), so that a refusal
 * can be told from a failure, which never sets the code; cs_getErrMessage
 * says what was refused. This library raises it for an array of variables
 * that is NULL with a positive count, holds NULL or has a negative count
 * (wherever such an array is refused, %A included, but in cs_Cumulative and
 * cs_Disjunctive), a NULL callback of a search or a demon, a NULL format or
 * stream of cs_printf and cs_fprintf, a NULL array given to a variable
 * selection with a positive size, and the refused counts and value arrays
 * of cs_createCSintArray, cs_createCSintFromDomain, cs_InArray,
 * cs_NotInArray, cs_ScalProd, cs_VAdd, cs_VSub, cs_VScalProd, cs_Vsearch and
 * cs_searchMatrix; its other refusals give their failure result without
 * it, and the checked library below raises it for those NULL arguments and
 * negative counts too. An array of count 0 may be NULL. Passing NULL where
 * a single variable is expected is outside the contract (cs_createCSint
 * returns NULL for an empty range: check it before use).
 *
 * The checked library. libtarn-checked.so (pkg-config module tarn-checked,
 * CMake target Tarn::tarn_checked) has this interface and soname scheme and
 * is meant for development: link it instead of libtarn.so to find mistakes.
 * On entry to every function it checks each argument that is a handle: a
 * variable (CSINT constants included) must be one that the running solver
 * made (a pointer is tested against the variable pool without being
 * dereferenced), an array of variables must hold such variables, and a
 * profiler, selector, no-good set or notification record must be one that
 * the library made and that is still alive. Variables, profilers and
 * no-good sets are checked against the current solver: one of another
 * solver is refused. Any function but those of the errors, the four solver
 * functions, cs_getVersion, cs_init, cs_end, cs_freeDomain and
 * cs_getValueSelector called before cs_init or after cs_end, a NULL where a variable or another required argument is
 * expected, a number of a variadic function's arguments that is not a
 * variable (an int where CSINT(3) belongs), a %T, %D or %A argument of
 * cs_printf that is not a variable or an array of them: each raises
 * CS_ERR_MISUSE, with a message that names the function and the argument
 * ("cs_VAdd: argument 3 is not a variable"), and the function returns its
 * failure result (0, NULL, -1 for an index, EOF for cs_profilerWriteFile,
 * nothing) without doing anything else. Its default CS_ERR_MISUSE handler
 * writes "tarn: <message> (CS_ERR_MISUSE)" on a line to stderr and
 * returns. Arrays that a constraint keeps are copied at posting: the
 * constraint reads the library's copy (the callbacks of demons and no-good
 * sets are handed the copy), and each search compares the host's arrays of
 * the constraints still alive with their copies when it starts, refusing
 * to run (CS_ERR_MISUSE naming the posting function) when one changed, so
 * that an array that went out of scope or was reused is reported instead
 * of read. A variadic function takes at most 120 arguments there. What it
 * cannot tell: a no-good handed to a filter is not checked; a variable of
 * a solver that ended is refused until cs_init runs again, after which its
 * address may belong to a variable of the new solver; the variables that
 * the host's callbacks return to a search are not checked. The checks
 * cost time at every call (a walk over the pool's chunks per variable,
 * over the live arrays per search): the release library does none of this
 * and pays nothing for it.
 *
 * Memory. Every failed allocation raises CS_ERR_NO_MEM. Its default handler
 * writes "tarn: out of memory (CS_ERR_NO_MEM), aborting" on a line of its own
 * to stderr and aborts the process; a host that installs its own handler
 * (after cs_init) receives the failure result named by each function instead,
 * and the library stays usable.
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
#define CS_ERR_MISUSE (-4)   /* a call outside the contract was refused (see
                                "Misuse" and "The checked library" above) */

/* ------------------------------------------------------------------------
 * Callback shapes
 * ------------------------------------------------------------------------ */

/* Error handler: receives the variable concerned (CS_ERR_GETVALUE) or NULL,
 * and the user data given to cs_setErrHandler for that code. */
typedef void (*CSerrorHandler)(CSint* variable, void* userData);

/* Host undo callbacks, called with the subject and value given to
 * cs_backtrack or cs_backtrackExt when a restore pops their trail entry. */
typedef void (*CSundoInt)(void* subject, int value);
typedef void (*CSundoPointer)(void* subject, void* value);

/* Variable selection: the variable to branch on, or NULL when nothing is
 * left to label (the search then reports a solution, whether or not every
 * variable is fixed). It must return NULL or a variable with two values or
 * more. */
typedef CSint* (*CSfindFreeVar)(CSint** vars, int size);

/* Variable selection by index: an index into vars, or a negative value when
 * nothing is left to label. */
typedef int (*CSfindFreeVarIndex)(CSint** vars, int size);

/* Value scoring for cs_searchCriteria: smaller scores are tried first; a
 * score of 2147483647 is never chosen. */
typedef int (*CScriteria)(int index, int value);

/* Solution report of cs_findAll, called with the solution in place. It may
 * read the variables, save contexts and run a nested search; cs_findAll
 * restores the contexts it leaves open before it goes on. It must not close
 * contexts it did not open. */
typedef void (*CSfoundAll)(CSint** vars, int size);

/* Solution report of cs_minimize, called with the solution in place; the
 * solution is undone when it returns. */
typedef void (*CSfoundCost)(CSint** vars, int size, CSint* cost);

/* Matrix search: a row index or negative when no row is left; a column index
 * in the given row or negative when the row has nothing left; a score. */
typedef int (*CSfindFreeRow)(CSint*** matrix, int rows, int cols);
typedef int (*CSfindFreeCol)(int row, CSint** rowVars, int cols);
typedef int (*CSmatrixCriteria)(int row, int col, int value);

/* ------------------------------------------------------------------------
 * Life cycle, errors and version
 * ------------------------------------------------------------------------ */

/* Builds the current solver. A second call while initialised only restores
 * the three default error handlers and clears the error code. If memory runs out,
 * cs_init does not abort: it returns with the error code CS_ERR_NO_MEM, the
 * library uninitialised and nothing allocated; check cs_getErr() after it and
 * do not use the library then (calling cs_init again may succeed). */
CS_API void cs_init(void);

/* Releases everything of the current solver; every variable, constraint and
 * array of cs_createCSintArray is gone, and a store marked failed is
 * forgotten. Does nothing when the library is not initialised. Leaves the
 * error code and handlers. */
CS_API void cs_end(void);

/* The constant text "3.8.0". */
CS_API const char* cs_getVersion(void);

/* Sets, clears and reads the error code. No handler is called. */
CS_API void cs_setErr(int code);
CS_API void cs_initErr(void);
CS_API int cs_getErr(void);

/* Installs the handler of code -1, -2, -3 or -4 with its user data; a NULL
 * handler installs the default one (the user data is stored all the same).
 * Defaults: -1 prints "\nrcsInt not instantiated ", the variable and a
 * newline to stderr; -2 does nothing; -3 writes one line naming the failure
 * to stderr and aborts; -4 (CS_ERR_MISUSE, called with a NULL variable)
 * does nothing, and in the checked library writes the message of
 * cs_getErrMessage on a line to stderr. Any other code is ignored. cs_init()
 * resets them, so install handlers after it; before the first cs_init the
 * defaults are in place.
 * A -3 handler that returns makes each function give its failure result. */
CS_API void cs_setErrHandler(int code, CSerrorHandler handler, void* userData);

/* What the last CS_ERR_MISUSE was about: a constant text kept by the
 * library, "" when none was raised since the process started, otherwise
 * the message of the last one (cs_initErr and cs_end leave it), such as
 * "cs_AllNeq: argument 1 holds NULL". It may be read from the handler.
 * With several solvers it is the current solver's message ("" when none
 * was raised in it since cs_newSolver made it), and the text changes when
 * another solver is made current. */
CS_API const char* cs_getErrMessage(void);

/* ------------------------------------------------------------------------
 * Several solvers. A program may hold several solvers, each with its own
 * variables, constraints, contexts, search counters, search status, best
 * solution, search limits and progress callback, seed and learning counts,
 * profilers and locator, error code, error handlers and misuse message,
 * and a failed-store mark. One of them is current: every other function of
 * this header acts on the current solver, exactly as it acts on the one
 * solver of a program that never calls the functions below. The process
 * starts with one solver, the first solver, current and not yet built
 * (cs_init builds it, as it always has).
 *
 * What may not cross solvers: a variable (CSINT constants included), an
 * array of cs_createCSintArray, a profiler, a no-good set and a no-good
 * belong to the solver that made them, and are passed to the library only
 * while that solver is current; passing one while another solver is
 * current is outside the contract (the checked library refuses a variable
 * or a profiler or no-good set of another solver with CS_ERR_MISUSE).
 * Contexts are per solver: cs_saveContext in one solver and
 * cs_restoreContext in another restore different contexts. What may cross
 * solvers: value selectors (cs_createValueSelector, cs_getValueSelector),
 * search notification records, the host's own callbacks and data, and
 * cs_getParallelStats, which reads the last parallel search of the process.
 *
 * Threads. The current solver is one for the whole process, not one per
 * thread: the library keeps its state in one place so that the functions
 * that read it pay nothing for there being several solvers. The library is
 * used from one thread at a time, whichever solver each thread works on;
 * a thread may hand a solver (or all of them) over to another thread
 * between two calls, the host ordering them (a mutex held around every
 * call, say), and the other thread then goes on with the solver that is
 * current. Two threads may not call the library at the same time, even on
 * two solvers.
 *
 * Switching is refused while the current solver runs host code that it
 * goes on from: a search (any of its callbacks), a demon callback, an
 * error handler, a host undo callback, a locator, a no-good set's filter or
 * release callback, the found callbacks and transports of the parallel,
 * portfolio and distributed searches, and the end of a solver by
 * cs_deleteSolver. Making and deleting other solvers is allowed from those
 * callbacks (the current solver is left as it was).
 * ------------------------------------------------------------------------ */

/* A solver. Opaque: made by cs_newSolver, freed by cs_deleteSolver; the
 * first solver's handle is the one cs_getSolver returns before any
 * cs_useSolver. */
typedef struct CSsolver CSsolver;

/* A new solver, built as cs_init builds one (its default error handlers,
 * error code 0, no variable, level 0); the current solver stays current
 * and is left as it was. The host owns the handle and frees it with
 * cs_deleteSolver; cs_end of the new solver, while it is current, frees
 * what it holds but not the handle (cs_init may build it again). NULL with
 * CS_ERR_NO_MEM raised in the current solver (whose handler runs; the
 * default one aborts) when memory runs out; nothing is left allocated
 * then. Callable whether or not the current solver is built, and from the
 * host's callbacks. Cost: cs_init's allocations and a copy of the state
 * (about 1 kB) twice. */
CS_API CSsolver* cs_newSolver(void);

/* Makes solver current; every function then acts on it, and the solver
 * that was current keeps its state untouched until it is current again.
 * Returns 1, also when solver is current already (nothing changes then).
 * Returns 0 and raises CS_ERR_MISUSE in the current solver, which stays
 * current, when solver is NULL or not a live solver (deleted, or never
 * made by cs_newSolver or given by cs_getSolver), and when the current
 * solver runs host code it goes on from (see "Several solvers" above): a
 * search and its callbacks, demons, error handlers, undo callbacks,
 * locators, no-good filters and release callbacks, a cs_deleteSolver.
 * Callable whether or not either solver is built. Cost: a walk over the
 * live solvers and a copy of the state (about 1 kB) twice; nothing else,
 * and the other functions cost the same with any number of solvers. */
CS_API CSbool cs_useSolver(CSsolver* solver);

/* The current solver: the first solver until cs_useSolver makes another
 * current. Never NULL. Reads one pointer. */
CS_API CSsolver* cs_getSolver(void);

/* Ends solver as cs_end would (every variable, constraint, context,
 * profiler and no-good set of it is freed; the no-good sets' release
 * callbacks run with solver current for that time, and must not switch)
 * and frees the handle, which is no longer live. The current solver stays
 * current and is left as it was. Returns 1; 0 with CS_ERR_MISUSE raised in
 * the current solver, deleting nothing, when solver is NULL, not live, the
 * current solver (make another current first), or the first solver (end it
 * with cs_end instead), and when called while another cs_deleteSolver
 * ends its solver. Callable from the host's callbacks, for another solver
 * than the current. Cost: that of cs_end on solver. */
CS_API CSbool cs_deleteSolver(CSsolver* solver);

/* ------------------------------------------------------------------------
 * Variables and domains
 * ------------------------------------------------------------------------ */

/* A variable with domain min..max; NULL (no error) when min > max, NULL with
 * CS_ERR_NO_MEM when memory is exhausted. Any range of int values is a valid
 * domain, INT_MIN..INT_MAX (2^32 values) included. Variables live until
 * cs_end, whatever context made them. */
CS_API CSint* cs_createCSint(int min, int max);

/* A constant: cs_createCSint(value, value). */
CS_API CSint* CSINT(int value);

/* cs_createCSint then cs_setName; the variable is returned even when naming
 * ran out of memory, and left unnamed when name is NULL. */
CS_API CSint* cs_createNamedCSint(int min, int max, const char* name);

/* Copies name into the variable. A NULL name changes nothing. On memory
 * exhaustion the variable is left unnamed. */
CS_API void cs_setName(CSint* variable, const char* name);

/* An array of n new variables over min..max. The array (not its variables)
 * belongs to the context that is innermost at the call: it is freed when that
 * context is restored AND when it is accepted (at level 0, by cs_end), so a
 * constraint that keeps the array must not outlive that context. Make arrays
 * that constraints keep at level 0, or use an array of your own. The
 * variables live until cs_end. n = 0 gives an empty array. NULL when n < 0
 * (nothing made), on memory exhaustion, or when n > 0 and min > max. */
CS_API CSint** cs_createCSintArray(int n, int min, int max);

/* A variable whose domain is exactly the n given values (repeats count once);
 * the values are read during the call only. NULL when values is NULL, n < 1 or
 * memory is exhausted. */
CS_API CSint* cs_createCSintFromDomain(const int* values, int n);

CS_API CSbool cs_isFree(CSint* variable);         /* more than one value */
CS_API CSbool cs_isInstantiated(CSint* variable); /* exactly one value */
CS_API int cs_getMin(CSint* variable);
CS_API int cs_getMax(CSint* variable);
/* Number of values in the domain, saturated: a domain of 2^31 values or more
 * reads 2147483647 (INT_MAX); cs_isFree and the searches see the true size. */
CS_API int cs_getNbElements(CSint* variable);
/* Number of constraint attachments ever made to the variable; never lowered. */
CS_API int cs_getNbConstraints(CSint* variable);
/* The variable's own copy of its name, or NULL. */
CS_API char* cs_getName(CSint* variable);

/* The value of a fixed variable. On a free variable raises CS_ERR_GETVALUE
 * (by default a message on stderr) and returns the minimum as read after the
 * handler returned. */
CS_API int cs_getValue(CSint* variable);

/* Reads n variables at once: out[i] receives the value of vars[i] when it is
 * fixed, and its minimum when it is free (no error is raised for a free
 * variable). Returns the number of free variables among them, 0 when every
 * one is fixed. Returns -1 and writes nothing when n < 0, when n > 0 and vars
 * or out is NULL, or when an element of vars is NULL. The arrays belong to
 * the caller and are read or written during the call only. Cost: O(n), no
 * allocation; one call in place of n calls of cs_getValue. */
CS_API int cs_getValues(CSint** vars, int n, int* out);

/* Smallest value of the domain greater than a, and largest value smaller
 * than a. At the end of the domain they return the sentinels 2147483647
 * (when a >= max) and -2147483648 (when a <= min); since those are also
 * possible values, stop a walk by comparing with cs_getMax or cs_getMin:
 *   for (int v = cs_getMin(x);; v = cs_getNextValue(x, v)) {
 *     ... use v ...
 *     if (v == cs_getMax(x)) break;
 *   } */
CS_API int cs_getNextValue(CSint* variable, int a);
CS_API int cs_getPreviousValue(CSint* variable, int a);

CS_API CSbool cs_isIn(CSint* variable, int a);

/* A new array of the domain's values in increasing order (cs_getNbElements()
 * of them below 2^31 values), owned by the host and released with
 * cs_freeDomain. NULL on memory exhaustion. */
CS_API int* cs_getDomain(CSint* variable);
CS_API void cs_freeDomain(int* domain); /* NULL is ignored */

/* ------------------------------------------------------------------------
 * Contexts. A context records the state when it is saved; restoring it undoes
 * every narrowing, posting and host undo point made since, newest first.
 * Level 0 means no saved context. With no saved context the one-context
 * functions below do nothing.
 * ------------------------------------------------------------------------ */

/* Opens a context and returns its level (1 for the first). When memory runs
 * out and the host's handler returns, no context is opened and the current
 * level is returned. */
CS_API int cs_saveContext(void);
/* Drops the innermost context; its changes belong to the enclosing one and are
 * undone when that one is restored. Nothing at level 0. */
CS_API void cs_forgetSaveContext(void);
/* Drops the innermost context and makes its changes permanent: no restore can
 * undo them any more. Also frees the arrays that cs_createCSintArray made in
 * that context. Nothing at level 0. */
CS_API void cs_acceptContext(void);
/* Drops the innermost context and undoes everything done since it opened.
 * Nothing at level 0. Where a context accepted inside it changed domains or
 * posted constraints, those stay while the values narrowed before them come
 * back: every constraint is then rebuilt and filters again over the
 * restored domains, as if it had been posted there. Should that filtering
 * fail, the store of the now innermost level is inconsistent with no call to
 * report it to: every search returns 0 at once until that level is restored
 * too (at level 0, until cs_end, as for a failed posting). */
CS_API void cs_restoreContext(void);
/* cs_restoreContext() then cs_saveContext(); returns the new level, which is
 * the level before the call. At level 0 does nothing and returns 0. */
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
/* The current context level: the number of saved contexts, 0 when there is
 * none; what cs_saveContext returned for the innermost one. Reads one
 * counter. */
CS_API int cs_getContextLevel(void);
/* Host undo: callback(subject, value) runs when a restore undoes this point;
 * an accept drops it without calling. Nothing is recorded when callback is
 * NULL or memory runs out, nor at level 0 (no saved context), where no
 * restore can reach it. */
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
 * exactly one argument; a '*' width is not supported. Nothing is written when
 * format or stream is NULL; %A writes nothing for a NULL array, a negative n
 * or an array holding NULL. */
CS_API void cs_printf(const char* format, ...);
CS_API void cs_fprintf(FILE* stream, const char* format, ...);

/* ------------------------------------------------------------------------
 * Profiler: per constraint, how often propagation woke it, how often it
 * failed and the time its handlers took, labelled with the place in the host
 * program that posted it and the variables it covers.
 * ------------------------------------------------------------------------ */

/* A profiler; created by cs_createProfiler, released by cs_end. */
typedef struct CSprofiler CSprofiler;

/* Names the call site of the constraint being posted: a text the library
 * copies at once (NULL stands for the empty text). Called at every posting,
 * whether or not a profiler exists. The default locator gives
 * "file\tline\taddress\tsymbol" for the first return address outside the
 * library: file and line from the host's debugging information, else the
 * module's path and 0; the symbol (a C++ one demangled, for example
 * "shop::post(CSint*, CSint*)"), else "(unknown)"; when nothing can be
 * found, "(unknown)\t0\t0\t(unknown)". A posting under the default locator
 * keeps only that return address; its text is worked out when profiler
 * output first names it. */
typedef const char* (*CSlocator)(void* argument);

/* Installs locator, called with argument at every posting, and a copy of
 * formatName (may be NULL), written in the profiler output. A NULL locator
 * restores the default one. On memory exhaustion nothing changes. */
CS_API void cs_setProfilerLocator(const char* formatName, CSlocator locator,
                                  void* argument);

/* Kind 0, the constraint profiler, is the only kind: a new profiler, not yet
 * enabled, with no counts. NULL for any other kind or on memory exhaustion. */
CS_API CSprofiler* cs_createProfiler(int kind);

/* An enabled profiler counts and times; counts and times accumulate across
 * disable and enable and are never reset. The start time is that of the
 * first enable, the end time that of the last disable. A call that finds no
 * memory for a label seen for the first time is not counted (CS_ERR_NO_MEM
 * raised). NULL profilers are ignored here and by cs_deleteProfiler.
 * Timing costs two reads of the monotonic clock per handler call, and only
 * while a profiler is enabled; without one the propagation pays nothing. */
CS_API void cs_enableProfiler(CSprofiler* profiler);
CS_API void cs_disableProfiler(CSprofiler* profiler);
/* Stops the profiler for good: it counts no more and cannot be enabled again,
 * but it can still be written until cs_end, which frees it. */
CS_API void cs_deleteProfiler(CSprofiler* profiler);
/* With on nonzero, the profiler's output adds each label's time and
 * variables (see cs_profilerWrite); with 0 it is the plain counts again,
 * as a new profiler writes them. The times are kept either way. A NULL
 * profiler is ignored. */
CS_API void cs_setProfilerExtraFields(CSprofiler* profiler, CSbool on);

/* Writes a header of "name: value" lines, a line "__DATA__", then one line
 * per constraint label: "locator\tkind name\tcalls\tfailures". The header
 * lines, in order: "Tarn Profiler: Constraint 1.0", "Tarn Version",
 * "start_time" and "end_time" (seconds since the epoch; when set),
 * "platform" (and "arch" with the default locator), "format". A reader
 * splits a data line from its end: the locator text may hold tabs.
 * With cs_setProfilerExtraFields, the header ends with two more lines,
 * "enabled_ms" (the time the profiler has been enabled, in milliseconds
 * from the monotonic clock, up to now while enabled) and "extra_fields"
 * (the names of the fields that then follow failures on each data line,
 * "time_ms\tvariables"):
 *   time_ms    the time of the label's handler calls, failing ones
 *              included, in milliseconds with six decimals ("0.004250"),
 *              less the time of other handlers run inside them; a relation
 *              posted from a demon callback has its own line and time,
 *              which its demon's time does not include;
 *   variables  the distinct variables its constraints were attached to, in
 *              attachment order, ", "-separated: the name (tabs and line
 *              ends shown as spaces), else the value of a variable created
 *              fixed, else "#n" for the n-th variable created since cs_init
 *              (from 0); after eight, " and k more"; empty for relations
 *              posted from demon callbacks.
 * A NULL profiler or stream writes nothing. Writing costs, per label, a
 * sort of its variables when it has more than eight and the variables
 * field is written. */
CS_API void cs_profilerWrite(CSprofiler* profiler, FILE* stream);
/* Writes to the file at path, created or truncated; 0 on success, EOF when
 * the file cannot be opened or written (or profiler or path is NULL). */
CS_API int cs_profilerWriteFile(CSprofiler* profiler, const char* path);

/* ------------------------------------------------------------------------
 * Relations with a constant: narrow once, undone by restoring the context;
 * nothing is kept. 0 when the relation cannot hold or the propagation fails
 * (at level 0 this marks the store failed, see the top of this file).
 * ------------------------------------------------------------------------ */

CS_API CSbool cs_EQ(CSint* x, int k);
CS_API CSbool cs_NEQ(CSint* x, int k);
CS_API CSbool cs_LE(CSint* x, int k);
CS_API CSbool cs_GE(CSint* x, int k);
CS_API CSbool cs_LT(CSint* x, int k);
CS_API CSbool cs_GT(CSint* x, int k);

/* ------------------------------------------------------------------------
 * Relations between two variables: propagating constraints, kept until the
 * context that posted them is restored (for good once accepted or posted at
 * level 0). 0 when violated, when propagation fails or when memory is
 * exhausted; x and y the same variable gives 0 for Neq, Lt and Gt and 1,
 * posting nothing, for Eq, Le and Ge.
 * ------------------------------------------------------------------------ */

CS_API CSbool cs_Eq(CSint* x, CSint* y);  /* domains kept equal value by value */
CS_API CSbool cs_Neq(CSint* x, CSint* y); /* acts once one side is fixed */
CS_API CSbool cs_Le(CSint* x, CSint* y);  /* bounds consistent */
CS_API CSbool cs_Ge(CSint* x, CSint* y);
CS_API CSbool cs_Lt(CSint* x, CSint* y);
CS_API CSbool cs_Gt(CSint* x, CSint* y);

/* Pairwise different values: value elimination when a variable is fixed and
 * a pigeonhole test on the span of all bounds. The array is kept and read
 * later: keep it alive and unchanged while the constraint can wake. n = 0
 * posts nothing and gives 1. 0, posting nothing, when n < 0 or vars is NULL
 * or holds NULL. */
CS_API CSbool cs_AllNeq(CSint* const* vars, int n);

/* A new variable equal to the smallest (cs_Min) or largest (cs_Max) of the n
 * variables of vars, kept bounds consistent with them; once it is fixed, some
 * argument must still hold its value. The array is kept and read later: keep
 * it alive and unchanged while the constraint can wake. n < 1 gives the
 * constant 2147483647 (cs_Min) or -2147483648 (cs_Max). NULL when vars or one
 * of its n variables is NULL, or on memory exhaustion. */
CS_API CSint* cs_Min(CSint* const* vars, int n);
CS_API CSint* cs_Max(CSint* const* vars, int n);
/* The same over the n variables that follow n; the library keeps its own
 * copy of them, released with the constraint. */
CS_API CSint* cs_VMin(int n, ...);
CS_API CSint* cs_VMax(int n, ...);

/* A new variable V equal to values[index], kept domain consistent with index
 * in both directions; index is first narrowed to 0..n-1. The array is kept
 * and read later: keep it alive and unchanged while the constraint can wake.
 * NULL, with index untouched, when n < 1 or values is NULL. NULL when index
 * cannot be narrowed to 0..n-1 (at level 0 the store is then marked failed,
 * as after a posting that returns 0), or on memory exhaustion. */
CS_API CSint* cs_Element(CSint* index, const int* values, int n);

/* ------------------------------------------------------------------------
 * Arithmetic. Each returns a new variable (or a fixed one when the result is
 * decided at posting), or NULL on memory exhaustion. The new variable lives
 * until cs_end; the constraint that defines it is kept as a relation is.
 * ------------------------------------------------------------------------ */

/* x + y and x - y over the values whose exact sum or difference fits 32 bits:
 * the result's domain is the exact range cut to the 32-bit range, and the
 * operands' values whose result would leave it are never part of a solution.
 * A fixed result with nothing posted only when the exact result is one value
 * and both operands were created fixed or are fixed with no saved context
 * (so that no restore can widen them again; otherwise the fixed result is
 * kept equal to the sum by a posted constraint); NULL with CS_ERR_OVERFLOW when no sum or difference fits 32 bits, and NULL
 * when removing the operands' other values fails in propagation. cs_Sub(x, x)
 * is the constant 0 with nothing posted; cs_Add(x, x) keeps the result's
 * bounds at twice x's and x's within half the result's. */
CS_API CSint* cs_Add(CSint* x, CSint* y);
CS_API CSint* cs_Sub(CSint* x, CSint* y);

/* Sum of n terms. The array is kept and read later: keep it alive and
 * unchanged while the constraint can wake. n = 0 gives a constant 0; n = 1
 * returns terms[0] itself. NULL with CS_ERR_OVERFLOW when the sum of the
 * minima is above 2147483647 or the sum of the maxima below -2147483648 (no
 * 32-bit value is possible). NULL, posting nothing, when n < 0 or terms is
 * NULL or holds NULL. */
CS_API CSint* cs_Sigma(CSint* const* terms, int n);
/* Sum of the n variables that follow n; the library keeps its own copy, so
 * nothing needs to stay alive. n = 0 gives a constant 0. NULL, posting
 * nothing, when n < 0 or a variable is NULL. */
CS_API CSint* cs_VAdd(int n, ...);
/* x0 - (x1 + ... + x(n-1)) for the n variables that follow n, copied by the
 * library. n = 0 gives a constant 0. NULL, posting nothing, when n < 0 or a
 * variable is NULL. From three variables on it is one weighted sum, so no
 * difference that fits 32 bits is lost to a partial sum that does not; NULL
 * with CS_ERR_OVERFLOW when no difference fits 32 bits (as cs_Sub for two). */
CS_API CSint* cs_VSub(int n, ...);
/* Weighted sum of n terms with n coefficients. Both arrays are kept and read
 * later: keep them alive and unchanged while the constraint can wake. n = 0
 * gives a constant 0. NULL with CS_ERR_OVERFLOW when the bounds of the sum
 * leave the 64-bit range or it can take no 32-bit value. NULL, posting
 * nothing, when n < 0, either array is NULL or terms holds NULL. */
CS_API CSint* cs_ScalProd(CSint* const* terms, const int* coefficients, int n);
/* n variables then n int coefficients follow n; copied by the library, so
 * nothing needs to stay alive. n = 0 gives a constant 0. NULL, posting
 * nothing, when n < 0 or a variable is NULL. */
CS_API CSint* cs_VScalProd(int n, ...);

/* x * y over the values whose exact product fits 32 bits, kept consistent on
 * the bounds (holes are never propagated; a factor loses 0 when the product
 * cannot be 0). The new variable's bounds are the exact products of the
 * operands' bounds cut to the 32-bit range, and the operands lose at posting
 * the values whose every product leaves it. NULL with CS_ERR_OVERFLOW when
 * no product fits 32 bits; NULL when that narrowing fails (at level 0 the
 * store is then marked failed) or on memory exhaustion. */
CS_API CSint* cs_Mul(CSint* x, CSint* y);
/* The exact quotient z with x = z * y (no remainder), kept consistent on the
 * bounds as a product. When y's bounds admit 0 the quotient starts over the
 * whole 32-bit range (with y = 0, any quotient fits x = 0 and none fits
 * another x: a y fixed to 0 fixes x to 0 at posting). NULL (no error code)
 * when no 32-bit quotient fits the bounds, as for 7 / 2 or -2147483648 / -1,
 * or when x cannot be 0 while y is 0 (at level 0 the store is then marked
 * failed); NULL on memory exhaustion. */
CS_API CSint* cs_Div(CSint* x, CSint* y);
/* x0 * x1 * ... * x(n-1) for the n variables that follow n, as a chain of
 * products; n = 1 returns x0 itself. NULL, with nothing posted, when n < 1 or
 * an argument is NULL; NULL on memory exhaustion. */
CS_API CSint* cs_VMul(int n, ...);
/* ((x0 / x1) / x2) ... / x(n-1), each step an exact quotient as in cs_Div; the
 * steps already posted stay when a later one gives NULL. NULL as for cs_VMul,
 * and when a step has no quotient. */
CS_API CSint* cs_VDiv(int n, ...);

/* |x|, holes included: a value removed from either side is carried over to
 * the other. -2147483648 has no 32-bit absolute value: it is removed from x.
 * NULL when that removal fails (at level 0 the store is then marked failed,
 * as after a posting that returns 0), or on memory exhaustion. */
CS_API CSint* cs_Abs(CSint* x);

/* ------------------------------------------------------------------------
 * Reified relations. Each returns a new Boolean variable b (domain 0..1) that
 * is 1 exactly when the relation holds: while b is free it is fixed as soon
 * as the domains decide the relation, and once b is fixed (by the library or
 * the host) the relation or its negation is enforced. A relation already
 * decided at posting gives a new variable fixed to 0 or 1 and posts nothing.
 * NULL on memory exhaustion. Nothing is narrowed at posting. b lives until
 * cs_end; the constraint that ties it to the relation is kept as a relation
 * is.
 * ------------------------------------------------------------------------ */

CS_API CSint* cs_ReifEq(CSint* x, CSint* y);  /* x = y; holes taken into account */
CS_API CSint* cs_ReifNeq(CSint* x, CSint* y); /* x != y */
CS_API CSint* cs_ReifEQ(CSint* x, int k);     /* x = k */
CS_API CSint* cs_ReifNEQ(CSint* x, int k);    /* x != k */

/* Order relations; only bounds are read. */
CS_API CSint* cs_ReifLt(CSint* x, CSint* y); /* x < y */
CS_API CSint* cs_ReifLe(CSint* x, CSint* y); /* x <= y */
CS_API CSint* cs_ReifGt(CSint* x, CSint* y); /* x > y */
CS_API CSint* cs_ReifGe(CSint* x, CSint* y); /* x >= y */
CS_API CSint* cs_ReifLT(CSint* x, int k);    /* x < k */
CS_API CSint* cs_ReifLE(CSint* x, int k);    /* x <= k */
CS_API CSint* cs_ReifGT(CSint* x, int k);    /* x > k */
CS_API CSint* cs_ReifGE(CSint* x, int k);    /* x >= k */

/* ------------------------------------------------------------------------
 * Conditional equality and membership.
 * ------------------------------------------------------------------------ */

/* x = a if and only if y = b, kept as a relation between two variables is.
 * Acts only when x or y is instantiated: x losing a does not remove b from
 * y; y later fixed to b then fails. x and y may be one variable. 0 when
 * violated at posting, when propagation fails or when memory is exhausted
 * (at level 0 this marks the store failed). */
CS_API CSbool cs_IfEq(CSint* x, CSint* y, int a, int b);
/* x = a and y = b never both hold; acts when x or y is instantiated. */
CS_API CSbool cs_IfNeq(CSint* x, CSint* y, int a, int b);

/* Membership narrows x once, like the relations with a constant: nothing is
 * kept, a restore undoes it. 0 as soon as a narrowing fails (the narrowings
 * made before stay until restored; at level 0 the store is marked failed).
 * Arrays are only read during the call. */
/* x takes only values listed in values[0..n-1] (any order, repeats allowed);
 * n = 0 admits nothing and gives 0. 0, narrowing nothing, when n < 0 or
 * values is NULL. */
CS_API CSbool cs_InArray(CSint* x, const int* values, int n);
/* x takes none of values[0..n-1]; n = 0 gives 1. 0, narrowing nothing,
 * when n < 0 or values is NULL. */
CS_API CSbool cs_NotInArray(CSint* x, const int* values, int n);
/* lo <= x <= hi; 0 when lo > hi. */
CS_API CSbool cs_InInterval(CSint* x, int lo, int hi);
/* x takes no value of lo..hi, removed one by one; 1 when lo > hi. */
CS_API CSbool cs_NotInInterval(CSint* x, int lo, int hi);

/* ------------------------------------------------------------------------
 * Index
 * ------------------------------------------------------------------------ */

/* A new variable I over the positions 0..size-1 whose variable holds val,
 * kept so that array[I] = val: a position leaves I when its variable loses
 * val, and I instantiated to i instantiates array[i] to val. I lives until
 * cs_end; the constraint is kept as a relation is. The array is kept and
 * read later: keep it alive and unchanged while the constraint can wake; it
 * must hold size variables. NULL (no error code), posting nothing, when
 * size < 1, when array is NULL or holds NULL, or when no position holds
 * val; NULL with CS_ERR_NO_MEM on memory exhaustion. */
CS_API CSint* cs_Index(CSint* const* array, int size, int val);

/* ------------------------------------------------------------------------
 * Counting, element selection, automata and scheduling resources. Arrays are
 * referenced, not copied: each array is kept and read later, so keep it alive
 * and unchanged while the constraint can wake. Misuse (a NULL array or a NULL
 * element where variables are needed, a NULL variable argument) posts nothing
 * and gives the function's failure result, without setting the error code.
 * ------------------------------------------------------------------------ */

/* count = number of positions i in 0..size-1 with array[i] = val. Returns 1
 * while the store is consistent, 0 when the first filtering fails or memory
 * runs out (CS_ERR_NO_MEM). size <= 0 counts nothing: count is fixed to 0.
 * When every position is already decided, count is fixed to the number of
 * positions fixed to val and nothing is recorded. A count already fixed at
 * posting settles the undecided positions only at their next event. */
CS_API CSbool cs_OccurConstraints(CSint* count, int val, CSint** array, int size);
/* The same constraint under its own label; the result is that of
 * cs_OccurConstraints (1 consistent, 0 failure), as an int. */
CS_API int cs_Occur(CSint* count, int val, CSint** array, int size);
/* A new count variable over [fixed to val, holding val], tied to array as
 * above; a fixed variable when every position is decided (0 for size <= 0).
 * NULL on misuse or memory exhaustion (a count already made stays in the
 * variable pool). */
CS_API CSint* cs_OccurDomain(int val, CSint** array, int size);

/* A new variable result = array[index], index in 0..size-1, kept consistent
 * on whole domains: every value of result is held by a candidate array[i]
 * with i in index, and every i in index has a value in common with result.
 * Once index is fixed to k, result and array[k] have equal domains. index is
 * first narrowed to 0..size-1. NULL when size < 1, when index has no value in
 * 0..size-1, when the candidates span 2^31 values or more, on misuse, and on
 * memory exhaustion (CS_ERR_NO_MEM; a result already made stays in the
 * variable pool). */
CS_API CSint* cs_VarElement(CSint* index, CSint** array, int size);
/* The same relation reasoned on bounds only: result lies within the smallest
 * lower bound and the largest upper bound of the candidates of index (all of
 * that interval, also values no candidate holds), and an index goes when its
 * candidate's bounds miss result's or its candidate is fixed to a value
 * result lacks. Once index is fixed to k, the bounds of result and array[k]
 * are kept equal. Removals inside domains wake nothing. NULL in the same
 * cases as cs_VarElement. */
CS_API CSint* cs_VarElementRange(CSint* index, CSint** array, int size);

/* The word array[0] .. array[size-1] is accepted by a deterministic automaton
 * over states 0..nbStates-1 and symbols 0..nbSymbols-1 (the values of the
 * variables, which are first narrowed to 0..nbSymbols-1). transitions holds
 * nbStates * nbSymbols entries, row by state: transitions[q * nbSymbols + a]
 * is the state reached from q on symbol a; an entry outside 0..nbStates-1
 * (-1, say) is a missing transition. start is the state before the first
 * symbol; finals lists nbFinals accepting states, entries outside
 * 0..nbStates-1 being ignored. After propagation every value left lies on an
 * accepted word within the current domains. The table and finals are read
 * during the posting only; array is kept.
 * Returns 1 while the store is consistent. size < 1 posts nothing and returns
 * 1. Returns 0 when no entry of finals is a state (also nbFinals < 1), when
 * a variable has no value in 0..nbSymbols-1, when no accepted word fits, on
 * memory exhaustion (CS_ERR_NO_MEM), and on misuse: NULL arrays or a NULL
 * variable, nbStates or nbSymbols below 1 (or a table of 2^31 entries or
 * more), start outside 0..nbStates-1. */
CS_API CSbool cs_Regular(CSint** array, int size, const int* transitions, int nbStates,
                         int nbSymbols, int start, const int* finals, int nbFinals);

/* A renewable resource: task i starts at starts[i], runs durations[i] time
 * units and uses heights[i] units of the resource meanwhile; at every time
 * point the heights of the running tasks add up to at most capacity. A task
 * of duration 0 or height 0 uses nothing. The three arrays are kept.
 * Filtering: bounds between heights, durations and capacity; time-tabling
 * over the compulsory parts (the capacity covers their profile, every
 * height leaves room for the other parts over its task's compulsory part,
 * every start moves out of the places where they leave too little room);
 * energetic reasoning over intervals, feeding a private execution window
 * per task back into starts and durations; and, under a capacity of 1 on 12
 * tasks or more, overload checking and edge-finding over the tasks of
 * positive minimum height and duration. A run costs O(n log n) for the
 * time-tabling (and O(log n) more for each profile segment a start is
 * moved past) and for edge-finding, and O(n^2 log n) for the energy; from
 * 32 tasks on, a deferred run's time-tabling updates the profile it kept
 * from the last run, O(n) for each compulsory part that changed, and
 * checks only the tasks that moved or whose earliest or latest placement
 * meets a change. The bounds are applied at each event. On a resource of 12 tasks or more
 * the rest runs once the events queued for the other constraints are
 * handled, once for all the events that woke it meanwhile, and again while
 * it narrows its own variables, so that every call returns with the
 * resource at its fixpoint (the energy waits, at most one run, for the
 * time-tabling's fixpoint, and a time-tabling at its fixpoint is not run
 * again for its own narrowings); a smaller resource runs it at each event. A
 * profiler counts one call for every event that wakes the resource; a
 * failure of the deferred filtering counts as one more call, failed, of the
 * resource, for the event that woke it last, and conflict demons are called
 * as for a failure of that event. The time of a deferred run goes to the
 * resource's line.
 * Returns 1 while the store is consistent, 0 when the first filtering fails
 * or memory runs out (CS_ERR_NO_MEM). n < 1 posts nothing and returns 1.
 * Returns 0 and posts nothing on misuse: a NULL array, variable or capacity,
 * a duration or height whose minimum is negative, a capacity whose minimum is
 * negative. */
CS_API CSbool cs_Cumulative(CSint** starts, CSint** durations, CSint** heights, int n,
                            CSint* capacity);
/* A unary resource: the tasks may not overlap in time (a task of duration 0
 * overlaps nothing). cs_Cumulative with every height and the capacity 1;
 * both arrays are kept. Results and misuse as for cs_Cumulative. */
CS_API CSbool cs_Disjunctive(CSint** starts, CSint** durations, int n);

/* ------------------------------------------------------------------------
 * Search. The searches label by depth-first search: at each choice point
 * they save a context, fix the chosen variable to one value with cs_EQ, go
 * deeper, and after a failure restore the context and try the next value.
 * cs_search, cs_searchFail, cs_Vsearch, cs_findAll and cs_minimize try the
 * values in increasing order; the criteria and matrix searches try the
 * value of smallest score first (the smallest value among equal scores).
 *
 * A search that finds a solution returns 1 with the solution in place and
 * its contexts left open, one per choice level, so that the solution can be
 * read. Save a level before the search and restore to it afterwards:
 *   int level = cs_saveContext();
 *   if (cs_search(vars, n, cs_findFreeVar)) { ... read the values ... }
 *   cs_restoreContextUntil(level);
 * A search that returns 0 because the tree is exhausted leaves state and
 * level as on entry; one stopped by its failure limit, by cs_cancelSearch
 * or by a limit of cs_setSearchLimits leaves its contexts open too (see
 * cs_getSearchStatus to tell these ends apart). The same holds for a search nested in a
 * callback: save a level first and restore to it before the callback
 * returns (cs_findAll does this for its own callback).
 *
 * Every search returns 0 at once, calling nothing, when the store is marked
 * failed (a posting returned 0 at level 0, or in a context since accepted),
 * when size is negative, when the array is NULL (size > 0) or holds NULL,
 * or when a callback is NULL. The counters are cleared when a search starts
 * (a nested search clears them too) and stay readable after it returns.
 * ------------------------------------------------------------------------ */

CS_API CSbool cs_search(CSint** vars, int size, CSfindFreeVar findFreeVar);
/* As cs_search; 0 also when maxFails failures were reached (<= 0: no limit).
 * To tell the limit from an exhausted tree, compare cs_getNbFails() with
 * maxFails: when the limit stopped the search, cs_getNbFails() >= maxFails and
 * the search's contexts are still open. */
CS_API CSbool cs_searchFail(CSint** vars, int size, CSfindFreeVar findFreeVar,
                            int maxFails);
/* int size, then size CSint* arguments, then a CSfindFreeVar; the variables
 * are copied for the search. 0 on memory exhaustion; size 0 labels nothing
 * and returns 1; 0 when size < 0, a variable is NULL or the selection is
 * NULL. */
CS_API CSbool cs_Vsearch(int size, ...);
/* Reports every solution to found, in the order of increasing values; 1 when
 * at least one was reported. State and context level are as on entry when
 * the tree is exhausted; a cancelled search leaves one saved context per
 * active level. Contexts that found leaves open (a nested search that
 * succeeded) are restored after it returns. 0, calling nothing, when found
 * is NULL (and see above). */
CS_API CSbool cs_findAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                         CSfoundAll found);
/* Variable choice by index (negative: nothing left) and values by increasing
 * score of criteria(index, value); a value scoring 2147483647 is never tried.
 * 0, calling nothing, when either callback is NULL (and see above). */
CS_API CSbool cs_searchCriteria(CSint** vars, int size,
                                CSfindFreeVarIndex findFreeVarIndex,
                                CScriteria criteria);
/* As cs_searchCriteria with a failure limit as in cs_searchFail. */
CS_API CSbool cs_searchCriteriaFail(CSint** vars, int size,
                                    CSfindFreeVarIndex findFreeVarIndex,
                                    CScriteria criteria, int maxFails);
/* The criteria search over matrix[r][j]: findFreeRow picks a row, findFreeCol
 * a column in it, criteria(r, j, value) scores the values. cols is handed to
 * the callbacks; the library does not use it to read the rows and does not
 * check their elements. 0, calling nothing, when rows or cols is negative,
 * matrix is NULL (rows > 0) or holds a NULL row, or a callback is NULL. */
CS_API CSbool cs_searchMatrix(CSint*** matrix, int rows, int cols,
                              CSfindFreeRow findFreeRow,
                              CSfindFreeCol findFreeCol,
                              CSmatrixCriteria criteria);
/* As cs_searchMatrix with a failure limit as in cs_searchFail. */
CS_API CSbool cs_searchMatrixFail(CSint*** matrix, int rows, int cols,
                                  CSfindFreeRow findFreeRow,
                                  CSfindFreeCol findFreeCol,
                                  CSmatrixCriteria criteria, int maxFails);

/* Branch and bound with a restart from the root after each solution: found is
 * called with each solution, of strictly decreasing cost (a cost that is not
 * fixed counts as its minimum); the last call holds the optimum, so copy the
 * values there. 1 when at least one solution was reported. The best solution
 * is not in place on return: the bounds "cost below the last cost" are posted
 * at the caller's level and one context may be left open (two or more after a
 * cancellation), so save a level before the call and restore to it after:
 *   int level = cs_saveContext();
 *   cs_minimize(vars, n, cs_findFreeVar, cost, report);
 *   cs_restoreContextUntil(level);
 * Called at level 0, a last bound that fails marks the store failed. 0,
 * calling nothing, when cost or found is NULL (and see above). The best
 * solution stays readable after the call through cs_getBestSolution; a
 * limit of cs_setSearchLimits leaves the contexts as a cancellation
 * does. */
CS_API CSbool cs_minimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                          CSint* cost, CSfoundCost found);
/* The mirror of cs_minimize: the costs reported strictly increase (a cost
 * that is not fixed counts as its maximum), the bound posted after each
 * solution is "cost above the last cost", and the last call holds the
 * maximum. Contexts, bounds, results and failure results as for
 * cs_minimize. */
CS_API CSbool cs_maximize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                          CSint* cost, CSfoundCost found);
/* The best solution of the last cs_minimize or cs_maximize, recorded as each
 * solution is reported (just before found is called), so that it stays
 * readable however the optimisation ended, limits and cancellation
 * included. Copies into values[i] the value vars[i] had at the last report
 * (its minimum when it was not fixed) for i below both size and the
 * optimisation's own size, and into *cost the cost reported (the minimum,
 * or for cs_maximize the maximum, of the cost variable then). values may be
 * NULL when size is 0, cost may be NULL. 1 when the last optimisation
 * reported a solution; 0, writing nothing, when it reported none, when none
 * ran since cs_init, when size < 0 or values is NULL with size > 0, and
 * when memory ran out for the record as the optimisation started
 * (CS_ERR_NO_MEM; the optimisation then ran without it). An optimisation
 * run from a callback of another replaces the record. The record lives
 * until the next optimisation starts or cs_end. Costs O(size). */
CS_API CSbool cs_getBestSolution(int* values, int size, int* cost);

/* Asks the running search to stop at its next value attempt; meant for the
 * callbacks. A search clears the request when it starts, so after a nested
 * search call it again. */
CS_API void cs_cancelSearch(void);

/* Limits, progress and status. The limits and the progress callback are
 * settings read when a search starts outside any other one (a search of
 * its own, not one started from a callback of a running search); they hold
 * for that search and every search started from its callbacks together:
 * their value attempts (what cs_getNbChoicePoints counts) add up, and the
 * clock runs from the start of the outer search. cs_minimize and
 * cs_maximize count over all their passes, the restart search over all its
 * runs. They are checked before each value attempt: when a limit is
 * reached there, the search stops without making or counting that attempt
 * and returns as a cancelled one does (cs_cancelSearch), with the same
 * contexts and state; so does every search of the group still running, at
 * its next value attempt. A single propagation is never interrupted.
 * cs_init starts with no limit and no callback, and cs_end forgets them.
 * With neither set the searches cost what they cost without them. */

/* At most nodes value attempts (<= 0: no limit) and seconds of wall time
 * (<= 0 or NaN: no limit). After a stop by the node limit,
 * cs_getNbChoicePoints() reads nodes when no nested search ran. The clock is
 * read every so many value attempts (at most 16384), a number adapted after
 * each read so that reads come one to a few milliseconds apart at the pace
 * of the attempts before: a search stops that long after its time limit,
 * later when its attempts suddenly become much slower or one propagation
 * runs long. */
CS_API void cs_setSearchLimits(long long nodes, double seconds);

/* What the progress callback is given; valid during the call only. */
typedef struct CSsearchProgress {
  long long nodes;    /* value attempts made by the group so far */
  long long failures; /* failed value attempts so far (what cs_getNbFails
                         counts, over the group) */
  double seconds;     /* wall time since the outer search started */
  int depth;          /* choice levels open in the search that reports, the
                         one about to make its next value attempt included */
  int hasObjective;   /* 1 once an optimisation of the group reported a
                         solution, else 0 */
  int objective;      /* the cost of its last report, when hasObjective */
} CSsearchProgress;

/* Returns 1 to go on, 0 to stop the search as a limit does. It is called in
 * the state of a choice point, before the value attempt that follows it; it
 * may read domains, the counters and the context level, and must not call
 * any other function of the library. */
typedef CSbool (*CSprogressCallback)(const CSsearchProgress* progress,
                                     void* userData);

/* Calls callback(progress, userData) after every everyNodes value attempts
 * (<= 0: never by count), that is when nodes is a multiple of everyNodes,
 * and at the first value attempt after each everySeconds seconds (<= 0 or
 * NaN: never by time; the clock is read as for the time limit). A NULL
 * callback sets none. The limits are checked first: an attempt that reaches
 * a limit calls nothing. */
CS_API void cs_setSearchProgress(CSprogressCallback callback,
                                 long long everyNodes, double everySeconds,
                                 void* userData);

/* Why the last search to return ended. A search nested in a callback sets
 * it too when it returns; the outer search sets it again when it does. */
#define CS_SEARCH_NONE 0       /* no search has returned since cs_init */
#define CS_SEARCH_SOLUTION 1   /* it returned 1 with a solution in place
                                  (the searches that stop at a solution:
                                  all but cs_findAll, cs_minimize and
                                  cs_maximize) */
#define CS_SEARCH_COMPLETE 2   /* it explored everything: no solution (or no
                                  other one) is left; after cs_findAll every
                                  solution was reported, after cs_minimize and
                                  cs_maximize the last report is optimal or
                                  there is none; also when the store is
                                  marked failed */
#define CS_SEARCH_FAIL_LIMIT 3 /* its maxFails was reached */
#define CS_SEARCH_NODE_LIMIT 4 /* the node limit of cs_setSearchLimits */
#define CS_SEARCH_TIME_LIMIT 5 /* the time limit of cs_setSearchLimits */
#define CS_SEARCH_STOPPED 6    /* the progress callback returned 0 */
#define CS_SEARCH_CANCELLED 7  /* cs_cancelSearch */
#define CS_SEARCH_REFUSED 8    /* it did not run: its arguments were refused
                                  (the cases "0 at once, calling nothing" but
                                  the failed store), or memory ran out before
                                  its first choice point */
/* One of the codes above. Reading it costs nothing; the searches set it as
 * they return, whatever their result (cs_findAll, cs_minimize and
 * cs_maximize may return 1 with a limit's code: the solutions reported
 * before the stop are all there is). A search in whose callbacks a nested
 * search was stopped by a limit or the progress callback ends with that
 * code, even when it had no attempt left to make itself. A search started
 * from a callback after the group was stopped stops at its first value
 * attempt with the same code. Memory running out during a search (with a
 * CS_ERR_NO_MEM handler that returns) makes the levels concerned fail, as
 * it always has, and leaves the code of how the search then ended: read
 * cs_getErr() to tell. */
CS_API int cs_getSearchStatus(void);
/* Failures and choice points of the last search. They are counted in 64 bits;
 * a count above 2147483647 reads (and prints) as 2147483647. */
CS_API int cs_getNbFails(void);
CS_API int cs_getNbChoicePoints(void);
/* Nb Fails counts the value attempts whose own propagation failed; Nb Choice
 * Points counts every value attempt. */
/* Writes "\nNb Fails = %d\nNb Choice Points = %d\nHeap Size = %d\n" to stdout
 * or to stream. Heap Size is the number of trail entries reserved so far, a
 * high-water mark of the undo stack that grows by 1024 and never shrinks
 * before cs_end; it is not the process's memory use. Changes made with no
 * saved context (level 0) cannot be undone and take no entry, so a model
 * built at level 0 counts only what the searches and contexts record. */
CS_API void cs_printStats(void);
CS_API void cs_fprintStats(FILE* stream);

/* Ready-made variable selections (usable as CSfindFreeVar): the first free
 * variable; the one with fewest values; fewest values then smallest minimum;
 * the one with most constraint attachments; the smallest minimum then the
 * smallest maximum (the earliest start first, for schedules). Ties go to the
 * earliest. NULL when nothing is free or vars is NULL; NULL elements are
 * skipped. Each costs one pass over the array. */
CS_API CSint* cs_findFreeVar(CSint** vars, int size);
CS_API CSint* cs_findFreeVarNbElements(CSint** vars, int size);
CS_API CSint* cs_findFreeVarNbElementsMin(CSint** vars, int size);
CS_API CSint* cs_findFreeVarNbConstraints(CSint** vars, int size);
CS_API CSint* cs_findFreeVarMinValue(CSint** vars, int size);

/* ------------------------------------------------------------------------
 * Parallel search. The parallel searches run the searches above in forked
 * worker processes, each with its own copy of the solver, and give the same
 * answers: the same set of solutions, the same count of all solutions and
 * the same optimum as the one-process search with the same variables and
 * selection. The calling process (the parent) first enumerates the first
 * levels of the search, each decision x = v propagated, into about 30
 * subproblems per worker (fewer when the tree is smaller), then forks the
 * workers; an idle worker is handed the next subproblem, in the order of
 * the one-process search, and searches it with cs_findAll, cs_search,
 * cs_minimize or cs_maximize. Solutions come back to the parent, which puts
 * each one in place (it posts vars[i] = value at a saved context) and calls
 * found there, in the parent; their order depends on which worker ends
 * first, so it can differ from one run to the next.
 *
 * What the host does: build the whole model before the call, at level 0 or
 * at a saved level, and pass a selection that is a function of the domains
 * only (the built-in ones are), that returns NULL only when every variable
 * of vars is fixed, and that writes nothing: it runs in the workers, which
 * write no output and end with _exit(). The workers inherit everything the
 * process holds at the call (open files and sockets included; they touch
 * none but their own); the host must have no other thread working in the
 * library or allocating memory at the call, and must not start a parallel
 * search from a callback of another. Workers ignore SIGINT; a SIGINT
 * to the parent during the call ends every worker and the call returns with
 * what was found (status CS_SEARCH_CANCELLED), the host's own handler being
 * put back on return. The time limit of cs_setSearchLimits is the call's
 * wall time; on reaching it every worker is ended and the call returns with
 * CS_SEARCH_TIME_LIMIT. The node limit and the progress callback are not
 * used (the workers set their own). cs_cancelSearch from found ends the
 * call (CS_SEARCH_CANCELLED).
 *
 * For an optimisation each better cost found is sent by the parent to
 * every worker; each looks for it every 64 value attempts and restarts its
 * branch and bound from its subproblem under the better cost. A worker that
 * dies (a crash, a kill) is reported on stderr with its subproblem, which
 * is handed out again, and a new worker takes its place; a subproblem that
 * ended three workers is given up (status CS_SEARCH_WORKER_LOST: the answer
 * misses its part). No process is left: every worker is waited for before
 * the call returns, and no descriptor is left open.
 *
 * Every parallel search returns 0 at once, forking nothing, in the cases of
 * the searches above and when workers is below 1 or above 1024, or when the
 * system refuses a socket, memory, a mapping or a fork (status
 * CS_SEARCH_REFUSED, CS_ERR_NO_MEM for memory). Afterwards
 * cs_getNbChoicePoints and cs_getNbFails read the sums over the workers'
 * finished subproblems, cs_getSearchStatus how the call ended, and
 * cs_getParallelStats the rest. Costs: the split, one process per worker,
 * and for each solution a message and its placing in the parent.
 * ------------------------------------------------------------------------ */

/* A subproblem was given up after it ended three workers (or, distributed,
 * when no worker was left); only the parallel, distributed and portfolio
 * searches end with it. */
#define CS_SEARCH_WORKER_LOST 9

/* The first solution that any worker finds, left in place in the parent
 * under one saved context (restore it as after cs_search); 1 then (status
 * CS_SEARCH_SOLUTION), else 0 when no subproblem has a solution (status
 * CS_SEARCH_COMPLETE) or the call was stopped. Which solution comes first
 * may differ from run to run. */
CS_API CSbool cs_parallelSearch(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                int workers);
/* Every solution, each reported once to found, in the parent, in place; 1
 * when at least one was found. found may be NULL, unlike for cs_findAll:
 * the workers then only count the solutions, which cs_getParallelStats
 * reads. State and level are as on entry on return. */
CS_API CSbool cs_parallelFindAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                 CSfoundAll found, int workers);
/* Branch and bound over the workers: found is called in the parent with
 * each solution of strictly lower cost than every one reported before (the
 * cost counts as its minimum), in place; the last call holds the optimum
 * when the call ends complete. 1 when at least one was reported. State and
 * level are as on entry: no bound is posted in the parent, and what
 * cs_getBestSolution reads is left alone (copy the values in found). 0,
 * forking nothing, when cost or found is NULL. */
CS_API CSbool cs_parallelMinimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                  CSint* cost, CSfoundCost found, int workers);
/* The mirror of cs_parallelMinimize: strictly higher costs, counted as the
 * cost's maximum. */
CS_API CSbool cs_parallelMaximize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                  CSint* cost, CSfoundCost found, int workers);

/* ------------------------------------------------------------------------
 * Parallel searches whose model is built by a host function. Where the
 * model is easier to build again than to inherit, the host hands a build
 * function and its data in place of the variables: the call runs build
 * once in the current solver, at the current level, for the split and to
 * place the solutions the workers send; then each forked worker ends the
 * solver it inherited, starts a fresh one (as cs_end then cs_init: the
 * error handlers are the default ones there), runs build itself, makes
 * its own split and serves subproblems as cs_distributedWorker does, over
 * sockets to the parent. The answers, counts and optima are those of
 * cs_parallelFindAll, cs_parallelMinimize and cs_parallelMaximize on the
 * parent's model, and all else is as documented for them (signals, time
 * limit, statistics, lost workers, no process or descriptor left).
 *
 * build(data, &vars, &size, &cost) creates the variables and posts the
 * constraints in the current solver, sets *vars to an array of *size
 * variables to label (host-owned: it must stay valid until the call
 * returns in the parent, and while the worker runs in a worker) and, for
 * an optimisation, *cost to the objective (it starts NULL; it is ignored
 * by cs_parallelBuildFindAll); it returns 1 on success, 0 when it could
 * not build. It must build the same model in every process (the same
 * variables, constraints and postings in the same order): a worker's
 * split that differs from the parent's, like a worker's build that
 * returns 0, leaves no cost or that the worker cannot take, is reported on
 * stderr and refused, its subproblem handed to the other workers, and is
 * not replaced; with every worker refused what is left is given up
 * (status CS_SEARCH_WORKER_LOST). build may allocate, read files and call
 * any function of the solver but the searches, cs_end, cs_init and those
 * of the other solvers; it must write no output a worker should not (it
 * runs in every worker). The parent's solver should hold nothing else
 * that constrains the model, since the workers' holds only what build
 * posts.
 *
 * 0 at once, building nothing (status CS_SEARCH_REFUSED), when build or
 * findFreeVar is NULL, for an optimisation when found is NULL, or when
 * workers is below 1 or above 1024; 0 (status CS_SEARCH_REFUSED) when the
 * parent's build returns 0 or, for an optimisation, leaves *cost NULL.
 * The parent's model stays in its solver on return, state and level as
 * after its build. Costs: those of the parallel searches, and one build
 * per process.
 * ------------------------------------------------------------------------ */

/* The host's model builder: see above. */
typedef CSbool (*CSbuildModel)(void* data, CSint*** vars, int* size, CSint** cost);

/* Every solution of the built model, as cs_parallelFindAll (found may be
 * NULL: the solutions are then only counted). */
CS_API CSbool cs_parallelBuildFindAll(CSbuildModel build, void* data,
                                      CSfindFreeVar findFreeVar, CSfoundAll found,
                                      int workers);
/* Branch and bound over the built model's cost, as cs_parallelMinimize. */
CS_API CSbool cs_parallelBuildMinimize(CSbuildModel build, void* data,
                                       CSfindFreeVar findFreeVar, CSfoundCost found,
                                       int workers);
/* The mirror of cs_parallelBuildMinimize, as cs_parallelMaximize. */
CS_API CSbool cs_parallelBuildMaximize(CSbuildModel build, void* data,
                                       CSfindFreeVar findFreeVar, CSfoundCost found,
                                       int workers);

/* What the last parallel search did. */
typedef struct CSparallelStats {
  int workers;         /* workers forked, replacements included */
  int subproblems;     /* subproblems of the split */
  int redone;          /* subproblems handed out again after a death */
  int deaths;          /* workers that died before they were told to end */
  int lost;            /* subproblems given up */
  long long solutions; /* solutions the workers found (every one, improving
                          or not, for an optimisation) */
  long long nodes;     /* value attempts over the finished subproblems */
  long long failures;  /* failed ones */
  int hasCost;         /* an optimisation reported a solution */
  int cost;            /* the cost of its last report */
} CSparallelStats;

/* Copies the statistics of the last parallel search of the process (all
 * zero when none ran) into *stats; NULL is ignored. */
CS_API void cs_getParallelStats(CSparallelStats* stats);

/* ------------------------------------------------------------------------
 * Distributed search. The same driver over the host's own transport (a
 * message-passing library between machines, for example): one process, the
 * coordinator, calls cs_distributedFindAll, cs_distributedMinimize or
 * cs_distributedMaximize, and each of the transport's workers calls
 * cs_distributedWorker, every process having built the same model in the
 * same order (the same variables, constraints and postings), so that each
 * one's split is the same. The coordinator splits as the parallel searches
 * do, with 30 subproblems per worker, hands each idle worker the number of
 * the next one, sends every better cost to every worker, and at the end
 * orders every worker to stop; the answers, counts and optima are those of
 * the parallel searches. The messages are a few dozen bytes, a solution's
 * 4 bytes a variable more; the library frames nothing and needs each
 * message delivered whole and in order between two processes.
 *
 * The transport is the host's: the library calls its two functions from
 * the calling thread during the call only, and reads the record during the
 * call only. A worker lost by the transport (its receive says so) is
 * reported on stderr with its subproblem, which is handed to another
 * worker; a subproblem that lost three workers is given up (status
 * CS_SEARCH_WORKER_LOST), as is every subproblem left when no worker is.
 * The time limit of cs_setSearchLimits is the coordinator's wall time; a
 * SIGINT to the coordinator ends the call as for the parallel searches
 * (status CS_SEARCH_CANCELLED); the workers are ordered to stop in both
 * cases. cs_getParallelStats reads the coordinator's counts afterwards.
 * ------------------------------------------------------------------------ */

typedef struct CStransport {
  void* data;  /* handed to both functions */
  int workers; /* the workers, numbered 1 .. workers; the coordinator is 0 */
  /* Sends size bytes to peer (a worker sends to 0 only); 0 when the peer
   * is known to be lost, 1 otherwise. */
  CSbool (*send)(void* data, int peer, const void* bytes, int size);
  /* Waits at most timeoutMs milliseconds (-1: as long as it takes) for the
   * next message to this process, copies it into bytes (capacity bytes;
   * the library always offers room for its largest message) and sets *peer
   * to its sender: its size then; 0 when the time ran out; -1 when peer
   * *peer is lost (a worker's receive: when the coordinator is); -2 when
   * the host wants the search ended (the coordinator's call then ends with
   * status CS_SEARCH_CANCELLED; a worker's as at -1). */
  int (*receive)(void* data, int timeoutMs, int* peer, void* bytes,
                 int capacity);
} CStransport;

/* The coordinator's searches: as cs_parallelFindAll, cs_parallelMinimize
 * and cs_parallelMaximize, over transport's workers, which must be between
 * 1 and 1024. 0 at once for the arguments those refuse and a NULL
 * transport or function (status CS_SEARCH_REFUSED), or when memory runs
 * out (CS_ERR_NO_MEM). The workers are not told why; a host ends them
 * itself when its coordinator's call refused. */
CS_API CSbool cs_distributedFindAll(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                    CSfoundAll found, const CStransport* transport);
CS_API CSbool cs_distributedMinimize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                     CSint* cost, CSfoundCost found,
                                     const CStransport* transport);
CS_API CSbool cs_distributedMaximize(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                     CSint* cost, CSfoundCost found,
                                     const CStransport* transport);
/* A worker: searches the subproblems the coordinator hands it, with vars,
 * findFreeVar and cost (NULL for a satisfaction) as the coordinator's call
 * names them, and sends back their solutions, until the coordinator orders
 * it to stop (1) or is lost, or the worker's split differs from the
 * coordinator's (0; a different model: the coordinator sees this worker
 * lost). Writes no output; state and level are as on entry on return, the
 * limits of cs_setSearchLimits and the progress callback cleared (the
 * worker sets its own while it runs). cs_getNbChoicePoints and
 * cs_getNbFails read its own sums. */
CS_API CSbool cs_distributedWorker(CSint** vars, int size, CSfindFreeVar findFreeVar,
                                   CSint* cost, const CStransport* transport);


/* ------------------------------------------------------------------------
 * Value selectors. A selector produces, at each choice point, a sequence of
 * alternatives (a relation between the branching variable and a value); the
 * search tries them in that order, each in the state of the choice point.
 * ------------------------------------------------------------------------ */

/* Method codes of an alternative: x = v, x != v, x <= v, x < v, x >= v,
 * x > v. */
#define VS_EQ 0
#define VS_NEQ 1
#define VS_LE 2
#define VS_LT 3
#define VS_GE 4
#define VS_GT 5

/* One alternative: a method code and a value. */
typedef struct CSvalueSelection {
  int method;
  int value;
} CSvalueSelection;

/* Codes of the built-in selectors for cs_getValueSelector: ascending values;
 * descending values; x <= mid then x > mid; x >= mid then x < mid; x = the
 * median value then x != it. */
#define VS_MIN_TO_MAX 0
#define VS_MAX_TO_MIN 1
#define VS_LOWER_HALF 2
#define VS_UPPER_HALF 3
#define VS_MEDIAN 4

/* A selector: three methods. index is the position of the branching variable
 * in vars; scratch points to 8 bytes (uninitialised, 8-byte aligned) that
 * belong to one choice point from init to end. init and end return 0 to make
 * the level fail; next writes the next alternative and returns 1, or returns
 * 0 when none is left. */
typedef struct CSvalueSelector CSvalueSelector;
typedef CSbool (*CSvalueSelectorInit)(int index, CSint** vars, int size,
                                      void* scratch);
typedef CSbool (*CSvalueSelectorNext)(CSvalueSelection* selection, int index,
                                      CSint** vars, int size, void* scratch);
typedef CSbool (*CSvalueSelectorEnd)(int index, CSint** vars, int size,
                                     void* scratch);

/* The built-in selector of code 0 to 4 (static, never freed); NULL for any
 * other code. */
CS_API CSvalueSelector* cs_getValueSelector(int code);
/* A host selector; init and end may be NULL (they then count as returning 1).
 * NULL when next is NULL, or with CS_ERR_NO_MEM when memory is exhausted.
 * Owned by the host: release it with cs_freeValueSelector. */
CS_API CSvalueSelector* cs_createValueSelector(CSvalueSelectorInit init,
                                               CSvalueSelectorNext next,
                                               CSvalueSelectorEnd end);
/* Releases a selector of cs_createValueSelector. NULL and the built-in
 * selectors are ignored. */
CS_API void cs_freeValueSelector(CSvalueSelector* selector);

/* Drive a selector by hand (or delegate to one from a host selector): its
 * init (1 when it has none), next, and end (1 when it has none). Each
 * returns 0 and calls nothing when selector, vars, scratch or selection is
 * NULL or index is not within 0..size-1. */
CS_API CSbool cs_initValueSelector(CSvalueSelector* selector, int index,
                                   CSint** vars, int size, void* scratch);
CS_API CSbool cs_selectNextValue(CSvalueSelection* selection,
                                 CSvalueSelector* selector, int index,
                                 CSint** vars, int size, void* scratch);
CS_API CSbool cs_endValueSelector(CSvalueSelector* selector, int index,
                                  CSint** vars, int size, void* scratch);
/* Applies the alternative to x with cs_EQ, cs_NEQ, cs_LE, cs_LT, cs_GE or
 * cs_GT. 0 when it fails, and without any change when x or selection is NULL
 * or the method code is not one of VS_EQ..VS_GT. */
CS_API CSbool cs_selectValue(CSint* x, const CSvalueSelection* selection);

/* ------------------------------------------------------------------------
 * Search notification: optional callbacks called at fixed points of the
 * value-selector searches, each given the record's user data. Results of
 * the callbacks are ignored, except found's: 0 rejects the solution, which
 * then counts as a failure and the search goes on. The selection handed to
 * the two selection callbacks is valid only during the call.
 * ------------------------------------------------------------------------ */

typedef struct CSsearchNotify CSsearchNotify;
/* When a search (each run of a restart search) starts, with its limit. */
typedef void (*CSnotifyStart)(int limit, CSint** vars, int size,
                              void* userData);
/* When it ends: its result, its failures (a restart search: the run's). */
typedef void (*CSnotifyEnd)(CSbool result, int failures, int limit,
                            CSint** vars, int size, void* userData);
/* Before an alternative is applied, once it is counted as a choice point. */
typedef void (*CSnotifyBeforeSelection)(int depth, int index,
                                        const CSvalueSelection* selection,
                                        CSint** vars, int size, void* userData);
/* After it was applied: applied is 1 when it could be posted. */
typedef void (*CSnotifyAfterSelection)(CSbool applied, int depth, int index,
                                       const CSvalueSelection* selection,
                                       CSint** vars, int size, void* userData);
/* When a level has chosen its variable (depth 0 at the root); when a level
 * has run out of alternatives below the limit. */
typedef void (*CSnotifyEnter)(int depth, int index, CSint** vars, int size,
                              void* userData);
typedef void (*CSnotifyLeave)(int depth, int index, CSint** vars, int size,
                              void* userData);
/* A solution, with the depth of the last choice (-1 when there was none). */
typedef CSbool (*CSnotifyFound)(int depth, CSint** vars, int size,
                                void* userData);

/* A record with no callbacks; NULL with CS_ERR_NO_MEM when memory is
 * exhausted. Owned by the host: release it with cs_freeSearchNotify. */
CS_API CSsearchNotify* cs_createSearchNotify(void* userData);
CS_API void cs_freeSearchNotify(CSsearchNotify* notify); /* NULL is ignored */
/* Store a callback (NULL clears it); a NULL record is ignored. */
CS_API void cs_searchNotifySetSearchStart(CSsearchNotify* notify,
                                          CSnotifyStart callback);
CS_API void cs_searchNotifySetSearchEnd(CSsearchNotify* notify,
                                        CSnotifyEnd callback);
CS_API void cs_searchNotifySetBeforeValueSelection(
    CSsearchNotify* notify, CSnotifyBeforeSelection callback);
CS_API void cs_searchNotifySetAfterValueSelection(
    CSsearchNotify* notify, CSnotifyAfterSelection callback);
CS_API void cs_searchNotifySetEnter(CSsearchNotify* notify,
                                    CSnotifyEnter callback);
CS_API void cs_searchNotifySetLeave(CSsearchNotify* notify,
                                    CSnotifyLeave callback);
CS_API void cs_searchNotifySetFound(CSsearchNotify* notify,
                                    CSnotifyFound callback);

/* Search branching on vars[i] with selectors[i] (an array parallel to vars),
 * the variable chosen by findFreeVarIndex, and at most maxFails failures
 * (<= 0: no limit). notify may be NULL. 1 with a solution in place and one
 * saved context per choice level; 0 when the tree is exhausted (state and
 * level as on entry), when the limit was reached or the search cancelled
 * (contexts of the active levels left saved). An alternative with a method
 * code outside VS_EQ..VS_GT counts as a failure to apply; an index from
 * findFreeVarIndex that is not below size makes its level fail at once, as
 * an init returning 0 does, but before enter. When end returns 0 after its level found a solution, the
 * contexts of that solution's path are restored before the level fails.
 * 0 at once, calling nothing, when
 * the store is marked failed, size < 0, findFreeVarIndex is NULL, or vars
 * or selectors is NULL (size > 0) or holds a NULL. */
CS_API CSbool cs_searchValueSelectorFail(CSint** vars,
                                         CSvalueSelector* const* selectors,
                                         int size,
                                         CSfindFreeVarIndex findFreeVarIndex,
                                         int maxFails, CSsearchNotify* notify);

/* ------------------------------------------------------------------------
 * No-good sets. A no-good is a conjunction of alternatives over an array of
 * variables that must not all hold; a set of them is a constraint: when all
 * alternatives of a no-good but one hold, the negation of the last is
 * posted, and when all hold the propagation fails. Each no-good watches two
 * of its alternatives. The set keeps at most a given number of no-goods,
 * evicting the oldest; one that causes a failure becomes the newest.
 * ------------------------------------------------------------------------ */

typedef struct CSnoGoodSet CSnoGoodSet;
typedef struct CSnoGood CSnoGood;
/* Asked about every new no-good before it is stored; 0 discards it. */
typedef CSbool (*CSnoGoodFilter)(CSnoGoodSet* set, CSnoGood* noGood,
                                 CSint** vars, int size, void* userData);
/* Called once when the set is destroyed. */
typedef void (*CSnoGoodRelease)(CSnoGoodSet* set, void* userData);

/* An empty set over vars (the array is kept and read later: keep it alive
 * and unchanged while the set exists), keeping at most maxNbNoGoods no-goods
 * (0: no limit). filter and release may be NULL. The set is posted like a
 * constraint and lives as long as one: it is destroyed (release called) when
 * the context it was created in is restored, or by cs_end; a host that uses
 * it across searches creates it below them. NULL when size < 1, vars is NULL
 * or holds a NULL, or maxNbNoGoods < 0; NULL with CS_ERR_NO_MEM when memory
 * is exhausted (release is then never called). */
CS_API CSnoGoodSet* cs_createNoGoodSet(CSint** vars, int size,
                                       CSnoGoodFilter filter, int maxNbNoGoods,
                                       CSnoGoodRelease release, void* userData);
/* Adds the no-good "vars[indices[j]] satisfies selections[j] for every j"
 * (both arrays are copied). It is discarded when the filter rejects it or a
 * stored no-good is a prefix of it; stored no-goods that it is a prefix of
 * are removed. It acts from the next change of a watched variable on. Nothing
 * is stored when an index is outside 0..size-1, when count < 1 or an argument
 * is NULL, or (CS_ERR_NO_MEM) when memory is exhausted. */
CS_API void cs_addNoGood(CSnoGoodSet* set, const int* indices,
                         const CSvalueSelection* selections, int count);
CS_API int cs_getNbNoGoods(CSnoGoodSet* set); /* 0 for NULL */
/* max > 0 removes the oldest no-goods down to max and keeps that limit;
 * 0 removes nothing and lifts the limit; a negative max or a NULL set
 * changes nothing. */
CS_API void cs_setMaxNbNoGoods(CSnoGoodSet* set, int max);
CS_API int cs_getNbNoGoodElements(CSnoGood* noGood); /* 0 for NULL */
/* Writes the variable index and the alternative of element i; writes -1 as
 * the index (and no selection) when i is not within 0..count-1 or noGood or
 * selection is NULL. Nothing when index is NULL. */
CS_API void cs_getNoGoodElementAt(int* index, CSvalueSelection* selection,
                                  CSnoGood* noGood, int i);
/* Removes every stored no-good for which filter returns 0, oldest first. The
 * filter must not add or remove no-goods itself. Nothing when an argument is
 * NULL. */
CS_API void cs_filterNoGood(CSnoGoodSet* set, CSnoGoodFilter filter);

/* ------------------------------------------------------------------------
 * Restart search with no-goods.
 * ------------------------------------------------------------------------ */

/* The failure limit of the next run (<= 0: that run has no limit of its
 * own). */
typedef int (*CSnextLimit)(void* arg);

/* cs_searchValueSelectorFail run again and again from the entry state, each
 * run cut off when its failures reach the limit that nextLimit(nextLimitArg)
 * gives (asked once before the first run and once after each cut-off run).
 * When a run is cut off, the decisions on its search path are stored in
 * noGoods as no-goods (noGoods may be NULL: restarts without learning; its
 * array must be vars, or one whose indices name the same variables), and
 * after the restart the newest no-goods not yet examined are shortened.
 * maxFails limits the failures of all runs together (<= 0: no limit); every
 * run's limit is cut to what is left of it. notify (may be NULL) sees every
 * run as a search of its own. Each run starts under a context of its own,
 * in which the stored no-goods that assert a decision there act before its
 * first decision. 1 with a solution in place (one saved context per choice
 * level, plus one); 0 when a run
 * exhausted its tree or was cancelled (state and context level as on entry)
 * or maxFails was reached (mid-search, as a failure limit leaves it). The
 * counters run over the whole search. Memory exhaustion while recording
 * (CS_ERR_NO_MEM) only records fewer no-goods. 0 at once, calling nothing,
 * for the arguments cs_searchValueSelectorFail refuses or a NULL
 * nextLimit. */
CS_API CSbool cs_searchValueSelectorRestartNG(
    CSint** vars, CSvalueSelector* const* selectors, int size,
    CSfindFreeVarIndex findFreeVarIndex, CSnextLimit nextLimit,
    void* nextLimitArg, int maxFails, CSnoGoodSet* noGoods,
    CSsearchNotify* notify);

/* ------------------------------------------------------------------------
 * Learning search. While a search that learns runs, the library counts two
 * things:
 *   - the weight of each constraint: 1, plus one for every propagation it
 *     made fail (a handler of it returned 0 or emptied a domain); the
 *     weighted degree of a variable is the sum of the weights of the
 *     constraints attached to it, fixed or not, no-good sets left out;
 *   - the activity of each variable: how many changes of its domain (bound
 *     moves, removals, the branching's own included) were undone by a
 *     restore, which is where a search pays for them: every change below a
 *     choice point counts once the search backtracks over it or restarts.
 * Neither is trailed: a restore keeps them, so that what one subtree or run
 * learnt guides the next. The ordinary searches pay one test of a flag per
 * failure and per restore, nothing else. Counting starts, from weights 1 and
 * activities 0, when a learning search starts, or at the first call of a
 * learning selection since a search started (cs_search with
 * cs_findFreeVarDomWdeg, say). It stops when any search starts (a learning
 * selection called by that search starts it again, afresh), when a learning
 * search returns, and at cs_end; counting started by a selection goes on
 * after its search returns, until one of those. A search started in a
 * callback of a learning search thus starts the counts afresh if it uses
 * them, and the outer search goes on with what it left. Ties are broken by
 * a small pseudo-random sequence that restarts from the seed each time
 * counting starts afresh, so the same model, seed and calls give the same
 * answers and counts.
 * ------------------------------------------------------------------------ */

/* The seed of the tie-breaking sequence (0 at load time and after
 * cs_end). */
CS_API void cs_setSearchSeed(unsigned int seed);

/* Learning variable selections, usable wherever a CSfindFreeVar (the first
 * two) or a CSfindFreeVarIndex (the last two) is taken. Among the free
 * variables: the smallest ratio of domain size to weighted degree
 * ("dom/wdeg"), or the largest ratio of activity + 1 to domain size; equal
 * ratios are broken at random (each of k equal candidates with probability
 * 1/k). NULL or -1 when nothing is free or vars is NULL; NULL elements are
 * skipped. Cost: one pass over vars, reading each free variable's
 * attachments for the weighted degree; the first call after a search
 * started also walks every variable and attachment of the solver to start
 * the counts afresh. */
CS_API CSint* cs_findFreeVarDomWdeg(CSint** vars, int size);
CS_API CSint* cs_findFreeVarActivity(CSint** vars, int size);
CS_API int cs_findFreeVarIndexDomWdeg(CSint** vars, int size);
CS_API int cs_findFreeVarIndexActivity(CSint** vars, int size);

/* What the selections read: x's weighted degree and activity as they stand
 * (whatever was last counted; 0 for NULL). Cost: the weighted degree walks
 * x's attachments. */
CS_API long long cs_getWeightedDegree(CSint* x);
CS_API long long cs_getActivity(CSint* x);

/* Variable selections of a learning search. */
#define CS_SELECT_DOM_WDEG 0
#define CS_SELECT_ACTIVITY 1

/* Restart sequences: the failure limit of run k (k = 0, 1, ...) is
 * never (one run, no limit); scale; scale * (k + 1); scale * factor^k
 * (rounded down); scale * luby(k + 1), with luby 1 1 2 1 1 2 4 1 1 2 ...
 * Limits are capped at 2147483647. */
#define CS_RESTART_NONE 0
#define CS_RESTART_CONSTANT 1
#define CS_RESTART_LINEAR 2
#define CS_RESTART_GEOMETRIC 3
#define CS_RESTART_LUBY 4

/* How a learning search labels and restarts. */
typedef struct CSlearningOptions {
  int selection;          /* CS_SELECT_DOM_WDEG or CS_SELECT_ACTIVITY */
  int restarts;           /* CS_RESTART_NONE .. CS_RESTART_LUBY */
  int scale;              /* >= 1 unless restarts is CS_RESTART_NONE */
  double factor;          /* > 1 for CS_RESTART_GEOMETRIC, else unread */
  int maxFails;           /* failures of all runs together; <= 0: none */
  CSnoGoodSet* noGoods;   /* no-goods of cut-off runs, or NULL */
  CSsearchNotify* notify; /* sees every run as a search, or NULL */
} CSlearningOptions;

/* The restart search cs_searchValueSelectorRestartNG with a learning
 * selection and phase saving, over vars: each level chooses its variable
 * with the options' selection, then tries "x = v" and then "x != v", where v
 * is the value x was last tried with ("x = v") in this search, in any run,
 * when it is still in x's domain, and x's minimum otherwise. The weights and
 * activities are counted from the start of the call and kept across runs;
 * with CS_SELECT_ACTIVITY the activities of vars are halved before every run
 * but the first, so that recent changes count most. noGoods (its array must
 * be vars) receives the cut-off runs' search paths as in
 * cs_searchValueSelectorRestartNG, and notify sees each run. The options are
 * read during the call only.
 *
 * Results, context levels and counters as for
 * cs_searchValueSelectorRestartNG: 1 with a solution in place (save a level
 * before the call and restore to it afterwards); 0 when the tree is
 * exhausted (state and level as on entry), the search was cancelled or
 * maxFails was reached (contexts left open). Same model, seed and options:
 * same solution and counts. 0 at once, calling nothing, when options is NULL
 * or holds a code or scale outside the ranges above, and for the arguments
 * the searches refuse; 0 with CS_ERR_NO_MEM when the per-variable arrays (12
 * bytes a variable) or the level storage cannot be had. Cost per node: the
 * selection's pass over vars (reading their domains, and their attachments
 * for dom/wdeg), the propagation; per restore, a walk over the trail entries
 * it undoes; at a cut-off, the no-good recording. The limits and the
 * progress callback of cs_setSearchLimits and cs_setSearchProgress hold for
 * it, as for cs_minimizeLearning, and cs_getSearchStatus tells why it
 * ended. */
CS_API CSbool cs_searchLearning(CSint** vars, int size,
                                const CSlearningOptions* options);

/* Minimisation with the search of cs_searchLearning: each solution is
 * reported to found, of strictly decreasing cost (a free cost counts as its
 * minimum), everything since the call is undone, "cost below the last
 * cost" is posted at the caller's level, and the search goes on from the
 * root with the weights, activities, phases, no-goods and restart sequence
 * as they stand. 1 when at least one solution was reported; the last holds
 * the optimum when the search returns because the tree was exhausted (not
 * cancelled, and cs_getNbFails() below a maxFails > 0). As
 * with cs_minimize, the bounds stay posted at the caller's level and
 * contexts may be left open (a cancellation, maxFails): save a level before
 * the call and restore to it after. 0, calling nothing, when cost or found
 * is NULL (and see cs_searchLearning). */
CS_API CSbool cs_minimizeLearning(CSint** vars, int size, CSint* cost,
                                  CSfoundCost found,
                                  const CSlearningOptions* options);

/* Portfolio minimisation, where splitting does not pay: workers forked
 * processes each run cs_minimizeLearning over the whole of vars with the
 * options, worker k with the seed k (cs_setSearchSeed) and, for odd k, the
 * other of the two selections; worker 0 is thus the one-process search
 * with seed 0. Every better cost is sent to every worker, which restarts
 * its search under it at its next 64 value attempts; the first worker to
 * exhaust its tree proves the last cost reported optimal and the others
 * are ended. found is called in the parent as for cs_parallelMinimize, the
 * limits, SIGINT, a worker's death (its search is started again in a new
 * worker) and the statistics (subproblems: workers) are as for the
 * parallel searches. The options' maxFails, noGoods and notify are not
 * used. 0 at once, forking nothing, in the cases of cs_minimizeLearning and
 * cs_parallelMinimize. To maximise, minimise the negated cost. */
CS_API CSbool cs_portfolioMinimize(CSint** vars, int size, CSint* cost, CSfoundCost found,
                                   const CSlearningOptions* options, int workers);

#ifdef __cplusplus
}
#endif

#endif /* TARN_H */

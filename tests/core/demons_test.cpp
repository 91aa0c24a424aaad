// Event demons: every callback a scenario makes is logged as one line, and the
// whole log is compared with the sequence the demons must produce.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/solver.h"

using tarn::g;

namespace {

std::vector<std::string> demonLog;
// Set: the logging callbacks return 0.
bool refuse = false;
// Run inside a callback when set, with the callback's variable.
std::function<void(CSint*)> inside;

std::string name(CSint* x) { return cs_getName(x) ? cs_getName(x) : "?"; }
// The extra pointer is the kA or kB given at posting, so a log line tells which demon wrote it.
const char* tag(void* extra) { return static_cast<const char*>(extra); }
// The kind name of the label the solver names while the callback runs.
std::string running() {
  // The label is null while no callback runs, which is logged as "none".
  return g.currentDemonLabel ? g.currentDemonLabel->kindName : "none";
}

void log(std::string line) { demonLog.push_back(std::move(line)); }

CSbool onAllKnown(CSint** vars, int n, void* extra) {
  std::string line = std::string(tag(extra)) + " all known n=" + std::to_string(n);
  for (int i = 0; i < n; i++) line += std::string(" ") + name(vars[i]) + "=" + std::to_string(cs_getMin(vars[i]));
  log(line + " [" + running() + "]");
  // A zero result makes the posting or narrowing that led to the call fail. The line is logged
  // first, so a refused call still shows up in the log.
  return !refuse;
}

CSbool onKnown(int value, int index, CSint** vars, int, void* extra) {
  log(std::string(tag(extra)) + " known " + name(vars[index]) + "=" + std::to_string(value) +
      " @" + std::to_string(index) + " [" + running() + "]");
  // The hook runs after this call's own line and before its result is returned, so lines from
  // nested work follow the line of the callback that started it.
  if (inside) inside(vars[index]);
  return !refuse;
}

// The old value is printed beside the current domain, which shows that the narrowing has already
// been applied when the demon is called.
void logChange(CSint* x, int index, int old, void* extra) {
  log(std::string(tag(extra)) + " " + name(x) + " @" + std::to_string(index) + " old " +
      std::to_string(old) + " now " + domainText(x) + " [" + running() + "]");
}

CSbool onChange(CSint* x, int index, int old, CSint**, int, void* extra) {
  logChange(x, index, old, extra);
  if (inside) inside(x);
  return !refuse;
}

// Returning 0 here does not stop the reporting: in scenarios with two conflict demons, a second
// line still follows the first.
CSbool onConflict(CSint* x, int index, CSconflictInfo* info, CSint**, int, void* extra) {
  log(std::string(tag(extra)) + " " + name(x) + " @" + std::to_string(index) + " code " +
      std::to_string(info->code) + " value " + std::to_string(info->value) + " [" + running() +
      "]");
  return 0;  // ignored
}

// A demon callback that always fails.
CSbool refuseOnChange(CSint* x, int index, int old, CSint**, int, void* extra) {
  // This callback ignores both refuse and the hook, so a scenario can have one failing demon while
  // its other demons succeed.
  logChange(x, index, old, extra);
  return 0;
}

// Logs an action with its result.
void act(const std::string& what, bool result) {
  // The result argument is evaluated before this function is entered, so lines logged by callbacks
  // come before the line of the action that caused them.
  log(what + " -> " + std::to_string(result));
}

// The expected lines are compared as one sequence, so a missing, extra or reordered call fails the
// scenario.
struct Scenario {
  const char* name;
  std::function<void()> run;
  std::vector<std::string> expected;
};

CSint* var(const char* n, int min, int max) { return cs_createNamedCSint(min, max, n); }

// Arrays handed to demons must outlive them: each scenario keeps its own.
std::vector<std::vector<CSint*>> arrays;
CSint** keep(std::vector<CSint*> vars) {
  // When the outer vector grows, it moves the inner ones and their buffers stay in place. Pointers
  // returned earlier therefore remain valid until arrays is cleared.
  arrays.push_back(std::move(vars));
  return arrays.back().data();
}

// These are writable arrays because the demons take their extra argument as a non-const void
// pointer.
char kA[] = "A";
char kB[] = "B";

// Action names that begin with two spaces are run from inside a callback, which makes nested steps
// visible in the expected logs.
const Scenario kScenarios[] = {
    {"all known over fixed variables calls at posting and posts nothing",
     [] {
       CSint* x = var("x", 3, 3);
       CSint* y = var("y", 5, 5);
       // Both variables are already fixed and no context is open, so the single call comes before
       // the posting returns and no constraint is left behind.
       act("post", cs_eventAllKnown(keep({x, y}), 2, onAllKnown, kA));
       log(std::string("constraints ") + std::to_string(cs_getNbConstraints(x) + cs_getNbConstraints(y)));
       // With no variables the condition holds at once, so the callback is called with n=0, and a
       // null array is accepted for that length.
       act("post empty", cs_eventAllKnown(nullptr, 0, onAllKnown, kB));
     },
     {"A all known n=2 x=3 y=5 [cs_eventAllKnown]", "post -> 1", "constraints 0",
      "B all known n=0 [cs_eventAllKnown]", "post empty -> 1"}},
    {"all known waits for the last free variable",
     [] {
       CSint* x = var("x", 1, 2);
       CSint* y = var("y", 5, 5);
       CSint* z = var("z", 0, 3);
       // y is fixed from the start. Fixing x still leaves z free, so nothing is logged until z<=0
       // reduces 0..3 to the single value 0; a bound change counts as fixing.
       act("post", cs_eventAllKnown(keep({x, y, z}), 3, onAllKnown, kA));
       act("x=1", cs_EQ(x, 1));
       act("z<=0", cs_LE(z, 0));
     },
     {"post -> 1", "x=1 -> 1", "A all known n=3 x=1 y=5 z=0 [cs_eventAllKnown]", "z<=0 -> 1"}},
    {"all known refusing makes the narrowing fail",
     [] {
       CSint* x = var("x", 1, 2);
       act("post", cs_eventAllKnown(keep({x}), 1, onAllKnown, kA));
       refuse = true;
       // The value 2 is in the domain, so the 0 result can come only from the callback's refusal.
       act("x=2", cs_EQ(x, 2));
     },
     {"post -> 1", "A all known n=1 x=2 [cs_eventAllKnown]", "x=2 -> 0"}},
    {"known reports fixed variables at posting, then each instantiation",
     [] {
       CSint* x = var("x", 3, 3);
       CSint* y = var("y", 1, 4);
       CSint* z = var("z", 0, 9);
       // x is reported before the posting returns, y and z when they become fixed. z>=9 leaves one
       // value of 0..9 and so counts as an instantiation.
       act("post", cs_eventKnown(keep({x, y, z}), 3, onKnown, kA));
       act("y=2", cs_EQ(y, 2));
       act("z>=9", cs_GE(z, 9));
       act("post empty", cs_eventKnown(nullptr, 0, onKnown, kB));
     },
     {"A known x=3 @0 [cs_eventKnown]", "post -> 1", "A known y=2 @1 [cs_eventKnown]", "y=2 -> 1",
      "A known z=9 @2 [cs_eventKnown]", "z>=9 -> 1", "post empty -> 1"}},
    {"known refusing at posting fails the posting",
     [] {
       CSint* x = var("x", 3, 3);
       // Set before the posting, because the fixed x makes the callback run during it.
       refuse = true;
       act("post", cs_eventKnown(keep({x}), 1, onKnown, kA));
     },
     {"A known x=3 @0 [cs_eventKnown]", "post -> 0"}},
    {"new min sees each rise with the bound last reported",
     [] {
       CSint* x = var("x", 0, 9);
       CSint* y = var("y", 0, 9);
       // x is put second so that the logged index, 1, is seen to be the position in the array.
       cs_eventNewMin(keep({y, x}), 2, onChange, kA);
       act("x>=4", cs_GE(x, 4));
       act("x>=6", cs_GE(x, 6));
       // Lowering the maximum and removing the inner 7 leave the minimum at 6, so neither is
       // reported. The domain is then {6, 8}, and x=8 raises the minimum from 6 to 8.
       act("x<=8", cs_LE(x, 8));
       act("x!=7", cs_NEQ(x, 7));
       act("x=8", cs_EQ(x, 8));
       // The bound already holds, so the narrowing succeeds without an event.
       act("y>=0", cs_GE(y, 0));
     },
     {"A x @1 old 0 now {4..9} [cs_eventNewMin]", "x>=4 -> 1",
      "A x @1 old 4 now {6..9} [cs_eventNewMin]", "x>=6 -> 1", "x<=8 -> 1", "x!=7 -> 1",
      "A x @1 old 6 now 8 [cs_eventNewMin]", "x=8 -> 1", "y>=0 -> 1"}},
    {"new max sees each fall, including the one that fixes the variable",
     [] {
       CSint* x = var("x", 0, 9);
       cs_eventNewMax(keep({x}), 1, onChange, kA);
       // Raising the minimum must not wake this demon; it only makes 2 the value that fixes x
       // later.
       act("x>=2", cs_GE(x, 2));
       act("x<=5", cs_LE(x, 5));
       // Removing the current maximum counts as a fall of the bound, from 5 to 4, and not as an
       // inner removal.
       act("x!=5", cs_NEQ(x, 5));
       act("x=2", cs_EQ(x, 2));
     },
     {"x>=2 -> 1", "A x @0 old 9 now {2..5} [cs_eventNewMax]", "x<=5 -> 1",
      "A x @0 old 5 now {2..4} [cs_eventNewMax]", "x!=5 -> 1",
      "A x @0 old 4 now 2 [cs_eventNewMax]", "x=2 -> 1"}},
    {"neq sees inner removals only",
     [] {
       CSint* x = var("x", 0, 9);
       cs_eventNeq(keep({x}), 1, onChange, kA);
       act("x!=5", cs_NEQ(x, 5));
       // 0 is the minimum, so its removal moves a bound and is not reported here. Removing 5 again
       // changes nothing, and x=3 discards many values without a call for them.
       act("x!=0", cs_NEQ(x, 0));
       act("x!=5 again", cs_NEQ(x, 5));
       act("x=3", cs_EQ(x, 3));
     },
     {"A x @0 old 5 now {0..4, 6..9} [cs_eventNeq]", "x!=5 -> 1", "x!=0 -> 1",
      "x!=5 again -> 1", "x=3 -> 1"}},
    {"a refusing demon fails the narrowing; a restore detaches a demon",
     [] {
       CSint* x = var("x", 0, 9);
       // The demon is posted inside the context, so the restore takes back both the failed
       // narrowing and the demon. The second x>=4 then succeeds without a log line.
       cs_saveContext();
       cs_eventNewMin(keep({x}), 1, refuseOnChange, kA);
       act("x>=4", cs_GE(x, 4));
       cs_restoreContext();
       act("x>=4 after restore", cs_GE(x, 4));
       log(std::string("x ") + domainText(x));
     },
     {"A x @0 old 0 now {4..9} [cs_eventNewMin]", "x>=4 -> 0", "x>=4 after restore -> 1",
      "x {4..9}"}},
    {"conflict demon: a failure that never passes it runs nothing",
     [] {
       CSint* x = var("x", 0, 9);
       CSint* y = var("y", 0, 9);
       CSint* z = var("z", 0, 9);
       cs_eventConflict(keep({x}), 1, onConflict, kA);
       cs_eventNewMin(keep({z}), 1, refuseOnChange, kB);
       // x has no link to y or z. The rise of y to 3 raises z through this constraint and fails at
       // z's demon, so the conflict demon on x has nothing to report.
       act("y<=z", cs_Le(y, z));
       act("y>=3", cs_GE(y, 3));
     },
     {"y<=z -> 1", "B z @0 old 0 now {3..9} [cs_eventNewMin]", "y>=3 -> 0"}},
    {"conflict demon passed earlier in the propagation reports the failing event",
     [] {
       CSint* x = var("x", 0, 9);
       CSint* y = var("y", 0, 9);
       act("x<=y", cs_Le(x, y));
       cs_eventNewMin(keep({y}), 1, refuseOnChange, kB);
       cs_eventConflict(keep({y, x}), 2, onConflict, kA);
       cs_eventConflict(keep({x}), 1, onConflict, kA);
       // The rise reaches y through x<=y, and y's demon refuses it. Index 1 can belong only to x
       // in {y, x}, yet the variable logged is y: a conflict callback gets the variable of the
       // failing event, which need not be the one at that index.
       act("x>=3", cs_GE(x, 3));
     },
     {"x<=y -> 1", "B y @0 old 0 now {3..9} [cs_eventNewMin]", "A y @0 code 4 value 3 [cs_eventConflict]",
      "A y @1 code 4 value 3 [cs_eventConflict]", "x>=3 -> 0"}},
    {"conflict codes follow the failing event's kind",
     [] {
       CSint* x = var("x", 0, 9);
       // One conflict demon is posted before the refusing demons and one after them, and both
       // report each failure.
       cs_eventConflict(keep({x}), 1, onConflict, kA);
       cs_eventNewMax(keep({x}), 1, refuseOnChange, kB);
       cs_eventNeq(keep({x}), 1, refuseOnChange, kB);
       cs_eventConflict(keep({x}), 1, onConflict, kA);
       // The context lets the failed x<=5 be undone, so x!=4 then acts on the full 0..9. The codes
       // differ with the event: 2 with the new maximum 5, 1 with the removed value 4.
       cs_saveContext();
       act("x<=5", cs_LE(x, 5));
       cs_restoreContext();
       act("x!=4", cs_NEQ(x, 4));
     },
     {"B x @0 old 9 now {0..5} [cs_eventNewMax]", "A x @0 code 2 value 5 [cs_eventConflict]",
      "A x @0 code 2 value 5 [cs_eventConflict]", "x<=5 -> 0",
      "B x @0 old 4 now {0..3, 5..9} [cs_eventNeq]", "A x @0 code 1 value 4 [cs_eventConflict]",
      "A x @0 code 1 value 4 [cs_eventConflict]", "x!=4 -> 0"}},
    {"conflict on an instantiation gives code 0 and the value",
     [] {
       CSint* x = var("x", 0, 9);
       // This affects the known demon alone, since the conflict callback does not read the flag.
       refuse = true;
       cs_eventKnown(keep({x}), 1, onKnown, kB);
       cs_eventConflict(keep({x}), 1, onConflict, kA);
       act("x=6", cs_EQ(x, 6));
     },
     {"B known x=6 @0 [cs_eventKnown]", "A x @0 code 0 value 6 [cs_eventConflict]", "x=6 -> 0"}},
    {"a callback saving a context learns at once whether its narrowing failed",
     [] {
       CSint* x = var("x", 0, 9);
       CSint* y = var("y", 0, 9);
       CSint* z = var("z", 0, 3);
       act("y<=z", cs_Le(y, z));
       cs_eventNewMin(keep({z}), 1, refuseOnChange, kB);
       cs_eventKnown(keep({x}), 1, onKnown, kA);
       // Both steps try the same narrowing from inside the callback. With a context saved, y>=1
       // propagates to z at once and returns 0. After the restore it is merely queued and returns
       // 1; z's demon refuses it later, so the failure appears as the 0 of x=5.
       inside = [y](CSint*) {
         int level = cs_saveContext();
         act("  inner y>=1", cs_GE(y, 1));
         cs_restoreContextUntil(level);
         act("  queued y>=1", cs_GE(y, 1));
       };
       act("x=5", cs_EQ(x, 5));
       // No context is open here, so the failed propagation is not undone and both variables keep
       // 1..3.
       log(std::string("y ") + domainText(y) + " z " + domainText(z));
     },
     {"y<=z -> 1", "A known x=5 @0 [cs_eventKnown]", "B z @0 old 0 now {1..3} [cs_eventNewMin]",
      "  inner y>=1 -> 0", "  queued y>=1 -> 1", "B z @0 old 0 now {1..3} [cs_eventNewMin]",
      "x=5 -> 0", "y {1..3} z {1..3}"}},
    {"a constraint posted from a callback takes part from then on",
     [] {
       CSint* x = var("x", 0, 9);
       CSint* y = var("y", 0, 9);
       CSint* z = var("z", 0, 3);
       cs_eventKnown(keep({x}), 1, onKnown, kA);
       // The posting happens while x=1 is being propagated. By the time that action returns, y is
       // already cut to z's maximum of 3, and a later rise of y to 2 carries over to z.
       inside = [y, z](CSint*) { act("  post y<=z", cs_Le(y, z)); };
       act("x=1", cs_EQ(x, 1));
       log(std::string("y ") + domainText(y));
       inside = nullptr;
       act("y>=2", cs_GE(y, 2));
       log(std::string("y ") + domainText(y) + " z " + domainText(z));
     },
     {"A known x=1 @0 [cs_eventKnown]", "  post y<=z -> 1", "x=1 -> 1", "y {0..3}", "y>=2 -> 1",
      "y {2, 3} z {2, 3}"}},
    {"nested demons name the innermost while it runs and the outer after",
     [] {
       CSint* x = var("x", 0, 9);
       CSint* y = var("y", 0, 9);
       cs_eventNewMin(keep({y}), 1, onChange, kB);
       cs_eventKnown(keep({x}), 1, onKnown, kA);
       inside = [y](CSint* fixed) {
         // B's callback runs the same hook for y. Without this test the body would run again
         // inside itself and add lines to the log.
         if (fixed != y) {
           // The saved context makes y>=2 propagate at once, so B runs nested inside A's callback.
           // The label logged afterwards must be A's again, not B's and not "none".
           int level = cs_saveContext();
           act("  y>=2", cs_GE(y, 2));
           log(std::string("  [") + running() + "]");
           cs_restoreContextUntil(level);
         }
       };
       act("x=1", cs_EQ(x, 1));
       log(std::string("[") + running() + "]");
     },
     {"A known x=1 @0 [cs_eventKnown]", "B y @0 old 0 now {2..9} [cs_eventNewMin]", "  y>=2 -> 1",
      "  [cs_eventKnown]", "x=1 -> 1", "[none]"}},
    // Accepted contexts: the demons stay, and an outer restore frees their
    // variables again.
    {"all known over variables known only in contexts is called again once an outer "
     "restore frees them and they are known again",
     [] {
       CSint* x = var("x", 0, 3);
       CSint* y = var("y", 0, 3);
       cs_saveContext();
       act("x=1", cs_EQ(x, 1));
       cs_saveContext();
       act("y=2", cs_EQ(y, 2));
       // Both variables are known, so the call comes at posting, but x is fixed only in level 1.
       // The demon must stay attached: accepting level 2 keeps it together with y=2, the restore
       // frees x, and x=3 completes the set a second time.
       act("post", cs_eventAllKnown(keep({x, y}), 2, onAllKnown, kA));
       cs_acceptContext();
       cs_restoreContext();
       act("x=3", cs_EQ(x, 3));
     },
     {"x=1 -> 1", "y=2 -> 1", "A all known n=2 x=1 y=2 [cs_eventAllKnown]", "post -> 1",
      "A all known n=2 x=3 y=2 [cs_eventAllKnown]", "x=3 -> 1"}},
    {"all known whose last variable was fixed in an accepted context waits for the one "
     "an outer restore frees",
     [] {
       CSint* x = var("x", 0, 3);
       CSint* y = var("y", 0, 3);
       act("post", cs_eventAllKnown(keep({x, y}), 2, onAllKnown, kA));
       cs_saveContext();
       act("y=1", cs_EQ(y, 1));
       cs_saveContext();
       act("x=2", cs_EQ(x, 2));
       // The accept makes x=2 permanent, while y=1 still belongs to level 1 and is undone by the
       // next call. The demon must now wait for y, although x was the variable that completed the
       // set before.
       cs_acceptContext();
       cs_restoreContext();
       // The value is read only once x is known to be instantiated.
       act("x=2 still", cs_isInstantiated(x) && cs_getValue(x) == 2);
       // This leaves y with 1..3, still free, so no call may come before y=3.
       act("y>=1", cs_GE(y, 1));
       act("y=3", cs_EQ(y, 3));
     },
     {"post -> 1", "y=1 -> 1", "A all known n=2 x=2 y=1 [cs_eventAllKnown]", "x=2 -> 1",
      "x=2 still -> 1", "y>=1 -> 1", "A all known n=2 x=2 y=3 [cs_eventAllKnown]",
      "y=3 -> 1"}},
    {"known posted over a variable fixed in an outer context reports it again once "
     "it is known again",
     [] {
       CSint* x = var("x", 0, 3);
       CSint* y = var("y", 0, 3);
       cs_saveContext();
       act("x=1", cs_EQ(x, 1));
       cs_saveContext();
       // x is reported at posting although it is fixed only in the outer context. The accept keeps
       // the demon, the restore frees x, and x=2 must then be reported as a new instantiation.
       act("post", cs_eventKnown(keep({x, y}), 2, onKnown, kA));
       cs_acceptContext();
       cs_restoreContext();
       act("x=2", cs_EQ(x, 2));
       act("y=0", cs_EQ(y, 0));
     },
     {"x=1 -> 1", "A known x=1 @0 [cs_eventKnown]", "post -> 1", "A known x=2 @0 [cs_eventKnown]",
      "x=2 -> 1", "A known y=0 @1 [cs_eventKnown]", "y=0 -> 1"}},
};

class DemonTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    demonLog.clear();
    refuse = false;
    inside = nullptr;
  }
  void TearDown() override {
    // The hook may capture variables of the solver, so it is dropped before the fixture is torn
    // down.
    inside = nullptr;
    SolverFixture::TearDown();
    // The arrays go last, since posted demons refer to their storage.
    arrays.clear();
  }
};

int locatorCalls = 0;
// The counter shows whether a posting asked for a location, which the returned text alone would
// not.
const char* countingLocator(void*) {
  locatorCalls++;
  return "site";
}

}  // namespace

TEST_F(DemonTest, CallbackSequencesAreThePrescribedOnes) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    // Each scenario starts from a newly initialised solver, so no variables, demons or contexts
    // carry over from the one before.
    cs_end();
    cs_init();
    demonLog.clear();
    // Scenarios may end with refusal on or the hook set, and either would change the next one's
    // log.
    refuse = false;
    inside = nullptr;
    s.run();
    EXPECT_EQ(demonLog, s.expected);
    // Whatever the scenario did, failures and nested calls included, no demon may still be named
    // as running and the nesting depth must be back at 0.
    EXPECT_EQ(g.currentDemonLabel, nullptr);
    EXPECT_EQ(g.nestingDepth, 0);
  }
}

TEST_F(DemonTest, MisuseAsksNoLocatorAndPostsNothing) {
  cs_setProfilerLocator("count", countingLocator, nullptr);
  CSint* x = cs_createCSint(0, 9);
  // The valid x comes before the null, so a posting that attached variables before checking the
  // whole array would show up in x's constraint count.
  CSint* withNull[] = {x, nullptr};
  CSint* one[] = {x};
  struct Case {
    const char* name;
    CSint** vars;
    int n;
    bool callback;
  };
  const Case cases[] = {{"null array", nullptr, 1, true},
                        {"null element", withNull, 2, true},
                        {"null callback", one, 1, false},
                        {"negative count", one, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cs_eventAllKnown(c.vars, c.n, c.callback ? onAllKnown : nullptr, kA), 0);
    EXPECT_EQ(cs_eventKnown(c.vars, c.n, c.callback ? onKnown : nullptr, kA), 0);
    // This and the next three calls have no result to test, so they are judged by the locator
    // count, the constraint count and the log after the loop.
    cs_eventNewMin(c.vars, c.n, c.callback ? onChange : nullptr, kA);
    cs_eventNewMax(c.vars, c.n, c.callback ? onChange : nullptr, kA);
    cs_eventNeq(c.vars, c.n, c.callback ? onChange : nullptr, kA);
    cs_eventConflict(c.vars, c.n, c.callback ? onConflict : nullptr, kA);
  }
  EXPECT_EQ(locatorCalls, 0);
  EXPECT_EQ(cs_getNbConstraints(x), 0);
  EXPECT_TRUE(demonLog.empty());
}

TEST_F(DemonTest, EveryDemonIsLabelledAndAttachedInIndexOrder) {
  cs_setProfilerLocator("fixed", [](void*) -> const char* { return "here"; }, nullptr);
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  CSint** vars = keep({x, y});
  cs_eventAllKnown(vars, 2, onAllKnown, kA);
  cs_eventKnown(vars, 2, onKnown, kA);
  cs_eventNewMin(vars, 2, onChange, kA);
  cs_eventNewMax(vars, 2, onChange, kA);
  cs_eventNeq(vars, 2, onChange, kA);
  cs_eventConflict(vars, 2, onConflict, kA);
  // New attachments go to the front of a variable's list, so the kinds are listed in reverse order
  // of posting.
  const char* kinds[] = {"cs_eventConflict", "cs_eventNeq", "cs_eventNewMax",
                         "cs_eventNewMin", "cs_eventKnown", "cs_eventAllKnown"};
  for (int i = 0; i < 2; i++) {
    int k = 0;
    for (tarn::Attachment* at = vars[i]->attachments; at; at = at->next, k++) {
      // Stops before an unexpected seventh attachment would index past the end of kinds.
      ASSERT_LT(k, 6);
      EXPECT_STREQ(at->constraint->info->kindName, kinds[k]);
      EXPECT_STREQ(at->constraint->info->locator, "here");
      // The attachment carries the variable's position in the array, 0 for x and 1 for y.
      EXPECT_EQ(at->argument, i);
      // The conflict demon was posted last and so comes first; it alone carries the flag.
      EXPECT_EQ(at->flags, k == 0 ? tarn::kConflictDemonFlag : 0);
    }
    EXPECT_EQ(k, 6);
  }
}

TEST_F(DemonTest, APostingFailingAtLevelZeroMarksTheStoreFailed) {
  CSint* x = cs_createCSint(3, 3);
  CSint* y = cs_createCSint(0, 1);
  CSint** vars = keep({x});
  cs_saveContext();
  refuse = true;
  EXPECT_EQ(cs_eventAllKnown(vars, 1, onAllKnown, kA), 0);
  cs_restoreContext();
  EXPECT_EQ(g.storeFailed, 0);  // a context was open: restoring undoes it
  // The same kind of refusal at level 0 has no context that could undo it, so the store stays
  // marked as failed.
  EXPECT_EQ(cs_eventKnown(vars, 1, onKnown, kA), 0);
  EXPECT_EQ(g.storeFailed, 1);
  CSint* search[] = {y};
  // y is unrelated to the failure and still has two values to try, yet the search fails because
  // the store is marked.
  EXPECT_EQ(cs_search(search, 1, cs_findFreeVar), 0);
}

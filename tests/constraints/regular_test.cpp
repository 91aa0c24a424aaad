// Regular language: posting results, propagation along the layers, misuse,
// and brute force on words of length 3 to 5 with domain consistency.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"

namespace {

// Posts the constraint that a row of variables spells a word accepted by a finite automaton, and
// compares the outcome with code that runs or explores the same automaton without the solver's
// propagation. Automaton serves both sides: post hands its table to cs_Regular, accepts walks it
// over a fixed word. Tests with small fixed automata compare domains written out by hand, or check
// that the constraint still holds once its context is accepted and the enclosing one restored. The
// last test draws random automata; there accepts judges the solutions and supported judges the
// domains left after propagation.
class RegularTest : public SolverFixture {};

using bruteforce::Values;

// The table is flat, with one row of nbSymbols targets per state: reading a in state q leads to
// transitions[q * nbSymbols + a]. A target outside 0..nbStates-1 means that the symbol cannot be
// read there. In kAlternating, state 1 reading 1 uses entry 3 and goes to state 2, while state 2
// reading 1 finds -1 in entry 5.
struct Automaton {
  int nbStates;
  int nbSymbols;
  std::vector<int> transitions;
  int start;
  std::vector<int> finals;

  // Runs the word symbol by symbol as the reference for the solver's answers. The symbol is
  // checked before the lookup and the new state before the next lookup, so neither leads outside
  // the table. With kAlternating, 0 1 0 passes through states 1, 2, 1 and is accepted, and 1 1
  // stops at -1. An empty word is accepted only if start is final.
  bool accepts(const Values& word) const {
    int q = start;
    for (int a : word) {
      if (a < 0 || a >= nbSymbols) return false;
      q = transitions[q * nbSymbols + a];
      if (q < 0 || q >= nbStates) return false;
    }
    // With start in range, q is a real state here, so entries of finals such as -1 or nbStates
    // match nothing.
    for (int f : finals)
      if (f == q) return true;
    return false;
  }

  bool post(CSint** x, int size) const {
    return cs_Regular(x, size, transitions.data(), nbStates, nbSymbols, start, finals.data(),
                      static_cast<int>(finals.size())) != 0;
  }
};

// Words over {0, 1} with no two equal neighbours: state 0 is the start,
// state 1 + a means the last symbol was a.
const Automaton kAlternating = {3, 2, {1, 2, -1, 2, 1, -1}, 0, {0, 1, 2}};

TEST_F(RegularTest, PostingResults) {
  // The same alternation with the missing transitions written as nbStates.
  Automaton outOfRange = kAlternating;
  // 3 is the first number past the states 0..2, so both ways of writing an absent transition must
  // give the same domains.
  for (int& t : outOfRange.transitions)
    if (t < 0) t = 3;
  Automaton noFinal = kAlternating;
  // Two finals are passed, but neither is one of the states 0..2, so no word can end in a final
  // state.
  noFinal.finals = {-1, 3};
  // The single symbol swaps states 0 and 1, and 0 is both start and final: two symbols go 0, 1, 0
  // and are accepted, three end in 1 and are not.
  Automaton evenLength = {2, 1, {1, 0}, 0, {0}};
  struct Case {
    const char* what;
    // A reference, so the automata above must outlive the table of cases.
    const Automaton& automaton;
    std::vector<std::vector<int>> domains;
    bool ok;
    const char* after;  // the domains after a successful posting
  } cases[] = {
      {"alternation, x1 = 0", kAlternating, {{0, 1}, {0}, {0, 1}}, true, "1 0 1"},
      {"missing transitions given as nbStates", outOfRange, {{0, 1}, {0}, {0, 1}}, true, "1 0 1"},
      {"values outside the symbols are cut", kAlternating, {{-3, 0, 1, 5}, {1, 2}, {-1, 0, 1}}, true,
       "0 1 0"},
      {"two equal neighbours forced", kAlternating, {{1}, {1}, {0, 1}}, false, ""},
      {"no accepting state", noFinal, {{0, 1}, {0, 1}}, false, ""},
      {"no value among the symbols", kAlternating, {{0, 1}, {2, 3}}, false, ""},
      {"no accepted word of this length", evenLength, {{0}, {0}, {0}}, false, ""},
      {"even length accepted", evenLength, {{0}, {0}}, true, "0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The variables and the constraint of a case live in its own context, so a failed posting
    // leaves nothing behind for the next case.
    cs_saveContext();
    std::vector<CSint*> x;
    for (const auto& d : c.domains) x.push_back(fromValues(d));
    bool ok = c.automaton.post(x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(ok, c.ok);
    std::string after;
    for (CSint* v : x) {
      if (!after.empty()) after += ' ';
      after += domainText(v);
    }
    // What a failed posting leaves in the domains is not checked.
    if (ok) {
      EXPECT_EQ(after, c.after);
    }
    cs_restoreContext();
  }
  // With size 0 the array may be null, and the posting is expected to succeed even though this
  // automaton has no reachable final state.
  EXPECT_TRUE(noFinal.post(nullptr, 0));
  // With a count of 0 there is no final state to end in, so the posting must fail although x
  // itself is valid.
  std::vector<int> none;
  CSint* x = cs_createCSint(0, 1);
  EXPECT_FALSE(cs_Regular(&x, 1, kAlternating.transitions.data(), 3, 2, 0, none.data(), 0));
}

TEST_F(RegularTest, ALostStateTravelsAlongTheLayers) {
  // An even number of 1s: state 0 even, state 1 odd.
  Automaton parity = {2, 2, {0, 1, 1, 0}, 0, {0}};
  CSint* x[] = {cs_createCSint(0, 1), cs_createCSint(0, 1), cs_createCSint(0, 1),
                cs_createCSint(0, 1)};
  ASSERT_TRUE(parity.post(x, 4));
  // Both halves work on the same posted constraint; the restore must bring back the states lost in
  // the first half, or the second would start from pruned layers.
  cs_saveContext();
  // After 1 0 0 only the odd state is left in front of x[3], and a 1 is the only symbol that leads
  // from there to the even final state.
  ASSERT_TRUE(cs_EQ(x[0], 1) && cs_EQ(x[1], 0) && cs_EQ(x[2], 0));
  EXPECT_EQ(domainText(x[3]), "1");
  cs_restoreContext();
  EXPECT_EQ(domainText(x[3]), "{0, 1}");
  // From the end: the layers lose states backwards.
  ASSERT_TRUE(cs_EQ(x[3], 1) && cs_EQ(x[2], 1) && cs_EQ(x[1], 1));
  // Three 1s are fixed behind x[0], so the run must be in the odd state after it, which only a 1
  // reaches from the start.
  EXPECT_EQ(domainText(x[0]), "1");
}

TEST_F(RegularTest, LosingTheOnlyWayOutOfTheStartFails) {
  // Symbol 2 only first, then any number of 0s and 1s.
  Automaton a = {2, 3, {-1, -1, 1, 1, 1, -1}, 0, {1}};
  CSint* x[] = {cs_createCSint(0, 2), cs_createCSint(0, 2), cs_createCSint(0, 2)};
  ASSERT_TRUE(a.post(x, 3));
  EXPECT_EQ(domainText(x[0]), "2");
  EXPECT_EQ(domainText(x[1]), "{0, 1}");
  EXPECT_EQ(domainText(x[2]), "{0, 1}");
}

TEST_F(RegularTest, Misuse) {
  const Automaton& a = kAlternating;
  CSint* x = cs_createCSint(0, 1);
  // Rows with size 1 see only x, so the null in second place does not matter to them and each of
  // these rows has just the one bad argument it names.
  CSint* withNull[] = {x, nullptr};
  const int* t = a.transitions.data();
  const int* f = a.finals.data();
  // The table behind t has 6 entries whatever the row claims. In the last row, 65536 * 65536 is
  // 2^32, which does not fit a 32-bit int, so a size check in int arithmetic cannot be relied on
  // to refuse it.
  struct Case {
    const char* what;
    CSint** array;
    int size;
    const int* transitions;
    int nbStates, nbSymbols, start;
    const int* finals;
  } cases[] = {
      {"null array", nullptr, 2, t, 3, 2, 0, f},
      {"null variable", withNull, 2, t, 3, 2, 0, f},
      {"null table", withNull, 1, nullptr, 3, 2, 0, f},
      {"null finals", withNull, 1, t, 3, 2, 0, nullptr},
      {"start below the states", withNull, 1, t, 3, 2, -1, f},
      {"start beyond the states", withNull, 1, t, 3, 2, 3, f},
      {"no symbols", withNull, 1, t, 3, 0, 0, f},
      {"no states", withNull, 1, t, 0, 2, 0, f},
      {"a table too large", withNull, 1, t, 65536, 65536, 0, f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(cs_Regular(c.array, c.size, c.transitions, c.nbStates, c.nbSymbols, c.start,
                            c.finals, 3));
  }
  // The refused calls must have left x as it was, with no constraint attached and no value
  // removed.
  EXPECT_EQ(cs_getNbConstraints(x), 0);
  EXPECT_EQ(domainText(x), "{0, 1}");
  EXPECT_EQ(cs_getErr(), CS_ERR_MISUSE) << "a null variable is misuse";
}

// Every value left lies on an accepted word that fits the current domains.
std::string supported(const Automaton& a, CSint** x, int size) {
  // forward[i][q] says that q can be reached from the start with i symbols; backward[i][q] says
  // that a final state can be reached from q with the symbols from i on. A word of size symbols
  // passes through size + 1 states, hence the extra layer.
  std::vector<std::vector<char>> forward(size + 1, std::vector<char>(a.nbStates, 0));
  std::vector<std::vector<char>> backward(size + 1, std::vector<char>(a.nbStates, 0));
  forward[0][a.start] = 1;
  // The filter is needed because randomAutomaton puts -1 among the finals.
  for (int f : a.finals)
    if (f >= 0 && f < a.nbStates) backward[size][f] = 1;
  // Folds both forms of an absent transition, -1 and nbStates, into -1, so that one comparison
  // with 0 guards the use as an index.
  auto target = [&](int q, int s) {
    int t = a.transitions[q * a.nbSymbols + s];
    return t >= 0 && t < a.nbStates ? t : -1;
  };
  // Layer i must be complete before layer i + 1 is built from it, so this pass runs left to right
  // and the next one right to left.
  for (int i = 0; i < size; i++)
    for (int q = 0; q < a.nbStates; q++)
      for (int s = 0; s < a.nbSymbols; s++)
        if (forward[i][q] && cs_isIn(x[i], s) && target(q, s) >= 0) forward[i + 1][target(q, s)] = 1;
  for (int i = size - 1; i >= 0; i--)
    for (int q = 0; q < a.nbStates; q++)
      for (int s = 0; s < a.nbSymbols; s++)
        if (cs_isIn(x[i], s) && target(q, s) >= 0 && backward[i + 1][target(q, s)]) backward[i][q] = 1;
  for (int i = 0; i < size; i++) {
    // target does not check s, so the values left must be symbols of the alphabet; posting cuts
    // the others, as PostingResults shows.
    for (int s = cs_getMin(x[i]); s <= cs_getMax(x[i]); s++) {
      if (!cs_isIn(x[i], s)) continue;
      bool onWord = false;
      // The value needs a single transition that joins both passes: a state reachable in front of
      // x[i] whose target can still reach a final state.
      for (int q = 0; q < a.nbStates; q++)
        onWord = onWord || (forward[i][q] && target(q, s) >= 0 && backward[i + 1][target(q, s)]);
      if (!onWord) return std::string("x").append(std::to_string(i)).append(" keeps ").append(std::to_string(s));
    }
  }
  return "";
}

Automaton randomAutomaton(std::mt19937& random, int nbStates, int nbSymbols) {
  Automaton a{nbStates, nbSymbols, {}, static_cast<int>(random() % nbStates), {}};
  for (int k = 0; k < nbStates * nbSymbols; k++) {
    // A roll of nbStates stands for an absent transition, and one in six of the other rolls is
    // dropped too: with 3 states about 1/4 + 3/4 * 1/6 = 3/8 of the entries are absent.
    int roll = static_cast<int>(random() % (nbStates + 1));
    bool missing = roll == nbStates || random() % 6 == 0;
    a.transitions.push_back(missing ? (random() % 2 ? -1 : nbStates) : roll);
  }
  for (int q = 0; q < nbStates; q++)
    if (random() % 2) a.finals.push_back(q);
  // An invalid final is part of each automaton, to be ignored. If no state was drawn, -1 is the
  // only entry and state 0 is added, so there is always a real final state.
  a.finals.push_back(-1);
  if (a.finals.size() == 1) a.finals.push_back(0);
  return a;
}

// Words over {0, 1} that contain a 1: state 1 once a 1 was read.
const Automaton kContainsOne = {2, 2, {0, 1, 1, 1}, 0, {1}};

// save (A); narrow; save (C); post; narrow; accept; restore (A): the
// accepted word constraint holds over the domains the restore brings back,
// symbols outside the alphabet among them (read out of bounds otherwise).
TEST_F(RegularTest, AnAcceptedWordHoldsAfterTheOuterRestore) {
  struct Narrowing {
    int index;
    int op;  // 0: =, 1: <=, 2: >=, 3: !=
    int value;
  };
  struct Case {
    const char* what;
    std::vector<int> low, high;  // the variables' ranges
    std::vector<Narrowing> outer, inner;
  } cases[] = {
      {"a symbol fixed outside", {0, 0}, {1, 1}, {{0, 0, 1}}, {}},
      {"symbols out of the alphabet cut outside", {-1, -1, 0}, {2, 2, 3},
       {{0, 1, 1}, {1, 2, 0}, {2, 1, 1}}, {}},
      {"a symbol fixed inside too", {-1, 0, 0}, {2, 1, 1}, {{0, 1, 0}}, {{1, 0, 0}}},
      {"a removal inside", {0, 0, -2}, {1, 1, 1}, {{2, 2, 0}, {0, 0, 0}}, {{2, 3, 1}}},
  };
  auto apply = [](CSint** x, const Narrowing& n) {
    switch (n.op) {
      case 0: return cs_EQ(x[n.index], n.value) != 0;
      case 1: return cs_LE(x[n.index], n.value) != 0;
      case 2: return cs_GE(x[n.index], n.value) != 0;
      default: return cs_NEQ(x[n.index], n.value) != 0;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A constraint accepted in the previous case still refers to the static array x, so the solver
    // is started afresh before the entries are overwritten.
    cs_end();
    cs_init();
    int size = static_cast<int>(c.low.size());
    // The accepted constraint reads the array until cs_end.
    static CSint* x[3];
    for (int i = 0; i < size; i++) x[i] = cs_createCSint(c.low[i], c.high[i]);
    cs_saveContext();
    for (const Narrowing& n : c.outer) ASSERT_TRUE(apply(x, n));
    cs_saveContext();
    ASSERT_TRUE(kContainsOne.post(x, size));
    // In the last case x[0] is fixed to 0 and x[2] cut to 0..1 outside; removing 1 from x[2] here
    // leaves x[1] = 1 as the only way to contain a 1.
    for (const Narrowing& n : c.inner) ASSERT_TRUE(apply(x, n));
    cs_acceptContext();
    cs_restoreContext();
    std::vector<CSint*> vars(x, x + size);
    // The restore undoes the outer narrowings, yet no value outside the alphabet may come back:
    // x[2] of the second case was created as 0..3 and must still end within 0..1.
    for (CSint* v : vars) EXPECT_TRUE(cs_getMin(v) >= 0 && cs_getMax(v) <= 1) << domainText(v);
    EXPECT_EQ(findall::reported(vars), findall::expected(vars, [](const Values& w) {
                return kContainsOne.accepts(w);
              }));
  }
}

// The smallest case: two symbols in 0..1 with x[0] = 1 outside.
TEST_F(RegularTest, AnAcceptedWordSeesASymbolFreedByTheRestore) {
  static CSint* x[2];
  x[0] = cs_createCSint(0, 1);
  x[1] = cs_createCSint(0, 1);
  cs_saveContext();
  ASSERT_TRUE(cs_EQ(x[0], 1));
  cs_saveContext();
  // With x[0] = 1 the word is accepted whatever x[1] is. A posting that dropped the constraint for
  // this reason would let 0 0 through after the restore.
  ASSERT_TRUE(kContainsOne.post(x, 2));
  cs_acceptContext();
  cs_restoreContext();
  EXPECT_EQ(findall::reported({x[0], x[1]}), (std::vector<Values>{{0, 1}, {1, 0}, {1, 1}}));
  // The constraint must still propagate, not merely reject finished words: without a 1 in x[0],
  // x[1] has to supply it.
  ASSERT_TRUE(cs_EQ(x[0], 0));
  EXPECT_EQ(domainText(x[1]), "1");
}

// The share of the words over the domains that a accepts, in percent.
int acceptedShare(const Automaton& a, const std::vector<Values>& domains) {
  int words = 0, total = 0;
  Values w(domains.size());
  // The lambda receives itself as self, since it cannot name itself in its own body. It fills w
  // from left to right and counts a word once the last position is set.
  auto visit = [&](auto& self, size_t i) -> void {
    if (i == domains.size()) {
      total++;
      words += a.accepts(w);
      return;
    }
    for (int v : domains[i]) {
      w[i] = v;
      self(self, i + 1);
    }
  };
  visit(visit, 0);
  // Integer division rounds down, and the domains must not be empty, or total would be 0.
  // kAlternating over three domains {0, 1} accepts 0 1 0 and 1 0 1, which is 2 of 8 words, or 25.
  return 100 * words / total;
}

TEST_F(RegularTest, BruteForce) {
  // The fixed seed repeats the same draws in each run, so a failing k can be reproduced.
  std::mt19937 random(7);
  // Symbol sets, with values outside the alphabet now and then.
  const std::vector<Values> pools[] = {{{0, 1}, {-1, 0, 1}, {0, 1, 2}, {0}, {1}},
                                       {{0, 1, 2}, {0, 2}, {1, 2, 3}, {-1, 0, 1, 2}, {1}}};
  for (int k = 0; k < 15; k++) {
    // Size and symbol count follow k modulo 3 and modulo 2, so six consecutive k cover each
    // pairing; k = 4 gives 4 variables, 2 symbols and 3 states.
    int size = 3 + k % 3;
    int nbSymbols = 2 + k % 2;
    Automaton a;
    std::vector<Values> domains;
    // Automata that accept some but not most of the words over the domains.
    for (int share = 0; share < 10 || share > 70;) {
      a = k == 0 ? kAlternating : randomAutomaton(random, 2 + k % 3, nbSymbols);
      domains.clear();
      // Row 0 of pools belongs to 2 symbols and row 1 to 3. The 5 must match the number of sets in
      // each row.
      for (int i = 0; i < size; i++) domains.push_back(pools[nbSymbols - 2][random() % 5]);
      share = acceptedShare(a, domains);
    }
    bruteforce::check({.name = "cs_Regular " + std::to_string(k),
                       .domains = domains,
                       .post = [a, size](CSint** x) { return a.post(x, size); },
                       .relation = [a](const Values& w) { return a.accepts(w); },
                       .promise = [a, size](CSint** x) { return supported(a, x, size); }},
                      {.rounds = 8, .steps = 30});
  }
}

}  // namespace

// Cumulative and disjunctive resources: posting results, the timetable and
// energy rules, restores, misuse, the unit variable's life, and brute force
// against the profile over every time point.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "constraints/bruteforce.h"
#include "constraints/findall.h"
#include "core/fixture.h"
#include "core/solver.h"
#include "profiler/profiler.h"

namespace {

class CumulativeTest : public SolverFixture {};

using bruteforce::Values;

struct Tasks {
  std::vector<CSint*> starts, durations, heights;
  void add(CSint* s, CSint* d, CSint* h = nullptr) {
    starts.push_back(s);
    durations.push_back(d);
    heights.push_back(h ? h : CSINT(1));
  }
  int n() const { return static_cast<int>(starts.size()); }
  bool cumulative(CSint* capacity) {
    return cs_Cumulative(starts.data(), durations.data(), heights.data(), n(), capacity) != 0;
  }
  bool disjunctive() { return cs_Disjunctive(starts.data(), durations.data(), n()) != 0; }
};

// The profile never exceeds the capacity: values are s0 d0 h0 s1 d1 h1 ...
// then the capacity.
bool fits(const Values& v) {
  int n = static_cast<int>(v.size()) / 3;
  long long capacity = v.back();
  for (int i = 0; i < n; i++) {
    if (v[3 * i + 1] == 0) continue;
    long long t = v[3 * i];  // the profile only rises at a start
    long long load = 0;
    for (int j = 0; j < n; j++)
      if (v[3 * j] <= t && t < 0LL + v[3 * j] + v[3 * j + 1]) load += v[3 * j + 2];
    if (load > capacity) return false;
  }
  return true;
}

TEST_F(CumulativeTest, PostingResults) {
  {
    Tasks none;
    EXPECT_TRUE(none.cumulative(cs_createCSint(0, 1)));
    EXPECT_TRUE(none.disjunctive());
  }
  {  // Three compulsory parts over [0, 2) raise the capacity minimum to 3.
    Tasks t;
    for (int i = 0; i < 3; i++) t.add(cs_createCSint(0, 0), CSINT(2), CSINT(1));
    CSint* capacity = cs_createCSint(0, 5);
    ASSERT_TRUE(t.cumulative(capacity));
    EXPECT_EQ(domainText(capacity), "{3..5}");
  }
  {  // A task higher than the capacity cannot run.
    Tasks t;
    CSint* d = cs_createCSint(0, 4);
    t.add(cs_createCSint(0, 3), d, CSINT(3));
    ASSERT_TRUE(t.cumulative(cs_createCSint(0, 2)));
    EXPECT_EQ(domainText(d), "0");
    Tasks u;
    u.add(cs_createCSint(0, 3), cs_createCSint(1, 4), CSINT(3));
    EXPECT_FALSE(u.cumulative(cs_createCSint(0, 2)));
  }
  {  // Fixed starts 0 and 1, durations 2, heights 2 and 3: 5 on [1, 2).
    Tasks t;
    t.add(CSINT(0), CSINT(2), CSINT(2));
    t.add(CSINT(1), CSINT(2), CSINT(3));
    EXPECT_FALSE(t.cumulative(cs_createCSint(0, 4)));
  }
}

TEST_F(CumulativeTest, HandlersFollowTheTasks) {
  Tasks t;
  CSint* h = cs_createCSint(1, 3);
  t.add(cs_createCSint(0, 4), CSINT(3), CSINT(2));
  t.add(cs_createCSint(0, 4), CSINT(3), h);
  CSint* capacity = cs_createCSint(0, 4);
  ASSERT_TRUE(t.cumulative(capacity));
  EXPECT_EQ(domainText(capacity), "{2..4}");
  cs_saveContext();
  // A start maximum that drops makes a compulsory part [1, 3) overlapping
  // the other's [2, 3): the capacity minimum rises.
  ASSERT_TRUE(cs_LE(t.starts[0], 1) && cs_GE(t.starts[1], 0) && cs_LE(t.starts[1], 2));
  EXPECT_EQ(domainText(capacity), "{3, 4}");
  // Capacity 3 with heights 2 and 3: the tasks may not overlap, yet the
  // second, starting by 2, cannot avoid the first placed at 1.
  cs_saveContext();
  EXPECT_FALSE(cs_EQ(capacity, 3) && cs_EQ(h, 3) && cs_EQ(t.starts[0], 1));
  cs_restoreContext();
  cs_restoreContext();
  EXPECT_EQ(domainText(capacity), "{2..4}");
  EXPECT_EQ(domainText(t.starts[0]), "{0..4}");
}

TEST_F(CumulativeTest, DisjunctiveEdgeCases) {
  {  // The first task fixed at 0 pushes the second to 5.
    Tasks t;
    t.add(cs_createCSint(0, 10), CSINT(5));
    t.add(cs_createCSint(0, 10), CSINT(5));
    ASSERT_TRUE(t.disjunctive());
    ASSERT_TRUE(cs_EQ(t.starts[0], 0));
    EXPECT_EQ(domainText(t.starts[1]), "{5..10}");
  }
  {
    Tasks t;
    t.add(CSINT(0), CSINT(5));
    t.add(CSINT(3), CSINT(5));
    EXPECT_FALSE(t.disjunctive());
  }
  {  // A task that may last 0 has no compulsory part and may sit anywhere.
    Tasks t;
    CSint* d = cs_createCSint(0, 2);
    t.add(CSINT(2), CSINT(4));
    t.add(cs_createCSint(1, 3), d);
    ASSERT_TRUE(t.disjunctive());
    EXPECT_EQ(domainText(t.starts[1]), "{1..3}");
    ASSERT_TRUE(cs_EQ(t.starts[1], 3));
    cs_saveContext();
    EXPECT_FALSE(cs_EQ(d, 2));
    cs_restoreContext();
    EXPECT_TRUE(cs_EQ(d, 0));
  }
}

// Fixed tasks of height 0 that bring a resource to 13 tasks, so that it
// filters once per fixpoint rather than at each event.
void padToThirteen(Tasks& t) {
  while (t.n() < 13) t.add(CSINT(0), CSINT(1), CSINT(0));
}

// The timetable narrows heights over every task's compulsory part, also a
// task of height minimum 0, and moves starts out of the profile's peaks:
// at each event and once per fixpoint alike.
TEST_F(CumulativeTest, TheTimetableNarrowsHeightsAndStarts) {
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "13 tasks" : "2 tasks");
    cs_saveContext();
    {  // Task 0 over [1, 4) leaves no room for task 1 placed at 0.
      Tasks t;
      CSint* sb = cs_createCSint(0, 4);
      CSint* rb = cs_createCSint(0, 1);
      t.add(CSINT(1), CSINT(3), CSINT(1));
      t.add(sb, CSINT(4), rb);
      if (padded) padToThirteen(t);
      ASSERT_TRUE(t.cumulative(CSINT(1)));
      cs_saveContext();
      ASSERT_TRUE(cs_EQ(sb, 0));
      EXPECT_EQ(domainText(rb), "0");
      cs_restoreContext();
      ASSERT_TRUE(cs_EQ(sb, 4));
      EXPECT_EQ(domainText(rb), "{0, 1}");
    }
    // A part of height 2 over [2, 6) under capacity 3 pushes a task of
    // height 2 and duration 2 out of [1, 6), from either side.
    for (int last : {9, 4}) {
      Tasks t;
      CSint* s0 = cs_createCSint(2, 3);
      CSint* s1 = cs_createCSint(last == 9 ? 1 : 0, last);
      t.add(s0, CSINT(4), CSINT(2));
      t.add(s1, CSINT(2), CSINT(2));
      if (padded) padToThirteen(t);
      ASSERT_TRUE(t.cumulative(CSINT(3)));
      ASSERT_TRUE(cs_EQ(s0, 2));
      EXPECT_EQ(domainText(s1), last == 9 ? "{6..9}" : "0");
    }
    cs_restoreContext();
  }
}

// Once the deferred timetable has pushed task 1 past task 0's [2, 5), a
// precedence moves task 2 into that part: the timetable runs again and
// pushes it too, also after a restore that undid the first pushes.
TEST_F(CumulativeTest, AMoveByAnotherConstraintWakesASettledTimetable) {
  Tasks t;
  CSint* s1 = cs_createCSint(0, 10);
  CSint* s2 = cs_createCSint(0, 20);
  t.add(CSINT(2), CSINT(3));
  t.add(s1, CSINT(2));
  t.add(s2, CSINT(1));
  while (t.n() < 13) t.add(CSINT(0), CSINT(0));
  ASSERT_TRUE(t.cumulative(CSINT(1)));
  ASSERT_TRUE(cs_Ge(cs_Add(s2, CSINT(3)), s1));
  for (int round = 0; round < 2; round++) {
    cs_saveContext();
    ASSERT_TRUE(cs_GE(s1, 1));
    EXPECT_EQ(domainText(s1), "{5..10}");
    EXPECT_EQ(domainText(s2), "{5..20}");
    cs_restoreContext();
    EXPECT_EQ(domainText(s2), "{0..20}");
  }
}

int conflictCalls = 0;
CSbool countConflict(CSint*, int, CSconflictInfo* info, CSint**, int, void*) {
  conflictCalls += info->code == 0 && info->value == 2;
  return 1;
}

// A failure of the filter run once per fixpoint is one failed call of the
// resource for the profiler and calls the conflict demons of the event that
// woke it.
TEST_F(CumulativeTest, AFailureOnceAtTheFixpointIsCountedAsOne) {
  Tasks t;
  CSint* a = cs_createCSint(0, 4);
  t.add(a, CSINT(3), CSINT(1));
  t.add(cs_createCSint(0, 4), CSINT(3), CSINT(1));
  padToThirteen(t);
  static CSint* watched[1];
  watched[0] = a;
  cs_eventConflict(watched, 1, countConflict, nullptr);
  ASSERT_TRUE(t.cumulative(CSINT(1)));
  tarn::ConstraintInfo* label = a->attachments->constraint->info;
  CSprofiler* p = cs_createProfiler(0);
  cs_enableProfiler(p);
  cs_saveContext();
  conflictCalls = 0;
  // Placed at 2, the first task leaves the second no room: its start
  // wakes the resource once, and the filter fails.
  EXPECT_FALSE(cs_EQ(a, 2));
  EXPECT_EQ(tarn::countsOf(p, label).calls, 2u);
  EXPECT_EQ(tarn::countsOf(p, label).failures, 1u);
  EXPECT_EQ(conflictCalls, 1);
  cs_restoreContext();
  ASSERT_TRUE(cs_EQ(a, 1));
  EXPECT_EQ(domainText(t.starts[1]), "4");
  EXPECT_EQ(tarn::countsOf(p, label).failures, 1u);
}

// Windows derived from energy stay where the energy puts them; moving them
// on to another task's completion or start lost these schedules.
TEST_F(CumulativeTest, WindowBoundsLoseNoSchedule) {
  struct Case {
    std::vector<std::vector<int>> starts;
    std::vector<int> schedule;
  } cases[] = {
      {{{5}, {7, 9, 10}, {12, 15}, {10, 12}}, {5, 9, 15, 12}},
      {{{10}, {4, 5}, {3, 6}, {6, 7, 10}}, {10, 4, 3, 7}},
  };
  for (const Case& c : cases) {
    cs_saveContext();
    Tasks t;
    int durations[] = {3, 3, 1, 3};
    for (int i = 0; i < 4; i++) t.add(fromValues(c.starts[i]), CSINT(durations[i]));
    ASSERT_TRUE(t.disjunctive());
    for (int i = 0; i < 4; i++) EXPECT_TRUE(cs_EQ(t.starts[i], c.schedule[i])) << i;
    cs_restoreContext();
    cs_saveContext();
    Tasks u;
    for (int i = 0; i < 4; i++) u.add(fromValues(c.starts[i]), CSINT(durations[i]));
    CSint* capacity = CSINT(1);
    ASSERT_TRUE(u.cumulative(capacity));
    cs_restoreContext();
  }
}

TEST_F(CumulativeTest, Misuse) {
  CSint* s = cs_createCSint(0, 3);
  CSint* d = cs_createCSint(1, 2);
  CSint* negative = cs_createCSint(-1, 2);
  CSint* capacity = cs_createCSint(0, 2);
  CSint* tasks[] = {s, nullptr};
  CSint* ds[] = {d};
  CSint* negatives[] = {negative};
  struct Case {
    const char* what;
    CSint** starts;
    CSint** durations;
    CSint** heights;
    int n;
    CSint* capacity;
  } cases[] = {
      {"null starts", nullptr, ds, ds, 1, capacity},
      {"null durations", tasks, nullptr, ds, 1, capacity},
      {"null heights", tasks, ds, nullptr, 1, capacity},
      {"null capacity", tasks, ds, ds, 1, nullptr},
      {"null start", tasks + 1, ds, ds, 1, capacity},
      {"negative duration", tasks, negatives, ds, 1, capacity},
      {"negative height", tasks, ds, negatives, 1, capacity},
      {"negative capacity", tasks, ds, ds, 1, negative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(cs_Cumulative(c.starts, c.durations, c.heights, c.n, c.capacity));
    if (c.heights != ds || c.capacity != capacity) continue;
    EXPECT_FALSE(cs_Disjunctive(c.starts, c.durations, c.n));
  }
  EXPECT_TRUE(cs_Disjunctive(nullptr, nullptr, 0));
  for (CSint* v : {s, d, negative, capacity}) EXPECT_EQ(cs_getNbConstraints(v), 0);
  EXPECT_EQ(cs_getErr(), CS_ERR_NONE);
}

// The unit variable and what hangs on it go with the resource, whether the
// posting's context is restored, accepted, or left to cs_end.
TEST_F(CumulativeTest, TheDisjunctiveReleasesItsUnitVariable) {
  for (int how = 0; how < 3; how++) {
    SCOPED_TRACE(how);
    cs_end();
    std::int64_t before = tarn::liveBlocks();
    cs_init();
    CSint* starts[] = {cs_createCSint(0, 4), cs_createCSint(0, 4)};
    CSint* durations[] = {CSINT(2), CSINT(2)};
    cs_saveContext();
    ASSERT_TRUE(cs_Disjunctive(starts, durations, 2));
    if (how == 0) cs_restoreContext();
    if (how == 1) {
      cs_acceptContext();
      ASSERT_TRUE(cs_EQ(starts[0], 0));
      EXPECT_EQ(domainText(starts[1]), "{2..4}");
    }
    cs_end();
    EXPECT_EQ(tarn::liveBlocks(), before);
    cs_init();
  }
}

// save (A); s = 0; save (C); post one task; accept; restore (A): the
// windows follow the start the restore frees, whichever resource kept it.
TEST_F(CumulativeTest, AnAcceptedResourceFollowsTheOuterRestore) {
  for (bool disjunctive : {false, true}) {
    SCOPED_TRACE(disjunctive ? "cs_Disjunctive" : "cs_Cumulative");
    cs_end();
    cs_init();
    static CSint* starts[1];
    static CSint* durations[1];
    static CSint* heights[1];
    starts[0] = cs_createCSint(0, 5);
    durations[0] = CSINT(2);
    heights[0] = CSINT(1);
    cs_saveContext();
    ASSERT_TRUE(cs_EQ(starts[0], 0));
    cs_saveContext();
    ASSERT_TRUE(disjunctive ? cs_Disjunctive(starts, durations, 1)
                            : cs_Cumulative(starts, durations, heights, 1, CSINT(1)));
    cs_acceptContext();
    cs_restoreContext();
    EXPECT_EQ(domainText(starts[0]), "{0..5}");
    EXPECT_EQ(findall::reported({starts[0]}).size(), 6u);
    EXPECT_TRUE(cs_EQ(starts[0], 3));
  }
}

// Two tasks in a row under capacity 2, the first narrowed outside and the
// capacity inside: after the restore every reported schedule fits.
TEST_F(CumulativeTest, AnAcceptedResourceReportsOnlySchedulesThatFit) {
  static CSint* starts[2];
  static CSint* durations[2];
  static CSint* heights[2];
  starts[0] = cs_createCSint(0, 3);
  starts[1] = cs_createCSint(0, 3);
  durations[0] = cs_createCSint(1, 2);
  durations[1] = CSINT(2);
  heights[0] = cs_createCSint(1, 2);
  heights[1] = CSINT(1);
  CSint* capacity = cs_createCSint(1, 3);
  cs_saveContext();
  ASSERT_TRUE(cs_GE(starts[0], 2) && cs_EQ(durations[0], 1));
  cs_saveContext();
  ASSERT_TRUE(cs_Cumulative(starts, durations, heights, 2, capacity));
  ASSERT_TRUE(cs_LE(capacity, 2));
  cs_acceptContext();
  cs_restoreContext();
  std::vector<CSint*> vars = {starts[0], durations[0], heights[0], starts[1], capacity};
  EXPECT_EQ(findall::reported(vars), findall::expected(vars, [](const Values& v) {
              return fits({v[0], v[1], v[2], v[3], 2, 1, v[4]});
            }));
}

// The resource keeps the arrays it is given, and an accepted one until
// cs_end: their storage lives as long as the test program.
CSint** keptArray(const std::vector<CSint*>& a) {
  static std::deque<std::vector<CSint*>> kept;
  return kept.emplace_back(a).data();
}

// Tasks as (start, duration, height) domain triples, then the capacity.
void checkCumulative(const std::string& name, std::vector<Values> domains) {
  int n = static_cast<int>(domains.size()) / 3;
  bruteforce::check({.name = name,
                     .domains = domains,
                     .post =
                         [n](CSint** v) {
                           std::vector<CSint*> tasks(3 * n);
                           for (int i = 0; i < n; i++) {
                             tasks[i] = v[3 * i];
                             tasks[n + i] = v[3 * i + 1];
                             tasks[2 * n + i] = v[3 * i + 2];
                           }
                           CSint** kept = keptArray(tasks);
                           return cs_Cumulative(kept, kept + n, kept + 2 * n, n, v[3 * n]) != 0;
                         },
                     .relation = fits},
                    {.rounds = 6, .steps = 30});
}

// Tasks as (start, duration) pairs; heights and capacity 1.
void checkDisjunctive(const std::string& name, std::vector<Values> domains) {
  int n = static_cast<int>(domains.size()) / 2;
  bruteforce::check({.name = name,
                     .domains = domains,
                     .post =
                         [n](CSint** v) {
                           std::vector<CSint*> tasks(2 * n);
                           for (int i = 0; i < n; i++) {
                             tasks[i] = v[2 * i];
                             tasks[n + i] = v[2 * i + 1];
                           }
                           CSint** kept = keptArray(tasks);
                           return cs_Disjunctive(kept, kept + n, n) != 0;
                         },
                     .relation =
                         [](const Values& v) {
                           Values w;
                           for (size_t i = 0; i + 1 < v.size(); i += 2) {
                             w.push_back(v[i]);
                             w.push_back(v[i + 1]);
                             w.push_back(1);
                           }
                           w.push_back(1);
                           return fits(w);
                         }},
                    {.rounds = 6, .steps = 30});
}

TEST_F(CumulativeTest, BruteForceCumulative) {
  checkCumulative("three tasks, variable heights",
                  {{0, 1, 2}, {2}, {1, 2}, {0, 2, 3}, {1}, {0, 2}, {1, 2}, {2}, {1}, {1, 2, 3}});
  checkCumulative("three tasks, variable durations",
                  {{0, 1}, {0, 2}, {2}, {0, 1, 3}, {1, 3}, {1}, {1, 2}, {2}, {1}, {2, 3}});
  checkCumulative("four tasks, fixed sizes",
                  {{0, 1, 2}, {2}, {1}, {0, 2, 3}, {2}, {2}, {1, 3}, {1}, {2}, {0, 4}, {3}, {1},
                   {2, 3}});
  checkCumulative("zero durations and heights",
                  {{0, 1}, {0, 3}, {0, 3}, {0, 2}, {2}, {0, 1}, {1, 2}, {1, 2}, {2}, {0, 2}});
  // Times in units of 2^29 and heights near 2^31: energies pass 2^63, so
  // the filter computes them in 128 bits; smaller ones take 64.
  const int k = 1 << 29, h = 1500000000, g = 2000000000;
  checkCumulative("three tasks, energies past 64 bits",
                  {{0, k, 2 * k}, {2 * k}, {h, g}, {0, 2 * k, 3 * k}, {k, 2 * k}, {0, h},
                   {k, 2 * k}, {2 * k}, {g}, {g, INT_MAX}});
  checkCumulative("two tasks over the whole int range",
                  {{INT_MIN, 0}, {INT_MAX}, {g}, {INT_MIN, 0}, {0, INT_MAX}, {h, g},
                   {g, INT_MAX}});
}

TEST_F(CumulativeTest, BruteForceDisjunctive) {
  checkDisjunctive("three tasks", {{0, 1, 3}, {2}, {0, 2, 4}, {1, 2}, {1, 3, 5}, {0, 1}});
  checkDisjunctive("four tasks", {{0, 2, 4}, {2}, {0, 1}, {1}, {1, 3, 5}, {2}, {2, 6}, {1, 2}});
  checkDisjunctive("five tasks",
                   {{0, 3}, {3}, {1, 4, 6}, {1}, {0, 5}, {1}, {2, 6}, {2}, {5, 7}, {0, 1}});
  checkDisjunctive("first case", {{5}, {3}, {7, 9, 10}, {3}, {12, 15}, {1}, {10, 12}, {3}});
  checkDisjunctive("second case", {{10}, {3}, {4, 5}, {3}, {3, 6}, {1}, {6, 7, 10}, {3}});
}

// Random instances: three free tasks whose durations and heights may be 0,
// at an origin near either end of the int range or around 0. Every other
// instance adds fixed tasks (one with a compulsory part, the others of
// duration or height 0) up to 13 tasks, so that the resources filtering at
// each event and those filtering once per fixpoint are both checked.
struct RandomInstance {
  std::mt19937 random;
  int origin;
  Values pick(int from, int count, int size) {
    Values v;
    while (static_cast<int>(v.size()) < size) {
      int x = from + static_cast<int>(random() % static_cast<unsigned>(count));
      if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
    }
    std::sort(v.begin(), v.end());
    return v;
  }
  Values starts() { return pick(origin, 7, 1 + random() % 3); }
  // The fixed tasks: (start, duration, height) triples.
  std::vector<Values> padding(bool withHeights) {
    std::vector<Values> tasks;
    for (int i = 0; i < 10; i++) {
      int start = origin + static_cast<int>(random() % 8);
      int duration = i == 0 ? 2 : static_cast<int>(random() % 2);
      tasks.push_back({start});
      tasks.push_back({duration});
      if (withHeights) tasks.push_back({i == 0 || duration == 0 ? 1 : 0});
    }
    return tasks;
  }
};

TEST_F(CumulativeTest, BruteForceRandomInstances) {
  const int origins[] = {INT_MIN, -3, INT_MAX - 12};
  for (int instance = 0; instance < 12; instance++) {
    RandomInstance r{std::mt19937(instance + 1), origins[instance % 3]};
    std::string name = "random instance " + std::to_string(instance);
    std::vector<Values> cumulative, disjunctive;
    for (int i = 0; i < 3; i++) {
      Values start = r.starts(), duration = r.pick(0, 4, 1 + r.random() % 2);
      cumulative.insert(cumulative.end(), {start, duration, r.pick(0, 3, 1 + r.random() % 2)});
      disjunctive.insert(disjunctive.end(), {start, duration});
    }
    if (instance % 2) {
      std::vector<Values> c = r.padding(true), d = r.padding(false);
      cumulative.insert(cumulative.end(), c.begin(), c.end());
      disjunctive.insert(disjunctive.end(), d.begin(), d.end());
    }
    cumulative.push_back(r.pick(1, 3, 1 + r.random() % 2));
    checkCumulative(name, cumulative);
    checkDisjunctive(name, disjunctive);
  }
}

// Tasks whose durations are other tasks' start variables: x = [x, x + 4)
// beside [1, 1 + x) has no schedule once x >= 1, which bound rules alone
// would find only at INT_MAX. Random small instances over three shared
// variables (holes, fixed ones) against enumeration of their domains.
TEST_F(CumulativeTest, StartsThatAreDurationsOfOtherTasks) {
  CSint* x = cs_createCSint(1, INT_MAX);
  Tasks stuck;
  stuck.add(x, CSINT(4));
  stuck.add(CSINT(1), x);
  EXPECT_FALSE(stuck.disjunctive());
  std::mt19937 random(7);
  for (int instance = 0; instance < 300; instance++) {
    cs_end();
    cs_init();
    std::vector<CSint*> vars;
    for (int k = 0; k < 3; k++) {
      std::vector<int> values;
      for (int v = 0; v <= 4; v++)
        if (random() % 3) values.push_back(v);
      if (values.empty()) values.push_back(static_cast<int>(random() % 5));
      vars.push_back(cs_createCSintFromDomain(values.data(), static_cast<int>(values.size())));
    }
    // Each start and duration: a shared variable (k < 3) or a constant 0..3.
    std::vector<int> pick;
    for (int slot = 0; slot < 6; slot++) pick.push_back(static_cast<int>(random() % 7));
    auto term = [&](int p) { return p < 3 ? vars[p] : CSINT(p - 3); };
    auto value = [&](int p, const findall::Values& a) { return p < 3 ? a[p] : p - 3; };
    const bool unary = instance % 2;
    const int capacity = unary ? 1 : 1 + static_cast<int>(random() % 2);
    const std::vector<int> heights = {1, unary ? 1 : 1 + static_cast<int>(random() % 2), 1};
    auto fitsAll = [&](const findall::Values& a) {
      for (int i = 0; i < 3; i++) {
        long long t = value(pick[2 * i], a), load = 0;
        if (value(pick[2 * i + 1], a) == 0) continue;
        for (int j = 0; j < 3; j++) {
          long long s = value(pick[2 * j], a), d = value(pick[2 * j + 1], a);
          if (s <= t && t < s + d) load += heights[j];
        }
        if (load > capacity) return false;
      }
      return true;
    };
    const std::vector<findall::Values> expected = findall::expected(vars, fitsAll);
    Tasks t;
    for (int i = 0; i < 3; i++) t.add(term(pick[2 * i]), term(pick[2 * i + 1]), CSINT(heights[i]));
    const bool posted = unary ? t.disjunctive() : t.cumulative(CSINT(capacity));
    SCOPED_TRACE("instance " + std::to_string(instance));
    EXPECT_EQ(posted ? findall::reported(vars) : std::vector<findall::Values>{}, expected);
  }
}

// Past 32 compulsory parts the energies come from a profile with prefix
// sums: three free tasks among 36 fixed ones, four on each of nine time
// points (one after the other for the disjunctive, from its free tasks'
// window on).
TEST_F(CumulativeTest, BruteForceManyCompulsoryParts) {
  const int origins[] = {INT_MIN, 0, INT_MAX - 60};
  for (int instance = 0; instance < 6; instance++) {
    RandomInstance r{std::mt19937(100 + instance), origins[instance % 3]};
    std::string name = "many parts " + std::to_string(instance);
    std::vector<Values> cumulative, disjunctive;
    for (int i = 0; i < 3; i++) {
      Values start = r.starts(), duration = r.pick(0, 4, 1 + r.random() % 2);
      cumulative.insert(cumulative.end(), {start, duration, r.pick(0, 3, 1 + r.random() % 2)});
      disjunctive.insert(disjunctive.end(), {start, duration});
    }
    for (int k = 0; k < 36; k++) {
      cumulative.insert(cumulative.end(), {{r.origin + k % 9}, {1}, {1}});
      disjunctive.insert(disjunctive.end(), {{r.origin + 6 + k}, {1}});
    }
    cumulative.push_back(r.pick(5, 3, 1 + r.random() % 2));
    checkCumulative(name, cumulative);
    checkDisjunctive(name, disjunctive);
  }
}

// A long task over a profile of many low segments: twenty fixed unit
// tasks of height 1 side by side, a fixed task of height 3 before them and
// one of height 2 on top of one of them, so that a start's search for a
// peak passes more segments than it scans and turns to the table, from
// either end. 40 tasks, so that the profile's steps are also kept in the
// order repaired from the previous profile.
TEST_F(CumulativeTest, BruteForceLongTasksOverManySegments) {
  const int origins[] = {INT_MIN, 0, INT_MAX - 80};
  for (int instance = 0; instance < 9; instance++) {
    RandomInstance r{std::mt19937(200 + instance), origins[instance % 3]};
    std::vector<Values> tasks;
    Values longStart = r.pick(r.origin, 18, 3 + r.random() % 2);
    tasks.insert(tasks.end(), {longStart, r.pick(9, 4, 1 + r.random() % 2), {1}});
    for (int i = 0; i < 2; i++)
      tasks.insert(tasks.end(), {r.pick(r.origin, 26, 1 + r.random() % 3),
                                 r.pick(0, 3, 1 + r.random() % 2),
                                 r.pick(1, 2, 1 + r.random() % 2)});
    tasks.insert(tasks.end(), {{r.origin}, {1}, {3}});
    tasks.insert(tasks.end(), {{r.origin + 10 + static_cast<int>(r.random() % 4)}, {1}, {2}});
    for (int k = 0; k < 20; k++) tasks.insert(tasks.end(), {{r.origin + 1 + k}, {1}, {1}});
    while (tasks.size() < 3 * 40) tasks.insert(tasks.end(), {{r.origin}, {1}, {0}});
    tasks.push_back(r.pick(3, 2, 1 + r.random() % 2));
    checkCumulative("long tasks " + std::to_string(instance), tasks);
  }
}

}  // namespace

// From 32 tasks on, the timetable's profile is kept between runs and
// brought up to date from the tasks that moved, after a restore from all of
// them: four free tasks whose compulsory parts appear, grow and go again
// with the narrowings and restores, over 30 fixed ones that leave a profile
// with gaps and steps, some of them ending where another starts. Zero
// durations and heights, values at both ends of the int range; a fixed
// capacity (kept pass) or a variable one (the capacity's moves take the
// full pass).
TEST_F(CumulativeTest, BruteForceKeptProfile) {
  const int origins[] = {INT_MIN, 0, INT_MAX - 40};
  for (int instance = 0; instance < 9; instance++) {
    RandomInstance r{std::mt19937(300 + instance), origins[instance % 3]};
    std::vector<Values> tasks;
    for (int i = 0; i < 4; i++)
      tasks.insert(tasks.end(), {r.pick(r.origin, 14, 2 + r.random() % 2),
                                 r.pick(0, 5, 1 + r.random() % 2),
                                 r.pick(0, 3, 1 + r.random() % 2)});
    for (int k = 0; k < 30; k++) {
      int start = r.origin + static_cast<int>(r.random() % 20);
      tasks.insert(tasks.end(), {{start}, {1 + static_cast<int>(r.random() % 3)}, {k % 5 == 0}});
    }
    tasks.push_back(instance % 3 == 2 ? r.pick(2, 3, 2) : Values{2 + instance % 2});
    checkCumulative("kept profile " + std::to_string(instance), tasks);
  }
}

// From 12 tasks on, a disjunctive resource also applies not-first/not-last
// and detectable precedences. Two tasks of 2 in [0, 5) leave no room for a
// third of 1 at 3 (not-last) and, mirrored, at 1 (not-first), which neither
// the timetable nor edge-finding sees; ten fixed tasks later bring the
// resource to 13 tasks. Then random instances of four free tasks sharing a
// window, so that the rules meet zero durations and holes; all at both
// ends of the int range.
TEST_F(CumulativeTest, BruteForceDisjunctiveOrderRules) {
  const int origins[] = {INT_MIN, 0, INT_MAX - 40};
  auto padded = [](std::vector<Values> tasks, int from) {
    for (int k = 0; k < 10; k++) tasks.insert(tasks.end(), {{from + k}, {1}});
    return tasks;
  };
  for (int o : origins) {
    checkDisjunctive("not last", padded({{o, o + 1, o + 2, o + 3}, {1}, {o, o + 1, o + 2, o + 3},
                                         {2}, {o, o + 1, o + 2, o + 3}, {2}},
                                        o + 10));
    checkDisjunctive("not first", padded({{o + 1, o + 2, o + 3, o + 4}, {1}, {o, o + 1, o + 2, o + 3},
                                          {2}, {o, o + 1, o + 2, o + 3}, {2}},
                                         o + 10));
  }
  for (int instance = 0; instance < 12; instance++) {
    RandomInstance r{std::mt19937(400 + instance), origins[instance % 3]};
    std::vector<Values> tasks;
    for (int i = 0; i < 4; i++)
      tasks.insert(tasks.end(), {r.pick(r.origin, 7, 2 + r.random() % 2),
                                 r.pick(0, 4, 1 + r.random() % 2)});
    checkDisjunctive("order rules " + std::to_string(instance), padded(tasks, r.origin + 12));
  }
}

// Edge-finding keeps its orders of the tasks by earliest start and by latest
// completion between runs and repairs them from the order the last run left,
// also after a restore. Four free tasks whose starts lie far apart across
// nine fixed ones of 1 with gaps of 2, so that their places in both orders
// jump over many fixed tasks with the narrowings and the restores; zero
// durations leave a task out of edge-finding and back in; equal times tie.
// All at both ends of the int range.
TEST_F(CumulativeTest, BruteForceDisjunctiveKeptOrders) {
  const int origins[] = {INT_MIN, 0, INT_MAX - 40};
  for (int instance = 0; instance < 12; instance++) {
    RandomInstance r{std::mt19937(500 + instance), origins[instance % 3]};
    std::vector<Values> tasks;
    for (int i = 0; i < 4; i++)
      tasks.insert(tasks.end(), {r.pick(r.origin, 27, 3), r.pick(0, 3, 1 + r.random() % 2)});
    for (int k = 0; k < 9; k++) tasks.insert(tasks.end(), {{r.origin + 3 * k}, {1}});
    checkDisjunctive("kept orders " + std::to_string(instance), tasks);
  }
}

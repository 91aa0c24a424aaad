// Profilers: life cycle, counting per label, the reports of relations posted
// inside demon callbacks, and the output text compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fixture.h"
#include "core/labels.h"
#include "core/solver.h"
#include "profiler/profiler.h"

using tarn::g;

namespace {

// What a profiler writes, as one string.
std::string written(CSprofiler* p) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  cs_profilerWrite(p, f);
  std::fclose(f);
  std::string result(text, size);
  std::free(text);
  return result;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  return result;
}

// A time in milliseconds as written: digits, a point, `decimals` digits.
bool isMilliseconds(const std::string& text, std::size_t decimals) {
  std::size_t point = text.find('.');
  if (point == 0 || point == std::string::npos || text.size() - point - 1 != decimals) return false;
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

// A line with its measured time replaced by "T" (times differ from run to
// run): the enabled_ms header line, and a data line's time field, the one
// before the variables field. A time that is not well written stays.
std::string untimed(const std::string& line, bool data) {
  if (!data) {
    const std::string name = "enabled_ms: ";
    bool timed = line.rfind(name, 0) == 0 && isMilliseconds(line.substr(name.size()), 3);
    return timed ? name + "T" : line;
  }
  std::size_t last = line.rfind('\t');
  std::size_t before = last == std::string::npos ? last : line.rfind('\t', last - 1);
  if (before == std::string::npos) return line;
  std::string time = line.substr(before + 1, last - before - 1);
  return isMilliseconds(time, 6) ? line.substr(0, before + 1) + "T" + line.substr(last) : line;
}

// The header lines up to __DATA__ and the data lines after it, sorted (their
// order follows label addresses), with their times replaced (see untimed).
struct Output {
  std::vector<std::string> header;
  std::vector<std::string> data;
};
Output split(const std::string& text) {
  Output out;
  bool inData = false;
  for (const std::string& line : lines(text)) {
    (inData ? out.data : out.header).push_back(untimed(line, inData));
    if (line == "__DATA__") inData = true;
  }
  std::sort(out.data.begin(), out.data.end());
  return out;
}

// A locator that hands out the texts of a list in turn.
std::vector<const char*> siteTexts;
std::size_t nextSite = 0;
const char* listLocator(void*) {
  return nextSite < siteTexts.size() ? siteTexts[nextSite++] : "extra";
}

// One notification as an enabled profiler receives it.
std::vector<std::string> notifications;
void recordNotification(void*, bool result, CSint* x, int32_t kind, tarn::ConstraintInfo* label,
                        int64_t) {
  notifications.push_back(std::string(label->kindName) + " " + label->locator + " " +
                          (cs_getName(x) ? cs_getName(x) : "?") + " kind " +
                          std::to_string(kind) + " -> " + std::to_string(result));
}

tarn::ConstraintInfo* headLabel(CSint* v) { return v->attachments->constraint->info; }

class ProfilerTest : public SolverFixture {
 protected:
  void SetUp() override {
    SolverFixture::SetUp();
    siteTexts.clear();
    nextSite = 0;
    notifications.clear();
  }
};

}  // namespace

TEST_F(ProfilerTest, CreationEnableDisableAndTimes) {
  EXPECT_EQ(cs_createProfiler(1), nullptr);
  EXPECT_EQ(cs_createProfiler(-1), nullptr);
  CSprofiler* p = cs_createProfiler(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->enabled, 0);
  EXPECT_EQ(p->startTime, 0);
  EXPECT_EQ(p->endTime, 0);
  EXPECT_EQ(g.profiling, 0);

  long long before = std::time(nullptr);
  cs_enableProfiler(p);
  EXPECT_EQ(g.profiling, 1);
  EXPECT_GE(p->startTime, before);
  p->startTime = 7;  // as if enabled long ago
  cs_enableProfiler(p);
  cs_disableProfiler(p);
  EXPECT_EQ(g.profiling, 0);
  EXPECT_GE(p->endTime, before);
  p->endTime = 9;
  cs_disableProfiler(p);  // not enabled: nothing changes
  EXPECT_EQ(p->endTime, 9);
  cs_enableProfiler(p);
  EXPECT_EQ(p->startTime, 7);
  cs_disableProfiler(p);
  EXPECT_GE(p->endTime, before);

  // Null profilers are ignored.
  cs_enableProfiler(nullptr);
  cs_disableProfiler(nullptr);
  cs_deleteProfiler(nullptr);
  cs_profilerWrite(nullptr, stdout);
  EXPECT_EQ(cs_profilerWriteFile(nullptr, "/tmp/never-written"), EOF);
}

TEST_F(ProfilerTest, CountsCallsAndFailuresPerLabelOnSmallChains) {
  cs_setProfilerLocator("test", listLocator, nullptr);
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  CSint* z = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Le(x, y));
  ASSERT_TRUE(cs_Le(y, z));
  tarn::ConstraintInfo* xy = headLabel(x);
  tarn::ConstraintInfo* yz = headLabel(z);
  CSprofiler* p = cs_createProfiler(0);
  CSprofiler* q = cs_createProfiler(0);
  cs_enableProfiler(p);
  cs_enableProfiler(q);
  // x's rise wakes x<=y once; y's rise wakes y<=z and x<=y; z's, y<=z.
  ASSERT_TRUE(cs_GE(x, 3));
  EXPECT_EQ(tarn::countsOf(p, xy).calls, 2u);
  EXPECT_EQ(tarn::countsOf(p, yz).calls, 2u);
  cs_disableProfiler(q);
  ASSERT_TRUE(cs_LE(z, 8));  // wakes y<=z, then (y's fall) y<=z and x<=y, then x<=y
  EXPECT_EQ(tarn::countsOf(p, xy).calls, 4u);
  EXPECT_EQ(tarn::countsOf(p, yz).calls, 4u);
  EXPECT_EQ(tarn::countsOf(q, xy).calls, 2u);
  EXPECT_EQ(tarn::countsOf(q, yz).calls, 2u);

  // a = b and a != b over {0, 1}: fixing a wakes the equality, then the
  // disequality fails on the value the equality just gave b.
  CSint* a = cs_createCSint(0, 1);
  CSint* b = cs_createCSint(0, 1);
  ASSERT_TRUE(cs_Neq(a, b));
  ASSERT_TRUE(cs_Eq(a, b));
  tarn::ConstraintInfo* neq = a->attachments->next->constraint->info;
  tarn::ConstraintInfo* eq = headLabel(a);
  EXPECT_FALSE(cs_EQ(a, 0));
  EXPECT_EQ(tarn::countsOf(p, eq).calls, 1u);
  EXPECT_EQ(tarn::countsOf(p, eq).failures, 0u);
  EXPECT_EQ(tarn::countsOf(p, neq).calls, 1u);
  EXPECT_EQ(tarn::countsOf(p, neq).failures, 1u);
  // The tables hold their labels: counts outlive the constraints.
  EXPECT_EQ(eq->refcount, 2);
}

// The relation posted by the callback for each value given to t.
CSbool postRelations(int value, int, CSint**, int, void*) {
  CSint* y = cs_createNamedCSint(0, 9, "y");
  if (value == 1) return cs_EQ(y, 5) && cs_EQ(y, 5) && cs_NEQ(y, 4);
  if (value == 2) return cs_EQ(y, 9) && cs_NEQ(y, 0) && cs_LE(y, 3);
  if (value == 3) return cs_NEQ(y, 9) && cs_NEQ(y, 0) && cs_NEQ(y, 1) && cs_GT(y, 7);
  return cs_LT(y, 0) || cs_GE(y, 9);
}

TEST_F(ProfilerTest, RelationsInsideDemonsReportUnderTheDemon) {
  cs_setProfilerLocator("test", [](void*) -> const char* { return "cb"; }, nullptr);
  CSprofiler* recorder = cs_createProfiler(0);
  CSprofiler* counter = cs_createProfiler(0);
  cs_enableProfiler(recorder);
  cs_enableProfiler(counter);
  recorder->callback = recordNotification;
  CSint* t = cs_createNamedCSint(0, 9, "t");
  CSint* watched[] = {t};
  ASSERT_TRUE(cs_eventKnown(watched, 1, postRelations, nullptr));
  // A relation outside any callback is not reported.
  CSint* free = cs_createNamedCSint(0, 9, "free");
  ASSERT_TRUE(cs_EQ(free, 3));
  for (int value : {1, 2, 3, 4}) {
    int level = cs_saveContext();
    cs_EQ(t, value);
    cs_restoreContextUntil(level);
  }
  // Relations that hold already report nothing; the kind is the event the
  // narrowing raises (judged before it for cs_EQ and cs_NEQ, after it for
  // the order relations), also when the relation fails.
  std::vector<std::string> expected = {
      "cs_EQ cb y kind 4 -> 1",          "cs_eventKnown cb t kind 4 -> 1",
      "cs_EQ cb y kind 2 -> 1",          "cs_LE cb y kind 3 -> 0",
      "cs_eventKnown cb t kind 4 -> 0",  "cs_NEQ cb y kind 1 -> 1",
      "cs_NEQ cb y kind 0 -> 1",         "cs_NEQ cb y kind 0 -> 1",
      "cs_GT cb y kind 2 -> 1",          "cs_eventKnown cb t kind 4 -> 1",
      "cs_LT cb y kind 1 -> 0",          "cs_GE cb y kind 2 -> 1",
      "cs_eventKnown cb t kind 4 -> 1",
  };
  EXPECT_EQ(notifications, expected);
  // One interned label per (demon, relation, call site), reused, whose
  // parent is the demon's label.
  EXPECT_EQ(g.labelTable->count, 6u);
  for (std::uint64_t i = 0; i < g.labelTable->bucketCount; i++)
    for (tarn::HashEntry* e = g.labelTable->buckets[i]; e; e = e->next)
      EXPECT_EQ(static_cast<const tarn::LabelKey*>(e->key)->parent, headLabel(t));
  // Relations inside callbacks have no variables of their own to show.
  cs_setProfilerExtraFields(counter, 1);
  std::vector<std::string> data = {
      "cb\tcs_EQ\t2\t0\tT\t",  "cb\tcs_GE\t1\t0\tT\t",  "cb\tcs_GT\t1\t0\tT\t",
      "cb\tcs_LE\t1\t1\tT\t",  "cb\tcs_LT\t1\t1\tT\t",  "cb\tcs_NEQ\t3\t0\tT\t",
      "cb\tcs_eventKnown\t4\t1\tT\tt"};
  EXPECT_EQ(split(written(counter)).data, data);
}

TEST_F(ProfilerTest, OutputTextComparedWhole) {
  siteTexts = {"site one", nullptr, "site\twith tab"};
  cs_setProfilerLocator("fixed sites", listLocator, nullptr);
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  CSint* z = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Le(x, y));
  ASSERT_TRUE(cs_Le(y, z));
  ASSERT_TRUE(cs_Neq(x, z));
  CSprofiler* p = cs_createProfiler(0);
  cs_enableProfiler(p);
  ASSERT_TRUE(cs_GE(x, 3));  // the disequality's empty slot counts as a call
  cs_disableProfiler(p);
  p->startTime = 100;
  p->endTime = 200;
  std::string text = written(p);
  Output out = split(text);
  std::vector<std::string> header = {"Tarn Profiler: Constraint 1.0", "Tarn Version: 3.8.0",
                                     "start_time: 100",               "end_time: 200",
                                     "platform: generic",             "format: fixed sites",
                                     "__DATA__"};
  std::vector<std::string> data = {"\tcs_Le\t2\t0", "site\twith tab\tcs_Neq\t2\t0",
                                   "site one\tcs_Le\t2\t0"};
  EXPECT_EQ(out.header, header);
  EXPECT_EQ(out.data, data);
  // The extra fields add two header lines and two fields after the counts;
  // unnamed variables show their creation number.
  cs_setProfilerExtraFields(p, 1);
  Output extra = split(written(p));
  header.insert(header.end() - 1, {"enabled_ms: T", "extra_fields: time_ms\tvariables"});
  data = {"\tcs_Le\t2\t0\tT\t#1, #2", "site\twith tab\tcs_Neq\t2\t0\tT\t#0, #2",
          "site one\tcs_Le\t2\t0\tT\t#0, #1"};
  EXPECT_EQ(extra.header, header);
  EXPECT_EQ(extra.data, data);
  cs_setProfilerExtraFields(p, 0);
  EXPECT_EQ(written(p), text);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(written(p), text);  // same lines, same order

  std::string path = ::testing::TempDir() + "tarn_profile.txt";
  EXPECT_EQ(cs_profilerWriteFile(p, path.c_str()), 0);
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string fromFile;
  for (int c; (c = std::fgetc(f)) != EOF;) fromFile += static_cast<char>(c);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(fromFile, text);
  EXPECT_EQ(cs_profilerWriteFile(p, "/nonexistent-dir/profile.txt"), EOF);
  EXPECT_EQ(cs_profilerWriteFile(p, nullptr), EOF);
}

TEST_F(ProfilerTest, HeaderFollowsTheLocatorAndTheProfilerState) {
  std::string platform = std::string("platform: linux\narch: ") + tarn::locatorArch() + "\n";
  CSprofiler* p = cs_createProfiler(0);
  std::string format = std::string("format: ") + tarn::locatorFormat() + "\n";
  EXPECT_EQ(written(p), "Tarn Profiler: Constraint 1.0\nTarn Version: 3.8.0\n" + platform +
                            format + "__DATA__\n");

  long long before = std::time(nullptr);
  cs_enableProfiler(p);
  Output out = split(written(p));
  long long after = std::time(nullptr);
  ASSERT_EQ(out.header.size(), 8u);
  long long start = std::stoll(out.header[2].substr(std::string("start_time: ").size()));
  long long end = std::stoll(out.header[3].substr(std::string("end_time: ").size()));
  EXPECT_EQ(out.header[2].rfind("start_time: ", 0), 0u);
  EXPECT_EQ(out.header[3].rfind("end_time: ", 0), 0u);
  EXPECT_TRUE(before <= start && start <= end && end <= after);

  // A custom locator without a name, then the default one again.
  cs_setProfilerLocator(nullptr, listLocator, nullptr);
  EXPECT_EQ(split(written(p)).header[4], "platform: generic");
  EXPECT_EQ(split(written(p)).header[5], "format: " + std::string(tarn::locatorFormat()));
  cs_setProfilerLocator("mine", listLocator, nullptr);
  EXPECT_EQ(split(written(p)).header[5], "format: mine");
  cs_setProfilerLocator("ignored", nullptr, &before);
  EXPECT_EQ(g.locator, tarn::defaultLocator);
  EXPECT_EQ(g.locatorArgument, nullptr);
  EXPECT_EQ(split(written(p)).header, split("Tarn Profiler: Constraint 1.0\nTarn Version: 3.8.0\n" +
                                            out.header[2] + "\n" + out.header[3] + "\n" +
                                            platform + format + "__DATA__\n")
                                          .header);
}

TEST_F(ProfilerTest, LocatorTextsAreCopiedWhateverTheirLength) {
  static std::string longText(100000, 'a');
  longText[50000] = '\t';
  siteTexts = {longText.c_str(), nullptr};
  cs_setProfilerLocator("long", listLocator, nullptr);
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Le(x, y));
  ASSERT_TRUE(cs_Neq(x, y));
  EXPECT_EQ(std::string(headLabel(x)->locator), "");
  CSprofiler* p = cs_createProfiler(0);
  cs_enableProfiler(p);
  ASSERT_TRUE(cs_GE(x, 2));
  std::vector<std::string> data = {"\tcs_Neq\t2\t0", longText + "\tcs_Le\t2\t0"};
  EXPECT_EQ(split(written(p)).data, data);
}

TEST_F(ProfilerTest, DeletedProfilersStopCountingAndCanStillBeWritten) {
  cs_setProfilerLocator("test", [](void*) -> const char* { return "s"; }, nullptr);
  CSint* x = cs_createCSint(0, 9);
  CSint* y = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Le(x, y));
  CSprofiler* kept = cs_createProfiler(0);
  CSprofiler* gone = cs_createProfiler(0);
  cs_enableProfiler(kept);
  cs_enableProfiler(gone);
  ASSERT_TRUE(cs_GE(x, 1));
  cs_deleteProfiler(gone);
  cs_deleteProfiler(gone);  // once is enough
  cs_enableProfiler(gone);  // no effect once deleted
  cs_disableProfiler(gone);
  ASSERT_TRUE(cs_GE(x, 2));
  // Each rise of x wakes x <= y twice: for x, then for y.
  EXPECT_EQ(split(written(gone)).data, std::vector<std::string>{"s\tcs_Le\t2\t0"});
  EXPECT_EQ(split(written(kept)).data, std::vector<std::string>{"s\tcs_Le\t4\t0"});
  EXPECT_EQ(g.profiling, 1);
  cs_deleteProfiler(kept);
  EXPECT_EQ(g.profiling, 0);  // no profiler is enabled any more
  // Both are freed by cs_end (the fixture checks for leaks).
}

namespace {

// Keeps the processor busy for at least ms milliseconds.
void spin(double ms) {
  int64_t until = tarn::monotonicNanoseconds() + static_cast<int64_t>(ms * 1e6);
  while (tarn::monotonicNanoseconds() < until) {
  }
}

// A demon callback that takes 3 ms, and fails when extra says so.
CSbool slowKnown(int, int, CSint**, int, void* extra) {
  spin(3);
  return extra == nullptr;
}

// The data line of a kind, split into its fields (the first one found).
std::vector<std::string> fieldsOf(CSprofiler* p, const std::string& kind) {
  for (const std::string& line : lines(written(p))) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() >= 6 && fields[fields.size() - 5] == kind) return fields;
  }
  return {};
}

double timeOf(CSprofiler* p, const std::string& kind) {
  std::vector<std::string> fields = fieldsOf(p, kind);
  return fields.empty() ? -1 : std::stod(fields[fields.size() - 2]);
}

double enabledMs(CSprofiler* p) {
  for (const std::string& line : lines(written(p)))
    if (line.rfind("enabled_ms: ", 0) == 0) return std::stod(line.substr(12));
  return -1;
}

}  // namespace

// Each call is timed, failing ones too; the time is written in milliseconds
// with the nanoseconds kept, so that short runs do not show 0.
TEST_F(ProfilerTest, HandlerCallsAreTimedInMilliseconds) {
  cs_setProfilerLocator("test", [](void*) -> const char* { return "s"; }, nullptr);
  CSint* x = cs_createNamedCSint(0, 9, "x");
  CSint* y = cs_createNamedCSint(0, 9, "y");
  CSint* xs[] = {x};
  CSint* ys[] = {y};
  int failing = 1;
  ASSERT_TRUE(cs_eventKnown(xs, 1, slowKnown, nullptr));
  ASSERT_TRUE(cs_eventKnown(ys, 1, slowKnown, &failing));
  ASSERT_TRUE(cs_Le(x, y));
  CSprofiler* p = cs_createProfiler(0);
  cs_setProfilerExtraFields(p, 1);
  cs_enableProfiler(p);
  int level = cs_saveContext();
  ASSERT_TRUE(cs_EQ(x, 4));
  EXPECT_FALSE(cs_EQ(y, 4));
  cs_restoreContextUntil(level);
  cs_disableProfiler(p);

  tarn::ConstraintInfo* le = headLabel(x);
  tarn::ConstraintInfo* passing = x->attachments->next->constraint->info;
  tarn::ConstraintInfo* failingDemon = y->attachments->next->constraint->info;
  EXPECT_GE(tarn::countsOf(p, passing).nanoseconds, 3000000);
  EXPECT_EQ(tarn::countsOf(p, failingDemon).failures, 1u);
  EXPECT_GE(tarn::countsOf(p, failingDemon).nanoseconds, 3000000);
  // The order relation does no waiting: below a demon's time (with room
  // for the test being put off the processor).
  EXPECT_GT(tarn::countsOf(p, le).calls, 0u);
  EXPECT_LT(tarn::countsOf(p, le).nanoseconds, 3000000);
  // Written in milliseconds: a demon's line shows its 3 ms, not 0.
  EXPECT_GE(timeOf(p, "cs_eventKnown"), 3.0);
  EXPECT_LT(timeOf(p, "cs_eventKnown"), 1000.0);
  EXPECT_GE(timeOf(p, "cs_Le"), 0.0);
  // Enabled for at least the two demon calls; frozen once disabled.
  double enabled = enabledMs(p);
  EXPECT_GE(enabled, 6.0);
  spin(2);
  EXPECT_EQ(enabledMs(p), enabled);
  cs_enableProfiler(p);
  spin(2);
  EXPECT_GE(enabledMs(p), enabled + 2);  // still running: read at writing
  cs_deleteProfiler(p);
  double atDelete = enabledMs(p);
  spin(2);
  EXPECT_EQ(enabledMs(p), atDelete);
}

// A span opened inside another keeps its own time, and the outer one is
// given its time less the inner one's, so that no time counts twice.
TEST_F(ProfilerTest, NestedSpansCountTheirTimeOnce) {
  // The inner spans are long, so that a loaded machine preempting the outer
  // span's own millisecond cannot reach what counting them twice would add.
  tarn::TimedSpan outer = tarn::beginTimed();
  spin(1);
  tarn::TimedSpan inner = tarn::beginTimed();
  spin(20);
  int64_t innerOwn = tarn::endTimed(inner);
  tarn::TimedSpan second = tarn::beginTimed();
  spin(10);
  int64_t secondOwn = tarn::endTimed(second);
  int64_t outerOwn = tarn::endTimed(outer);
  EXPECT_GE(innerOwn, 20000000);
  EXPECT_GE(secondOwn, 10000000);
  EXPECT_GE(outerOwn, 1000000);
  EXPECT_LT(outerOwn, 20000000);  // 1 ms of its own, not 31
  // A span opened afterwards starts from nothing.
  tarn::TimedSpan later = tarn::beginTimed();
  EXPECT_LT(tarn::endTimed(later), 3000000);
}

// Each row names the variables its constraint covers, so that constraints
// posted in a loop at one call site can be told apart.
TEST_F(ProfilerTest, RowsNameTheVariablesOfTheirConstraint) {
  cs_setProfilerLocator("loop", [](void*) -> const char* { return "one site"; }, nullptr);
  CSint* q[3];
  for (int i = 0; i < 3; i++) q[i] = cs_createNamedCSint(0, 9, ("q[" + std::to_string(i) + "]").c_str());
  for (int i = 0; i < 2; i++) ASSERT_TRUE(cs_Neq(q[i], q[i + 1]));
  CSint* tabbed = cs_createNamedCSint(0, 9, "a\tb\nc");
  CSint* unnamed = cs_createCSint(0, 9);
  ASSERT_TRUE(cs_Le(tabbed, unnamed));
  CSint* sum = cs_VAdd(3, q[0], q[0], CSINT(7));  // a repeat and a constant (#5)
  ASSERT_NE(sum, nullptr);
  cs_setName(sum, "s");
  CSint** wide = cs_createCSintArray(11, 0, 20);  // after sum (#6): #7 to #17
  ASSERT_TRUE(cs_AllNeq(wide, 11));
  CSprofiler* p = cs_createProfiler(0);
  cs_setProfilerExtraFields(p, 1);
  cs_enableProfiler(p);
  ASSERT_TRUE(cs_EQ(q[1], 1) && cs_EQ(unnamed, 3) && cs_GE(sum, 9) && cs_EQ(wide[0], 0));
  std::vector<std::string> data = split(written(p)).data;
  std::vector<std::string> expected = {
      "one site\tcs_AllNeq\t11\t0\tT\t#7, #8, #9, #10, #11, #12, #13, #14 and 3 more",
      "one site\tcs_Le\t2\t0\tT\ta b c, #4",
      "one site\tcs_Neq\t2\t0\tT\tq[1], q[2]",
      "one site\tcs_Neq\t3\t0\tT\tq[0], q[1]",
      "one site\tcs_Vadd\t4\t0\tT\ts, q[0], 7"};
  EXPECT_EQ(data, expected);
  // Counting the distinct variables of a wide constraint sorts a copy; when
  // there is no memory for it they are counted one by one, to the same text.
  tarn::failQuietAllocationAt(1);
  EXPECT_EQ(split(written(p)).data, expected);
  tarn::failQuietAllocationAt(0);
  EXPECT_EQ(tarn::quietBlocks(), 0);
}

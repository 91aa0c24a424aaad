// Formatted output: the variable directives, ordinary conversions and the
// text form of domains.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fixture.h"

namespace {

// Most of the tests here format through cs_fprintf into a temporary file, read the bytes back and
// compare the whole text, so a missing or extra character anywhere fails them. Variables come
// straight from the constructors or from withRemovals, which makes holes in an interval. The last
// test covers cs_printf by capturing standard output instead.
class PrintfTest : public SolverFixture {};

template <typename... Args>
std::string printed(const char* format, Args... args) {
  FILE* f = std::tmpfile();
  cs_fprintf(f, format, args...);
  std::rewind(f);
  std::string text;
  // c has to be an int: stored in a char, EOF could not be told apart from a real byte. The rewind
  // above is also required, since a stream may not go from writing to reading without
  // repositioning.
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

// A variable over [lo, hi] with the given values removed through the trail.
CSint* withRemovals(int lo, int hi, std::vector<int> removed) {
  CSint* v = cs_createCSint(lo, hi);
  for (int a : removed) EXPECT_TRUE(cs_NEQ(v, a));
  return v;
}

}  // namespace

TEST_F(PrintfTest, NameAndDomainDirectives) {
  CSint* x = cs_createNamedCSint(0, 9, "x");
  EXPECT_EQ(printed("%T", x), "x: {0..9}");
  EXPECT_EQ(printed("%D", x), "{0..9}");
  CSint* unnamed = cs_createCSint(-3, 3);
  EXPECT_EQ(printed("%T", unnamed), "{-3..3}");
  EXPECT_EQ(printed("[%D]", x), "[{0..9}]");
}

TEST_F(PrintfTest, DomainTexts) {
  // The expected texts fix the format: a lone value has no braces, a run of two is written as two
  // values, and a run of three or more becomes lo..hi. Removing 4 and 6 from 1..10 leaves runs of
  // three, one and four values: {1..3, 5, 7..10}.
  struct Case {
    CSint* v;
    const char* text;
  } cases[] = {
      {cs_createCSint(4, 5), "{4, 5}"},
      {CSINT(4), "4"},
      {CSINT(INT_MIN), "-2147483648"},
      {cs_createCSint(INT_MAX - 2, INT_MAX), "{2147483645..2147483647}"},
      {withRemovals(1, 10, {4, 6}), "{1..3, 5, 7..10}"},
      {withRemovals(1, 4, {3}), "{1, 2, 4}"},
      {withRemovals(0, 9, {0, 9, 2, 7}), "{1, 3..6, 8}"},
      {withRemovals(0, 9, {1, 2, 3, 4, 5, 6, 7, 8}), "{0, 9}"},
      {withRemovals(-5, 5, {0}), "{-5..-1, 1..5}"},
      {withRemovals(0, 6, {2, 4, 6}), "{0, 1, 3, 5}"},
      {withRemovals(1, 9, {5, 1, 2}), "{3, 4, 6..9}"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed("%D", c.v), c.text);
}

TEST_F(PrintfTest, BitmapBackToAWholeIntervalPrintsAsOne) {
  CSint* v = cs_createCSint(0, 4);
  cs_saveContext();
  ASSERT_TRUE(cs_NEQ(v, 2));
  EXPECT_EQ(printed("%D", v), "{0, 1, 3, 4}");
  cs_restoreContext();
  // The restore has put 2 back, so moving both bounds inwards leaves 1, 2, 3 without a hole and
  // the text must be a range again.
  ASSERT_TRUE(cs_GE(v, 1));
  ASSERT_TRUE(cs_LE(v, 3));
  EXPECT_EQ(printed("%D", v), "{1..3}");
  ASSERT_TRUE(cs_LE(v, 2));
  EXPECT_EQ(printed("%D", v), "{1, 2}");
}

TEST_F(PrintfTest, ArrayDirective) {
  CSint* a = cs_createNamedCSint(1, 2, "a");
  CSint* b = cs_createNamedCSint(3, 3, "b");
  CSint* c = cs_createCSint(5, 8);
  CSint* vars[] = {a, b, c};
  EXPECT_EQ(printed("%A", vars, 2), "a: {1, 2}, b: 3");
  EXPECT_EQ(printed("<%A>", vars, 3), "<a: {1, 2}, b: 3, {5..8}>");
  EXPECT_EQ(printed("<%A>", vars, 0), "<>");
  EXPECT_EQ(printed("<%A>", vars, -1), "<>");
  // If %A took only the array, %d would print the count 1 instead of 12.
  EXPECT_EQ(printed("%A|%d", vars, 1, 12), "a: {1, 2}|12") << "%A takes two slots";
}

TEST_F(PrintfTest, PercentPairsAndLiteralText) {
  EXPECT_EQ(printed("100%%\n"), "100%\n");
  EXPECT_EQ(printed("plain text"), "plain text");
  EXPECT_EQ(printed(""), "");
  CSint* x = cs_createCSint(0, 9);
  // Pairs are matched from the left, so in %%d the d is plain text and takes no argument.
  EXPECT_EQ(printed("a%%b%Dc%%d", x), "a%b{0..9}c%d");
  EXPECT_EQ(printed("%d%%%D%%", 5, x), "5%{0..9}%");
}

TEST_F(PrintfTest, ArgumentsAreTakenInOrder) {
  CSint* x = cs_createCSint(1, 2);
  CSint* y = cs_createNamedCSint(7, 7, "y");
  EXPECT_EQ(printed("%D %d %T", x, 42, y), "{1, 2} 42 y: 7");
}

TEST_F(PrintfTest, OrdinaryConversionsUseTheirFlagsAndTypes) {
  EXPECT_EQ(printed("[%5d|%-4s|%.2f|%x|%c|%ld|%lld]", 42, "ab", 2.5, 255, 'z', 123456789012L,
                    -9000000000LL),
            "[   42|ab  |2.50|ff|z|123456789012|-9000000000]");
  EXPECT_EQ(printed("%s and %s", "one", "two"), "one and two");
  EXPECT_EQ(printed("%u%%", 7u), "7%");
  EXPECT_EQ(printed("%e", 1500.0), "1.500000e+03");
}

TEST_F(PrintfTest, LongLiteralTextIsWrittenWhole) {
  // The long literal run is tried both before and after a directive, because text must survive on
  // either side of one.
  std::string text(20000, 'a');
  text += "%d";
  std::string expected(20000, 'a');
  EXPECT_EQ(printed(text.c_str(), 9), expected + "9");
  std::string tail = "%D" + std::string(15000, 'b');
  CSint* x = cs_createCSint(0, 1);
  EXPECT_EQ(printed(tail.c_str(), x), "{0, 1}" + std::string(15000, 'b'));
}

TEST_F(PrintfTest, PrintfWritesToStandardOutput) {
  CSint* x = cs_createNamedCSint(0, 9, "x");
  testing::internal::CaptureStdout();
  cs_printf("%T and %d%%\n", x, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "x: {0..9} and 3%\n");
}

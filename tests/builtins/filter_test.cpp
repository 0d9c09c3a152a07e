// filter run as script text: what it keeps, where the result goes, its
// errors, and patterns that must end with an error rather than hang or
// overflow the script fiber's stack.
#include "builtins/filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/control.h"
#include "builtins/put.h"
#include "builtins/regex_cache.h"
#include "builtins/repeat.h"
#include "script/chunk.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// The body runs as handler "t" from line 3 on, with g a script global.
std::string Script(const std::string &p_body) { return "global g\non t\n" + p_body + "\nend t\n"; }

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyRepeatRegisterStatement();
    KyPutRegisterStatements();
    KyFilterRegisterStatement();
  }
  void TearDown() override { KyRegexCacheFlush(); }

  KyScriptOutcome run(const std::string &p_body) {
    if (!harness.load(Script(p_body))) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  KyScriptHarness harness;
};

// Three lines a, b and ab in x.
const char kLines[] = "put \"a\" & cr & \"b\" & cr & \"ab\" into x\n";

struct FilterCase {
  std::string body;
  const char *g;
};

TEST_F(FilterTest, KeepsOrDropsTheMatchingPieces) {
  const FilterCase kCases[] = {
      // The four conditions, with the result back in the variable.
      {std::string(kLines) + "filter x with \"a*\"\nput x into g", "a\nab"},
      {std::string(kLines) + "filter x matching \"a*\"\nput x into g", "a\nab"},
      {std::string(kLines) + "filter x without \"a*\"\nput x into g", "b"},
      {std::string(kLines) + "filter x not matching \"a*\"\nput x into g", "b"},
      {std::string(kLines) + "filter lines of x with wildcard pattern \"?\"\nput x into g", "a\nb"},
      // A closing delimiter stays when anything is kept; empty pieces count.
      {"put \"a\" & cr & \"b\" & cr into x\nfilter x with \"a\"\nput x into g", "a\n"},
      {"put \"a\" & cr & \"b\" & cr into x\nfilter x with \"z\"\nput x into g", ""},
      {"put \"a\" & cr & cr & \"b\" into x\nfilter x without \"a\"\nput x into g", "\nb"},
      {"put empty into x\nfilter x without \"a\"\nput x into g", ""},
      // Items, and the delimiters of the handler.
      {"put \"a,b,ab\" into x\nfilter items of x without \"a*\"\nput x into g", "b"},
      {"set the itemDelimiter to \";\"\nput \"b1;c;b2\" into x\nfilter items of x with \"b?\"\nput x into g", "b1;b2"},
      {"set the lineDelimiter to \"/\"\nput \"a/b/ab\" into x\nfilter x with \"a*\"\nput x into g", "a/ab"},
      // Case: caseSensitive steers wildcards and regular expressions.
      {std::string(kLines) + "filter x with \"A*\"\nput x into g", "a\nab"},
      {std::string(kLines) + "set the caseSensitive to true\nfilter x with \"A*\"\nput x into g", ""},
      {std::string(kLines) + "filter x with regex \"B\"\nput x into g", "b\nab"},
      {std::string(kLines) + "set the caseSensitive to true\nfilter x with regex \"B\"\nput x into g", ""},
      // Regular expressions match anywhere in the piece.
      {std::string(kLines) + "filter x with regex pattern \"b\"\nput x into g", "b\nab"},
      {std::string(kLines) + "filter x without regex \"^a\"\nput x into g", "b"},
      {std::string(kLines) + "filter x with regex \"^(a|b)$\"\nput x into g", "a\nb"},
      // The pattern is any expression.
      {std::string(kLines) + "put \"b\" into p\nfilter x with p & \"*\"\nput x into g", "b"},
      // Elements and numbers.
      {"put \"a\" & cr & \"b\" into x[\"k\"]\nfilter x[\"k\"] with \"b\"\nput x[\"k\"] into g", "b"},
      {"put 12 into x\nfilter x with \"1*\"\nput x into g", "12"},
  };
  for (const FilterCase &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    harness.setglobal("g", "<unset>");
    KyScriptOutcome t_outcome = run(t_case.body);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal);
    EXPECT_EQ(t_outcome.execerrors, "");
    EXPECT_EQ(t_outcome.result, "");
    EXPECT_EQ(harness.global("g"), t_case.g);
  }
}

TEST_F(FilterTest, TheResultGoesIntoTheDestinationElseTheSourceElseIt) {
  KyScriptOutcome t_outcome = run(std::string(kLines) + "filter x with \"a*\" into y\nput x & \"|\" & y into g");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "a\nb\nab|a\nab");

  // An expression as source leaves its result in it.
  t_outcome = run("put \"x\" into it\nfilter \"a\" & cr & \"b\" with \"b\"\nput it into g");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "b");

  t_outcome = run("filter (\"ab\" & cr & \"c\") without \"c\" into g");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "ab");

  // A variable that only starts an expression is no container.
  t_outcome = run("put \"a\" into x\nput \"b\" into y\nfilter x & cr & y with \"b\"\nput it & \"|\" & x into g");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "b|a");
  ASSERT_TRUE(harness.load(
      "global g\nfunction f p\nreturn p & cr & \"b\"\nend f\non t\nfilter f(\"a\") with \"b\"\nput it into g\nend t\n"))
      << harness.parseerrors();
  t_outcome = harness.call("t");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "b");

  // Into the source itself, named again.
  t_outcome = run(std::string(kLines) + "filter x without \"b\" into x\nput x into g");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "a\nab");

  // Chunks of containers, as destination and as source.
  t_outcome = run(std::string(kLines) + "filter x with \"a*\" into line 2 of y\nput y into g");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "\na\nab");
  t_outcome = run(std::string(kLines) + "filter line 1 to 2 of x with \"b\"\nput x into g");
  EXPECT_EQ(t_outcome.execerrors, "");
  EXPECT_EQ(harness.global("g"), "b\nab");
}

struct ErrorCase {
  std::string body;
  std::string execerrors;  // the command's lines, before the handler's
};

TEST_F(FilterTest, FailuresCarryTheCommandsNumbers) {
  const ErrorCase kCases[] = {
      {std::string(kLines) + "filter x with regex \"(\"", ErrorLine(kKyErrorFilterBadRegex, 4, 1, "unbalanced ()")},
      {std::string(kLines) + "filter x with regex \"a{3,1}\"",
       ErrorLine(kKyErrorFilterBadRegex, 4, 1, "invalid repeat counts in {}")},
      {std::string(kLines) + "filter x with regex \"[a\"", ErrorLine(kKyErrorFilterBadRegex, 4, 1, "unbalanced []")},
      {"filter nosuch() with \"a\"", ErrorLine(kKyErrorFilterBadSource, 3, 1)},
      {std::string(kLines) + "filter x with nosuch()", ErrorLine(kKyErrorFilterBadPattern, 4, 1)},
      // An object where there is no stack.
      {std::string(kLines) + "filter x with \"a\" into field 1",
       ErrorList(
           {{kKyErrorChunkNoSourceObject, 4, 19}, {kKyErrorChunkNoDestination, 4, 19}, {kKyErrorFilterStore, 4, 1}})},
  };
  for (const ErrorCase &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    KyScriptOutcome t_outcome = run(t_case.body);
    EXPECT_EQ(t_outcome.status, kKyExecStatusError);
    std::string t_errors = t_outcome.execerrors;
    // nosuch() adds its own lines first.
    size_t t_at = t_errors.find(t_case.execerrors);
    EXPECT_NE(t_at, std::string::npos) << t_errors;
    if (t_at != std::string::npos) {
      EXPECT_EQ(t_errors.substr(t_at + t_case.execerrors.size(), 5), "\n241,") << t_errors;
    }
  }
  // The source is untouched by a failing filter.
  run(std::string(kLines) + "put x into g\nfilter x with regex \"(\"");
  EXPECT_EQ(harness.global("g"), "a\nb\nab");
}

struct ParseCase {
  const char *body;
  const char *error;  // a line of the parse errors
};

TEST_F(FilterTest, MalformedCommandsAreParseErrors) {
  const ParseCase kCases[] = {
      {"filter", "127,"},
      {"filter lines x with \"a\"", "127,"},
      {"filter x by \"a\"", "129,"},
      {"filter x not \"a\"", "129,"},
      {"filter x", "129,"},
      {"filter x with", "128,"},
      {"filter x with regex", "128,"},
      {"filter x with \"a\" into", "127,"},
  };
  for (const ParseCase &t_case : kCases) {
    SCOPED_TRACE(t_case.body);
    EXPECT_FALSE(harness.load(Script(t_case.body)));
    EXPECT_NE(harness.parseerrors().find(t_case.error), std::string::npos) << harness.parseerrors();
  }
}

TEST_F(FilterTest, ManyDifferentPatternsRunPastTheCacheSize) {
  KyScriptOutcome t_outcome =
      run("put empty into g\n"
          "repeat with i = 1 to 45\n"
          "  put \"a\" & i & cr & \"b\" & i into x\n"
          "  filter x with regex \"^a\" & i & \"$\"\n"
          "  put x after g\n"
          "end repeat");
  EXPECT_EQ(t_outcome.execerrors, "");
  std::string t_expected;
  for (int i = 1; i <= 45; i++) t_expected += "a" + std::to_string(i);
  EXPECT_EQ(harness.global("g"), t_expected);
}

// On a script fiber with a small stack, as scripts run in the engine.
TEST_F(FilterTest, HostilePatternsEndWithAnErrorOnTheScriptFiber) {
  ASSERT_TRUE(
      harness.load(Script("put \"short\" & cr & \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\" into x\n"
                          "put x into g\n"
                          "filter x with regex \"(a+)+$\"")));
  KyScriptOutcome t_outcome = harness.callonfiber("t", {}, 256 * 1024);
  EXPECT_EQ(t_outcome.status, kKyExecStatusError);
  EXPECT_EQ(t_outcome.execerrors.substr(0, 35), "301,5,1,match limit exceeded\n241,5,");
  EXPECT_EQ(harness.global("g"), "short\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");

  ASSERT_TRUE(
      harness.load(Script("put \"c\" into x\n"
                          "repeat 16\n"
                          "  put x & x into x\n"
                          "end repeat\n"
                          "filter x with regex \"^(c|d)*$\"")));
  t_outcome = harness.callonfiber("t", {}, 256 * 1024);
  EXPECT_EQ(t_outcome.status, kKyExecStatusError);
  EXPECT_EQ(t_outcome.execerrors.substr(0, 32), ErrorLine(kKyErrorFilterBadRegex, 7, 1, "recursion limit exceeded"))
      << t_outcome.execerrors;
}

}  // namespace

// Chunks of variables read and changed without copying the variable's text
// first: level expressions that run script and change the variable while
// its text is being marked, puts that grow, shrink or keep the text (checked
// against a model of lines), and the variables that still take an ordinary
// store (elements, numbers, environment variables).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "script/chunk.h"
#include "script/factories.h"
#include "script/statement.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/test_delete.h"

namespace {

class ChunkBorrowTest : public ::testing::Test {
 protected:
  void SetUp() override { KyBuiltinsRegister(); }
  KyStatementOverride m_delete{kKyStatementClear, NewTestDelete};

  // Runs the body as handler "t" after the given handlers; g and r are
  // globals.
  KyScriptOutcome run(const std::string &p_body, const std::string &p_handlers = "") {
    if (!m_harness.load("global g, r\n" + p_handlers + "on t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }

  KyScriptHarness m_harness;
};

// grow() makes g a long text (its old block is freed), shrink() a short
// one in the same block; both answer 2.
const char kChangers[] =
    "function grow\n"
    "  put \"0123456789\" into t\n"
    "  repeat with i = 1 to 8\n"
    "    put t after t\n"
    "  end repeat\n"
    "  put t into g\n"
    "  return 2\n"
    "end grow\n"
    "function shrink\n"
    "  put \"q\" & lf & \"z\" into g\n"
    "  return 2\n"
    "end shrink\n";

// A level that runs script reads the text the variable held before: the
// chunk works on that text even when the handler replaces or frees it.
// Levels that only read (counts and chunks of variables) work on the
// variable's own text.
TEST_F(ChunkBorrowTest, LevelsSeeTheTextAsItWas) {
  struct Case {
    const char *command;
    const char *g;  // g afterwards; "long" for grow()'s text
    const char *r;
  };
  const Case kCases[] = {
      {"put line grow() of g into r", "long", "b"},
      {"put line shrink() of g into r", "q\nz", "b"},
      {"put item 1 of line grow() of g into r", "long", "b"},
      {"put line 1 to grow() of g into r", "long", "a\nb"},
      {"put char 1 of line grow() of g into r", "long", "b"},
      {"put \"X\" into line grow() of g", "a\nX\nc", ""},
      {"put \"X\" into line shrink() of g", "a\nX\nc", ""},
      {"put \"X\" after line grow() + 3 of g", "a\nb\nc\n\nX", ""},
      {"put \"X\" before char grow() of line 3 of g", "a\nb\ncX", ""},
      {"delete line grow() of g", "a\nc", ""},
      {"delete line shrink() of g", "a\nc", ""},
      {"put line (the number of lines of g) of g into r", "a\nb\nc", "c"},
      {"put line 1 + (the number of chars of line 1 of g) of g into r", "a\nb\nc", "b"},
      {"put \"X\" into line (the number of lines of g) - 1 of g", "a\nX\nc", ""},
      {"delete char 1 of line (the number of lines in g) of g", "a\nb\n", ""},
  };
  std::string t_long(2560, ' ');
  for (size_t i = 0; i < t_long.size(); i++) t_long[i] = static_cast<char>('0' + i % 10);
  for (const Case &t_case : kCases) {
    std::string t_body = std::string("put empty into r\nput \"a\" & lf & \"b\" & lf & \"c\" into g\n") + t_case.command;
    KyScriptOutcome t_out = run(t_body, kChangers);
    EXPECT_EQ(t_out.execerrors, "") << t_case.command;
    std::string t_g = m_harness.global("g");
    EXPECT_EQ(t_g == t_long ? std::string("long") : t_g, t_case.g) << t_case.command;
    EXPECT_EQ(m_harness.global("r"), t_case.r) << t_case.command;
  }
}

// A run of puts into lines of one variable, shorter, longer, empty and past
// the end, gives what splicing lines in a list gives.
TEST_F(ChunkBorrowTest, PutsIntoLinesMatchAModelOfLines) {
  std::vector<std::string> t_model;
  std::string t_script = "put empty into v\n";
  for (int i = 1; i <= 30; i++) t_model.push_back("line" + std::to_string(i));
  for (size_t i = 0; i < t_model.size(); i++)
    t_script += "put \"" + t_model[i] + "\"" + (i + 1 < t_model.size() ? " & lf" : "") + " after v\n";
  uint32_t t_seed = 12345;
  for (int k = 0; k < 200; k++) {
    t_seed = t_seed * 1103515245u + 12345u;
    uint32_t t_line = 1 + (t_seed >> 8) % 45;
    uint32_t t_size = (t_seed >> 20) % 40;
    std::string t_new(t_size, static_cast<char>('a' + k % 26));
    if (t_model.size() < t_line) t_model.resize(t_line);
    t_model[t_line - 1] = t_new;
    t_script += "put \"" + t_new + "\" into line " + std::to_string(t_line) + " of v\n";
  }
  t_script += "put v into g";
  std::string t_expected;
  for (size_t i = 0; i < t_model.size(); i++) t_expected += (i != 0 ? "\n" : "") + t_model[i];
  KyScriptOutcome t_out = run(t_script);
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(m_harness.global("g"), t_expected);
}

// Values that are not plain text of a plain variable take the ordinary
// store, with the same texts.
TEST_F(ChunkBorrowTest, OtherContainersKeepTheirOwnStore) {
  struct Case {
    const char *body;
    const char *g;
  };
  const Case kCases[] = {
      {"put \"a,b,c\" into v[\"k\"]\nput \"xyz\" into item 2 of v[\"k\"]\nput v[\"k\"] into g", "a,xyz,c"},
      {"put \"k\" into n\nput \"a,b\" into v[n]\nput \"x\" into item 4 of v[n]\nput v[\"k\"] into g", "a,b,,x"},
      {"put 12345 into v\nput \"x\" into char 2 of v\nput v into g", "1x345"},
      // The number the value held goes with the old text.
      {"put 12345 into v\nput \"9\" into char 2 of v\nput v + 1 into g", "19346"},
      {"put \"abc\" into v\nput v into v\nput v into g", "abc"},
      {"put \"abc\" into v\nput v after v\nput v into g", "abcabc"},
      {"put \"abcdefgh\" into v\nput \"abc\" into v\nput v after v\nput v into g", "abcabc"},
      {"put 1.50 into v\nput v into v\nput v after v\nput v into g", "1.501.50"},
      {"put \"abc\" into v\nput v before v\nput v into g", "abcabc"},
      {"put \"abc\" into v\nput v into char 2 to 3 of v\nput v into g", "aabc"},
      {"put \"abc\" into v\nput \"long\" & \"er\" into char 2 of v\nput \"q\" after char 1 of v\nput v into g",
       "aqlongerc"},
      {"put \"abc\" into v\nput empty into char 1 to 3 of v\nput \"z\" after v\nput v into g", "z"},
  };
  for (const Case &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(t_out.execerrors, "") << t_case.body;
    EXPECT_EQ(m_harness.global("g"), t_case.g) << t_case.body;
  }

  KyScriptOutcome t_out =
      run("put \"a,b\" into $KYBORROW\nput \"x\" into item 2 of $KYBORROW\nput \"yy\" after item 1 of $KYBORROW");
  EXPECT_EQ(t_out.execerrors, "");
  const char *t_env = getenv("KYBORROW");
  EXPECT_STREQ(t_env != nullptr ? t_env : "<unset>", "ayy,x");
  unsetenv("KYBORROW");
}

}  // namespace

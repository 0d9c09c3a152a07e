// replace through the shipped program: occurrences without overlap, the
// caseSensitive rule, chunks of variables and fields as containers, and the
// errors for an empty or array old text and an array new text.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_run.h"

namespace {

// The body is pasted straight before "  quit 0", so it must end with its own newline or its last
// command runs into the quit. That quit ends the program with the status 0 the tests assert.
std::string Script(const std::string &p_body) {
  return "script \"Replace\"\non startUp\n" + p_body + "  quit 0\nend startUp\n";
}

// Every case is a script run of its own, so no variable or caseSensitive setting carries over.
// Text already matched is not looked at again: in "aaa" the first two letters become "b", the
// search goes on at the third, which is too short to match "aa", and "ba" is left.
TEST(ReplaceCommandTest, ReplacesEveryOccurrenceInTheContainer) {
  struct Case {
    const char *name;
    const char *body;
    const char *out;
  } kCases[] = {
      {"no overlap", "  put \"aaa\" into x\n  replace \"aa\" with \"b\" in x\n  put x\n", "ba\n"},
      {"one byte, caseless", "  put \"Apple apple\" into x\n  replace \"a\" with \"o\" in x\n  put x\n",
       "opple opple\n"},
      {"one byte, case-sensitive",
       "  set the caseSensitive to true\n  put \"Apple apple\" into x\n  replace \"a\" with \"o\" in x\n  put x\n",
       "Apple opple\n"},
      {"longer text, caseless", "  put \"One TWO two\" into x\n  replace \"two\" with \"2\" in x\n  put x\n",
       "One 2 2\n"},
      {"by nothing, without the optional words", "  put \"a-b-c\" into x\n  replace \"-\" empty x\n  put x\n",
       "abc\n"},
      {"by a return", "  put \"1|2\" into x\n  replace \"|\" with return in x\n  put x\n", "1\n2\n"},
      {"a number", "  put 12312 into x\n  replace 12 with \"x\" in x\n  put x\n", "x3x\n"},
      {"a chunk of a variable", "  put \"a,b-b,c-c\" into x\n  replace \"-\" with \"+\" in item 3 of x\n  put x\n",
       "a,b-b,c+c\n"},
      {"a line of a field",
       "  create field \"f\"\n  put \"a-b\" & return & \"c-d\" into field \"f\"\n"
       "  replace \"-\" with \"+\" in line 2 of field \"f\"\n  replace \"a\" with \"xyz\" in field \"f\"\n"
       "  put field \"f\"\n",
       "xyz-b\nc+d\n"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    ProcessOutcome t_run = RunInstallerScript(Script(t_case.body));
    // A failed run ends the whole test here, with the program's error text as the message.
    ASSERT_EQ(t_run.status, 0) << t_run.err;
    EXPECT_EQ(t_run.out, t_case.out);
  }
}

// Each try prints just the leading number of the error it caught: 498 for the empty and for the
// array old text, 499 for the array new text. The closing put shows that x still holds "abc" after
// all three refusals.
TEST(ReplaceCommandTest, RefusesAnEmptyOrArrayTextAndLeavesTheContainer) {
  ProcessOutcome t_run = RunInstallerScript(Script(
      "  put \"abc\" into x\n  put \"k\" into tArray[\"a\"]\n"
      "  try\n    replace \"\" with \"x\" in x\n  catch e\n    put item 1 of line 1 of e\n  end try\n"
      "  try\n    replace tArray with \"x\" in x\n  catch e\n    put item 1 of line 1 of e\n  end try\n"
      "  try\n    replace \"a\" with tArray in x\n  catch e\n    put item 1 of line 1 of e\n  end try\n"
      "  put x\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "498\n498\n499\nabc\n");
}

}  // namespace

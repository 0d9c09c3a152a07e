// Structures deeper than the script fiber's stack, run through the shipped
// program: each must end in an error the script can catch, never in a
// stack overflow. The sizes overflow the 1 MB fiber without the stack
// checks in the release build too, whose frames are smaller than the
// sanitizer build's.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_run.h"

namespace {

std::string Repeated(const std::string &p_text, size_t p_count) {
  std::string t_out;
  t_out.reserve(p_text.size() * p_count);
  for (size_t i = 0; i < p_count; i++) t_out += p_text;
  return t_out;
}

std::string StartUp(const std::string &p_body) {
  return "script \"Deep\"\non startUp\n" + p_body + "end startUp\n";
}

// Runs p_statement inside try and writes the code of the innermost error.
std::string CatchFirstCode(const std::string &p_statement) {
  return "  try\n    " + p_statement + "\n    put \"no error\"\n  catch tError\n    put item 1 of line 1 of tError\n"
         "  end try\n";
}

// The run ends normally (no overflow) with this output.
void ExpectRun(const std::string &p_script, const std::string &p_out) {
  ProcessOutcome t_run = RunInstallerScript(p_script);
  EXPECT_EQ(t_run.status, 0) << t_run.err.substr(0, 300);
  EXPECT_EQ(t_run.out, p_out);
}

TEST(DeepStructuresE2e, FlatExpressionsFailWithError2WrittenOrThroughValue) {
  struct Case {
    const char *name;
    std::string expression;
  };
  const Case t_cases[] = {
      {"plus", Repeated("1 + ", 20000) + "1"},
      {"concatenation", Repeated("1 & ", 20000) + "1"},
      {"power", Repeated("1 ^ ", 10000) + "1"},
      {"unary minus", Repeated("- ", 20000) + "1"},
      {"not", Repeated("not ", 200000) + "true"},
      {"and", Repeated("true and ", 200000) + "true"},
      {"comma", "(" + Repeated("1,", 30000) + "1)"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    std::string t_body = CatchFirstCode("put " + t_case.expression + " into tValue") + "  put \"" +
                         t_case.expression + "\" into tText\n" + CatchFirstCode("put value(tText) into tValue");
    ExpectRun(StartUp(t_body), "2\n2\n");
  }
}

TEST(DeepStructuresE2e, ShallowStructuresStillRun) {
  // Well below the limit the same shapes give their values.
  std::string t_body = "  put " + Repeated("1 + ", 500) + "1 & \",\" & " + Repeated("not ", 501) +
                       "true\n" + "  " + Repeated("if true then\n", 200) + "  put \"inner\"\n" +
                       Repeated("end if\n", 200);
  ExpectRun(StartUp(t_body), "501,false\ninner\n");
}

// A script of blocks nested deeper than the stack allows is a parse error,
// whether it is set at run time or is the stack's own script.
TEST(DeepStructuresE2e, NestedBlocksTooDeepAreParseError2) {
  struct Case {
    const char *name;
    std::string opening;
    std::string closing;
    size_t count;
  };
  const Case t_cases[] = {
      {"repeat", "repeat 1\n", "end repeat\n", 10000},
      {"if", "if true then\n", "end if\n", 40000},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    // The script builds the text itself; the result holds the parse errors,
    // innermost first.
    std::string t_body = "  put \"on deep\" & lf into tScript\n  repeat " + std::to_string(t_case.count) +
                         "\n    put \"" + t_case.opening.substr(0, t_case.opening.size() - 1) +
                         "\" & lf after tScript\n  end repeat\n  put \"put 1\" & lf after tScript\n  repeat " +
                         std::to_string(t_case.count) + "\n    put \"" +
                         t_case.closing.substr(0, t_case.closing.size() - 1) +
                         "\" & lf after tScript\n  end repeat\n  put \"end deep\" & lf after tScript\n"
                         "  set the script of this card to tScript\n  put the result into tErrors\n"
                         "  put item 1 of line 1 of tErrors\n";
    ExpectRun(StartUp(t_body), "2\n");

    // The stack's own script does not parse, so nothing runs, and the run
    // ends reporting the parse error.
    std::string t_deep = "script \"Deep\"\non startUp\n  put \"ran\"\nend startUp\non deep\n" +
                         Repeated(t_case.opening, t_case.count) + "put 1\n" +
                         Repeated(t_case.closing, t_case.count) + "end deep\n";
    ProcessOutcome t_run = RunInstallerScript(t_deep);
    EXPECT_EQ(t_run.status, 1);
    EXPECT_EQ(t_run.out, "");
    EXPECT_NE(t_run.err.find(": Script parse error 2 at line "), std::string::npos) << t_run.err.substr(0, 300);
  }
}

TEST(DeepStructuresE2e, TextThatRunsItselfStopsWithError2) {
  struct Case {
    const char *name;
    std::string body;
    std::string out;
  };
  const Case t_cases[] = {
      {"do", "  put \"do s\" into s\n" + CatchFirstCode("do s"), "2\n"},
      {"value", "  put \"value(s)\" into s\n" + CatchFirstCode("put value(s) into x"), "2\n"},
      // A block that fails is left as it was written.
      {"merge", "  put \"[[merge(s)]]\" into s\n  put merge(s)\n", "[[merge(s)]]\n"},
      // Each level catches the error of the one inside it and goes on.
      {"do inside try", "  put \"try\" & lf & \"do s\" & lf & \"end try\" into s\n  do s\n  put \"back\"\n",
       "back\n"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    ExpectRun(StartUp(t_case.body), t_case.out);
  }
}

TEST(DeepStructuresE2e, AnUncaughtRecursionErrorEndsTheRunWithAMessage) {
  ProcessOutcome t_run = RunInstallerScript(StartUp("  put \"do s\" into s\n  do s\n  put \"after\"\n"));
  EXPECT_NE(t_run.status, -1);
  EXPECT_EQ(t_run.out, "");
  EXPECT_NE(t_run.err.find("Script execution error at line"), std::string::npos) << t_run.err.substr(0, 300);
  EXPECT_EQ(t_run.err.find("AddressSanitizer"), std::string::npos);
}

}  // namespace

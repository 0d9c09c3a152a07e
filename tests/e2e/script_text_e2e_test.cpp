// Script text as the shipped program takes it: scripts set at run time,
// script-only stacks read from their file, and the names scripts use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/installer_run.h"

namespace {

std::string StartUp(const std::string &p_body) {
  return "script \"Run\"\non startUp\n" + p_body + "  quit 0\nend startUp\n";
}

}  // namespace

// The result used to borrow the parse-error list's text, whose first byte
// clearing the list then overwrote with a NUL.
TEST(ScriptTextE2e, TheResultOfSettingABadScriptHoldsItsParseErrors) {
  ProcessOutcome t_run = RunInstallerScript(StartUp(
      "  set the script of this card to \"on x\" & lf & \"put 1.2.3\" & lf & \"end x\"\n"
      "  put the result into t_errors\n"
      "  put line 1 of t_errors\n"
      "  put the number of lines of t_errors && the length of t_errors\n"));
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "118,2,5,1.2.3\n4 55\n");
}

// A script local hides the message box and "each"; a parse failure would
// leave the stack without its startUp handler and print nothing.
TEST(ScriptTextE2e, AScriptLocalMayBeNamedMsgOrEach) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Locals\"\nlocal msg = 5, each = 7\non startUp\n"
      "  put \"box\"\n"
      "  put msg + each\n"
      "  set the script of this card to \"local msg\" & lf & \"local each\"\n"
      "  put \"[\" & the result & \"]\"\n"
      "  quit 0\nend startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "box\n12\n[]\n");
}

// CR ends a line as LF does, the first line of a script-only stack too.
TEST(ScriptTextE2e, AScriptOnlyStackReadsWithAnyLineEnds) {
  struct Case {
    const char *what;
    const char *text;
  };
  const Case kCases[] = {
      {"CR alone", "script \"Run\"\ron startUp\r  put 42\r  quit 0\rend startUp\r"},
      {"CR after the first line", "script \"Run\"\ron startUp\n  put 42\n  quit 0\nend startUp\n"},
      {"CR LF", "script \"Run\"\r\non startUp\r\n  put 42\r\n  quit 0\r\nend startUp\r\n"},
      {"a comment after the name", "script \"Run\" -- the stack\ron startUp\r  put 42\r  quit 0\rend startUp\r"},
  };
  for (const Case &t_case : kCases) {
    ProcessOutcome t_run = RunInstallerScript(t_case.text);
    EXPECT_EQ(t_run.status, 0) << t_case.what << ": " << t_run.err;
    EXPECT_EQ(t_run.out, "42\n") << t_case.what;
  }
}

// A NUL byte is kept in a script set at run time and in a script-only file
// the program reads; the parse does not stop there as if the text ended
// (the handlers after it would be lost): it is a parse error at its place,
// lines counted as the file's CR line ends count them. The file's lines end
// with CR, which the program gets as $2 (scripts here have no way to make
// that byte).
TEST(ScriptTextE2e, ScriptTextKeepsWhatFollowsANulByte) {
  char t_folder[] = "/tmp/ky_script_text_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  ProcessOutcome t_run = RunInstallerScript(
      StartUp("  set the script of this card to \"-- a\" & null & \"b\"\n"
              "  put the script of this card into s\n"
              "  put the length of s && (char 5 of s is null) && (char -1 of s is lf)\n"
              "  put \"script\" && quote & \"Side\" & quote & $2 & \"function x\" & $2 & \"  return 6\" & $2 &"
              " \"end x\" & $2 & \"-- c\" & null & \"d\" & $2 into t\n"
              "  put t into url (\"binfile:\" & $1 & \"/side.ky\")\n"
              "  put the script of stack ($1 & \"/side.ky\") into s\n"
              "  put the length of s && (char -2 of s is \"d\")\n"
              "  set the script of stack \"Side\" to s\n"
              "  put the result\n"),
      {t_folder, "\r"});
  EXPECT_EQ(system((std::string("rm -rf '") + t_folder + "'").c_str()), 0);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "7 true true\n35 true\n163,4,5\n");
}

// An empty name names no card, though the card has no name either.
TEST(ScriptTextE2e, AnEmptyCardNameFindsNoCard) {
  ProcessOutcome t_run = RunInstallerScript(StartUp(
      "  try\n"
      "    get the id of card \"\"\n"
      "    put \"found\"\n"
      "  catch t_error\n"
      "    put item 1 of t_error\n"
      "  end try\n"
      "  set the name of this card to \"Main\"\n"
      "  put the id of card \"main\" is the id of this card\n"));
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "88\ntrue\n");
}

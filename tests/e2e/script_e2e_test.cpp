// Scripts run through the shipped program: packed into an installer and run
// as a process, so what they meet is the program's own start-up and wiring.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/installer_run.h"

TEST(ScriptE2e, AScriptWritesToStandardOutputAndEndsWithItsExitCode) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Run\"\non startUp\n  put $1 + 1\n  quit 3\nend startUp\n", {"41"});
  EXPECT_EQ(t_run.status, 3) << t_run.err;
  EXPECT_EQ(t_run.out, "42\n");
  EXPECT_EQ(t_run.err, "");
}

// An error no script handles ends the run with status 1 and one line on
// standard error naming where it is: the code of a parse error, the line,
// and the column of the token, or of a failing statement's first word.
TEST(ScriptE2e, AnUncaughtErrorNamesItsPlaceOnStandardError) {
  struct Case {
    const char *script;
    const char *out;
    const char *err;  // after the installer's path
  } const t_cases[] = {
      {"script \"Parse\"\non startUp\n  put \"ran\"\n  put 1 +\nend startUp\n", "",
       ": Script parse error 114 at line 3, column 10\n"},
      {"script \"Run\"\non startUp\n  put \"ran\"\n    nosuch 1\nend startUp\n", "ran\n",
       ": Script execution error at line 3, column 5\n"},
      {"script \"Run\"\non startUp\n  put \"ran\"\n  put 1 / zero() into x\nend startUp\n", "ran\n",
       ": Script execution error at line 3, column 9\n"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.script);
    ProcessOutcome t_run = RunInstallerScript(t_case.script);
    EXPECT_EQ(t_run.status, 1) << t_run.err;
    EXPECT_EQ(t_run.out, t_case.out);
    size_t t_colon = t_run.err.find(": Script");
    EXPECT_EQ(t_colon == std::string::npos ? t_run.err : t_run.err.substr(t_colon), t_case.err);
  }
}

// A stack read from a script-only file names the lines of that file, whose
// first line is the "script" line.
TEST(ScriptE2e, AnErrorInAScriptOnlyStackNamesTheLineOfItsFile) {
  char t_template[] = "/tmp/ky_script_only_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  std::string t_folder = t_template;
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Run\"\non startUp\n"
      "  put \"script \" & quote & \"Lib\" & quote & lf & \"on foo\" & lf & \"  put 1\" & lf & \"   nosuch 2\" & lf"
      " & \"end foo\" & lf into url (\"file:\" & $1 & \"/lib.ky\")\n"
      "  set the behavior of this stack to the long id of stack ($1 & \"/lib.ky\")\n"
      "  foo\nend startUp\n",
      {t_folder});
  EXPECT_EQ(t_run.status, 1) << t_run.err;
  EXPECT_EQ(t_run.out, "1\n");
  EXPECT_NE(t_run.err.find(": Script execution error at line 4, column 4\n"), std::string::npos) << t_run.err;
  EXPECT_EQ(system(("rm -rf '" + t_folder + "'").c_str()), 0);
}

// A NUL byte in a script is a lexical error where it stands, as the result
// of setting the script tells; it never ends the script quietly, dropping
// the handlers after it.
TEST(ScriptE2e, ANulByteInAScriptIsAParseErrorAtItsPlace) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Nul\"\non startUp\n"
      "  create button \"b\"\n"
      "  put \"on one\" & return & \"put 1 -- a\" & numToChar(0) & \"b\" & return & \"end one\" into tScript\n"
      "  put return & \"on two\" & return & \"end two\" after tScript\n"
      "  set the script of button \"b\" to tScript\n"
      "  put \"comment:\" & the result\n"
      "  set the script of button \"b\" to \"on one\" & return & \"end one\" & return & numToChar(0) & \"on two\"\n"
      "  put \"line start:\" & the result\n"
      "  set the script of button \"b\" to \"on two\" & return & \"end two\"\n"
      "  put \"clean:\" & the result\n"
      "  send \"two\" to button \"b\"\n"
      "  quit 0\nend startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "comment:163,2,11\nline start:163,3,1\nclean:\n");
}

// Scripts run through the shipped program: packed into an installer and run
// as a process, so what they meet is the program's own start-up and wiring.
#include <gtest/gtest.h>

#include "support/installer_run.h"

TEST(ScriptE2e, AScriptWritesToStandardOutputAndEndsWithItsExitCode) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Run\"\non startUp\n  put $1 + 1\n  quit 3\nend startUp\n", {"41"});
  EXPECT_EQ(t_run.status, 3) << t_run.err;
  EXPECT_EQ(t_run.out, "42\n");
  EXPECT_EQ(t_run.err, "");
}

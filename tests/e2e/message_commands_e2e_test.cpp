// Messages sent in a time and by dispatch, as the shipped program's event
// loop delivers them.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_run.h"

TEST(MessageCommandsE2e, ADelayedSendArrivesFromTheEventLoopAndACancelledOneNever) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Run\"\non startUp\n"
      "  send \"later 1+1,zz\" to me in 20 milliseconds\n"
      "  send \"never\" to me in 10 milliseconds\n"
      "  cancel the result\n"
      "  put the number of lines of the pendingMessages\n"
      "  dispatch \"nobody\"\n"
      "  put it\n"
      "end startUp\n"
      "on later a, b\n  put \"later\" && a && b\nend later\n"
      "on never\n  put \"never\"\nend never\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "1\nunhandled\nlater 2 zz\n") << t_run.err;
}

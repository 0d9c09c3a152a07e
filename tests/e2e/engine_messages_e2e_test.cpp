// The messages the engine itself sends to the default stack's current card
// (shutDown, shutDownRequest, signal) and the template objects, as the
// shipped program's start-up wires them.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/installer_run.h"

// With nothing left to wait for, the loop says goodbye before it ends.
TEST(EngineMessagesE2e, TheLoopSendsShutDownWhenNothingIsLeft) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Run\"\non startUp\n  put \"up\"\nend startUp\n"
      "on shutDown\n  put \"down\"\nend shutDown\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "up\ndown\n");
}

// A shutDownRequest handler that does not pass refuses the quit: the
// handler goes on, and only the loop's own shutDown ends the program.
TEST(EngineMessagesE2e, QuitAsksFirstAndAHandlerCanRefuse) {
  struct Case {
    const char *what;
    const char *pass;
    int status;
    const char *out;
  };
  const Case kCases[] = {
      {"passed", "  pass shutDownRequest\n", 3, "request\ndown\n"},
      {"refused", "", 0, "request\nstill running\ndown\n"},
  };
  for (const Case &t_case : kCases) {
    ProcessOutcome t_run = RunInstallerScript(
        std::string("script \"Run\"\non startUp\n  quit 3\n  put \"still running\"\nend startUp\n"
                    "on shutDownRequest\n  put \"request\"\n") +
        t_case.pass +
        "end shutDownRequest\n"
        "on shutDown\n  put \"down\"\nend shutDown\n");
    EXPECT_EQ(t_run.status, t_case.status) << t_case.what << ": " << t_run.err;
    EXPECT_EQ(t_run.out, t_case.out) << t_case.what;
  }
}

// SIGUSR1 becomes "signal" with 1, sent while the script waits. The script
// marks when it is waiting, so the signal never comes before the program's
// handler is in place.
TEST(EngineMessagesE2e, SigUsr1ReachesTheStackAsASignalMessage) {
  char t_template[] = "/tmp/ky_signal_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  std::string t_folder = t_template;
  ASSERT_TRUE(PackInstaller(
      "script \"Run\"\non startUp\n"
      "  put \"waiting\" into url (\"file:\" & $1 & \"/waiting\")\n"
      "  wait 20 seconds with messages\n"
      "  put \"no signal\"\nend startUp\n"
      "on signal p_kind\n  put \"signal\" && p_kind && word 1 of the name of the target\n  quit 4\nend signal\n"
      "on shutDown\n  put \"down\"\nend shutDown\n",
      t_folder));
  RunningProcess t_process = StartProcess(t_folder + "/setup", {"-ui", t_folder});
  ASSERT_GT(t_process.pid, 0);
  struct stat t_info;
  bool t_waiting = false;
  for (int i = 0; i < 200 && !t_waiting; i++) {
    t_waiting = stat((t_folder + "/waiting").c_str(), &t_info) == 0;
    if (!t_waiting) usleep(50000);
  }
  EXPECT_TRUE(t_waiting);
  if (t_waiting) {
    EXPECT_EQ(kill(t_process.pid, SIGUSR1), 0);
  }
  ProcessOutcome t_run = FinishProcess(t_process);
  EXPECT_EQ(t_run.status, 4) << t_run.err;
  EXPECT_EQ(t_run.out, "signal 1 card\ndown\n");
  std::string t_remove = "rm -rf '" + t_folder + "'";
  EXPECT_EQ(system(t_remove.c_str()), 0);
}

// The templates are objects of their own: a chunk names them, and what is
// set on one stays there. The template stack is an unnamed stack without a
// file, whose long id is empty (put writes nothing for it).
TEST(EngineMessagesE2e, TheStackCardAndGroupTemplatesExist) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Run\"\non startUp\n"
      "  put the long id of the templateStack\n"
      "  put the long id of the templateCard\n"
      "  put the long id of the templateGroup\n"
      "  set the textSize of the templateCard to 20\n"
      "  put the textSize of the templateCard && the number of cards of the templateStack\n"
      "  quit 0\nend startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "the templateCard\nthe templateGroup\n20 0\n");
}

// lock and unlock as an installer's scripts meet them in the shipped
// program.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_run.h"

namespace {

// The card locks error dialogs and sends a message the stack fails in: the
// report goes to the card, which locked them, not to the stack where the
// error happened. Without the lock it goes to the stack.
TEST(LockE2e, LockedErrorDialogsGoToTheObjectThatLockedThem) {
  struct Case {
    const char *lock;
    const char *out;
  };
  const Case kCases[] = {
      {"lock error dialogs", "card got it\n"},
      {"", "stack got it\n"},
  };
  for (const Case &t_case : kCases) {
    std::string t_card = std::string("\"on fail\" & return & \"") + t_case.lock +
                         "\" & return & \"send \" & quote & \"boom\" & quote & \" to this stack\" & return & "
                         "\"end fail\" & return & \"on errorDialog\" & return & \"put \" & quote & \"card got it\" & "
                         "quote & return & \"quit 0\" & return & \"end errorDialog\"";
    ProcessOutcome t_run = RunInstallerScript(
        "script \"Setup\"\non startUp\n"
        "  set the script of this card to " + t_card + "\n"
        "  send \"fail\" to this card in 0 seconds\nend startUp\n"
        "on boom\n  put 1 + \"one\" into x\nend boom\n"
        "on errorDialog\n  put \"stack got it\"\n  quit 0\nend errorDialog\n");
    EXPECT_EQ(t_run.status, 0) << t_case.lock << ": " << t_run.err;
    EXPECT_EQ(t_run.out, t_case.out) << t_case.lock << ": " << t_run.err;
  }
}

}  // namespace

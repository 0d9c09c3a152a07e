// Going from card to card, and the lists of visited cards, through the
// shipped program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/file_bytes.h"
#include "support/installer_run.h"

namespace {

// The global lists hold the cards of every stack from the newest; "of
// stack" keeps that stack's; going back returns along the list.
TEST(NavigationE2e, RecentCardsOfEveryStackAndOfOne) {
  // Without windows a stack's opening records no card: each stack is
  // opened first.
  const char kScript[] =
      "script \"P\"\n"
      "on startUp\n"
      "  set the name of card 1 to \"one\"\n"
      "  create card \"two\"\n"
      "  create stack \"Q\"\n"
      "  set the name of card 1 of stack \"Q\" to \"q1\"\n"
      "  go stack \"Q\"\n"
      "  create card \"q2\"\n"
      "  go stack \"P\"\n"
      "  go card \"one\"\n"
      "  go card \"two\"\n"
      "  go card \"q1\" of stack \"Q\"\n"
      "  put \"all:\" & the recentNames\n"
      "  put \"P:\" & the recentNames of stack \"P\"\n"
      "  put \"Q:\" & the backList of stack \"Q\"\n"
      "  put \"ids:\" & the number of lines of the recentCards && word 1 to 3 of line 1 of the recentCards\n"
      "  go back\n"
      "  put \"back:\" & the short name of this card & \"/\" & the short name of this stack\n"
      "  go back\n"
      "  put \"again:\" & the short name of this card\n"
      "  quit 0\n"
      "end startUp\n";
  ProcessOutcome t_run = RunInstallerScript(kScript);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out,
            "all:q1\ntwo\none\nq2\n"
            "P:two\none\n"
            "Q:card id 1002 of stack \"Q\"\ncard id 1003 of stack \"Q\"\n"
            "ids:4 card id 1002\n"
            "back:two/P\n"
            "again:one\n");
}

// A group's openControl and closeControl come on card changes although
// nothing parsed its script before: the stack is saved, deleted from memory
// and opened again from its file.
TEST(NavigationE2e, AGroupOfAStackReadFromAFileGetsItsOpenAndCloseMessages) {
  char t_template[] = "/tmp/ky_navigation_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  const char kScript[] =
      "script \"G\"\n"
      "on startUp\n"
      "  create stack \"S\"\n"
      "  set the defaultStack to \"S\"\n"
      "  create button \"b\"\n"
      "  group button \"b\"\n"
      "  set the script of group 1 to \"global gSeen\" & return & \"on openControl\" & return & \"put 1 after gSeen\" & return & \"end openControl\""
      " & return & \"on closeControl\" & return & \"put 0 after gSeen\" & return & \"end closeControl\"\n"
      "  create card \"two\"\n"
      "  save stack \"S\" as ($1 & \"/s.stk\")\n"
      "  delete stack \"S\"\n"
      "  put \"deleted:\" & (there is no stack \"S\")\n"
      "  global gSeen\n"
      "  put empty into gSeen\n"
      "  go stack ($1 & \"/s.stk\")\n"
      "  put \"opened:\" & gSeen\n"
      "  go card \"two\"\n"
      "  put \"left:\" & gSeen\n"
      "  go card 1\n"
      "  put \"back:\" & gSeen\n"
      "  quit 0\n"
      "end startUp\n";
  ProcessOutcome t_run = RunInstallerScript(kScript, {t_folder});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "deleted:true\nopened:1\nleft:10\nback:101\n");
  RemoveTree(t_folder);
}

}  // namespace

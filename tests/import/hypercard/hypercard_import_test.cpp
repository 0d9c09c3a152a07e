// HyperCard stacks opened by scripts through the shipped program: the
// fixtures saved by HyperCard itself, bare and in their wrappers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/installer_run.h"

namespace {

std::string FixturePath(const char *p_name) { return std::string(KY_TEST_DATA_DIR) + "/hypercard/" + p_name; }

ProcessOutcome RunWith(const std::string &p_body, const std::vector<std::string> &p_arguments) {
  return RunInstallerScript("script \"HC\"\non startUp\n" + p_body + "  quit 0\nend startUp\n", p_arguments);
}

// The cards of Home in page order with their backgrounds, and what a card
// holds, read through the ways a script names a stack file.
TEST(HyperCardImportTest, HomeOpensWithItsCardsInPageOrder) {
  ProcessOutcome t_run = RunWith(
      "  put the number of cards of stack $1\n"
      "  go stack $1\n"
      "  put the short name of this stack && the number of cards && the number of bgs\n"
      "  repeat with i = 1 to the number of cards\n"
      "    put the id of card i & \":\" & the backgroundIds of card i & \":\" & the short name of card i\n"
      "  end repeat\n"
      "  put the width of this stack && the height of this stack\n",
      {FixturePath("Home.stack")});
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out,
            "9\nHome.stack 9 3\n"
            "3916:2717:Welcome to...\n16724:2717:Stack Kit\n6749:2717:Card 3\n5101:2717:Card 4\n"
            "6978:2717:Card 5\n2376:16078:Stacks\n3517:16078:Applications\n3090:16078:Documents\n"
            "5698:4099:User Preferences\n512 342\n");
}

}  // namespace

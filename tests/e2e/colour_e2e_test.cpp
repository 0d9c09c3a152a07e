// Colour texts through the shipped program: the "is a color" test takes
// every form the screen's parser does, names included.
#include <gtest/gtest.h>

#include "support/installer_run.h"

TEST(ColourE2e, IsAColorTakesEveryFormTheScreenParses) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Colours\"\n"
      "on startUp\n"
      "  put empty into tAnswers\n"
      "  set the itemDelimiter to \"|\"\n"
      "  repeat for each item tText in \"red|DarkSlateBlue|10,20,30|#0a0b0c|7|10,20|#12345|reddish\"\n"
      "    put (tText is a color) & \" \" after tAnswers\n"
      "  end repeat\n"
      "  put tAnswers & (empty is a color) && (\"blue\" is not a color)\n"
      "  quit 0\n"
      "end startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "true true true true true false false false false false\n");
  EXPECT_EQ(t_run.err, "");
}

// The effective textHeight through the shipped program: without an own
// height it follows the effective textSize, the default 14 included.
#include <gtest/gtest.h>

#include "support/installer_run.h"

TEST(TextHeightE2e, TheEffectiveTextHeightFollowsTheEffectiveTextSize) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Heights\"\n"
      "on startUp\n"
      "  put the effective textSize of this card && the effective textHeight of this card\n"
      "  put the textHeight of this card is empty\n"
      "  set the textSize of this stack to 20\n"
      "  put the effective textHeight of this card\n"
      "  set the textHeight of this card to 30\n"
      "  put the effective textHeight of this card && the textHeight of this card\n"
      "  quit 0\n"
      "end startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "14 18\ntrue\n26\n30 30\n");
  EXPECT_EQ(t_run.err, "");
}

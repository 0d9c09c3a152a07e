// import snapshot through the shipped program: an object's snapshot becomes
// an image on the current card, sized to it, whose pixels export as the
// object drew them.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_run.h"

namespace {

TEST(ImportSnapshotTest, AnObjectsSnapshotBecomesAnImageOfItsSize) {
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Import\"\non startUp\n"
      "  create button \"b\"\n  set the rect of button \"b\" to 10,10,90,40\n"
      "  import snapshot from button \"b\"\n"
      "  put the number of images && the width of image 1 && the height of image 1\n"
      "  put the length of the imageData of image 1\n"
      "  import snapshot from button \"b\"\n"
      "  put the number of images && the width of image 2\n"
      "  quit 0\nend startUp\n");
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "1 80 30\n9600\n2 80\n");
}

}  // namespace

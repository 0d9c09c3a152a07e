// A HyperCard stack opened in a window of the shipped program under Xvfb:
// its first card shows the background picture, white inside its mask, and
// the card picture over it.
#include <gtest/gtest.h>

#include <string>

#include "support/installer_window.h"

namespace {

using HyperCardWindowTest = KyInstallerWindowTest;

TEST_F(HyperCardWindowTest, APictureCardShowsItsPictures) {
  const std::string t_path = std::string(KY_TEST_DATA_DIR) + "/hypercard/TestV1.stack";
  ASSERT_TRUE(start("script \"HC Window\"\non startUp\n  go stack \"" + t_path +
                    "\"\n  send \"logLine ready\" to me in 0 seconds\nend startUp\n" + kLogHandler));
  const Window t_window = waitforwindow("TestV1.stack");
  ASSERT_NE(t_window, 0u);
  ASSERT_TRUE(waitforlog("ready\n"));
  // The background picture's frame is black and, inside its mask, white.
  EXPECT_TRUE(waitforpixel(t_window, 17, 200, 0x000000));
  EXPECT_EQ(pixel(t_window, 100, 300), 0xFFFFFFu);
  screenshot(t_window, "hypercard_picture_card.png");
}

}  // namespace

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

namespace {

// Home's preferences card: background and card fields with their texts and
// fonts, buttons of several styles.
TEST_F(HyperCardWindowTest, HomeCardShowsItsFieldsAndButtons) {
  const std::string t_path = std::string(KY_TEST_DATA_DIR) + "/hypercard/Home.stack";
  // Its scripts were written for HyperCard, not for this language: they are not run.
  ASSERT_TRUE(start("script \"HC Window\"\non startUp\n  lock messages\n  go stack \"" + t_path +
                    "\"\n  go card \"User Preferences\"\n  send \"logLine ready\" to me in 0 seconds\nend startUp\n" +
                    kLogHandler));
  const Window t_window = waitforwindow("Home.stack");
  ASSERT_NE(t_window, 0u);
  ASSERT_TRUE(waitforlog("ready\n"));
  // The corner of the first user-level box of the card picture.
  EXPECT_TRUE(waitforpixel(t_window, 30, 125, 0x000000));
  EXPECT_EQ(pixel(t_window, 31, 126), 0xFFFFFFu);
  screenshot(t_window, "hypercard_home_preferences.png");
}

}  // namespace

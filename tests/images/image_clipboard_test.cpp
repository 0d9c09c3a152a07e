// Images copied and pasted through the clipboard by script: the pasted
// image keeps the picture bytes and its settings.
#include <gtest/gtest.h>

#include <string>

#include "images/image_test_support.h"
#include "support/editing_stack_fixture.h"

namespace {

// Scripts do the whole round trip, and value() brings results back as text through the global g.
class ImageClipboardTest : public KyEditingStackTest {
 protected:
  // Each call overwrites g, so the PNG bytes the test stores there have to be used by the script
  // before the first call.
  std::string value(const std::string &p_expression) {
    run("put " + p_expression + " into g");
    return m_harness.global("g");
  }
};

TEST_F(ImageClipboardTest, CopiedImagePastesWithItsPicture) {
  const std::vector<uint8_t> t_png = MakeImagePng(6, 4, [](uint32_t x, uint32_t) { return x < 3 ? 0xFF00FF00u : 0u; });
  ASSERT_TRUE(m_harness.setglobal("g", std::string(t_png.begin(), t_png.end())));
  KyScriptOutcome t_out = run(
      "create image \"I\"\nset the text of image \"I\" to g\nset the angle of image \"I\" to 30\n"
      "set the resizeQuality of image \"I\" to \"best\"\ncopy image \"I\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // Paste goes to the current card, so this switch puts the copy on card 2 and leaves the original
  // on card 1 to compare with.
  m_stack->setcurrentcardonly(m_cards[1]);
  t_out = run("paste");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of images of card 2"), "1");
  EXPECT_EQ(value("(the text of image 1 of card 2 is the text of image 1 of card 1)"), "true");
  EXPECT_EQ(value("the angle of image 1 of card 2 && the resizeQuality of image 1 of card 2"), "30 best");
  // The width stays the 6 pixels of the unturned picture, although the image carries an angle of
  // 30.
  EXPECT_EQ(value("the formattedWidth of image 1 of card 2"), "6");
  t_out = run("delete image 1 of card 2");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of images of card 2"), "0");
}

}  // namespace

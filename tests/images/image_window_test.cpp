// Images in a real stack window under Xvfb: a picture scaled with best
// quality and one turned by an angle draw on the card, and a click on a
// transparent pixel passes through to the card while one on an opaque
// pixel reaches the image. A screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "core/eval_context.h"
#include "images/image.h"
#include "images/image_test_support.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/file_bytes.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

const char kLoggingScript[] =
    "on mouseUp\nglobal gLog\nput the short name of the target & \".mouseUp \" after gLog\nend mouseUp\n";

class ImageWindowTest : public KyX11StackTest {
 protected:
  KyImage *addimage(const char *p_name, const std::vector<uint8_t> &p_png, const KyRectangle &p_rect) {
    KyImage *t_image = place(m_stack, KyImageNew(nullptr), p_name, p_rect);
    t_image->setparent(m_card);
    EXPECT_TRUE(t_image->setdata(p_png.data(), static_cast<uint32_t>(p_png.size())));
    return t_image;
  }
  static KyExecStatus set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    return p_object->setprop(0, p_which, t_value, false);
  }
  uint32_t pixel(int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, windowof(m_stack), p_x, p_y, t_pixel));
    return t_pixel & 0xFFFFFF;
  }
};

TEST_F(ImageWindowTest, PicturesDrawScaledAndTurnedAndClicksSeeTransparency) {
  ASSERT_TRUE(m_card->setscript(kLoggingScript));
  // Quarters: red, green / blue, and a transparent bottom right.
  const std::vector<uint8_t> t_quarters = MakeImagePng(40, 40, [](uint32_t x, uint32_t y) {
    if (y < 20) return x < 20 ? 0xFFFF0000u : 0xFF00C000u;
    return x < 20 ? 0xFF0000FFu : 0x00000000u;
  });
  KyImage *t_scaled = addimage("Scaled", t_quarters, KyRectangle{20, 20, 120, 120});
  t_scaled->setflag(true, kKyObjectFlagLockLocation);
  ASSERT_EQ(set(t_scaled, kKyPropertyResizeQuality, "best"), kKyExecStatusNormal);
  KyImage *t_turned = addimage("Turned", t_quarters, KyRectangle{180, 40, 40, 40});
  ASSERT_EQ(set(t_turned, kKyPropertyAngle, "90"), kKyExecStatusNormal);

  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.3);

  EXPECT_EQ(pixel(50, 50), 0xFF0000u);
  EXPECT_EQ(pixel(110, 50), 0x00C000u);
  EXPECT_EQ(pixel(50, 110), 0x0000FFu);
  const uint32_t t_card_colour = pixel(290, 190);
  EXPECT_EQ(pixel(110, 110), t_card_colour) << "the transparent quarter shows the card";
  // Turned counter-clockwise by a quarter: green comes to the top left,
  // red to the bottom left, the transparent quarter to the top right.
  const KyRectangle r = t_turned->getrect();
  EXPECT_EQ(pixel(r.x + 10, r.y + 10), 0x00C000u);
  EXPECT_EQ(pixel(r.x + 10, r.y + 30), 0xFF0000u);
  EXPECT_EQ(pixel(r.x + 30, r.y + 30), 0x0000FFu);
  EXPECT_EQ(pixel(r.x + 30, r.y + 10), t_card_colour);
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "image_window.png"));

  takelog();
  movetocard(50, 50);
  press(true);
  press(false);
  EXPECT_EQ(takelog(), "Scaled.mouseUp ");
  pump(0.6);
  movetocard(110, 110);
  press(true);
  press(false);
  EXPECT_NE(takelog(), "Scaled.mouseUp ") << "a transparent pixel is no hit";
}

// An image whose fileName names a PNG on disk draws that file's pixels in
// the window, sized to the picture.
TEST_F(ImageWindowTest, PictureNamedByFileNameDraws) {
  char t_template[] = "/tmp/ky_image_window_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  const std::vector<uint8_t> t_png = MakeImagePng(60, 30, [](uint32_t x, uint32_t) {
    return x < 30 ? 0xFFE08000u : 0xFF2040C0u;
  });
  WriteFileBytes(t_folder + "/halves.png", std::string(t_png.begin(), t_png.end()));
  KyImage *t_image = place(m_stack, KyImageNew(nullptr), "Named", KyRectangle{40, 40, 10, 10});
  t_image->setparent(m_card);
  ASSERT_EQ(set(t_image, kKyPropertyFileName, t_folder + "/halves.png"), kKyExecStatusNormal);
  ASSERT_NE(t_image->getrep(), nullptr);

  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.3);
  const KyRectangle r = t_image->getrect();
  EXPECT_EQ(r.width, 60);
  EXPECT_EQ(r.height, 30);
  EXPECT_EQ(pixel(r.x + 10, r.y + 15), 0xE08000u);
  EXPECT_EQ(pixel(r.x + 50, r.y + 15), 0x2040C0u);
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "image_window_filename.png"));
  RemoveTree(t_folder);
}

}  // namespace

// Imported images in a real stack window under Xvfb: an animated GIF shows
// its frames one after the other as the engine's timers fire, and a PPM
// imported with a PBM mask lets the card show where the mask is black.
// Screenshots are kept for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "core/stream.h"
#include "images/image.h"
#include "images/import_fixtures.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

using namespace import_fixtures;

class ImageImportWindowTest : public KyX11StackTest {
 protected:
  KyImage *imported(const char *p_name, const std::string &p_bytes, const std::string &p_mask, int16_t p_x,
                    int16_t p_y) {
    KyImage *t_image = place(m_stack, KyImageNew(nullptr), p_name, KyRectangle{p_x, p_y, 10, 10});
    t_image->setparent(m_card);
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), uint32_t(p_bytes.size())));
    KyStream *t_mask = p_mask.empty() ? nullptr
                                      : KyStreamCreateOnMemory(KyStringSliceMake(p_mask.data(), uint32_t(p_mask.size())));
    EXPECT_EQ(t_image->importfromstream(p_name, t_stream, t_mask), 0);
    KyStreamClose(t_stream);
    if (t_mask != nullptr) KyStreamClose(t_mask);
    return t_image;
  }
  uint32_t pixel(int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, windowof(m_stack), p_x, p_y, t_pixel));
    return t_pixel & 0xFFFFFF;
  }
  // Pumps until the pixel shows the colour; a generous cap, never a timing.
  bool waitforcolour(int p_x, int p_y, uint32_t p_colour) {
    for (int i = 0; i < 400; i++) {
      if (pixel(p_x, p_y) == p_colour) return true;
      pump(0.02);
    }
    return false;
  }
};

TEST_F(ImageImportWindowTest, AnAnimatedGifStepsThroughItsFramesInOrder) {
  CodecScratch t_scratch;
  const std::vector<uint32_t> t_colours = {0xFF0000, 0x00FF00, 0x0000FF};
  if (!WriteAnimatedGif(t_scratch, 40, t_colours, {10, 20, 30})) GTEST_SKIP() << "gifsicle and ppmtogif are needed";
  KyImage *t_image = imported("anim.gif", t_scratch.read("anim.gif"), "", 30, 30);
  ASSERT_EQ(t_image->getrect().width, 40);

  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  // Two whole rounds, each frame seen in its turn.
  for (int t_round = 0; t_round < 2; t_round++) {
    for (size_t i = 0; i < t_colours.size(); i++) {
      ASSERT_TRUE(waitforcolour(50, 50, t_colours[i])) << "round " << t_round << " frame " << i + 1 << " shows "
                                                       << std::hex << pixel(50, 50);
      if (t_round == 0) {
        EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack),
                                        ("image_import_anim_frame" + std::to_string(i + 1) + ".png").c_str()));
      }
    }
  }
  // Closed, it queues no more frames.
  m_stack->close();
  pump(0.1);
  for (uint32_t i = 0; i < Kyscreen->getmessagecount(); i++)
    EXPECT_FALSE(Kyscreen->getmessages()[i].target == t_image && Kyscreen->getmessages()[i].name == Kyname_internal);
}

TEST_F(ImageImportWindowTest, AMaskedPpmShowsTheCardWhereTheMaskIsBlack) {
  // 40 x 40 orange, with a black mask over the bottom right quarter.
  std::string t_ppm = "P6\n40 40\n255\n";
  std::string t_mask = "P1\n40 40\n";
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 40; x++) {
      t_ppm += std::string("\xE0\x80\x20", 3);
      t_mask += (x >= 20 && y >= 20) ? "1 " : "0 ";
    }
    t_mask += "\n";
  }
  KyImage *t_image = imported("masked.ppm", t_ppm, t_mask, 40, 40);
  ASSERT_EQ(t_image->getrect().width, 40);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.3);
  const uint32_t t_card = pixel(290, 190);
  EXPECT_EQ(pixel(50, 50), 0xE08020u);
  EXPECT_EQ(pixel(70, 50), 0xE08020u);
  EXPECT_EQ(pixel(50, 70), 0xE08020u);
  EXPECT_EQ(pixel(70, 70), t_card) << "the masked quarter shows the card";
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "image_import_masked.png"));
}

}  // namespace

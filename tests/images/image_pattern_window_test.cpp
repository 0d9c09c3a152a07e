// Images as fill patterns in a real stack window under Xvfb: two fields
// naming one image share one pattern that tiles the image's pixels, a
// turned image tiles turned, and the pattern goes with its last user. A
// screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/eval_context.h"
#include "core/stream.h"
#include "images/image.h"
#include "images/image_list.h"
#include "images/pattern.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"
#include "text/field.h"

namespace {

// 8 x 8: red, green / blue, white quarters.
std::string QuartersPpm() {
  std::string t_ppm = "P6\n8 8\n255\n";
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      t_ppm += y < 4 ? (x < 4 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\xFF\x00", 3))
                     : (x < 4 ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\xFF\xFF", 3));
  return t_ppm;
}

class ImagePatternWindowTest : public KyX11StackTest {
 protected:
  KyImage *tile(const char *p_name, const KyRectangle &p_rect) {
    KyImage *t_image = place(m_stack, KyImageNew(nullptr), p_name, p_rect);
    t_image->setparent(m_card);
    const std::string t_ppm = QuartersPpm();
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_ppm.data(), uint32_t(t_ppm.size())));
    EXPECT_EQ(t_image->importfromstream(p_name, t_stream, nullptr), 0);
    KyStreamClose(t_stream);
    return t_image;
  }
  KyField *patterned(const char *p_name, const KyRectangle &p_rect, KyImage *p_image) {
    KyField *t_field = place(m_stack, new KyField(), p_name, p_rect);
    t_field->setparent(m_card);
    KyEvalContext t_id;
    t_id.setuintnumber(p_image->getid());
    EXPECT_EQ(t_field->setprop(0, kKyPropertyBackPattern, t_id, false), kKyExecStatusNormal);
    return t_field;
  }
  static KyGfxPattern *backpattern(KyObject *p_object) {
    const KyObjectPattern *t_patterns = p_object->getpatterns();
    return t_patterns != nullptr ? t_patterns[0].image : nullptr;
  }
  // The colours of the window's pixels in a rectangle of it.
  std::set<uint32_t> colours(int p_x, int p_y, int p_width, int p_height) {
    std::set<uint32_t> t_seen;
    for (int y = p_y; y < p_y + p_height; y++)
      for (int x = p_x; x < p_x + p_width; x++) {
        uint32_t t_pixel = 0;
        if (KyX11PixelAt(m_display, windowof(m_stack), x, y, t_pixel)) t_seen.insert(t_pixel & 0xFFFFFF);
      }
    return t_seen;
  }
};

TEST_F(ImagePatternWindowTest, FieldsNamingOneImageShareItsPatternWhichTilesItsPixels) {
  KyImage *t_tile = tile("tile", KyRectangle{260, 150, 8, 8});
  KyImage *t_turned = tile("turned", KyRectangle{260, 170, 8, 8});
  KyEvalContext t_angle;
  t_angle.copychars("45", 2);
  ASSERT_EQ(t_turned->setprop(0, kKyPropertyAngle, t_angle, false), kKyExecStatusNormal);
  KyField *t_left = patterned("Left", KyRectangle{20, 20, 100, 60}, t_tile);
  KyField *t_right = patterned("Right", KyRectangle{140, 20, 100, 60}, t_tile);
  KyField *t_rotated = patterned("Rotated", KyRectangle{20, 100, 220, 80}, t_turned);
  const uint32_t t_before = Kypatterns.getcount();

  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.3);
  ASSERT_NE(backpattern(t_left), nullptr);
  EXPECT_EQ(backpattern(t_left), backpattern(t_right)) << "one pattern for one image";
  EXPECT_NE(backpattern(t_rotated), backpattern(t_left));
  EXPECT_EQ(Kypatterns.getcount(), t_before + 2);
  KyImageListNode *t_node = Kypatterns.findtile(backpattern(t_left));
  ASSERT_NE(t_node, nullptr);
  EXPECT_EQ(t_node->uses, 2u);
  EXPECT_EQ(KyPatternGetRenderCount(Kypatterns.findtile(backpattern(t_rotated))->pattern), 1u);

  // Any 8 x 8 square of a field shows the four colours of the tile.
  const std::set<uint32_t> t_four = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu};
  EXPECT_EQ(colours(50, 40, 8, 8), t_four);
  EXPECT_EQ(colours(170, 43, 8, 8), t_four);
  // Turned, the tile's colours mix at its edges but each still shows.
  const std::set<uint32_t> t_turned_seen = colours(60, 120, 24, 24);
  for (uint32_t t_colour : t_four) EXPECT_EQ(t_turned_seen.count(t_colour), 1u) << std::hex << t_colour;
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "image_pattern_fields.png"));
}

// A pattern that cannot be made counts no use, and is tried again.
TEST_F(ImagePatternWindowTest, AFailedPatternIsTriedAgain) {
  KyImage *t_empty = place(m_stack, KyImageNew(nullptr), "empty", KyRectangle{0, 0, 0, 0});
  t_empty->setparent(m_card);
  KyField *t_field = place(m_stack, new KyField(), "F", KyRectangle{20, 20, 50, 50});
  t_field->setparent(m_card);
  const uint32_t t_before = Kypatterns.getcount();
  EXPECT_EQ(Kypatterns.getpattern(t_empty->getid(), t_field), nullptr) << "an empty image of no size";
  EXPECT_EQ(Kypatterns.getcount(), t_before);
  t_empty->setrect(KyRectangle{0, 0, 6, 4});
  KyPattern *t_pattern = Kypatterns.getpattern(t_empty->getid(), t_field);
  ASSERT_NE(t_pattern, nullptr);
  uint32_t t_width = 0, t_height = 0;
  EXPECT_TRUE(KyPatternGetSize(t_pattern, t_width, t_height));
  EXPECT_EQ(t_width, 6u);
  // A pattern no node holds is left with its caller.
  KyPattern *t_stranger = reinterpret_cast<KyPattern *>(&t_width);
  Kypatterns.releasepattern(t_stranger);
  EXPECT_EQ(t_stranger, reinterpret_cast<KyPattern *>(&t_width));
  Kypatterns.releasepattern(t_pattern);
  EXPECT_EQ(t_pattern, nullptr);
  EXPECT_EQ(Kypatterns.getcount(), t_before);
  EXPECT_EQ(Kypatterns.getpattern(999999, t_field), nullptr) << "no image of that id";
}

}  // namespace

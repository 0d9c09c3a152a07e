// Objects drawn into a real bitmap through the drawing context over the
// graphics library: a card with a raised bevel holding an opaque group with
// a border and a drop shadow, probed where the meaning is; and the same
// drawing fed to the recording context, whose log predicts the pixels of
// every plain rectangle fill. Writes the drawing as a PNG for a person to
// look at (in the test's temporary folder).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/string_slice.h"
#include "graphics/bitmap_effects_record.h"
#include "graphics/gfx.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "objects/bitmap_effects.h"
#include "objects/card.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "support/recording_context.h"

namespace {

constexpr uint32_t kCardBack = 0xFFF0F0F0u;
constexpr uint32_t kTop = 0xFFFFFFFFu;
constexpr uint32_t kBottom = 0xFF404040u;
constexpr uint32_t kGroupBack = 0xFFFFFF00u;
constexpr uint32_t kGroupBorder = 0xFF0000FFu;
constexpr uint16_t kWidth = 80;
constexpr uint16_t kHeight = 60;

class ObjectDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KyGfxInitialize(); }

  void SetUp() override {
    m_stack = KyNew<KyStack>();
    m_stack->setname("Drawing");
    m_card = KyNew<KyCard>();
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    m_card->setrect({0, 0, kWidth, kHeight});
    m_card->setflag(true, kKyObjectFlagShowBorder | kKyObjectFlagThreeD);
    m_card->setborderwidth(3);
    colour(m_card, kKyColorSlotBack, "#F0F0F0");
    colour(m_card, kKyColorSlotTop, "#FFFFFF");
    colour(m_card, kKyColorSlotBottom, "#404040");

    m_group = KyNew<KyGroup>();
    m_group->setidfield(m_stack->newid());
    m_stack->appendcontrol(m_group);
    m_card->newcontrol(m_group);
    m_group->setparent(m_card);
    // An empty group keeps the rectangle it is given only when locked.
    m_group->setflag(true, kKyGroupFlagLockLocation);
    m_group->setrect({10, 10, 40, 30});
    m_group->setflag(true, kKyObjectFlagOpaque | kKyObjectFlagShowBorder);
    m_group->setflag(false, kKyObjectFlagThreeD);
    m_group->setborderwidth(2);
    colour(m_group, kKyColorSlotBack, "#FFFF00");
    colour(m_group, kKyColorSlotBorder, "#0000FF");
    m_card->open();
  }

  void TearDown() override {
    m_card->close();
    delete m_stack;
  }

  static void colour(KyObject *p_object, uint16_t p_slot, const char *p_text) {
    ASSERT_TRUE(p_object->setcolor(p_slot, KyStringSlice{p_text, static_cast<uint32_t>(strlen(p_text))}));
  }

  // A black drop shadow, unblurred, 4 units to the right and below.
  void addshadow() {
    KyBitmapEffects t_effects{};
    t_effects.present = kKyBitmapEffectPresentDropShadow;
    t_effects.effects[kKyBitmapEffectTypeDropShadow] = {0xFF000000u, 45u << 23, 6, 0};
    ASSERT_TRUE(KyBitmapEffectsAssign(*m_group->getbitmapeffectsslot(), &t_effects));
  }

  // The card drawn into a fresh bitmap.
  void drawcard() {
    m_pixels.assign(size_t{kWidth} * kHeight, 0);
    KyGfxDrawContext t_context(kWidth, kHeight, kWidth * 4, m_pixels.data(), true);
    t_context.setopacity(255);
    t_context.setink(29);
    m_card->draw(&t_context, {0, 0, kWidth, kHeight});
    EXPECT_TRUE(KyGfxContextIsValid(t_context.getgfxcontext()));
  }

  uint32_t at(int p_x, int p_y) const { return m_pixels[size_t(p_y) * kWidth + p_x]; }

  void writepng(const char *p_name) {
    cairo_surface_t *t_surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(m_pixels.data()), CAIRO_FORMAT_ARGB32,
                                            kWidth, kHeight, kWidth * 4);
    std::string t_path = ::testing::TempDir() + p_name;
    EXPECT_EQ(cairo_surface_write_to_png(t_surface, t_path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(t_surface);
    printf("drawing written to %s\n", t_path.c_str());
  }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyGroup *m_group = nullptr;
  std::vector<uint32_t> m_pixels;
};

TEST_F(ObjectDrawing, CardBevelGroupBorderAndFillComeOutAsPixels) {
  drawcard();
  // The card's back, its raised bevel of three pixels: light top and left,
  // dark bottom and right.
  EXPECT_EQ(at(70, 50), kCardBack);
  EXPECT_EQ(at(1, 30), kTop);
  EXPECT_EQ(at(40, 2), kTop);
  EXPECT_EQ(at(78, 30), kBottom);
  EXPECT_EQ(at(40, 57), kBottom);
  EXPECT_EQ(at(40, 3), kCardBack);  // just inside the bevel
  // The group: its border of two pixels inside its rectangle, then its back.
  EXPECT_EQ(at(10, 25), kGroupBorder);
  EXPECT_EQ(at(11, 25), kGroupBorder);
  EXPECT_EQ(at(12, 25), kGroupBack);
  EXPECT_EQ(at(49, 39), kGroupBorder);
  EXPECT_EQ(at(9, 25), kCardBack);
  EXPECT_EQ(at(30, 25), kGroupBack);
  writepng("object_drawing_card.png");
}

TEST_F(ObjectDrawing, ADropShadowFallsOutsideTheGroup) {
  addshadow();
  drawcard();
  // 45 degrees at distance 6: (4, 4) below and to the right.
  EXPECT_EQ(at(52, 30), 0xFF000000u);
  EXPECT_EQ(at(30, 42), 0xFF000000u);
  EXPECT_EQ(at(12, 42), kCardBack);  // left of the shadow's start
  EXPECT_EQ(at(30, 25), kGroupBack);  // the content stays on top
  writepng("object_drawing_shadow.png");
}

// Every plain rectangle fill that the recording logs shows in the real
// drawing in the colour set before it, unless a later fill covers it.
TEST_F(ObjectDrawing, TheRecordingPredictsTheFilledRectangles) {
  KyRecordingContext t_recording;
  t_recording.setopacity(255);
  t_recording.setink(29);
  m_card->draw(&t_recording, {0, 0, kWidth, kHeight});
  drawcard();

  struct Fill {
    int x, y, w, h;
    uint32_t colour;
  };
  std::vector<Fill> t_fills;
  uint32_t t_colour = 0;
  for (const std::string &t_line : t_recording.lines()) {
    unsigned r, g, b;
    int x, y, w, h;
    if (sscanf(t_line.c_str(), "setforecolor %u,%u,%u", &r, &g, &b) == 3) {
      t_colour = 0xFF000000u | (r >> 8) << 16 | (g >> 8) << 8 | (b >> 8);
    } else if (sscanf(t_line.c_str(), "fillrect %d,%d,%d,%d", &x, &y, &w, &h) == 4 &&
               t_line.find("inside") == std::string::npos) {
      t_fills.push_back({x, y, w, h, t_colour});
    }
  }
  ASSERT_GE(t_fills.size(), 2u);  // the card's back and the group's
  for (size_t i = 0; i < t_fills.size(); i++) {
    const Fill &f = t_fills[i];
    int cx = f.x + f.w / 2, cy = f.y + f.h / 2;
    bool t_covered_later = false;
    for (size_t j = i + 1; j < t_fills.size(); j++) {
      const Fill &g = t_fills[j];
      t_covered_later |= cx >= g.x && cx < g.x + g.w && cy >= g.y && cy < g.y + g.h;
    }
    if (t_covered_later) continue;
    EXPECT_EQ(at(cx, cy), f.colour) << "fill " << i << " at " << cx << "," << cy;
  }
}

}  // namespace

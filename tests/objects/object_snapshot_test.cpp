// Objects drawn outside the screen update: snapshots of a card and of a
// control that paints known pixels (its left half, at an alpha of its
// own), probed at the pixels that carry the meaning, with a scale, a size,
// an area and a drop shadow's margin; and the intersection test over every
// pair of shape kinds and the thresholds, directly and through scripts.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "core/error_list.h"
#include "core/memory.h"
#include "core/string_slice.h"
#include "graphics/bitmap.h"
#include "graphics/bitmap_effects_record.h"
#include "graphics/draw_context.h"
#include "graphics/gfx.h"
#include "objects/bitmap_effects.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/stack.h"
#include "support/script_harness.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kCardBack = 0xFF00FF00u;

// Fills the left half of its rectangle in red at its alpha; the right half
// stays transparent. Records the kind of context it was drawn into.
class PaintControl : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeGraphic; }
  void draw(KyDrawContext *p_context, const KyRectangle &, bool, bool) override {
    drawn_type = p_context->gettype();
    drawn_open = isopen();
    p_context->save();
    p_context->setopacity(alpha);
    bool t_group = alpha != 255 && p_context->begin(false);
    p_context->setforecolor(KyColor{0, 0xFFFF, 0, 0, 0});
    p_context->fillrect(KyRectangle{m_rect.x, m_rect.y, static_cast<uint16_t>(m_rect.width / 2), m_rect.height});
    if (t_group) p_context->end();
    p_context->restore();
  }
  int16_t gettransientmargin() override { return margin; }
  uint8_t alpha = 255;
  int16_t margin = 0;
  uint32_t drawn_type = 99;
  bool drawn_open = false;
};

// A control whose hit shape is a mask: a 4 x 4 bitmap with only its top
// left pixel opaque, at an origin, at scale 0.5 (each mask pixel covers two
// units).
class MaskControl : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeImage; }
  MaskControl() { KyBitmapCreate(4, 4, m_mask); KyBitmapRow(m_mask, 0)[0] = 0xFF000000u; }
  ~MaskControl() override { KyBitmapDestroy(m_mask); }
  bool lockshape(KyObjectShape &r_shape) override {
    locks++;
    r_shape = KyObjectShape{kKyObjectShapeMask, m_rect, m_mask, KyPoint{m_rect.x, m_rect.y}, 0.5f};
    return true;
  }
  void unlockshape(KyObjectShape &) override { locks--; }
  int locks = 0;

 private:
  KyBitmap *m_mask = nullptr;
};

// An object with nothing to hit.
class EmptyControl : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeGraphic; }
  bool lockshape(KyObjectShape &r_shape) override {
    r_shape = KyObjectShape{kKyObjectShapeEmpty, m_rect, nullptr, KyPoint{0, 0}, 1.0f};
    return true;
  }
};

uint32_t Pixel(const KyBitmap *p_bitmap, int p_x, int p_y) {
  uint32_t t_pixel = 0xDEADBEEFu;
  KyBitmapReadPixel(p_bitmap, p_x, p_y, t_pixel);
  return t_pixel;
}

void WritePng(const KyBitmap *p_bitmap, const char *p_name) {
  cairo_surface_t *t_surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(p_bitmap->pixels), CAIRO_FORMAT_ARGB32,
                                          static_cast<int>(p_bitmap->width), static_cast<int>(p_bitmap->height),
                                          static_cast<int>(p_bitmap->stride));
  std::string t_path = ::testing::TempDir() + p_name;
  EXPECT_EQ(cairo_surface_write_to_png(t_surface, t_path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(t_surface);
  printf("snapshot written to %s\n", t_path.c_str());
}

struct OwnedBitmap {
  explicit OwnedBitmap(KyBitmap *p_bitmap) : bitmap(p_bitmap) {}
  ~OwnedBitmap() { KyBitmapDestroy(bitmap); }
  KyBitmap *bitmap;
};

class ObjectSnapshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KyGfxInitialize(); }

  void SetUp() override {
    m_stack = KyNew<KyStack>();
    m_stack->setname("Snapshots");
    // Its window lies where its rectangle says.
    m_stack->setrect(KyRectangle{100, 50, 300, 200});
    m_stack->setrequestedrect(m_stack->getrect());
    m_card = KyNew<KyCard>();
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    m_card->setrect({0, 0, 300, 200});
    m_card->setflag(false, kKyObjectFlagShowBorder);
    ASSERT_TRUE(m_card->setcolor(kKyColorSlotBack, KyStringSliceFromCString("#00FF00")));
    m_saved_default = Kydefaultstack;
    Kydefaultstack = m_stack;
  }

  void TearDown() override {
    Kydefaultstack = m_saved_default;
    delete m_stack;
  }

  template <typename T>
  T *place(const KyRectangle &p_rect, const char *p_name) {
    T *t_control = KyNew<T>();
    t_control->setidfield(m_stack->newid());
    t_control->setname(p_name);
    m_stack->appendcontrol(t_control);
    m_card->newcontrol(t_control);
    t_control->setparent(m_card);
    t_control->setrect(p_rect);
    return t_control;
  }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyStack *m_saved_default = nullptr;
};

TEST_F(ObjectSnapshot, AControlIsDrawnIntoItsOwnBitmapAtTheScale) {
  PaintControl *t_paint = place<PaintControl>({10, 20, 100, 50}, "paint");
  OwnedBitmap t_one(t_paint->snapshot(nullptr, nullptr, 1.0f, true));
  ASSERT_NE(t_one.bitmap, nullptr);
  EXPECT_EQ(t_one.bitmap->width, 100u);
  EXPECT_EQ(t_one.bitmap->height, 50u);
  // Drawn with the snapshot context, the object opened for it and closed
  // again.
  EXPECT_EQ(t_paint->drawn_type, uint32_t{kKyDrawContextTypeSnapshot});
  EXPECT_TRUE(t_paint->drawn_open);
  EXPECT_FALSE(t_paint->isopen());
  EXPECT_EQ(Pixel(t_one.bitmap, 0, 0), kRed);
  EXPECT_EQ(Pixel(t_one.bitmap, 49, 49), kRed);
  EXPECT_EQ(Pixel(t_one.bitmap, 50, 0), 0u);
  EXPECT_EQ(Pixel(t_one.bitmap, 99, 49), 0u);

  OwnedBitmap t_two(t_paint->snapshot(nullptr, nullptr, 2.0f, true));
  ASSERT_NE(t_two.bitmap, nullptr);
  EXPECT_EQ(t_two.bitmap->width, 200u);
  EXPECT_EQ(t_two.bitmap->height, 100u);
  EXPECT_EQ(Pixel(t_two.bitmap, 99, 99), kRed);
  EXPECT_EQ(Pixel(t_two.bitmap, 100, 0), 0u);
  WritePng(t_two.bitmap, "control_snapshot_x2.png");

  // A scale of 1.5 rounds each side up.
  OwnedBitmap t_odd(t_paint->snapshot(nullptr, nullptr, 1.5f, true));
  ASSERT_NE(t_odd.bitmap, nullptr);
  EXPECT_EQ(t_odd.bitmap->width, 150u);
  EXPECT_EQ(t_odd.bitmap->height, 75u);
}

TEST_F(ObjectSnapshot, AreaSizeMarginAndOpacityShapeTheBitmap) {
  PaintControl *t_paint = place<PaintControl>({10, 20, 100, 50}, "paint");
  // The area is cut to the control: only its right three quarters.
  KyRectangle t_area = {35, 0, 200, 200};
  OwnedBitmap t_cut(t_paint->snapshot(&t_area, nullptr, 1.0f, true));
  ASSERT_NE(t_cut.bitmap, nullptr);
  EXPECT_EQ(t_cut.bitmap->width, 75u);
  EXPECT_EQ(Pixel(t_cut.bitmap, 24, 10), kRed);
  EXPECT_EQ(Pixel(t_cut.bitmap, 25, 10), 0u);

  // The whole control squeezed into 10 x 10: the area fills the bitmap.
  KyPoint t_size = {10, 10};
  OwnedBitmap t_small(t_paint->snapshot(nullptr, &t_size, 1.0f, true));
  ASSERT_NE(t_small.bitmap, nullptr);
  EXPECT_EQ(t_small.bitmap->width, 10u);
  EXPECT_EQ(Pixel(t_small.bitmap, 2, 5), kRed);
  EXPECT_EQ(Pixel(t_small.bitmap, 7, 5), 0u);

  // The transient margin widens the area on every side.
  t_paint->margin = 3;
  OwnedBitmap t_margin(t_paint->snapshot(nullptr, nullptr, 1.0f, true));
  ASSERT_NE(t_margin.bitmap, nullptr);
  EXPECT_EQ(t_margin.bitmap->width, 106u);
  EXPECT_EQ(t_margin.bitmap->height, 56u);
  EXPECT_EQ(Pixel(t_margin.bitmap, 2, 2), 0u);
  EXPECT_EQ(Pixel(t_margin.bitmap, 3, 3), kRed);
  t_paint->margin = 0;

  // The control's blend level is its snapshot's opacity.
  t_paint->setopacity(50);
  OwnedBitmap t_half(t_paint->snapshot(nullptr, nullptr, 1.0f, true));
  ASSERT_NE(t_half.bitmap, nullptr);
  EXPECT_NEAR(static_cast<int>(Pixel(t_half.bitmap, 5, 5) >> 24), 128, 1);

  // Nothing to draw: no bitmap.
  KyRectangle t_outside = {500, 500, 10, 10};
  EXPECT_EQ(t_paint->snapshot(&t_outside, nullptr, 1.0f, true), nullptr);
  KyPoint t_empty = {0, 10};
  EXPECT_EQ(t_paint->snapshot(nullptr, &t_empty, 1.0f, true), nullptr);
  EXPECT_EQ(t_paint->snapshot(nullptr, nullptr, 0.0f, true), nullptr);
  EXPECT_EQ(m_stack->snapshot(nullptr, nullptr, 1.0f, true), nullptr);
}

TEST_F(ObjectSnapshot, ADropShadowGrowsTheSnapshotByItsReach) {
  PaintControl *t_paint = place<PaintControl>({10, 20, 100, 50}, "paint");
  KyBitmapEffects t_effects{};
  t_effects.present = kKyBitmapEffectPresentDropShadow;
  // Black, unblurred, 6 units at 45 degrees.
  t_effects.effects[kKyBitmapEffectTypeDropShadow] = {0xFF000000u, 45u << 23, 6, 0};
  ASSERT_TRUE(KyBitmapEffectsAssign(*t_paint->getbitmapeffectsslot(), &t_effects));

  OwnedBitmap t_with(t_paint->snapshot(nullptr, nullptr, 1.0f, true));
  ASSERT_NE(t_with.bitmap, nullptr);
  EXPECT_EQ(t_with.bitmap->width, 104u);
  EXPECT_EQ(t_with.bitmap->height, 54u);
  WritePng(t_with.bitmap, "control_snapshot_shadow.png");
  EXPECT_EQ(Pixel(t_with.bitmap, 0, 0), kRed);
  // The shadow of the red half falls four units right and down, beyond it
  // and below the control.
  EXPECT_EQ(Pixel(t_with.bitmap, 52, 20), 0xFF000000u);
  EXPECT_EQ(Pixel(t_with.bitmap, 20, 52), 0xFF000000u);
  EXPECT_EQ(Pixel(t_with.bitmap, 80, 52), 0u);

  OwnedBitmap t_without(t_paint->snapshot(nullptr, nullptr, 1.0f, false));
  ASSERT_NE(t_without.bitmap, nullptr);
  EXPECT_EQ(t_without.bitmap->width, 100u);
  EXPECT_EQ(Pixel(t_without.bitmap, 52, 20), 0u);
}

TEST_F(ObjectSnapshot, AClosedCardIsOpenedForItsSnapshotAndLeftClosed) {
  PaintControl *t_paint = place<PaintControl>({10, 20, 100, 50}, "paint");
  ASSERT_FALSE(m_card->isopen());
  OwnedBitmap t_card(m_card->snapshot(nullptr, nullptr, 1.0f, true));
  ASSERT_NE(t_card.bitmap, nullptr);
  EXPECT_EQ(t_card.bitmap->width, 300u);
  EXPECT_EQ(t_card.bitmap->height, 200u);
  EXPECT_FALSE(m_card->isopen());
  EXPECT_FALSE(t_paint->isopen());
  EXPECT_TRUE(t_paint->drawn_open);
  EXPECT_EQ(Pixel(t_card.bitmap, 5, 5), kCardBack);
  EXPECT_EQ(Pixel(t_card.bitmap, 10, 20), kRed);
  EXPECT_EQ(Pixel(t_card.bitmap, 59, 69), kRed);
  EXPECT_EQ(Pixel(t_card.bitmap, 60, 20), kCardBack);
  WritePng(t_card.bitmap, "card_snapshot.png");

  // An open card stays open with its count as it was.
  m_card->open();
  OwnedBitmap t_again(m_card->snapshot(nullptr, nullptr, 1.0f, true));
  EXPECT_EQ(m_card->getopencount(), 1u);
  m_card->close();
}

TEST_F(ObjectSnapshot, AControlWithoutParentBorrowsTheCurrentCardForItsDrawing) {
  PaintControl *t_loose = KyNew<PaintControl>();
  t_loose->setrect({0, 0, 20, 20});
  OwnedBitmap t_bitmap(t_loose->snapshot(nullptr, nullptr, 1.0f, true));
  ASSERT_NE(t_bitmap.bitmap, nullptr);
  EXPECT_EQ(Pixel(t_bitmap.bitmap, 0, 0), kRed);
  EXPECT_EQ(t_loose->getparent(), nullptr);
  EXPECT_FALSE(t_loose->isopen());
  delete t_loose;
}

// Placements in the card (the stack lies at 100,50 on the screen):
//   left   10,10,40,40   left half (10..30) red
//   right  40,10,40,40   overlaps left only in left's transparent half
//   below  20,20,40,40   its red half 20..40 meets left's red 20..30
//   faint  20,20,40,40   the same at alpha 100
//   mask   14,14,8,8     one opaque mask pixel over 14..16, 14..16
//   empty  10,10,40,40
TEST_F(ObjectSnapshot, IntersectOverShapeKindsAndThresholds) {
  PaintControl *t_left = place<PaintControl>({10, 10, 40, 40}, "left");
  PaintControl *t_right = place<PaintControl>({40, 10, 40, 40}, "right");
  PaintControl *t_below = place<PaintControl>({20, 20, 40, 40}, "below");
  PaintControl *t_faint = place<PaintControl>({20, 20, 40, 40}, "faint");
  t_faint->alpha = 100;
  MaskControl *t_mask = place<MaskControl>({14, 14, 8, 8}, "mask");
  MaskControl *t_far_mask = place<MaskControl>({200, 150, 8, 8}, "far mask");
  EmptyControl *t_empty = place<EmptyControl>({10, 10, 40, 40}, "empty");
  PaintControl *t_far = place<PaintControl>({250, 10, 40, 40}, "far");

  struct Case {
    KyObject *first;
    KyObject *second;
    uint32_t threshold;
    bool meet;
    const char *what;
  } const t_cases[] = {
      {t_left, t_right, 0, true, "rectangles overlap"},
      {t_left, t_right, 1, false, "only transparent pixels overlap"},
      {t_left, t_right, 255, false, "only transparent pixels overlap, opaque"},
      {t_left, t_below, 255, true, "red halves meet"},
      {t_left, t_far, 0, false, "apart"},
      {t_left, t_faint, 1, true, "faint pixels count with any alpha"},
      {t_left, t_faint, 100, true, "faint pixels at exactly the threshold"},
      {t_left, t_faint, 101, false, "faint pixels below the threshold"},
      {t_left, t_faint, 255, false, "faint pixels are not opaque"},
      {t_left, t_below, 256, false, "256 never meets"},
      {t_left, t_mask, 255, true, "mask pixel over red"},
      {t_mask, t_left, 255, true, "mask pixel over red, either order"},
      {t_right, t_mask, 0, false, "mask apart from right"},
      {t_below, t_mask, 255, false, "mask's opaque pixel misses below's rectangle"},
      {t_mask, t_mask, 255, true, "two masks"},
      {t_empty, t_left, 0, true, "an empty shape overlaps by rectangles"},
      {t_empty, t_left, 1, false, "an empty shape has no pixels"},
      {m_stack, m_stack, 255, true, "two bounds"},
      {m_stack, t_left, 0, true, "stack and control by rectangles"},
      {m_stack, t_left, 255, true, "stack and the control's red pixels"},
      {t_right, m_stack, 1, true, "stack and right, which has red pixels inside the stack"},
      {m_stack, t_faint, 255, false, "stack and pixels below the threshold"},
      {m_stack, t_far_mask, 1, true, "stack and a mask"},
      {m_stack, t_empty, 1, false, "stack and an empty shape"},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(t_case.first->intersect(t_case.second, t_case.threshold), t_case.meet) << t_case.what;
  }
  EXPECT_EQ(t_mask->locks, 0);
  EXPECT_FALSE(t_left->isopen());
}

// Objects of two stacks meet where their stacks' windows put them.
TEST_F(ObjectSnapshot, IntersectComparesObjectsOfTwoStacksOnTheScreen) {
  PaintControl *t_here = place<PaintControl>({10, 10, 40, 40}, "here");
  KyStack *t_other = KyNew<KyStack>();
  KyCard *t_card = KyNew<KyCard>();
  t_card->setidfield(t_other->newid());
  t_other->appendcard(t_card);
  PaintControl *t_there = KyNew<PaintControl>();
  t_there->setidfield(t_other->newid());
  t_other->appendcontrol(t_there);
  t_card->newcontrol(t_there);
  t_there->setparent(t_card);
  t_there->setrect({10, 10, 40, 40});
  struct Case {
    KyRectangle stack;
    uint32_t threshold;
    bool meet;
  } const t_cases[] = {
      // The same card rectangles, but the windows lie apart.
      {{100, 50 + 100, 300, 200}, 0, false},
      // Moved 15 to the right: the red halves (110..130, 125..145) meet.
      {{115, 50, 300, 200}, 0, true},
      {{115, 50, 300, 200}, 255, true},
      // Moved 20: only here's transparent half lies over there's red.
      {{120, 50, 300, 200}, 0, true},
      {{120, 50, 300, 200}, 255, false},
  };
  for (const Case &t_case : t_cases) {
    t_other->setrect(t_case.stack);
    t_other->setrequestedrect(t_case.stack);
    EXPECT_EQ(t_here->intersect(t_there, t_case.threshold), t_case.meet)
        << t_case.stack.x << "," << t_case.stack.y << " " << t_case.threshold;
  }
  delete t_other;
}

// The script's view: the threshold words and numbers reach the test, and
// the objects are found by name on the current card.
TEST_F(ObjectSnapshot, IntersectThroughScripts) {
  KyScriptHarness t_harness;
  place<PaintControl>({10, 10, 40, 40}, "left");
  place<PaintControl>({40, 10, 40, 40}, "right");
  place<PaintControl>({20, 20, 40, 40}, "below");
  PaintControl *t_faint = place<PaintControl>({20, 20, 40, 40}, "faint");
  t_faint->alpha = 100;
  ASSERT_TRUE(t_harness.load("function meet a, b, t\n  if t is empty then return intersect(control a, control b)\n"
                             "  return intersect(control a, control b, t)\nend meet\n"));
  struct Case {
    const char *first;
    const char *second;
    const char *threshold;
    const char *answer;
  } const t_cases[] = {
      {"left", "right", "", "true"},
      {"left", "right", "bounds", "true"},
      {"left", "right", "pixels", "false"},
      {"left", "right", "opaque pixels", "false"},
      {"left", "below", "opaque pixels", "true"},
      {"left", "faint", "pixels", "true"},
      {"left", "faint", "100", "true"},
      {"left", "faint", "101", "false"},
      {"left", "faint", "opaque pixels", "false"},
      {"left", "below", "300", "false"},
  };
  for (const Case &t_case : t_cases) {
    KyScriptOutcome t_out =
        t_harness.call("meet", {t_case.first, t_case.second, t_case.threshold}, kKyHandlerKindFunction);
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.threshold << t_out.execerrors;
    EXPECT_EQ(t_out.result, t_case.answer) << t_case.first << " " << t_case.second << " " << t_case.threshold;
  }
  KyScriptOutcome t_bad = t_harness.call("meet", {"left", "nowhere", "pixels"}, kKyHandlerKindFunction);
  EXPECT_EQ(t_bad.status, kKyExecStatusError);
}

// import and export snapshot from an object take the object's snapshot;
// the image an import would make does not exist yet.
TEST_F(ObjectSnapshot, ImportAndExportSnapshotOfAnObject) {
  KyScriptHarness t_harness;
  PaintControl *t_paint = place<PaintControl>({10, 10, 40, 40}, "paint");
  struct Case {
    const char *line;
    const char *code;
    bool drawn;
  } const t_cases[] = {
      // No image template in this harness: the shipped program imports
      // (tests/builtins/import_snapshot_test.cpp).
      {"import snapshot from control \"paint\"", "900,", true},
      {"import snapshot from rect \"0,0,20,20\" of control \"paint\" without effects at size \"5,5\"", "900,", true},
      {"import snapshot from control \"paint\" with effects", "900,", true},
      {"import snapshot from rect \"500,500,510,510\" of control \"paint\"", "636,", false},
      {"import snapshot from control \"nowhere\"", "\n261,", false},
      {"export snapshot from rect \"500,500,510,510\" of control \"paint\" to file \"a\"", "635,", false},
      {"export snapshot from control \"paint\" at size \"big\" to file \"a\"", "191,", false},
      // No image to export.
      {"export paint to file \"a.png\"", "191,", false},
  };
  for (const Case &t_case : t_cases) {
    t_paint->drawn_type = 99;
    ASSERT_TRUE(t_harness.load(std::string("on probe\n  ") + t_case.line + "\nend probe\n")) << t_case.line;
    KyScriptOutcome t_out = t_harness.call("probe");
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.line;
    // The chunk names its own error first.
    EXPECT_NE(("\n" + t_out.execerrors).find(t_case.code), std::string::npos) << t_case.line << ": " << t_out.execerrors;
    EXPECT_EQ(t_paint->drawn_type == kKyDrawContextTypeSnapshot, t_case.drawn) << t_case.line;
  }
  // Export writes what it took.
  for (const char *t_line : {"export snapshot from control \"paint\" to tData as png",
                             "export snapshot from control \"paint\" with metadata m to tData as jpeg"}) {
    t_paint->drawn_type = 99;
    ASSERT_TRUE(t_harness.load(std::string("on probe\n  ") + t_line + "\n  return the length of tData > 0\nend probe\n"))
        << t_line;
    KyScriptOutcome t_out = t_harness.call("probe");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_line << ": " << t_out.execerrors;
    EXPECT_EQ(t_out.result, "true") << t_line;
    EXPECT_EQ(t_paint->drawn_type, kKyDrawContextTypeSnapshot) << t_line;
  }
  ASSERT_FALSE(t_harness.load("on probe\n  import snapshot from control 1 with colours\nend probe\n"));
  EXPECT_EQ(t_harness.parseerrors().substr(0, 4), "191,");
}

}  // namespace

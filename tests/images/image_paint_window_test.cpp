// Painting on a 32 x 32 image in a real stack window under Xvfb, driven by
// XTest: each tool's stroke is checked in the painted pixels, and pictures
// of a brush stroke, shapes and a selection's outline are kept.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/geometry.h"
#include "core/memory.h"
#include "core/pending.h"
#include "core/scoped_restore.h"
#include "images/image.h"
#include "images/image_paint.h"
#include "images/image_test_support.h"
#include "core/eval_context.h"
#include "objects/dispatcher.h"
#include "objects/tools.h"
#include "script/shared_data.h"
#include "script/transfer.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/stack.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

const int kLeft = 40;
const int kTop = 30;
const uint32_t kWhite = 0xFFFFFFFFu;
const uint32_t kRed = 0xFFFF0000u;

class ImagePaintWindowTest : public KyX11StackTest {
 protected:
  void SetUp() override {
    KyX11StackTest::SetUp();
    if (HasFatalFailure()) return;
    // Presses in quick succession are separate clicks here.
    Kydoubleclickinterval = 1;
    Kygrid = false;
    Kybrushcolor = KyColor{0xFF0000, 0xFFFF, 0, 0, 0};
    Kypencolor = KyColor{0x0000FF, 0, 0, 0xFFFF, 0};
    m_image = place(m_stack, KyImageNew(nullptr), "Canvas", KyRectangle{kLeft, kTop, 32, 32});
    m_image->setparent(m_card);
    KyBitmap *t_white = nullptr;
    ASSERT_TRUE(KyBitmapCreate(32, 32, t_white));
    KyBitmapFill(t_white, kWhite);
    ASSERT_TRUE(m_image->import(t_white, 1.0f, false));
    KyBitmapDestroy(t_white);
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_TRUE(waitformapped(m_stack, true));
    pump(0.2);
  }
  void TearDown() override {
    Kydoubleclickinterval = m_interval;
    Kylinesize = m_line_size;
    Kyfilled = m_filled;
    Kyarcangle = m_arc;
    Kystartangle = m_start;
    Kypolysides = m_sides;
    KyX11StackTest::TearDown();
  }

  // The pointer to a pixel of the image.
  void at(int p_x, int p_y) { movetocard(kLeft + p_x, kTop + p_y); }
  void button(unsigned p_button, bool p_down) {
    XTestFakeButtonEvent(m_display, p_button, p_down ? True : False, 0);
    XFlush(m_display);
    pump(0.05);
  }
  void key(KeySym p_key, bool p_down) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, p_key), p_down ? True : False, 0);
    XFlush(m_display);
    pump(0.05);
  }
  // A press, steps of the pointer and a release, in image pixels.
  void drag(int p_x1, int p_y1, int p_x2, int p_y2, unsigned p_button = 1) {
    at(p_x1, p_y1);
    button(p_button, true);
    for (int i = 1; i <= 4; i++) at(p_x1 + (p_x2 - p_x1) * i / 4, p_y1 + (p_y2 - p_y1) * i / 4);
    button(p_button, false);
  }
  void click(int p_x, int p_y) { drag(p_x, p_y, p_x, p_y); }
  void tool(uint32_t p_tool) { Kytool = p_tool; }

  const KyBitmap *painting() {
    KyMutableImageRep *t_rep = m_image->geteditrep();
    return t_rep != nullptr ? t_rep->getbitmap() : nullptr;
  }
  uint32_t pixel(int p_x, int p_y) {
    const KyBitmap *t_bitmap = painting();
    return t_bitmap != nullptr ? KyBitmapGetPixel(t_bitmap, p_x, p_y) : 0;
  }
  // How many pixels of a rectangle of the painting hold the value.
  int count(int p_x, int p_y, int p_w, int p_h, uint32_t p_value) {
    int t_count = 0;
    for (int y = p_y; y < p_y + p_h; y++)
      for (int x = p_x; x < p_x + p_w; x++) t_count += pixel(x, y) == p_value;
    return t_count;
  }
  std::string dump() {
    std::string t_text;
    for (int y = 0; y < 32; y++) {
      for (int x = 0; x < 32; x++) {
        const uint32_t p = pixel(x, y);
        t_text += p == kWhite ? '.' : p == kRed ? 'R' : p == 0xFF0000FFu ? 'B' : p == 0 ? ' ' : '?';
      }
      t_text += '\n';
    }
    return t_text;
  }
  void keep(const char *p_name) { EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), p_name)); }

  KyImage *m_image = nullptr;
  uint16_t m_interval = Kydoubleclickinterval;
  uint16_t m_line_size = Kylinesize;
  bool m_filled = Kyfilled;
  uint16_t m_arc = Kyarcangle;
  uint16_t m_start = Kystartangle;
  uint16_t m_sides = Kypolysides;
  KyScopedRestore<uint32_t> m_tool{Kytool};
  KyScopedRestore<bool> m_grid{Kygrid};
  KyScopedRestore<KyColor> m_brush_color{Kybrushcolor};
  KyScopedRestore<KyColor> m_pen_color{Kypencolor};
};

TEST_F(ImagePaintWindowTest, SelectionClickDragAndControlCopy) {
  Kyfilled = true;
  Kylinesize = 0;
  tool(kKyPaintRectangle);
  drag(2, 2, 9, 9);
  ASSERT_NE(painting(), nullptr) << "a press with a paint tool starts painting";
  EXPECT_EQ(count(2, 2, 7, 7, kRed), 49) << "the filled rectangle\n" << dump();

  tool(kKyPaintSelect);
  click(20, 20);
  EXPECT_FALSE(m_image->geteditrep()->hasselection()) << "a click makes no selection";

  drag(1, 1, 11, 11);
  ASSERT_TRUE(m_image->geteditrep()->hasselection());
  {
    // The outline marches while the selection is shown.
    KyScopedRestore<uint32_t> t_speed(Kymovespeed, 10);
    const uint16_t t_phase = Kyoutlinephase;
    for (int i = 0; i < 100 && Kyoutlinephase == t_phase; i++) pump(0.05);
    EXPECT_NE(Kyoutlinephase, t_phase);
  }
  keep("image_paint_selection.png");
  key(XK_Control_L, true);
  drag(5, 5, 20, 20);
  key(XK_Control_L, false);
  KyMutableImageRep *t_rep = m_image->geteditrep();
  ASSERT_TRUE(t_rep->isfloating());
  EXPECT_EQ(t_rep->getselection().x, 16);
  EXPECT_EQ(count(2, 2, 7, 7, kRed), 49) << "a control-drag leaves the pixels where they were";
  t_rep->endselection();
  EXPECT_EQ(count(17, 17, 7, 7, kRed), 49) << "and drops the copy where it went";
  EXPECT_EQ(pixel(14, 14), kWhite);
}

TEST_F(ImagePaintWindowTest, BrushStampsImage108AndTheRightButtonErases) {
  // The brush's image: 3 x 3 opaque, its hot spot at the top left.
  KyImage *t_shape = place(m_stack, KyImageNew(nullptr), "Shape", KyRectangle{200, 150, 3, 3});
  t_shape->setparent(m_card);
  t_shape->setidfield(108);
  KyBitmap *t_black = nullptr;
  ASSERT_TRUE(KyBitmapCreate(3, 3, t_black));
  KyBitmapFill(t_black, 0xFF000000u);
  ASSERT_TRUE(t_shape->import(t_black, 1.0f, false));
  KyBitmapDestroy(t_black);

  tool(kKyPaintBrush);
  drag(4, 4, 24, 4);
  ASSERT_NE(painting(), nullptr);
  EXPECT_EQ(count(4, 4, 23, 3, kRed), 69) << "a 3-pixel band from x 4 to 26";
  EXPECT_EQ(count(0, 0, 32, 32, kRed), 69);

  drag(4, 20, 24, 20, 3);
  EXPECT_EQ(count(4, 20, 23, 3, 0u), 69) << "the right button paints transparency";
  EXPECT_EQ(pixel(4, 19), kWhite);
  EXPECT_FALSE(Kypainterasing) << "the release stops erasing";
  pump(0.2);
  keep("image_paint_brush.png");
}

// The eraser clears what it passes; the spray scatters the fill paint; a
// brush pattern naming an image paints that image's pixels, tiled from
// the painting's corner, and the bucket fills with it too.
TEST_F(ImagePaintWindowTest, EraserSprayAndPatterns) {
  tool(kKyPaintEraser);
  drag(0, 8, 31, 8);
  ASSERT_NE(painting(), nullptr);
  EXPECT_EQ(count(0, 0, 32, 32, 0u), 32 * 16) << "the eraser is 16 pixels high\n" << dump();

  m_image->geteditrep()->undo();
  tool(kKyPaintSpray);
  drag(16, 16, 16, 16);
  const int t_sprayed = count(0, 0, 32, 32, kRed);
  EXPECT_GT(t_sprayed, 5);
  EXPECT_LT(t_sprayed, 100) << "dots, not a blot";

  KyImage *t_tile = place(m_stack, KyImageNew(nullptr), "Tile", KyRectangle{200, 150, 2, 1});
  t_tile->setparent(m_card);
  KyBitmap *t_pixels = nullptr;
  ASSERT_TRUE(KyBitmapCreate(2, 1, t_pixels));
  KyBitmapSetPixel(t_pixels, 0, 0, 0xFF00FF00u);
  KyBitmapSetPixel(t_pixels, 1, 0, 0xFF000000u);
  ASSERT_TRUE(t_tile->import(t_pixels, 1.0f, false));
  KyBitmapDestroy(t_pixels);
  KyScopedRestore<uint32_t> t_pattern(Kybrushpattern, t_tile->getid());
  m_image->geteditrep()->undo();
  tool(kKyPaintBucket);
  click(3, 3);
  EXPECT_EQ(pixel(10, 5), 0xFF00FF00u) << "even columns take the tile's first pixel";
  EXPECT_EQ(pixel(11, 5), 0xFF000000u);
  EXPECT_EQ(count(0, 0, 32, 32, kWhite), 0);
}

TEST_F(ImagePaintWindowTest, OneLevelOfUndoSwapsBackAndForth) {
  tool(kKyPaintPencil);
  drag(2, 5, 28, 5);
  drag(2, 10, 28, 10);
  const uint32_t t_blue = 0xFF0000FFu;
  ASSERT_EQ(count(0, 10, 32, 1, t_blue), 27);
  KyMutableImageRep *t_rep = m_image->geteditrep();
  t_rep->undo();
  EXPECT_EQ(count(0, 5, 32, 1, t_blue), 27) << "the first stroke stays";
  EXPECT_EQ(count(0, 10, 32, 1, t_blue), 0) << "the second goes";
  t_rep->undo();
  EXPECT_EQ(count(0, 10, 32, 1, t_blue), 27) << "undoing again brings it back";
}

TEST_F(ImagePaintWindowTest, ShapesTakeTheirSettings) {
  // With shift, 10 degrees rounds to 0 at 16 slices.
  Kyslices = 16;
  Kylinesize = 1;
  tool(kKyPaintLine);
  key(XK_Shift_L, true);
  const int t_rise = static_cast<int>(std::lround(26 * std::tan(10 * M_PI / 180)));
  drag(2, 28, 28, 28 - t_rise);
  key(XK_Shift_L, false);
  ASSERT_NE(painting(), nullptr);
  const uint32_t t_blue = 0xFF0000FFu;
  EXPECT_EQ(count(2, 28, 27, 1, t_blue), 27) << "the line lies along row 28\n" << dump();
  EXPECT_EQ(count(0, 0, 32, 28, t_blue), 0);

  // A quarter pie: from 0 to 90 degrees, the top right quarter.
  Kyfilled = true;
  Kylinesize = 0;
  Kyarcangle = 90;
  Kystartangle = 0;
  tool(kKyPaintOval);
  drag(0, 0, 24, 24);
  EXPECT_EQ(pixel(16, 6), kRed);
  EXPECT_EQ(pixel(6, 6), kWhite);
  EXPECT_EQ(pixel(6, 18), kWhite);
  EXPECT_EQ(pixel(18, 18), kWhite);
  EXPECT_GT(count(12, 0, 13, 13, kRed), 80);
  EXPECT_EQ(count(0, 0, 12, 25, kRed) + count(12, 13, 13, 12, kRed), 0) << "nothing outside the quarter\n" << dump();
  pump(0.2);
  keep("image_paint_shapes.png");
}

// centered mirrors the start, lineSize widens the stroke, dashes break
// it, and alt strokes with the fill paint.
TEST_F(ImagePaintWindowTest, StrokeSettings) {
  KyScopedRestore<bool> t_centered(Kycentered, true);
  Kyfilled = true;
  Kylinesize = 0;
  tool(kKyPaintRectangle);
  drag(16, 16, 20, 18);
  ASSERT_NE(painting(), nullptr);
  EXPECT_EQ(count(12, 14, 9, 5, kRed), 45) << "from 12,14 to 20,18\n" << dump();
  EXPECT_EQ(count(0, 0, 32, 32, kRed), 45);
  Kycentered = false;

  const uint32_t t_blue = 0xFF0000FFu;
  Kylinesize = 3;
  tool(kKyPaintLine);
  drag(2, 26, 28, 26);
  EXPECT_EQ(count(2, 25, 27, 3, t_blue), 81) << "three rows\n" << dump();

  Kylinesize = 1;
  const uint16_t t_lengths[2] = {2, 2};
  uint16_t *t_dashes = nullptr;
  ASSERT_TRUE(KyMemoryAllocate(sizeof t_lengths, t_dashes));
  memcpy(t_dashes, t_lengths, sizeof t_lengths);
  Kydashes.reset(t_dashes);
  Kyndashes = 2;
  drag(2, 4, 29, 4);
  Kydashes.reset();
  Kyndashes = 0;
  const int t_dashed = count(2, 4, 28, 1, t_blue);
  // Dashes of 2 with square caps: 3 pixels on, 1 off.
  EXPECT_EQ(t_dashed, 21) << dump();
  EXPECT_EQ(pixel(5, 4), kWhite);
  EXPECT_EQ(pixel(6, 4), t_blue);

  key(XK_Alt_L, true);
  drag(2, 8, 29, 8);
  key(XK_Alt_L, false);
  EXPECT_EQ(count(2, 8, 28, 1, kRed), 28) << "alt strokes with the brush colour\n" << dump();
}

TEST_F(ImagePaintWindowTest, BucketStopsAtAPixelOneUnitDifferent) {
  tool(kKyPaintPencil);
  Kypencolor = KyColor{0xFFFFFE, 0xFFFF, 0xFFFF, 0xFEFF, 0};
  drag(16, 0, 16, 31);
  ASSERT_EQ(pixel(16, 3), 0xFFFFFFFEu);
  tool(kKyPaintBucket);
  click(4, 4);
  EXPECT_EQ(count(0, 0, 16, 32, kRed), 16 * 32);
  EXPECT_EQ(count(16, 0, 1, 32, 0xFFFFFFFEu), 32);
  EXPECT_EQ(count(17, 0, 15, 32, kWhite), 15 * 32);
}

// The polygon goes on click by click and closes on its first point; the
// regular polygon, the rounded rectangle and the curve take their
// settings; choosing another tool ends a polygon under way.
TEST_F(ImagePaintWindowTest, PolygonsRoundedRectanglesAndCurves) {
  Kyfilled = true;
  Kylinesize = 1;
  tool(kKyPaintPolygon);
  click(2, 2);
  at(28, 2);
  click(28, 2);
  at(28, 28);
  click(28, 28);
  ASSERT_NE(m_image->geteditrep(), nullptr);
  EXPECT_TRUE(m_image->geteditrep()->isstroking()) << "the polygon goes on after each click";
  at(2, 2);
  click(2, 2);
  EXPECT_FALSE(m_image->geteditrep()->isstroking()) << "a click on the first point closes it";
  const uint32_t t_blue = 0xFF0000FFu;
  EXPECT_EQ(pixel(22, 10), kRed) << "filled inside\n" << dump();
  EXPECT_EQ(pixel(8, 20), kWhite) << "nothing below the diagonal";
  EXPECT_EQ(count(2, 2, 27, 1, t_blue), 27) << "the top edge stroked";
  EXPECT_EQ(count(28, 2, 1, 27, t_blue), 27) << "the right edge stroked";
  pump(0.2);
  keep("image_paint_polygon.png");

  // A new stroke begins on a clean painting: undo brings the white back.
  m_image->geteditrep()->undo();
  ASSERT_EQ(count(0, 0, 32, 32, kWhite), 32 * 32);
  Kypolysides = 4;
  Kylinesize = 0;
  tool(kKyPaintRegular);
  drag(16, 16, 28, 16);
  EXPECT_EQ(pixel(16, 16), kRed);
  EXPECT_EQ(pixel(16, 5), kRed) << "a vertex straight up\n" << dump();
  EXPECT_EQ(pixel(7, 7), kWhite) << "a diamond, its corners on the axes";
  EXPECT_EQ(pixel(25, 25), kWhite);

  m_image->geteditrep()->undo();
  tool(kKyPaintRounded);
  Kyroundradius = 15;
  drag(1, 1, 30, 30);
  EXPECT_EQ(pixel(2, 2), kWhite) << "the corners are round\n" << dump();
  EXPECT_EQ(pixel(15, 2), kRed);
  EXPECT_EQ(pixel(2, 15), kRed);

  m_image->geteditrep()->undo();
  Kylinesize = 1;
  Kyfilled = false;
  tool(kKyPaintCurve);
  drag(2, 30, 30, 30);
  EXPECT_EQ(count(2, 30, 29, 1, t_blue), 29) << "the curve follows the mouse\n" << dump();

  // A double click ends a polygon where it is.
  m_image->geteditrep()->undo();
  tool(kKyPaintPolygon);
  click(4, 12);
  at(20, 12);
  Kydoubleclickinterval = 2000;
  click(20, 12);
  EXPECT_TRUE(m_image->geteditrep()->isstroking());
  click(20, 12);
  Kydoubleclickinterval = 1;
  EXPECT_FALSE(m_image->geteditrep()->isstroking()) << "the double click ends it";
  EXPECT_EQ(count(4, 12, 17, 1, t_blue), 17) << dump();

  tool(kKyPaintPolygon);
  click(4, 20);
  at(20, 20);
  EXPECT_TRUE(m_image->geteditrep()->isstroking());
  KyEvalContext t_context;
  ASSERT_TRUE(KyToolSet(t_context, kKyToolBrowse, 0, 0));
  EXPECT_FALSE(m_image->geteditrep()->isstroking()) << "a new tool ends the polygon";
}

// Select all, flip, a quarter turn that resizes the image, delete and the
// straight copy of a selection.
TEST_F(ImagePaintWindowTest, SelectionCommands) {
  Kyfilled = true;
  Kylinesize = 0;
  tool(kKyPaintRectangle);
  drag(0, 0, 7, 3);
  KyMutableImageRep *t_rep = m_image->geteditrep();
  ASSERT_NE(t_rep, nullptr);
  t_rep->selectall();
  EXPECT_EQ(Kytool, kKyPaintSelect);
  EXPECT_EQ(Kypaintsavedtool, kKyPaintRectangle) << "the tool to return to";
  EXPECT_EQ(t_rep->getselection().width, 32);
  t_rep->flipselection(true);
  EXPECT_EQ(count(24, 0, 8, 4, kRed), 32) << "the red block flipped to the right";
  EXPECT_EQ(count(0, 0, 8, 4, kRed), 0);
  t_rep->endselection();

  // A tall strip turned a quarter: the image takes the turned size about
  // its centre.
  KyBitmap *t_before = nullptr;
  ASSERT_TRUE(t_rep->copyselection(t_before));
  EXPECT_EQ(t_before->width, 32u);
  KyBitmapDestroy(t_before);
  t_rep->deleteselection();
  EXPECT_EQ(count(0, 0, 32, 32, 0u), 32 * 32) << "delete clears the whole painting";
  t_rep->undo();
  EXPECT_EQ(count(0, 0, 8, 4, kRed), 32) << "undo goes back to before select all";
  // A part of the picture turns within it, about its centre, kept inside.
  tool(kKyPaintSelect);
  drag(0, 0, 7, 3);
  ASSERT_TRUE(t_rep->hasselection());
  EXPECT_EQ(t_rep->getselection().width, 8);
  t_rep->rotateselection(90);
  ASSERT_TRUE(t_rep->isfloating());
  EXPECT_EQ(m_image->getrect().width, 32) << "the image keeps its size";
  EXPECT_EQ(t_rep->getselection().x, 2);
  EXPECT_EQ(t_rep->getselection().y, 0);
  EXPECT_EQ(t_rep->getselection().width, 4) << "turned a quarter";
  EXPECT_EQ(t_rep->getselection().height, 8);
  KyBitmap *t_copy = nullptr;
  ASSERT_TRUE(t_rep->copyselection(t_copy));
  EXPECT_EQ(t_copy->width, 4u);
  EXPECT_EQ(KyBitmapGetPixel(t_copy, 0, 0), kRed);
  KyBitmapDestroy(t_copy);
  t_rep->endselection();
  EXPECT_EQ(count(2, 0, 4, 8, kRed), 32);
  EXPECT_EQ(count(0, 0, 32, 32, kRed), 32);

  // With nothing selected the whole picture turns, and a picture that is
  // not square gives the image the turned size about its centre.
  m_image->endediting();
  m_image->setrect(KyRectangle{kLeft, kTop, 32, 16});
  KyBitmap *t_wide = nullptr;
  ASSERT_TRUE(KyBitmapCreate(32, 16, t_wide));
  KyBitmapFill(t_wide, kRed);
  ASSERT_TRUE(m_image->import(t_wide, 1.0f, false));
  KyBitmapDestroy(t_wide);
  ASSERT_TRUE(m_image->beginediting());
  m_image->geteditrep()->rotateselection(90);
  const KyRectangle t_turned = m_image->getrect();
  EXPECT_EQ(t_turned.width, 16);
  EXPECT_EQ(t_turned.height, 32);
  EXPECT_EQ(t_turned.x, kLeft + 8);
  EXPECT_EQ(t_turned.y, kTop - 8);
  m_image->endediting();
  uint32_t t_width = 0, t_height = 0;
  ASSERT_TRUE(m_image->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 16u);
  EXPECT_EQ(t_height, 32u);
}

// The clipboard's image pasted while painting floats centred in the
// selection; half-transparent paint keeps its colour when it is dropped,
// stored and read back.
// flip and rotate naming no image act on the paint selection.
TEST_F(ImagePaintWindowTest, FlipAndRotateWithoutAnImageTurnThePaintSelection) {
  Kyfilled = true;
  Kylinesize = 0;
  tool(kKyPaintRectangle);
  drag(0, 0, 7, 3);
  KyMutableImageRep *t_rep = m_image->geteditrep();
  ASSERT_NE(t_rep, nullptr);
  t_rep->selectall();
  ASSERT_TRUE(m_harness.load("on flipIt\n  flip horizontal\nend flipIt\n"
                             "on turnIt a\n  rotate by a\nend turnIt\n"));
  ASSERT_EQ(m_harness.call("flipIt").status, kKyExecStatusNormal);
  EXPECT_EQ(count(24, 0, 8, 4, kRed), 32) << "the red block flipped to the right";
  EXPECT_EQ(count(0, 0, 8, 4, kRed), 0);
  t_rep->endselection();
  // A part of the picture turns a quarter within it.
  tool(kKyPaintSelect);
  drag(24, 0, 31, 3);
  ASSERT_TRUE(t_rep->hasselection());
  ASSERT_EQ(m_harness.call("turnIt", {"-270"}).status, kKyExecStatusNormal);
  EXPECT_EQ(t_rep->getselection().width, 4) << "turned a quarter";
  EXPECT_EQ(t_rep->getselection().height, 8);
  t_rep->endselection();
  // A free angle resamples: the picture turned by 30 degrees floats in its
  // turned bounds with about as much red as before.
  tool(kKyPaintSelect);
  drag(0, 0, 31, 31);
  ASSERT_TRUE(t_rep->hasselection());
  ASSERT_EQ(m_harness.call("turnIt", {"30"}).status, kKyExecStatusNormal);
  // 32 cos 30 + 32 sin 30 is about 44.
  EXPECT_GE(t_rep->getselection().width, 42);
  EXPECT_GE(t_rep->getselection().height, 42);
  KyBitmap *t_turned = nullptr;
  ASSERT_TRUE(t_rep->copyselection(t_turned));
  uint32_t t_red = 0;
  for (uint32_t y = 0; y < t_turned->height; y++) {
    for (uint32_t x = 0; x < t_turned->width; x++) {
      const uint32_t t_pixel = KyBitmapGetPixel(t_turned, x, y);
      t_red += (t_pixel >> 24) >= 128 && (t_pixel >> 16 & 0xFF) > 200 && (t_pixel >> 8 & 0xFF) < 128;
    }
  }
  KyBitmapDestroy(t_turned);
  EXPECT_GE(t_red, 20u);
  EXPECT_LE(t_red, 45u);
  t_rep->endselection();
}

TEST_F(ImagePaintWindowTest, TheClipboardsImagePastesIntoTheSelection) {
  tool(kKyPaintSelect);
  drag(10, 10, 19, 17);
  ASSERT_NE(m_image->geteditrep(), nullptr);
  ASSERT_TRUE(m_image->geteditrep()->hasselection());
  const std::vector<uint8_t> t_png = MakeImagePng(4, 2, [](uint32_t, uint32_t) { return 0x8000FF00u; });
  KySharedData *t_data =
      KySharedDataCreate(KyStringSliceMake(reinterpret_cast<const char *>(t_png.data()), static_cast<uint32_t>(t_png.size())));
  ASSERT_NE(t_data, nullptr);
  ASSERT_TRUE(KyTransferBoardsCreate());
  struct Boards {
    ~Boards() { KyTransferBoardsDestroy(); }
  } t_boards;
  Kyclipboarddata->open();
  EXPECT_TRUE(Kyclipboarddata->store(kKyTransferTypeImage, t_data));
  EXPECT_TRUE(Kyclipboarddata->close());
  KySharedDataRelease(t_data);
  pump(0.1);
  ASSERT_TRUE(Kydispatcher->paste(nullptr, true));
  KyMutableImageRep *t_rep = m_image->geteditrep();
  ASSERT_TRUE(t_rep->isfloating());
  // The 10 x 8 selection frames the 4 x 2 image at (13, 13).
  EXPECT_EQ(t_rep->getselection().x, 13);
  EXPECT_EQ(t_rep->getselection().y, 13);
  EXPECT_EQ(t_rep->getselection().width, 4);
  m_image->endediting();
  KyBitmap *t_stored = nullptr;
  ASSERT_TRUE(m_image->copybitmap(false, nullptr, t_stored));
  // Green at half strength over white, in straight colours.
  const uint32_t t_over = KyBitmapGetPixel(t_stored, 14, 13);
  EXPECT_EQ(t_over >> 24, 0xFFu);
  EXPECT_EQ((t_over >> 8) & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>((t_over >> 16) & 0xFF), 127, 1);
  EXPECT_EQ(KyBitmapGetPixel(t_stored, 12, 13), kWhite);
  KyBitmapDestroy(t_stored);
}

}  // namespace

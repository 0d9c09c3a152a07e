// The magnifier in real windows under Xvfb: an image's magnify opens the
// "Magnify" palette sized to the image and places the area, the palette
// shows the area enlarged pixel by pixel, a click in it paints into the
// image, and the tool and the palette's close end magnifying.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/names.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_draw_context.h"
#include "images/image.h"
#include "images/image_paint.h"
#include "images/magnifier.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "script/keyword_codes.h"
#include "support/object_properties.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

namespace {

const int kImageX = 100;
const int kImageY = 100;

// A colour no neighbour shares, so that a probe tells pixels apart.
uint32_t PixelColour(int p_x, int p_y) {
  return 0xFF000000u | uint32_t((p_x * 5) & 0xFF) << 16 | uint32_t((p_y * 9) & 0xFF) << 8 | 0x40u;
}

class ImageMagnifyWindowTest : public KyX11StackTest {
 protected:
  void SetUp() override {
    KyX11StackTest::SetUp();
    if (HasFatalFailure()) return;
    Kydoubleclickinterval = 1;
    Kygrid = false;
    m_magnify = newstack("Magnify", KyRectangle{450, 100, 256, 256});
    m_magnifier = KyMagnifierNew(nullptr);
    m_magnifier->setidfield(m_magnify->newid());
    m_magnifier->setrect(KyRectangle{0, 0, 800, 800});
    m_magnify->appendcontrol(m_magnifier);
    static_cast<KyCard *>(m_magnify->getcurrentcard())->newcontrol(m_magnifier);
  }
  void TearDown() override {
    if (m_image != nullptr) m_image->closemagnifier(true);
    Kytool = kKyToolBrowse;
    Kydoubleclickinterval = m_interval;
    KyX11StackTest::TearDown();
  }

  // An image of distinct pixels on the main stack, which is opened.
  void image(int p_x, int p_y, int p_width, int p_height) {
    m_image = place(m_stack, KyImageNew(nullptr), "Picture",
                    KyRectangle{int16_t(p_x), int16_t(p_y), uint16_t(p_width), uint16_t(p_height)});
    m_image->setparent(m_card);
    KyBitmap *t_bitmap = nullptr;
    ASSERT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
    for (int y = 0; y < p_height; y++)
      for (int x = 0; x < p_width; x++) KyBitmapSetPixel(t_bitmap, x, y, PixelColour(x, y));
    ASSERT_TRUE(m_image->import(t_bitmap, 1.0f, false));
    KyBitmapDestroy(t_bitmap);
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_TRUE(waitformapped(m_stack, true));
  }
  bool magnify(bool p_on) {
    return KyTestSetProperty(m_image, kKyPropertyMagnify, p_on ? "true" : "false") == kKyExecStatusNormal;
  }
  std::string prop(KyObject *p_object, KyPropertyCode p_which) { return KyTestGetProperty(p_object, p_which); }
  std::string area() {
    return std::to_string(Kymagnifiedarea.x) + "," + std::to_string(Kymagnifiedarea.y) + "," +
           std::to_string(Kymagnifiedarea.width) + "," + std::to_string(Kymagnifiedarea.height);
  }
  // The pointer to a point of a stack's window.
  void pointerto(KyStack *p_stack, int p_x, int p_y) {
    Window t_child;
    int t_x = 0, t_y = 0;
    XTranslateCoordinates(m_display, windowof(p_stack), DefaultRootWindow(m_display), p_x, p_y, &t_x, &t_y,
                          &t_child);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), t_x, t_y, 0);
    XFlush(m_display);
    pump(0.05);
  }
  void button(bool p_down) {
    XTestFakeButtonEvent(m_display, 1, p_down ? True : False, 0);
    XFlush(m_display);
    pump(0.05);
  }

  KyStack *m_magnify = nullptr;
  KyMagnifier *m_magnifier = nullptr;
  KyImage *m_image = nullptr;
  uint32_t m_interval = Kydoubleclickinterval;
};

// The palette takes eight times the image, at most 32 pixels of it a side,
// and the area is centred on the image and kept where the card shows it.
TEST_F(ImageMagnifyWindowTest, MagnifySizesThePaletteAndPlacesTheArea) {
  struct Case {
    int x, y, width, height;
    const char *sizes;  // maxWidth maxHeight width height
    const char *area;
  };
  const Case t_cases[] = {
      {kImageX, kImageY, 100, 60, "800 480 256 256", "34,14,32,32"},
      {kImageX, kImageY, 20, 10, "160 80 160 80", "0,0,20,10"},
      // Only 50 x 50 of it lies on the 300 x 200 card.
      {250, 150, 100, 60, "800 480 256 256", "18,14,32,32"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.area);
    image(t_case.x, t_case.y, t_case.width, t_case.height);
    ASSERT_TRUE(magnify(true));
    EXPECT_EQ(prop(m_image, kKyPropertyMagnify), "true");
    EXPECT_EQ(prop(m_magnify, kKyPropertyMaxWidth) + " " + prop(m_magnify, kKyPropertyMaxHeight) + " " +
                  prop(m_magnify, kKyPropertyWidth) + " " + prop(m_magnify, kKyPropertyHeight),
              t_case.sizes);
    EXPECT_EQ(area(), t_case.area);
    EXPECT_TRUE(m_magnify->isopen());
    EXPECT_EQ(Kymagnifier, m_magnifier);
    ASSERT_TRUE(magnify(false));
    EXPECT_FALSE(m_magnify->isopen());
    EXPECT_EQ(Kymagnifiedimage, nullptr);
    // The next case's image goes over this one.
    m_stack->close();
  }
}

// An area as large as the image has nowhere to go: dragging its outline
// leaves it; a larger image's area follows the drag.
TEST_F(ImageMagnifyWindowTest, DraggingTheOutlineMovesTheAreaInsideTheImage) {
  Kytool = kKyPaintPencil;
  for (const int t_width : {20, 120}) {
    SCOPED_TRACE(t_width);
    image(kImageX, kImageY, t_width, t_width / 2);
    ASSERT_TRUE(magnify(true));
    const KyRectangle t_before = Kymagnifiedarea;
    // Just outside the area's right edge, then 5 to the left and down.
    const int t_x = kImageX + t_before.x + t_before.width + 3;
    const int t_y = kImageY + t_before.y + 4;
    m_image->mousemove(int16_t(t_x), int16_t(t_y));
    ASSERT_TRUE(m_image->mousedown(1));
    m_image->mousemove(int16_t(t_x - 5), int16_t(t_y + 5));
    m_image->mouseup(1, false);
    const bool t_small = t_width == 20;
    EXPECT_EQ(Kymagnifiedarea.x, t_small ? t_before.x : t_before.x - 5);
    EXPECT_EQ(Kymagnifiedarea.y, t_small ? t_before.y : t_before.y + 5);
    EXPECT_FALSE(m_image->isediting()) << "the drag paints nothing";
    ASSERT_TRUE(magnify(false));
    // The next case's image goes over this one.
    m_stack->close();
  }
}

// The palette shows each pixel of the area as an 8 x 8 square, and a
// pencil click in it paints the image's pixel under that square.
TEST_F(ImageMagnifyWindowTest, ThePaletteShowsTheAreaEnlargedAndAClickInItPaints) {
  image(kImageX, kImageY, 100, 60);
  ASSERT_TRUE(magnify(true));
  ASSERT_TRUE(waitformapped(m_magnify, true));
  // Beside the main stack, for the picture.
  m_magnify->setrect(KyRectangle{450, 100, 256, 256});
  pump(0.3);
  for (int i = 0; i < 20; i++) pump(0.05);
  for (const int t_square : {0, 1, 2, 5, 31}) {
    for (const int t_corner : {0, 7}) {
      uint32_t t_pixel = 0;
      const int t_mx = t_square * 8 + t_corner;
      const int t_my = (t_square % 7) * 8 + (7 - t_corner);
      ASSERT_TRUE(KyX11PixelAt(m_display, windowof(m_magnify), t_mx, t_my, t_pixel));
      EXPECT_EQ(t_pixel, PixelColour(34 + t_mx / 8, 14 + t_my / 8) & 0xFFFFFF) << t_mx << "," << t_my;
    }
  }
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, DefaultRootWindow(m_display), "image_magnify_palette.png"));

  Kytool = kKyPaintPencil;
  Kypencolor = KyColor{0x0000FF, 0, 0, 0xFFFF, 0};
  pointerto(m_magnify, 17, 35);
  button(true);
  button(false);
  for (int i = 0; i < 20 && !m_image->isediting(); i++) pump(0.05);
  ASSERT_TRUE(m_image->isediting());
  const KyBitmap *t_painted = m_image->geteditrep()->getbitmap();
  // Card point (136, 118): 100 + 34 + 17 / 8 and 100 + 14 + 35 / 8.
  EXPECT_EQ(KyBitmapGetPixel(t_painted, 36, 18), 0xFF0000FFu);
  EXPECT_EQ(KyBitmapGetPixel(t_painted, 37, 18), PixelColour(37, 18));
  EXPECT_EQ(KyBitmapGetPixel(t_painted, 36, 19), PixelColour(36, 19));
  // The palette shows the new pixel too.
  for (int i = 0; i < 10; i++) pump(0.05);
  uint32_t t_shown = 0;
  ASSERT_TRUE(KyX11PixelAt(m_display, windowof(m_magnify), 2 * 8 + 3, 4 * 8 + 3, t_shown));
  EXPECT_EQ(t_shown, 0x0000FFu);
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, DefaultRootWindow(m_display), "image_magnify_painted.png"));
}

// A dirty rectangle reaching past the area draws the area's bands and
// nothing beyond them (the sanitizer catches a read past the area).
TEST_F(ImageMagnifyWindowTest, ADrawPastTheAreaStopsAtItsLastBand) {
  image(kImageX, kImageY, 20, 10);
  ASSERT_TRUE(magnify(true));
  std::vector<uint32_t> t_pixels(400 * 400, 0);
  {
    KyGfxDrawContext t_context(400, 400, 400 * 4, t_pixels.data(), true);
    m_image->drawmagnified(&t_context, KyRectangle{0, 0, 400, 400});
  }
  EXPECT_EQ(t_pixels[0], PixelColour(0, 0));
  EXPECT_EQ(t_pixels[79 * 400 + 159], PixelColour(19, 9));
  EXPECT_EQ(t_pixels[80 * 400 + 10], 0u);
  EXPECT_EQ(t_pixels[10 * 400 + 160], 0u);
}

// A tool that does not paint closes the palette at the outline's next step;
// closing the palette ends magnifying and leaves the image's window open.
TEST_F(ImageMagnifyWindowTest, TheToolAndThePalettesCloseEndMagnifying) {
  image(kImageX, kImageY, 100, 60);
  Kytool = kKyPaintBrush;
  ASSERT_TRUE(magnify(true));
  m_image->timer(Kyname_internal2, nullptr);
  EXPECT_TRUE(m_magnify->isopen()) << "the brush keeps it";
  Kytool = 4;  // button
  m_image->timer(Kyname_internal2, nullptr);
  EXPECT_FALSE(m_magnify->isopen());
  EXPECT_EQ(prop(m_image, kKyPropertyMagnify), "false");

  ASSERT_TRUE(magnify(true));
  ASSERT_TRUE(m_magnify->isopen());
  m_magnify->close();
  EXPECT_EQ(prop(m_image, kKyPropertyMagnify), "false");
  EXPECT_EQ(Kymagnifiedimage, nullptr);
  EXPECT_EQ(Kymagnifier, nullptr);
  EXPECT_TRUE(m_stack->isopen());
  pump(0.2);
  EXPECT_TRUE(mapped(windowof(m_stack)));
}

// A deleted image lets go of the palette, and the palette draws nothing of it.
TEST_F(ImageMagnifyWindowTest, DeletingTheMagnifiedImageEndsMagnifying) {
  image(kImageX, kImageY, 100, 60);
  ASSERT_TRUE(magnify(true));
  ASSERT_TRUE(m_image->deleteobject());
  KyImage *t_gone = m_image;
  m_image = nullptr;
  EXPECT_EQ(Kymagnifiedimage, nullptr);
  EXPECT_FALSE(t_gone->getstate(kKyImageStateMagnified));
  EXPECT_FALSE(m_magnify->isopen());
  delete t_gone;
  pump(0.3);
}

// The record is the object record under tag 16, read back as it was.
TEST(MagnifierRecordTest, TheRecordRoundTripsByteForByte) {
  KyScriptHarness t_harness;
  std::unique_ptr<KyMagnifier> t_magnifier(KyMagnifierNew(nullptr));
  t_magnifier->setname("Lens");
  t_magnifier->setidfield(7);
  t_magnifier->setrect(KyRectangle{0, 0, 256, 256});
  int t_status = 0;
  const std::vector<uint8_t> t_record =
      StreamBytes([&](KyStream *s) { return t_magnifier->save(s, false, false); }, t_status);
  ASSERT_EQ(t_status, kKyStreamDone);
  ASSERT_FALSE(t_record.empty());
  EXPECT_EQ(t_record[0], 16);
  const std::vector<uint8_t> t_body(t_record.begin() + 1, t_record.end());
  KyStream *t_in = StreamOnBytes(t_body);
  std::unique_ptr<KyMagnifier> t_read(KyMagnifierNew(nullptr));
  ASSERT_EQ(t_read->load(t_in, "2.7"), kKyStreamDone);
  KyStreamClose(t_in);
  EXPECT_EQ(t_read->gettype(), uint32_t{kKyObjectTypeMagnifier});
  EXPECT_STREQ(t_read->gettypename(), "control");
  EXPECT_EQ(StreamBytes([&](KyStream *s) { return t_read->save(s, false, false); }, t_status), t_record);
}

}  // namespace

// Paragraphs drawn into an offscreen context (DejaVu Sans 12) and probed at
// the pixels the layout's own measures name: selection bands, selected text
// colours, underlines, borders, grid lines, list markers, flagged text and
// box frames. A sample set is written as a PNG for a person to look at.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "script/keyword_codes.h"
#include "tests/text/text_fixture.h"
#include "text/line.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// Dark enough that selected text in the background colour reads on it.
constexpr uint32_t kHilite = 0x3366CC;
constexpr uint32_t kBorder = 0x00AA00;

class DrawContainer : public TestContainer {
 public:
  DrawContainer() : TestContainer("DejaVu Sans", 12) {}
  KyParagraph *getparagraphs() override { return ring; }
  uint32_t getslotpixel(uint16_t p_slot) override {
    switch (p_slot) {
      case kKyTextSlotBackground: return 0xFF000000u | kWhite;
      case kKyTextSlotHilite: return 0xFF000000u | kHilite;
      case kKyTextSlotBorder: return 0xFF000000u | kBorder;
      default: return 0xFF000000u;
    }
  }
  bool gethgrid() override { return hgrid; }
  KyRectangle getfieldrect() override { return {0, 0, 300, 400}; }
  KyParagraph *ring = nullptr;
  bool hgrid = false;
};

class ParagraphDrawTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 300, kHeight = 200;
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  ParagraphDrawTest() : m_pixels(kWidth * kHeight, 0xFFFFFFFFu) {
    m_container.wrap_width = 280;
    m_draw = KyMakeOwned<KyGfxDrawContext>(kWidth, kHeight, kWidth * 4, m_pixels.data(), false);
    m_draw->setforecolor(Color(0));
  }
  ~ParagraphDrawTest() override {
    m_draw.reset();
    while (m_container.ring != nullptr) delete m_container.ring->remove(m_container.ring);
  }
  static KyColor Color(uint32_t p_rgb) {
    return {0xFF000000u | p_rgb, uint16_t((p_rgb >> 16 & 0xFF) * 257), uint16_t((p_rgb >> 8 & 0xFF) * 257),
            uint16_t((p_rgb & 0xFF) * 257), 7};
  }
  KyParagraph *make(const std::string &p_text) {
    KyParagraph *p = KyNew<KyParagraph>();
    p->setparent(&m_container);
    p->appendto(m_container.ring);
    p->open(m_container.gettextfont());
    p->inserttext(p_text.data(), uint32_t(p_text.size()), false);
    p->layout(true, false);
    return p;
  }
  void set(KyParagraph *p, KyPropertyCode p_property, const char *p_value) {
    ASSERT_TRUE(p->setattribute(p_property, KyStringSliceFromCString(p_value)));
    p->layout(true, false);
  }
  // Draws the paragraph with its top-left at (x, y); answers its height.
  int32_t paint(KyParagraph *p, int32_t x, int32_t y, uint32_t p_found_start = 0, uint32_t p_found_end = 0) {
    const int32_t h = p->getheight(0);
    p->draw(m_draw.get(), x, y, 0, 0, p_found_start, p_found_end, 0, 0, 0, 0, m_container.wrap_width, h, 0,
            kHeight, kKyTextStylePlain);
    return h;
  }
  uint32_t at(int32_t x, int32_t y) const { return m_pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF; }
  // How many pixels of a rectangle satisfy the test.
  template <typename F>
  int count(int32_t x, int32_t y, int32_t w, int32_t h, F p_test) const {
    int n = 0;
    for (int32_t j = y; j < y + h; j++)
      for (int32_t i = x; i < x + w; i++) n += p_test(at(i, j)) ? 1 : 0;
    return n;
  }
  static bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  static bool Reddish(uint32_t p) { return (p >> 16 & 0xFF) > 0xB0 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
  int32_t xof(KyParagraph *p, uint32_t p_index) { return int32_t(p->getlines()->indextox(p_index)); }
  void writepng(const char *p_name) {
    cairo_surface_t *t_surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(m_pixels.data()), CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    const char *t_wanted = getenv("KY_PARAGRAPH_SAMPLE_PNG");
    const std::string t_path = t_wanted != nullptr ? t_wanted : ::testing::TempDir() + p_name;
    EXPECT_EQ(cairo_surface_write_to_png(t_surface, t_path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(t_surface);
    printf("paragraphs drawn to %s\n", t_path.c_str());
  }

  KyScriptHarness m_harness;
  DrawContainer m_container;
  std::vector<uint32_t> m_pixels;
  std::unique_ptr<KyGfxDrawContext> m_draw;
};

TEST_F(ParagraphDrawTest, TheSelectionBandCoversTheSelectedExtentAndItsTextTakesTheBackground) {
  KyParagraph *p = make("hello world again");
  const KyColor t_red = Color(0xFF0000);
  p->setatts(12, 17, kKyPropertyForeColor, nullptr, 0, &t_red);
  p->layout(true, false);
  p->setselectionrange(6, 17, false, false);
  paint(p, 10, 20);
  const KyLine *l = p->getlines();
  const int32_t t_top = 20, t_height = l->getheight();
  const int32_t a = 10 + xof(p, 6), b = 10 + xof(p, 17);
  // The band's top row: hilite from the start x to the end x, white outside.
  EXPECT_EQ(at(a + 1, t_top), kHilite);
  EXPECT_EQ(at(b - 1, t_top), kHilite);
  EXPECT_EQ(at(a - 2, t_top), kWhite);
  EXPECT_EQ(at(b + 1, t_top), kWhite);
  EXPECT_EQ(at(a + 1, t_top + t_height - 1), kHilite);
  // Selected text without a colour of its own is drawn in the background
  // colour; the red run stays red inside the selection; unselected text is
  // dark.
  const int32_t c = 10 + xof(p, 12);
  EXPECT_EQ(count(a, t_top, c - a, t_height, Dark), 0);
  EXPECT_GT(count(a, t_top, c - a, t_height, [](uint32_t v) { return (v >> 16 & 0xFF) > 0xE0; }), 10);
  EXPECT_GT(count(c, t_top, b - c, t_height, Reddish), 10);
  EXPECT_GT(count(10, t_top, a - 10, t_height, Dark), 10);
}

TEST_F(ParagraphDrawTest, AnInnerParagraphOfASelectionIsBandedAcrossTheContent) {
  KyParagraph *first = make("one");
  KyParagraph *inner = make("two");
  make("three");
  set(inner, kKyPropertySpaceAbove, "4");
  set(inner, kKyPropertySpaceBelow, "3");
  inner->sethilite(true);
  const int32_t y = first->getheight(0);
  const int32_t h = paint(inner, 0, y);
  // From the content's left to its right, the spaces above and below too.
  EXPECT_EQ(at(0, y), kHilite);
  EXPECT_EQ(at(279, y + h - 1), kHilite);
  EXPECT_EQ(at(281, y + 5), kWhite);
  EXPECT_EQ(count(0, y, 280, h, Dark), 0);
}

TEST_F(ParagraphDrawTest, UnderlinesStrikeoutsAndFlaggedText) {
  KyParagraph *p = make("under strike flagged plain");
  p->setatts(0, 5, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleUnderline, nullptr);
  p->setatts(6, 12, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleStrikeout, nullptr);
  p->setatts(13, 20, kKyPropertyFlagged, nullptr, 1, nullptr);
  p->layout(true, false);
  paint(p, 0, 0);
  const KyLine *l = p->getlines();
  const int32_t t_baseline = l->getascent() - 1;
  // The underline row under "under" only.
  EXPECT_TRUE(Dark(at(xof(p, 2), t_baseline + 1)));
  EXPECT_TRUE(Dark(at(xof(p, 4), t_baseline + 1)));
  EXPECT_FALSE(Dark(at(xof(p, 5) + 3, t_baseline + 1)));
  // The strikeout at half the ascent over "strike", in a gap between glyphs.
  const int32_t t_strike = t_baseline - l->getascent() / 2;
  EXPECT_EQ(count(xof(p, 6), t_strike, xof(p, 12) - xof(p, 6), 1, Dark), xof(p, 12) - xof(p, 6));
  // The red dashes under the flagged word, none under the plain word.
  EXPECT_GT(count(xof(p, 13), t_baseline, xof(p, 20) - xof(p, 13), 3, Reddish), 5);
  EXPECT_EQ(count(xof(p, 21), t_baseline, xof(p, 26) - xof(p, 21), 3, Reddish), 0);
}

TEST_F(ParagraphDrawTest, BordersAndGridLines) {
  KyParagraph *p = make("a\tb\tc");
  set(p, kKyPropertyBorderWidth, "2");
  set(p, kKyPropertyBorderColor, "255,0,0");
  const int32_t h = paint(p, 0, 10);
  KyRectangle32 t_content{}, t_border{};
  p->getboxes(0, 10, 280, 280, h, p, t_content, t_border);
  // Red bands of width 2 round the text, none inside.
  EXPECT_EQ(at(t_border.x, t_border.y), 0xFF0000u);
  EXPECT_EQ(at(t_border.x + 1, t_border.y + 1), 0xFF0000u);
  EXPECT_EQ(at(t_border.x + 2, t_border.y + 2), kWhite);
  EXPECT_EQ(at(t_border.x + t_border.width - 1, t_border.y + t_border.height - 1), 0xFF0000u);
  EXPECT_EQ(at(t_border.x + t_border.width, t_border.y + t_border.height), kWhite);

  // The field's hGrid without a border of the paragraph's own: one line
  // across the field's width at the paragraph's bottom.
  KyParagraph *q = make("grid");
  m_container.hgrid = true;
  q->layout(true, false);
  const int32_t y = 100;
  const int32_t hq = paint(q, 0, y);
  EXPECT_EQ(count(0, y + hq - 1, 300, 1, [](uint32_t v) { return v == kBorder; }), 300);
  m_container.hgrid = false;

  // vGrid: a line at every stop, repeating past the last.
  KyParagraph *g = make("x\ty\tz");
  set(g, kKyPropertyTabStops, "40,100");
  set(g, kKyPropertyVGrid, "true");
  const int32_t yg = 150;
  paint(g, 0, yg);
  const int32_t t_mid = yg + 3;
  for (int32_t x : {39, 99, 159, 219, 279}) EXPECT_EQ(at(x, t_mid), kBorder) << x;
  EXPECT_EQ(at(60, t_mid), kWhite);
}

TEST_F(ParagraphDrawTest, ListMarkersBoxesFoundFramesAndHiddenParagraphs) {
  KyParagraph *p = make("item");
  set(p, kKyPropertyListStyle, "disc");
  paint(p, 0, 0);
  const int32_t t_indent = p->getlabelindent();
  ASSERT_GT(t_indent, 10);
  KyRectangle32 t_content{}, t_border{};
  p->getboxes(0, 0, 280, 280, p->getheight(0), p, t_content, t_border);
  const int32_t t_line_x = p->getlinex(p->getlines(), t_content);
  // The bullet sits left of the text by the label indent.
  EXPECT_GT(count(t_line_x - t_indent, 0, 8, p->getheight(0), Dark), 4);
  EXPECT_EQ(count(t_line_x - t_indent + 10, 0, t_indent - 11, p->getheight(0), Dark), 0);

  // Two neighbouring boxed runs share one frame; the frame's left and right
  // columns are drawn, the join is not.
  KyParagraph *b = make("ab cd");
  b->setatts(0, 2, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleBox, nullptr);
  b->setatts(2, 5, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleBox, nullptr);
  b->setatts(2, 5, kKyPropertyTextSize, nullptr, 12, nullptr);
  b->layout(true, false);
  ASSERT_NE(b->getruns()->next(), b->getruns());
  const int32_t yb = 40;
  paint(b, 20, yb);
  const int32_t t_mid = yb + b->getlines()->getheight() / 2;
  auto border = [](uint32_t v) { return v == kBorder; };
  EXPECT_EQ(count(20 - 1, t_mid, 1, 1, border), 1);
  EXPECT_EQ(count(20 + xof(b, 5) - 1, t_mid, 3, 1, border), 1);
  EXPECT_NE(at(20 + xof(b, 2) - 1, t_mid), kBorder);
  EXPECT_NE(at(20 + xof(b, 2), t_mid), kBorder);

  // A found range framed in one line.
  KyParagraph *f = make("find me here");
  const int32_t yf = 80;
  paint(f, 0, yf, 5, 7);
  EXPECT_TRUE(Dark(at(xof(f, 5) + 1, yf)));
  EXPECT_TRUE(Dark(at(xof(f, 6), yf + f->getlines()->getheight() - 1)));

  // Hidden: nothing, not even the background.
  KyParagraph *h = make("hidden");
  set(h, kKyPropertyBackColor, "0,0,255");
  set(h, kKyPropertyInvisible, "true");
  h->draw(m_draw.get(), 0, 120, 0, 0, 0, 0, 0, 0, 0, 0, 280, 20, 0, kHeight, kKyTextStylePlain);
  EXPECT_EQ(count(0, 120, 280, 20, [](uint32_t v) { return v != kWhite; }), 0);
}

TEST_F(ParagraphDrawTest, LinesOutsideTheClipBandAreSkipped) {
  m_container.wrap_width = 60;
  KyParagraph *p = make("first line second");
  ASSERT_NE(p->getlines()->next(), p->getlines());
  const int32_t h1 = p->getlines()->getheight(), h = p->getheight(0);
  p->draw(m_draw.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, h, 0, h1, kKyTextStylePlain);
  EXPECT_GT(count(0, 0, 60, h1, Dark), 10);
  EXPECT_EQ(count(0, h1, 60, h - h1, Dark), 0);
}

TEST_F(ParagraphDrawTest, ASampleSetOfParagraphsForAPersonToLookAt) {
  KyParagraph *a = make("Plain text with a selected stretch in it.");
  a->setselectionrange(11, 30, false, false);
  KyParagraph *b = make("Underlined, struck, a link and flagged words.");
  b->setatts(0, 10, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleUnderline, nullptr);
  b->setatts(12, 18, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleStrikeout, nullptr);
  b->setatts(22, 26, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleLink, nullptr);
  b->setatts(31, 44, kKyPropertyFlagged, nullptr, 1, nullptr);
  b->layout(true, false);
  KyParagraph *c = make("A bulleted item");
  set(c, kKyPropertyListStyle, "disc");
  KyParagraph *d = make("Boxed text and a frame");
  d->setatts(0, 10, kKyPropertyTextStyle, nullptr, kKyTextStylePlain | kKyTextStyleBox, nullptr);
  d->layout(true, false);
  KyParagraph *e = make("cell\tcell\tcell");
  set(e, kKyPropertyTabStops, "80");
  set(e, kKyPropertyVGrid, "true");
  set(e, kKyPropertyBackColor, "255,240,200");
  KyParagraph *f = make("Bordered paragraph");
  set(f, kKyPropertyBorderWidth, "1");
  set(f, kKyPropertySpaceAbove, "4");
  int32_t y = 4;
  for (KyParagraph *p : {a, b, c, d, e, f}) y += paint(p, 4, y, p == d ? 15 : 0, p == d ? 22 : 0) + 4;
  EXPECT_TRUE(KyGfxContextIsValid(m_draw->getgfxcontext()));
  // The link in the stack's default link colour.
  const int32_t yb = 4 + a->getheight(0) + 4;
  const int32_t t_link = 4 + xof(b, 22);
  EXPECT_GT(count(t_link, yb, xof(b, 26) - xof(b, 22), b->getlines()->getheight(),
                  [](uint32_t v) { return (v & 0xFF) > 0xC0 && (v >> 16 & 0xFF) < 0x60; }),
            5);
  writepng("paragraph_sample.png");
}

}  // namespace

// Fonts found by name through fontconfig, text measured and drawn, and the
// text-width cache. Metrics are checked against DejaVu Sans (the test
// set-up installs fonts-dejavu-core), so they hold on every machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_text.h"
#include "graphics/gfx_text_cache.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

// Widens byte by byte without decoding UTF-8, so pass it ASCII only.
std::u16string Utf16(const char *p_text) {
  std::u16string t_text;
  for (const char *c = p_text; *c != 0; c++) t_text.push_back(static_cast<char16_t>(*c));
  return t_text;
}

// Adds a font list per test to the raster fixture. The base class starts the library before the
// suite's first test, and this class finalizes it after the last. Tests that only measure never
// call make, so they reach TearDown with m_context still null.
class GfxText : public GfxRasterTest {
 protected:
  static void TearDownTestSuite() { KyGfxFinalize(); }
  // A fatal failure here makes gtest skip the test body, so tests can use m_fonts without checking
  // it.
  void SetUp() override { ASSERT_TRUE(KyPlatformFontListCreate(m_fonts)); }
  void TearDown() override {
    // This override hides the base version, so the base must be called explicitly or the context
    // would not be released. It goes first, before the fonts the context drew with.
    GfxRasterTest::TearDown();
    KyPlatformFontListFree(m_fonts);
  }
  // The size is given twice, to the lookup and to the returned font. The last two fields start at
  // 0, and tests that want outlines or a fixed advance set them afterwards.
  KyGfxFont font(const char *p_face, uint16_t p_size, uint16_t p_style = 0) {
    KyPlatformSystemFont t_system = KyPlatformFontListLookup(m_fonts, p_face, p_size, p_style, false);
    return {t_system.handle, p_size, 0, 0};
  }
  // Measures without a context. The length is passed in bytes, hence size times 2, and the scale
  // applies to x only.
  float measure(const std::u16string &p_text, const KyGfxFont &p_font, float p_scale = 1) {
    KyGfxAffineTransform t_transform = KyGfxAffineTransformMakeScale(p_scale, 1);
    return KyGfxContextMeasurePlatformText(nullptr, p_text.data(), uint32_t(p_text.size() * 2), p_font, t_transform);
  }
  KyPlatformFontList *m_fonts = nullptr;
};

TEST_F(GfxText, FacesAreFoundByNameWithTheirMetrics) {
  KyPlatformSystemFont t_font = KyPlatformFontListLookup(m_fonts, "DejaVu Sans", 12, 0, false);
  ASSERT_NE(t_font.handle, 0u);
  char t_family[64];
  KyPlatformFontGetFamily(t_font.handle, t_family);
  EXPECT_STREQ(t_family, "DejaVu Sans");
  // A 12-point cell is 15 pixels: DejaVu's ascent 12 (15/16 of it kept)
  // and descent 3.
  EXPECT_EQ(t_font.ascent, 11);
  // Only the ascent is reduced: 12 x 15 / 16 = 11.25, kept as 11. The descent stays whole.
  EXPECT_EQ(t_font.descent, 3);
  // The same request answers the same font; size 0 takes the first.
  EXPECT_EQ(KyPlatformFontListLookup(m_fonts, "dejavu sans", 12, 0, false).handle, t_font.handle);
  EXPECT_EQ(KyPlatformFontListLookup(m_fonts, "DejaVu Sans", 0, 0, false).handle, t_font.handle);
  // The style takes part in the match, so another style must not answer the plain font's handle.
  EXPECT_NE(KyPlatformFontListLookup(m_fonts, "DejaVu Sans", 12, 1 | 0x100, false).handle, t_font.handle);
  // A face text with a comma asks for what precedes it.
  KyPlatformSystemFont t_comma = KyPlatformFontListLookup(m_fonts, "DejaVu Sans,Bold", 12, 0, false);
  KyPlatformFontGetFamily(t_comma.handle, t_family);
  EXPECT_STREQ(t_family, "DejaVu Sans");
}

TEST_F(GfxText, PrinterFontsTakeFixedMetricsAndGoTogether) {
  KyPlatformSystemFont t_printer = KyPlatformFontListLookup(m_fonts, "DejaVu Sans", 12, 0, true);
  EXPECT_EQ(t_printer.ascent, 11);
  // The same face and size has a descent of 3 on screen, so this value shows that the printer flag
  // selects other metrics.
  EXPECT_EQ(t_printer.descent, 4);
  uint32_t t_screen = KyPlatformFontListLookup(m_fonts, "DejaVu Sans", 12, 0, false).handle;
  KyPlatformFontListFreePrinterFonts(m_fonts);
  EXPECT_EQ(KyPlatformFontListLookup(m_fonts, "DejaVu Sans", 12, 0, false).handle, t_screen);
  // After the release the printer font is made anew under a different handle, while the screen
  // font above kept its own.
  EXPECT_NE(KyPlatformFontListLookup(m_fonts, "DejaVu Sans", 12, 0, true).handle, t_printer.handle);
}

TEST(GfxFontSubstitute, FacesOfOtherSystemsMapToTheirCounterparts) {
  char t_face[32];
  KyPlatformFontSubstitute("helvetica", t_face, false);
  EXPECT_STREQ(t_face, "Arial");
  KyPlatformFontSubstitute("Times", t_face, false);
  EXPECT_STREQ(t_face, "Times New Roman");
  // The last argument decides what happens to an unknown face: false copies the name through
  // unchanged, true falls back to Arial.
  KyPlatformFontSubstitute("Nothing Like It", t_face, false);
  EXPECT_STREQ(t_face, "Nothing Like It");
  KyPlatformFontSubstitute("Nothing Like It", t_face, true);
  EXPECT_STREQ(t_face, "Arial");
  EXPECT_STREQ(KyPlatformFontStyles(), "plain\nbold\nitalic\nbold-italic");
  // The returned string belongs to the caller and goes back through KyMemoryFree, as does the list
  // of names below.
  char *t_sizes = KyPlatformFontSizes("DejaVu Sans");
  EXPECT_STREQ(t_sizes, "0");
  KyMemoryFree(t_sizes);
  char *t_names = KyPlatformFontNames();
  ASSERT_NE(t_names, nullptr);
  EXPECT_NE(std::string(t_names).find("DejaVu Sans"), std::string::npos);
  KyMemoryFree(t_names);
}

TEST_F(GfxText, MeasuresOnceAndAgainOnlyWhenTheScaleChanges) {
  KyGfxFont t_font = font("DejaVu Sans", 12);
  std::u16string t_text = Utf16("Measured once");
  // The counter is a running total, so the test compares differences. The text must not have been
  // measured earlier with this font, or the first call would already be a cache hit.
  uint64_t t_before = KyGfxTextDirectMeasureCount();
  float t_width = measure(t_text, t_font);
  EXPECT_GT(t_width, 60);
  EXPECT_LT(t_width, 110);
  EXPECT_EQ(measure(t_text, t_font), t_width);
  EXPECT_EQ(KyGfxTextDirectMeasureCount(), t_before + 1);
  measure(t_text, t_font, 2);
  EXPECT_EQ(KyGfxTextDirectMeasureCount(), t_before + 2);
  // A wider text is wider; an empty one is 0.
  EXPECT_GT(measure(Utf16("Measured once more"), t_font), t_width);
  EXPECT_EQ(measure(u"", t_font), 0);
}

TEST_F(GfxText, LongTextsAreMeasuredWithoutTheCache) {
  KyGfxFont t_font = font("DejaVu Sans", 10);
  // The two lengths sit on either side of the limit: 32,767 units are 65,534 bytes and still
  // cached, 32,768 units are 65,536 bytes and not.
  std::u16string t_cached(65535 / 2, u'i');  // 65,534 bytes
  std::u16string t_long(65536 / 2, u'i');
  uint64_t t_before = KyGfxTextDirectMeasureCount();
  measure(t_cached, t_font);
  measure(t_cached, t_font);
  EXPECT_EQ(KyGfxTextDirectMeasureCount(), t_before + 1);
  measure(t_long, t_font);
  measure(t_long, t_font);
  // Both measurements of the long text count, so the total goes from 1 to 3.
  EXPECT_EQ(KyGfxTextDirectMeasureCount(), t_before + 3);
}

TEST_F(GfxText, OutlineTextWithAFixedAdvance) {
  KyGfxFont t_font = font("DejaVu Sans Mono", 14);
  t_font.flags = kKyGfxFontOutline;
  t_font.fixed_advance = 7;
  // Four characters at a fixed advance of 7 give exactly 28, whatever the face's own widths.
  EXPECT_EQ(measure(Utf16("abcd"), t_font), 28);
  t_font.fixed_advance = 0;
  // With the fixed advance back at 0 the face's own advances count: 4 x 0.602 x 14 = 33.7.
  float t_outline = measure(Utf16("abcd"), t_font);
  // DejaVu Sans Mono advances 0.602 em.
  EXPECT_NEAR(t_outline, 4 * 0.602 * 14, 0.5);
}

TEST_F(GfxText, TextDrawsInTheFillColourAndNotOutsideTheClip) {
  KyGfxContext *t_context = make(80, 20);
  KyGfxFont t_font = font("DejaVu Sans", 12);
  KyGfxContextSetFillRGBAColor(t_context, 0, 0, 1, 1);
  std::u16string t_text = Utf16("Hello");
  KyGfxContextFillPlatformText(t_context, t_text.data(), uint32_t(t_text.size() * 2), 2, 14, t_font);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  uint32_t t_inked = 0;
  for (uint32_t t_pixel : m_pixels)
    if (t_pixel != 0) {
      t_inked++;
      EXPECT_EQ(t_pixel & 0x00FFFF00u, 0u);
      EXPECT_EQ(t_pixel & 0xFF, t_pixel >> 24);  // blue, premultiplied
    }
  EXPECT_GT(t_inked, 40u);
  // Fully covered pixels must carry the exact opaque blue, not only blends from the glyph edges.
  EXPECT_GT(covered(0xFF0000FFu), 5u);
  for (uint32_t x = 0; x < 80; x++) EXPECT_EQ(at(x, 19), 0u);  // below the descent
  std::vector<uint32_t> t_before = m_pixels;
  KyGfxContextClipToRect(t_context, {0, 0, 10, 10});
  // The start at 40,40 lies outside the 10 x 10 clip and below the 20-row raster. Nothing may be
  // drawn, and the context must stay valid.
  KyGfxContextFillPlatformText(t_context, t_text.data(), uint32_t(t_text.size() * 2), 40, 40, t_font);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  EXPECT_EQ(m_pixels, t_before);
}

TEST_F(GfxText, OutlineTextFillsWithTheFillPaint) {
  KyGfxContext *t_context = make(60, 30);
  KyGfxFont t_font = font("DejaVu Sans", 12);
  // The font was looked up at 12 but is drawn at 24, so outline text must take its size from this
  // field.
  t_font.size = 24;
  t_font.flags = kKyGfxFontOutline;
  KyGfxContextSetFillRGBAColor(t_context, 1, 0, 0, 1);
  std::u16string t_text = Utf16("IH");
  KyGfxContextFillPlatformText(t_context, t_text.data(), uint32_t(t_text.size() * 2), 4, 24, t_font);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  EXPECT_EQ(at(7, 15), 0xFFFF0000u);  // the stem of the I
  EXPECT_EQ(at(6, 27), 0u);
}

TEST(GfxTextCache, ProbesEvictsAndNeverFindsAZero) {
  KyGfxCache *t_cache;
  // 100 x 16 + 24 = 1,624 uses up the whole budget, so creation must fail. The next line leaves 10
  // bytes over and succeeds.
  EXPECT_FALSE(KyGfxCacheCreate(100, 50, 100 * 16 + 24, t_cache));  // no room for keys
  ASSERT_TRUE(KyGfxCacheCreate(4, 3, 4 * 16 + 24 + 10, t_cache));
  // The cache takes ownership of its keys, so each literal is first copied into an allocated
  // block.
  auto t_key = [](const char *p_text) {
    uint8_t *t_bytes;
    EXPECT_TRUE(KyMemoryAllocateCopy(p_text, strlen(p_text), reinterpret_cast<void *&>(t_bytes)));
    return KyOwnedBlock<uint8_t>(t_bytes);
  };
  KyGfxCacheAdd(t_cache, t_key("abc"), 3, 7);
  KyGfxCacheAdd(t_cache, t_key("zero"), 4, 0);
  uint32_t t_value = 0;
  EXPECT_TRUE(KyGfxCacheFind(t_cache, reinterpret_cast<const uint8_t *>("abc"), 3, t_value));
  EXPECT_EQ(t_value, 7u);
  EXPECT_FALSE(KyGfxCacheFind(t_cache, reinterpret_cast<const uint8_t *>("zero"), 4, t_value));
  KyGfxCacheAdd(t_cache, t_key("abc"), 3, 9);  // replaces, keeps one entry
  // One entry is left, which shows both that the second "abc" replaced the first and that "zero"
  // with its value 0 takes no place.
  EXPECT_EQ(KyGfxCacheEntryCount(t_cache), 1u);
  // The budget (10 bytes of keys) and the entry limit keep it bounded.
  for (const char *t_text : {"defg", "hijk", "lmno", "pqrs"}) KyGfxCacheAdd(t_cache, t_key(t_text), 4, 1);
  EXPECT_LE(KyGfxCacheEntryCount(t_cache), 3u);
  // The budget is 98 bytes, and the check allows one more 4-byte key on top of it.
  EXPECT_LE(KyGfxCacheBytesUsed(t_cache), size_t{4 * 16 + 24 + 10 + 4});
  EXPECT_EQ(KyGfxCacheHash(reinterpret_cast<const uint8_t *>("a"), 1), 0xE40C292Cu);
  KyGfxCacheDestroy(t_cache);
}

}  // namespace

namespace {

TEST(GfxFontRegistry, FacesAreFoundAgainAfterTheLibraryIsFinalizedAndStartedAgain) {
  // The second run is the real check: nothing the first run left behind may stop the face from
  // being found. As a plain TEST it starts and finalizes the library itself in each run.
  for (int t_run = 0; t_run < 2; t_run++) {
    KyGfxInitialize();
    KyPlatformFontList *t_fonts = nullptr;
    ASSERT_TRUE(KyPlatformFontListCreate(t_fonts));
    KyPlatformSystemFont t_font = KyPlatformFontListLookup(t_fonts, "DejaVu Sans", 13, 0, false);
    ASSERT_NE(t_font.handle, 0u) << t_run;
    char t_family[64];
    KyPlatformFontGetFamily(t_font.handle, t_family);
    EXPECT_STREQ(t_family, "DejaVu Sans") << t_run;
    // The list is freed while the library is still running, before it is finalized.
    KyPlatformFontListFree(t_fonts);
    KyGfxFinalize();
  }
}

}  // namespace

// Font records: shared by face, flags and size, the fixed-advance probe, and
// the run cut that text is measured in. Faces are DejaVu's, asked for by
// name.
#include "text/font.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/seam.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/gfx_context.h"
#include "support/script_harness.h"
#include "tests/text/text_fixture.h"

namespace {

// Every font and name made through font() is noted here, so a test can hold plain pointers until
// its end without releasing them itself.
class FontTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }
  // Runs before the members are destroyed, so fonts and names are given back while m_harness still
  // exists.
  ~FontTest() override {
    for (KyFont *t_font : m_fonts) KyFontRelease(t_font);
    for (KyName *t_name : m_names) KyNameRelease(t_name);
  }
  // Each call takes a reference of its own, even when the record is shared: asking twice for the
  // same font puts one pointer into m_fonts twice, and the destructor then releases it twice.
  KyFont *font(const char *p_face, uint16_t p_flags, uint16_t p_size) {
    KyName *t_name = nullptr;
    EXPECT_TRUE(KyNameCreateWithCString(p_face, t_name));
    m_names.push_back(t_name);
    KyFont *t_font = nullptr;
    EXPECT_TRUE(KyFontCreate(t_name, p_flags, p_size, t_font));
    m_fonts.push_back(t_font);
    return t_font;
  }
  // Gathers the runs as strings in the order they are reported. The lambda captures nothing, so
  // the vector reaches it through the callback's data pointer.
  static std::vector<std::string> runs(const KyFont *p_font, const std::string &p_text, bool p_utf16 = false) {
    std::vector<std::string> t_runs;
    KyFontMeasureRuns(
        p_font, p_text.data(), uint32_t(p_text.size()), p_utf16,
        [](void *p_data, const char *p_run, uint32_t p_length, bool) {
          static_cast<std::vector<std::string> *>(p_data)->emplace_back(p_run, p_length);
          return true;
        },
        &t_runs);
    return t_runs;
  }

  KyScriptHarness m_harness;
  std::vector<KyFont *> m_fonts;
  std::vector<KyName *> m_names;
};

TEST_F(FontTest, RecordsAreSharedByFaceFlagsAndSize) {
  KyFont *t_font = font("DejaVu Sans", 0, 12);
  // The face is compared without regard to case, so the lower-case name finds the record made one
  // line above.
  EXPECT_EQ(font("dejavu sans", 0, 12), t_font);
  // One reference for each of the two calls of font() so far.
  EXPECT_EQ(t_font->references, 2u);
  EXPECT_NE(font("DejaVu Sans", kKyFontFlagBold, 12), t_font);
  EXPECT_NE(font("DejaVu Sans", 0, 14), t_font);
  EXPECT_EQ(KyFontGetAscent(t_font), 11);
  EXPECT_EQ(KyFontGetDescent(t_font), 3);
  // A null font is allowed here and has no height.
  EXPECT_EQ(KyFontGetAscent(nullptr), 0);
  EXPECT_FALSE(KyFontIsPrinterFont(t_font));
  // Released to zero, a record leaves the list.
  KyFont *t_lone = nullptr;
  // The name made by the first font() call, borrowed from m_names; the destructor still releases
  // it.
  KyName *t_face = m_names.front();
  // Nothing else in this test asks for size 31, so this is the record's only reference and one
  // release takes it to zero.
  ASSERT_TRUE(KyFontCreate(t_face, 0, 31, t_lone));
  KyFontRelease(t_lone);
  // Only the pointer's value is compared; t_lone must not be dereferenced after its release.
  for (KyFont *t_at = Kyfontlist; t_at != nullptr; t_at = t_at->next) EXPECT_NE(t_at, t_lone);
}

// Measured with the platform font, on the record's first use.
TEST_F(FontTest, OnlyAMonospacedFaceHasAFixedAdvance) {
  KyFont *t_mono = font("DejaVu Sans Mono", 0, 12);
  KyFont *t_sans = font("DejaVu Sans", 0, 12);
  // Has to come before the first KyFontGetAscent, since that call is what measures the record and
  // fills in fixed_advance.
  EXPECT_FALSE(t_mono->resolved) << "made without the font system";
  EXPECT_GT(KyFontGetAscent(t_mono), 0);
  EXPECT_GT(t_mono->fixed_advance, 0);
  EXPECT_GT(KyFontGetAscent(t_sans), 0);
  // Zero stands for a face whose advances differ from glyph to glyph.
  EXPECT_EQ(t_sans->fixed_advance, 0);
}

TEST_F(FontTest, TextIsCutIntoRunsBeforeSpacesAndLongWordsAtTheLimit) {
  KyFont *t_font = font("DejaVu Sans", 0, 12);
  // A word with no place to break is cut at the limit of 63, so 100 letters give runs of 63 and
  // 37.
  std::vector<std::string> t_runs = runs(t_font, std::string(100, 'a'));
  ASSERT_EQ(t_runs.size(), 2u);
  EXPECT_EQ(t_runs[0].size(), 63u);
  EXPECT_EQ(t_runs[1].size(), 37u);
  // The space opens the second run; it does not close the first.
  EXPECT_EQ(runs(t_font, "a b"), (std::vector<std::string>{"a", " b"}));
  // A long path is cut before its last "/" within the limit.
  std::string t_path = std::string(40, 'x') + "/" + std::string(40, 'y');
  // The text is 40 + 1 + 40 = 81 long, so the limit of 63 falls among the y's. The cut goes back
  // to the slash at index 40, which leaves 40 x's in the first run and starts the second with the
  // slash.
  t_runs = runs(t_font, t_path);
  ASSERT_EQ(t_runs.size(), 2u);
  EXPECT_EQ(t_runs[0], std::string(40, 'x'));
  // Measuring adds the runs; the floored form floors the sum.
  const KyGfxAffineTransform t_identity = KyGfxAffineTransformMakeIdentity();
  const float t_exact = KyFontMeasureTextExact(t_font, "Hello world", 11, false, t_identity);
  EXPECT_GT(t_exact, 50);
  // The cast drops the fraction, which for a positive width is the same as flooring.
  EXPECT_EQ(KyFontMeasureText(t_font, "Hello world", 11, false, t_identity), int32_t(t_exact));
  const std::u16string t_wide = u"Hello world";
  // The length counts bytes, not characters: 11 UTF-16 units of two bytes make 22. The width must
  // equal that of the single-byte text.
  EXPECT_FLOAT_EQ(KyFontMeasureTextExact(t_font, reinterpret_cast<const char *>(t_wide.data()), 22, true, t_identity),
                  t_exact);
}

// The program's wiring puts these fonts behind the drawing context's text.
TEST_F(FontTest, TheDrawingContextMeasuresInTheseFonts) {
  // Asserted first because the calls below go through this registration.
  ASSERT_TRUE(KySeamIsRegistered<KyDrawTextFonts>());
  KyFont *t_font = font("DejaVu Sans", 0, 12);
  const KyGfxAffineTransform t_identity = KyGfxAffineTransformMakeIdentity();
  // Both sides measure the same four characters with the same transform, so a difference could
  // only come from the seam reaching other fonts.
  EXPECT_FLOAT_EQ(KySeam<KyDrawTextFonts>().measure(t_font, "Ab c", 4, false, t_identity),
                  KyFontMeasureTextExact(t_font, "Ab c", 4, false, t_identity));
  EXPECT_EQ(KySeam<KyDrawTextFonts>().ascent(t_font), 11);
  EXPECT_EQ(KySeam<KyDrawTextFonts>().descent(nullptr), 0);
}

// Text drawn in runs lands where measuring says: ink from the origin up to
// the measured width and none beyond it. The picture is written as a PNG
// beside the test's temporary files for a look.
TEST_F(FontTest, DrawnTextCoversItsMeasuredWidth) {
  KyFont *t_font = font("DejaVu Sans", 0, 16);
  const uint32_t kWidth = 240, kHeight = 40;
  // Starts as opaque white, so a dark pixel found later can only be ink.
  std::vector<uint32_t> t_pixels(kWidth * kHeight, 0xFFFFFFFF);
  KyGfxContext *t_context = nullptr;
  // The context draws straight into t_pixels, whose rows are 240 * 4 = 960 bytes apart; the vector
  // has to outlive it.
  ASSERT_TRUE(KyGfxContextCreateWithPixels(kWidth, kHeight, kWidth * 4, t_pixels.data(), true, t_context));
  KyGfxContextSetFillRGBAColor(t_context, 0, 0, 0, 1);
  const std::string t_text = "Runs cut/at spaces";
  KyFontDrawText(t_context, 10, 28, t_text.data(), uint32_t(t_text.size()), t_font, false);
  KyGfxContextRelease(t_context);
  const float t_width = KyFontMeasureTextExact(t_font, t_text.data(), uint32_t(t_text.size()), false,
                                               KyGfxAffineTransformMakeIdentity());
  // Starting values that fail when nothing was drawn: t_left would stay 240 and break the upper
  // bound of 12 below.
  uint32_t t_left = kWidth, t_right = 0;
  for (uint32_t y = 0; y < kHeight; y++)
    for (uint32_t x = 0; x < kWidth; x++)
      if ((t_pixels[y * kWidth + x] & 0xFF) < 0x80) {
        t_left = std::min(t_left, x);
        t_right = std::max(t_right, x);
      }
  // The text starts at x = 10; up to two pixels are allowed for the blank space before the first
  // glyph's ink.
  EXPECT_GE(t_left, 10u);
  EXPECT_LE(t_left, 12u);
  EXPECT_LE(float(t_right), 10 + t_width);
  // The last glyph's ink may end a little short of its advance, so four pixels of slack are given
  // on this side and none beyond the width.
  EXPECT_GE(float(t_right), 10 + t_width - 4);
  // Cairo does not copy the pixels, so the surface has to be destroyed before t_pixels goes.
  cairo_surface_t *t_surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(t_pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
  cairo_surface_write_to_png(t_surface, (::testing::TempDir() + "text_runs.png").c_str());
  cairo_surface_destroy(t_surface);
}

// Counts the fonts the process itself has added to fontconfig's current configuration, leaving out
// the system's. Fontconfig may have no such set at all, which counts as zero.
int ApplicationFontCount() {
  FcFontSet *t_set = FcConfigGetFonts(nullptr, FcSetApplication);
  return t_set != nullptr ? t_set->nfont : 0;
}

std::string FontFileList() {
  KyEvalContext t_list;
  EXPECT_TRUE(KyFontFileList(t_list));
  KyStringSlice t_text = t_list.gettextorempty();
  return std::string(t_text.chars, t_text.length);
}

// Follows one font file through load, repeated load and unload, then tries a file that holds no
// font. After each step it compares fontconfig's count, the list of loaded files or the redraw
// flag with what the step should have changed.
TEST_F(FontTest, FontFilesLoadIntoTheProcessesFontsAndRedrawEveryStack) {
  // A writable array, because mkdtemp replaces the X's in place.
  char t_dir[] = "/tmp/ky_font_files_XXXXXX";
  ASSERT_NE(mkdtemp(t_dir), nullptr);
  const std::string t_font_path = std::string(t_dir) + "/Mono.ttf";
  const std::string t_text_path = std::string(t_dir) + "/notes.ttf";
  {
    // The inner block closes the streams, so both files are fully written before anything loads
    // them.
    std::ifstream t_in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    ASSERT_TRUE(t_in.good());
    std::ofstream(t_font_path, std::ios::binary) << t_in.rdbuf();
    std::ofstream(t_text_path) << "no font in here\n";
  }
  KyScreen t_screen;
  // Puts a plain KyScreen in place for the length of the test. t_screen is declared first, so the
  // old pointer is back before it is destroyed.
  KyScopedRestore<KyScreen *> t_windowless(Kyscreen, &t_screen);
  KyFont *t_record = font("DejaVu Sans", 0, 12);
  // Getting the platform font gives the record a handle, which the load below must replace.
  const uint32_t t_handle = KyFontGetPlatformFont(t_record)->handle;  // in use
  const int t_before = ApplicationFontCount();

  // Clears the pending flag, so that finding it set afterwards proves the load did it.
  KyRedrawUpdateScreen();
  ASSERT_FALSE(Kyredrawpending);
  EXPECT_TRUE(KyFontFileLoad(t_font_path.c_str(), false));
  EXPECT_EQ(ApplicationFontCount(), t_before + 1);
  EXPECT_TRUE(Kyredrawpending);  // every stack is to be drawn again
  EXPECT_NE(t_record->system.handle, t_handle);  // and every record has a fresh font
  // The record already holds its new font here, with no call in between to ask for it.
  EXPECT_NE(t_record->system.handle, 0u);
  EXPECT_TRUE(KyFontFileLoad(t_font_path.c_str(), false));  // once is enough
  // The second load succeeded but added no second entry for the same path.
  EXPECT_EQ(FontFileList(), t_font_path);

  // Cleared again, so the unload has to set the flag by itself.
  KyRedrawUpdateScreen();
  EXPECT_TRUE(KyFontFileUnload(t_font_path.c_str()));
  EXPECT_EQ(ApplicationFontCount(), t_before);
  EXPECT_TRUE(Kyredrawpending);
  EXPECT_EQ(FontFileList(), "");
  // A file without a font is refused and nothing changes; unloading what
  // is not loaded is no failure.
  EXPECT_FALSE(KyFontFileLoad(t_text_path.c_str(), true));
  // The refused file has not entered the list.
  EXPECT_EQ(FontFileList(), "");
  EXPECT_TRUE(KyFontFileUnload(t_text_path.c_str()));
  // The files go first, as rmdir removes only an empty directory.
  unlink(t_font_path.c_str());
  unlink(t_text_path.c_str());
  rmdir(t_dir);
}

}  // namespace

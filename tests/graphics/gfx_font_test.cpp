// The font registry across restarts of the graphics layer: handles of an
// earlier run name nothing, and a run that makes no font ends cleanly.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <set>
#include <string>

#include "graphics/gfx_font.h"
#include "graphics/gfx_font_internal.h"

namespace {

uint32_t RegisterSans() { return KyGfxFontRegister(pango_font_description_from_string("Sans 12")); }

TEST(GfxFontRegistryTest, HandlesOfAnEarlierRunNameNothingAndAnEmptyRunEndsCleanly) {
  KyGfxFontRegistryInitialize();
  const uint32_t t_first = RegisterSans();
  ASSERT_NE(t_first, 0u);
  KyGfxFontRegistryFinalize();

  // A run that makes no font: its array is never made.
  KyGfxFontRegistryInitialize();
  EXPECT_EQ(KyGfxFontCopyDescription(t_first), nullptr);
  KyGfxFontUnregister(t_first);
  KyGfxFontRegistryFinalize();

  KyGfxFontRegistryInitialize();
  const uint32_t t_second = RegisterSans();
  EXPECT_GT(t_second, t_first);
  EXPECT_EQ(KyGfxFontCopyDescription(t_first), nullptr);
  PangoFontDescription *t_copy = KyGfxFontCopyDescription(t_second);
  EXPECT_NE(t_copy, nullptr);
  if (t_copy != nullptr) pango_font_description_free(t_copy);
  KyGfxFontRegistryFinalize();
}

// The files fontconfig holds as application fonts.
std::set<std::string> ApplicationFontFiles() {
  std::set<std::string> t_files;
  FcFontSet *t_set = FcConfigGetFonts(nullptr, FcSetApplication);
  for (int i = 0; t_set != nullptr && i < t_set->nfont; i++) {
    FcChar8 *t_file;
    if (FcPatternGetString(t_set->fonts[i], FC_FILE, 0, &t_file) == FcResultMatch)
      t_files.insert(reinterpret_cast<const char *>(t_file));
  }
  return t_files;
}

// Unloading takes one file out wherever it stands among the loaded ones;
// the others stay loaded.
TEST(GfxFontFilesTest, UnloadingAFileKeepsTheOthersLoaded) {
  const std::string t_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string t_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  const std::string t_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  void *t_sans_handle, *t_bold_handle, *t_mono_handle;
  ASSERT_TRUE(KyPlatformFontFileLoad(t_sans.c_str(), t_sans_handle));
  ASSERT_TRUE(KyPlatformFontFileLoad(t_bold.c_str(), t_bold_handle));
  ASSERT_TRUE(KyPlatformFontFileLoad(t_mono.c_str(), t_mono_handle));
  EXPECT_EQ(ApplicationFontFiles(), (std::set<std::string>{t_sans, t_bold, t_mono}));

  EXPECT_TRUE(KyPlatformFontFileUnload(t_bold.c_str(), t_bold_handle));  // between the others
  EXPECT_EQ(ApplicationFontFiles(), (std::set<std::string>{t_sans, t_mono}));
  EXPECT_FALSE(KyPlatformFontFileUnload(t_bold.c_str(), t_bold_handle));
  EXPECT_TRUE(KyPlatformFontFileUnload(t_sans.c_str(), t_sans_handle));  // the oldest
  EXPECT_EQ(ApplicationFontFiles(), (std::set<std::string>{t_mono}));
  EXPECT_TRUE(KyPlatformFontFileUnload(t_mono.c_str(), t_mono_handle));  // the last
  EXPECT_EQ(ApplicationFontFiles(), std::set<std::string>{});
  EXPECT_FALSE(KyPlatformFontFileUnload(t_mono.c_str(), t_mono_handle));

  void *t_none;
  EXPECT_FALSE(KyPlatformFontFileLoad("/nonexistent/font.ttf", t_none));
  EXPECT_EQ(t_none, nullptr);
}

}  // namespace

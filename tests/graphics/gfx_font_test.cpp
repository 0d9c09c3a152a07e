// The font registry across restarts of the graphics layer: handles of an
// earlier run name nothing, and a run that makes no font ends cleanly.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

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

}  // namespace

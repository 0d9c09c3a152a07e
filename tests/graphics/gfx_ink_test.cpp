// The ink transfer mode: the blend-mode map, the combiners at full and
// partial coverage, and drawing with the legacy inks.
#include <gtest/gtest.h>

#include "graphics/blend_combiners.h"
#include "graphics/gfx_blend_mode.h"
#include "graphics/gfx_pixels.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

using GfxInk = GfxRasterTest;

// Checks the legacy inks at three levels: the map from blend mode to combiner index, the combiners
// called directly, and whole fills through a context. Combiners take the destination first and the
// source second, both premultiplied. The fill test computes its expected pixel by way of the map
// and the combiner table, so it relies on the tests before it for the correctness of those two.
TEST(GfxInkMap, BlendModesSelectTheirCombiners) {
  // Each pair is a mode and its combiner index. The listed modes 28, 31 and 51 map to the mode
  // less 28, but 52 and 53 go to 25 and 26, as 24 belongs to mode 0. Modes 2, 11 and 99 share 27.
  const std::pair<KyGfxBlendMode, uint32_t> t_map[] = {
      {0, 24}, {3, 29}, {4, 31}, {5, 33}, {6, 28}, {7, 30}, {8, 32}, {9, 34}, {10, 35}, {12, 36},
      {13, 37}, {14, 38}, {15, 39}, {20, 45}, {21, 44}, {23, 47}, {28, 0}, {31, 3}, {51, 23}, {52, 25},
      {53, 26}, {2, 27}, {11, 27}, {99, 27}};
  for (auto [t_mode, t_index] : t_map) EXPECT_EQ(KyGfxInkXfermodeCombinerForMode(t_mode), t_index) << t_mode;
}

TEST(GfxInkCombiners, EdgeCases) {
  KyBlendCombiner t_sub_pin = Kyblendcombiners[19], t_sub_over = Kyblendcombiners[22];
  // A transparent source keeps the destination; over nothing the source.
  for (uint32_t i : {0u, 1u, 6u, 17u, 19u, 23u}) {
    EXPECT_EQ(Kyblendcombiners[i](0xFF123456u, 0), 0xFF123456u) << i;
    EXPECT_EQ(Kyblendcombiners[i](0, 0x80402010u), 0x80402010u) << i;
  }
  // The subtraction is source minus destination: 0x20, 0x40 and 0x60 less 0x80 are all negative
  // and stop at 0.
  EXPECT_EQ(t_sub_pin(0xFF808080u, 0xFF204060u), 0xFF000000u);
  // 0x00 - 0x01 and 0x01 - 0x02 both give 0xFF, and 0x00 - 0x03 gives 0xFD; no borrow reaches the
  // next channel or the alpha.
  EXPECT_EQ(t_sub_over(0xFF010203u, 0xFF000100u), 0xFFFFFFFDu);  // each channel wraps alone
  EXPECT_EQ(Kyblendcombiners[15](0xFF000000u, 0xFF123456u), 0xFFFFFFFFu);  // "set"
  EXPECT_EQ(Kyblendcombiners[0](0xFFFFFFFFu, 0xFF123456u), 0xFF000000u);   // "clear"
  // Source alpha 128 leaves 127/255 of the destination, so blue falls from 255 to 127 and the
  // alphas add up to 255 again.
  EXPECT_EQ(Kyblendcombiners[3](0xFF0000FFu, 0x80800000u), 0xFF80007Fu);  // source over
  EXPECT_EQ(Kyblendcombiners[37](0xFF808080u, 0xFF808080u), 0xFF404040u);  // multiply
}

TEST(GfxInkCombiners, CoverageMixesTheResultWithTheDestination) {
  KyGfxInkXfermode t_set(43);  // "set"
  uint32_t t_destination[3] = {0xFF000000u, 0xFF000000u, 0xFF000000u};
  uint32_t t_source[3] = {0xFF101010u, 0xFF101010u, 0xFF101010u};
  uint8_t t_coverage[3] = {0, 128, 255};
  t_set.applyspan(t_destination, t_source, t_coverage, 3);
  EXPECT_EQ(t_destination[0], 0xFF000000u);
  // "Set" yields white whatever the source, so coverage 128 over black gives 128 in each colour
  // channel.
  EXPECT_EQ(t_destination[1], 0xFF808080u);
  EXPECT_EQ(t_destination[2], 0xFFFFFFFFu);
}

// Each ink through a real fill at coverage 255, against its combiner.
TEST_F(GfxInk, FillsRunTheCombinerOfTheirMode) {
  const uint32_t t_destination = 0xFF3060C0u;
  for (KyGfxBlendMode t_mode = 28; t_mode <= 53; t_mode++) {
    for (float t_alpha : {0.0f, 128 / 255.0f, 1.0f}) {
      KyGfxContext *t_context = make(2, 2, t_destination);
      KyGfxContextSetBlendMode(t_context, t_mode);
      KyGfxContextSetFillRGBAColor(t_context, 1, 0.5f, 0, t_alpha);
      fillrect(0, 0, 2, 2);
      // Packing and premultiplying the colour with the library's own functions gives the combiner
      // the same truncated channels as the fill, so the comparison can be exact.
      uint32_t t_source = KyGfxPremultiplyPixel(KyGfxPackColor(1, 0.5f, 0, t_alpha));
      uint32_t t_expected = Kyblendcombiners[KyGfxInkXfermodeCombinerForMode(t_mode)](t_destination, t_source);
      EXPECT_EQ(at(1, 1), t_expected) << t_mode << " " << t_alpha;
      KyGfxContextRelease(m_context);
      m_context = nullptr;
    }
  }
}

TEST_F(GfxInk, TheSrcCopyPlaceBlendsInsteadOfCopying) {
  KyGfxContext *t_context = make(1, 1, 0xFF0000FFu);
  KyGfxContextSetBlendMode(t_context, 31);
  KyGfxContextSetFillRGBAColor(t_context, 1, 0, 0, 0.5f);
  fillrect(0, 0, 1, 1);
  // Alpha 0.5 packs as 127, which leaves 128/255 of the blue: red 0x7F, blue 0x80. A plain copy
  // would have left 0x7F7F0000.
  EXPECT_EQ(at(0, 0), 0xFF7F0080u);
}

TEST_F(GfxInk, PartlyCoveredPixelsMixByCoverage) {
  KyGfxContext *t_context = make(4, 1, 0xFF000000u);
  KyGfxContextSetShouldAntialias(t_context, true);
  KyGfxContextSetBlendMode(t_context, 43);  // "set"
  // The right edge at 1.5 covers half of pixel 1, which therefore ends up halfway between black
  // and white.
  fillrect(0, 0, 1.5f, 1);
  EXPECT_EQ(at(0, 0), 0xFFFFFFFFu);
  EXPECT_NEAR(int(at(1, 0) & 0xFF), 128, 2);
  EXPECT_EQ(at(2, 0), 0xFF000000u);
}

}  // namespace

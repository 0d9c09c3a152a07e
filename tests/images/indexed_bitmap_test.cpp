// The exact conversion to indexed form and back: entries in order of first
// appearance, the transparent entry among them, and the limits of 256.
#include "images/indexed_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/graphics/bitmap_maker.h"
#include "tests/support/allocation_failures.h"

namespace {

using Pixels = std::vector<uint32_t>;

// n distinct opaque colours, each once, with a transparent pixel placed
// before colour p_transparent_at (none when past the end).
Pixels Colours(uint32_t p_count, uint32_t p_transparent_at) {
  Pixels t_pixels;
  for (uint32_t i = 0; i < p_count; i++) {
    // The colour bits are not zero, so a conversion that looked at the whole pixel instead of its
    // alpha would be caught.
    if (i == p_transparent_at) t_pixels.push_back(0x00ABCDEFu);
    t_pixels.push_back(0xFF000000u | i * 0x010307u);
  }
  // The loop ends before i reaches p_count, so a transparent pixel after the last colour is added
  // here. A larger p_transparent_at adds none.
  if (p_transparent_at == p_count) t_pixels.push_back(0);
  return t_pixels;
}

KyIndexedBitmap *ToIndexed(const Pixels &p_pixels, uint32_t p_width) {
  KyOwnedBitmap t_bitmap = KyTestBitmap(p_width, p_pixels);
  KyIndexedBitmap *t_indexed = nullptr;
  // Null stands for a failed conversion. Otherwise the caller owns the result and must destroy it.
  return KyBitmapToIndexed(t_bitmap.get(), t_indexed) ? t_indexed : nullptr;
}

TEST(IndexedBitmap, ColoursTakeIndicesInOrderOfFirstAppearance) {
  // 255 colours and transparent pixels fit, the transparent entry where it
  // first appears.
  Pixels t_pixels = Colours(255, 10);
  // Two repeats after the 256 distinct entries: they must find their old indices, 10 and 0,
  // although the table is already full.
  t_pixels.push_back(0);                 // transparent again
  t_pixels.push_back(0xFF000000u);       // colour 0 again
  KyIndexedBitmap *t_indexed = ToIndexed(t_pixels, static_cast<uint32_t>(t_pixels.size()));
  ASSERT_NE(t_indexed, nullptr);
  EXPECT_EQ(t_indexed->color_count, 256u);
  EXPECT_EQ(t_indexed->transparent_index, 10u);
  EXPECT_TRUE(KyIndexedBitmapHasTransparency(t_indexed));
  // Each of the first 256 pixels is new, so its index equals its position; the transparent one at
  // 10 pushes colour 10 to index 11.
  for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(t_indexed->data[i], i);
  EXPECT_EQ(t_indexed->data[256], 10);
  EXPECT_EQ(t_indexed->data[257], 0);
  const KyColor &t_white = t_indexed->colors[10];
  // The transparent entry is stored as white with alpha 0, whatever colour bits the source pixel
  // had (0x00ABCDEF here).
  EXPECT_EQ(t_white.pixel, 0x00FFFFFFu);
  EXPECT_EQ(t_white.red & t_white.green & t_white.blue, 0xFFFF);
  const KyColor &t_color = t_indexed->colors[11];  // colour 10: 0x0A1E46
  EXPECT_EQ(t_color.pixel, 0xFF0A1E46u);
  // Channels widen from 8 to 16 bits by repeating the byte: 0x0A becomes 0x0A0A.
  EXPECT_EQ(t_color.red, 0x0A0A);
  EXPECT_EQ(t_color.blue, 0x4646);

  KyBitmap *t_back = nullptr;
  ASSERT_TRUE(KyIndexedBitmapToBitmap(t_indexed, t_back));
  Pixels t_expected = t_pixels;
  // The way back is exact except for the colour bits of clear pixels: 0x00ABCDEF returns as 0.
  t_expected[10] = 0;
  EXPECT_EQ(KyTestPixels(t_back), t_expected);
  EXPECT_TRUE(t_back->has_transparency);
  EXPECT_FALSE(t_back->has_alpha);
  KyBitmapDestroy(t_back);
  KyIndexedBitmapDestroy(t_indexed);
}

TEST(IndexedBitmap, WhatTheFormCannotHoldFails) {
  // The limit counts the transparent entry too: 256 colours alone fit, but with a clear pixel they
  // need 257 entries. A position of 999 lies past the end and so adds no clear pixel. Partial
  // alpha fails even with two colours, and an empty bitmap converts.
  struct Case {
    Pixels pixels;
    bool fits;
  } t_cases[] = {
      {Colours(256, 256), false},  // 256 colours and a transparent entry
      {Colours(257, 999), false},
      {Colours(256, 999), true},
      {{0xFF000000u, 0x80FFFFFFu}, false},  // partial alpha
      {{}, true},
  };
  for (const Case &t_case : t_cases) {
    uint32_t t_width = t_case.pixels.empty() ? 0 : static_cast<uint32_t>(t_case.pixels.size());
    KyIndexedBitmap *t_indexed = ToIndexed(t_case.pixels, t_width);
    EXPECT_EQ(t_indexed != nullptr, t_case.fits) << t_case.pixels.size();
    KyIndexedBitmapDestroy(t_indexed);
  }
}

TEST(IndexedBitmap, ExpansionReadsTheHighBytesAndMarksTransparency) {
  KyIndexedBitmap *t_indexed = nullptr;
  ASSERT_TRUE(KyIndexedBitmapCreate(4, 1, t_indexed));
  t_indexed->color_count = 3;
  // The low bytes are deliberately uneven and the pixel field is 0, so 0xFF123456 can only come
  // from the high bytes: 0x12FF gives 0x12, 0x3400 gives 0x34, 0x56AA gives 0x56.
  t_indexed->colors[0] = KyColor{0, 0x12FF, 0x3400, 0x56AA, 0};
  t_indexed->colors[1] = KyColor{0, 0xFFFF, 0xFFFF, 0xFFFF, 0};
  // Index 2 lies inside the table of three but is not used by the data at first, so the flag must
  // follow the pixels and not the mere presence of a transparent entry.
  t_indexed->transparent_index = 2;
  const uint8_t t_data[] = {0, 1, 0, 1};
  std::copy(t_data, t_data + 4, t_indexed->data);
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyIndexedBitmapToBitmap(t_indexed, t_bitmap));
  EXPECT_EQ(KyTestPixels(t_bitmap), (Pixels{0xFF123456u, 0xFFFFFFFFu, 0xFF123456u, 0xFFFFFFFFu}));
  // The transparent index does not occur.
  EXPECT_FALSE(t_bitmap->has_transparency);
  KyBitmapDestroy(t_bitmap);

  // It does, and an index past the table expands to 0 too.
  t_indexed->data[1] = 2;
  // 9 is not below color_count, which is 3, so no table entry may be read for it.
  t_indexed->data[3] = 9;
  ASSERT_TRUE(KyIndexedBitmapToBitmap(t_indexed, t_bitmap));
  EXPECT_EQ(KyTestPixels(t_bitmap), (Pixels{0xFF123456u, 0, 0xFF123456u, 0}));
  EXPECT_TRUE(t_bitmap->has_transparency);
  EXPECT_FALSE(t_bitmap->has_alpha);
  KyBitmapDestroy(t_bitmap);
  KyIndexedBitmapDestroy(t_indexed);
}

TEST(IndexedBitmap, ConversionsFailCleanlyWhenMemoryRunsOut) {
  KyOwnedBitmap t_bitmap = KyTestBitmap(5, Colours(9, 4));
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    KyIndexedBitmap *t_indexed = nullptr;
    // Only the conversion to indexed form runs under x_step. When it fails, the step ends before
    // t_indexed is used; once it succeeds, the expansion back must succeed as well and both
    // results are released.
    if (!x_step.run([&] { return KyBitmapToIndexed(t_bitmap.get(), t_indexed); })) return false;
    KyBitmap *t_back = nullptr;
    bool t_expanded = KyIndexedBitmapToBitmap(t_indexed, t_back);
    EXPECT_TRUE(t_expanded);
    KyBitmapDestroy(t_back);
    KyIndexedBitmapDestroy(t_indexed);
    return true;
  });
}

}  // namespace

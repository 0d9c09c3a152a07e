// The pixel services as pure functions: the clipboard's DIB forms byte by
// byte, the drag image in both forms, alpha recovered from offscreen
// drawing, the arc helper's points, numbered encodings and the native
// text converters.
#include "platform/windows/pixel_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/gfx_context.h"

namespace {

uint32_t Read32(const uint8_t *p_bytes, size_t p_at) {
  return p_bytes[p_at] | p_bytes[p_at + 1] << 8 | p_bytes[p_at + 2] << 16 | static_cast<uint32_t>(p_bytes[p_at + 3]) << 24;
}
uint32_t Read16(const uint8_t *p_bytes, size_t p_at) { return p_bytes[p_at] | p_bytes[p_at + 1] << 8; }

// A bitmap of the pixels, rows top first.
KyBitmap *Bitmap(uint32_t p_width, uint32_t p_height, const std::vector<uint32_t> &p_pixels) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  for (uint32_t i = 0; i < p_pixels.size(); i++) KyBitmapRow(t_bitmap, i / p_width)[i % p_width] = p_pixels[i];
  return t_bitmap;
}

TEST(PixelServicesTest, TwentyFourBitDibIsBottomUpOverWhiteWithPaddedRows) {
  // Row 0: transparent, opaque blue, half-transparent red (premultiplied);
  // row 1: opaque green, and black at a quarter.
  KyBitmap *t_bitmap = Bitmap(3, 2, {0x00000000, 0xFF0000FF, 0x80800000, 0xFF00FF00, 0x40000000, 0xFF102030});
  KyWindowsByteBlock t_dib;
  ASSERT_TRUE(KyWindowsBitmapToDib(t_bitmap, t_dib));
  const uint8_t *t_bytes = t_dib.bytes.get();
  // Rows of 9 bytes padded to 12.
  ASSERT_EQ(t_dib.length, 40u + 2 * 12);
  EXPECT_EQ(Read32(t_bytes, 0), 40u);
  EXPECT_EQ(Read32(t_bytes, 4), 3u);
  EXPECT_EQ(Read32(t_bytes, 8), 2u);  // positive: bottom-up
  EXPECT_EQ(Read16(t_bytes, 12), 1u);
  EXPECT_EQ(Read16(t_bytes, 14), 24u);
  for (size_t i = 16; i < 40; i++) EXPECT_EQ(t_bytes[i], 0) << i;
  // The bottom row first, as blue, green, red.
  const uint8_t t_want[24] = {0x00, 0xFF, 0x00, 0xBF, 0xBF, 0xBF, 0x30, 0x20, 0x10, 0, 0, 0,
                              0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x7F, 0x7F, 0xFF, 0, 0, 0};
  EXPECT_EQ(memcmp(t_bytes + 40, t_want, sizeof(t_want)), 0);
  KyBitmapDestroy(t_bitmap);
}

TEST(PixelServicesTest, FullyTransparentBitmapGivesWhiteDibAndKeyedDragImage) {
  KyBitmap *t_bitmap = Bitmap(2, 2, {0, 0, 0, 0});
  KyWindowsByteBlock t_dib;
  ASSERT_TRUE(KyWindowsBitmapToDib(t_bitmap, t_dib));
  for (size_t i = 0; i < 2; i++)
    for (size_t j = 0; j < 6; j++) EXPECT_EQ(t_dib.bytes.get()[40 + i * 8 + j], 0xFF);
  KyWindowsByteBlock t_drag;
  ASSERT_TRUE(KyWindowsBitmapToDragDib(t_bitmap, false, t_drag));
  ASSERT_EQ(t_drag.length, 40u + 16);
  EXPECT_EQ(static_cast<int32_t>(Read32(t_drag.bytes.get(), 8)), -2);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(Read32(t_drag.bytes.get(), 40 + 4 * i), 0x010101u);
  KyBitmapDestroy(t_bitmap);
}

TEST(PixelServicesTest, ColourKeyedDragPixels) {
  struct Case {
    uint32_t pixel, keyed;
  } const t_cases[] = {
      {0x00000000, 0x010101},  // transparent: the key
      {0xFF123456, 0x123456},  // opaque: as it is
      {0x80000000, 0x7F7F7F},  // half black over white
      {0x80800000, 0xFF7F7F},  // half red over white
      {0xFF010101, 0x020202},  // would be the key
  };
  for (const Case &t_case : t_cases) EXPECT_EQ(KyWindowsDragKeyPixel(t_case.pixel), t_case.keyed) << std::hex << t_case.pixel;
}

TEST(PixelServicesTest, AlphaFormsCarryStraightColourWithTheirHeaders) {
  // Half-transparent red, premultiplied, over an opaque blue row.
  KyBitmap *t_bitmap = Bitmap(1, 2, {0x80800000, 0xFF0000FF});
  KyWindowsByteBlock t_v5;
  ASSERT_TRUE(KyWindowsBitmapToDibV5(t_bitmap, t_v5));
  const uint8_t *t_bytes = t_v5.bytes.get();
  ASSERT_EQ(t_v5.length, 124u + 8);
  EXPECT_EQ(Read32(t_bytes, 0), 124u);
  EXPECT_EQ(Read32(t_bytes, 8), 2u);
  EXPECT_EQ(Read16(t_bytes, 14), 32u);
  EXPECT_EQ(Read32(t_bytes, 16), 0u);  // BI_RGB
  EXPECT_EQ(Read32(t_bytes, 40), 0x00FF0000u);
  EXPECT_EQ(Read32(t_bytes, 44), 0x0000FF00u);
  EXPECT_EQ(Read32(t_bytes, 48), 0x000000FFu);
  EXPECT_EQ(Read32(t_bytes, 52), 0xFF000000u);
  EXPECT_EQ(Read32(t_bytes, 56), 0x57696E20u);
  for (size_t i = 60; i < 124; i++) EXPECT_EQ(t_bytes[i], 0) << i;
  // Bottom-up, and the red no longer darkened by its alpha.
  EXPECT_EQ(Read32(t_bytes, 124), 0xFF0000FFu);
  EXPECT_EQ(Read32(t_bytes, 128), 0x80FF0000u);

  KyWindowsByteBlock t_drag;
  ASSERT_TRUE(KyWindowsBitmapToDragDib(t_bitmap, true, t_drag));
  t_bytes = t_drag.bytes.get();
  ASSERT_EQ(t_drag.length, 108u + 8);
  EXPECT_EQ(Read32(t_bytes, 0), 108u);
  EXPECT_EQ(static_cast<int32_t>(Read32(t_bytes, 8)), -2);  // top-down
  EXPECT_EQ(Read32(t_bytes, 52), 0xFF000000u);
  EXPECT_EQ(Read32(t_bytes, 56), 0x57696E20u);
  EXPECT_EQ(Read32(t_bytes, 108), 0x80FF0000u);
  EXPECT_EQ(Read32(t_bytes, 112), 0xFF0000FFu);
  KyBitmapDestroy(t_bitmap);
}

void DrawHalfShadowAndRed(KyGfxContext *p_context, void *) {
  // A 50 % black shadow on the left half, opaque red at the top right.
  KyGfxContextSetFillRGBAColor(p_context, 0.0f, 0.0f, 0.0f, 0.5f);
  KyGfxContextAddRectangle(p_context, KyGfxRectangle{0, 0, 4, 4});
  KyGfxContextFill(p_context);
  KyGfxContextSetFillRGBAColor(p_context, 1.0f, 0.0f, 0.0f, 1.0f);
  KyGfxContextAddRectangle(p_context, KyGfxRectangle{6, 0, 2, 2});
  KyGfxContextFill(p_context);
}

void DrawOpaque(KyGfxContext *p_context, void *) {
  KyGfxContextSetFillRGBAColor(p_context, 0.0f, 0.0f, 1.0f, 1.0f);
  KyGfxContextAddRectangle(p_context, KyGfxRectangle{0, 0, 8, 4});
  KyGfxContextFill(p_context);
}

TEST(PixelServicesTest, OffscreenRenderingRecoversAlpha) {
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyWindowsRenderOffscreen(8, 4, DrawHalfShadowAndRed, nullptr, t_bitmap));
  uint32_t t_shadow = KyBitmapRow(t_bitmap, 1)[1];
  EXPECT_TRUE((t_shadow >> 24) == 127 || (t_shadow >> 24) == 128) << std::hex << t_shadow;
  EXPECT_EQ(t_shadow & 0xFFFFFFu, 0u);
  EXPECT_EQ(KyBitmapRow(t_bitmap, 0)[7], 0xFFFF0000u);
  EXPECT_EQ(KyBitmapRow(t_bitmap, 3)[7], 0x00000000u);
  EXPECT_TRUE(t_bitmap->has_transparency);
  EXPECT_TRUE(t_bitmap->has_alpha);
  KyBitmapDestroy(t_bitmap);

  ASSERT_TRUE(KyWindowsRenderOffscreen(8, 4, DrawOpaque, nullptr, t_bitmap));
  EXPECT_EQ(KyBitmapRow(t_bitmap, 2)[5], 0xFF0000FFu);
  EXPECT_FALSE(t_bitmap->has_transparency);
  EXPECT_FALSE(t_bitmap->has_alpha);
  KyBitmapDestroy(t_bitmap);
}

TEST(PixelServicesTest, MaskedCopyHasAMaskOnlyWithTransparency) {
  KyBitmap *t_opaque = Bitmap(2, 1, {0xFF112233, 0xFF445566});
  KyWindowsMaskedBitmap t_result;
  ASSERT_TRUE(KyWindowsBitmapToMasked(t_opaque, t_result));
  EXPECT_FALSE(t_result.mask.bytes);
  EXPECT_EQ(KyBitmapRow(t_result.color, 0)[1], 0xFF445566u);
  KyWindowsMaskedBitmapFree(t_result);
  KyBitmapDestroy(t_opaque);

  // Nine pixels: the mask's rows are 4 bytes; bits where alpha is above 0.
  KyBitmap *t_partial =
      Bitmap(9, 1, {0xFF000000, 0, 0x80800000, 0, 0, 0, 0, 0, 0xFFFFFFFF});
  ASSERT_TRUE(KyWindowsBitmapToMasked(t_partial, t_result));
  ASSERT_TRUE(t_result.mask.bytes);
  EXPECT_EQ(t_result.mask_stride, 4u);
  EXPECT_EQ(t_result.mask.bytes.get()[0], 0xA0);
  EXPECT_EQ(t_result.mask.bytes.get()[1], 0x80);
  EXPECT_EQ(KyBitmapRow(t_result.color, 0)[0], 0xFF000000u);
  EXPECT_EQ(KyBitmapRow(t_result.color, 0)[1], 0xFFFFFFFFu);
  EXPECT_EQ(KyBitmapRow(t_result.color, 0)[2], 0xFFFF7F7Fu);
  KyWindowsMaskedBitmapFree(t_result);
  KyBitmapDestroy(t_partial);
}

TEST(PixelServicesTest, ArcPoints) {
  struct Case {
    bool pie;
    int32_t left, top, right, bottom, start, end;
    KyWindowsArcKind kind;
    int32_t start_x, start_y, end_x, end_y;
  } const t_cases[] = {
      {false, 0, 0, 100, 100, 45, 45, kKyWindowsArcNothing, 0, 0, 0, 0},
      {false, 0, 0, 100, 100, 360, 0, kKyWindowsArcEllipse, 0, 0, 0, 0},
      // 0 to 360 is not start = end + 360: an arc between equal points.
      {false, 0, 0, 100, 100, 0, 360, kKyWindowsArcRadial, 150, 50, 150, 50},
      {false, 0, 0, 100, 100, 0, 90, kKyWindowsArcRadial, 150, 50, 50, -50},
      {false, 0, 0, 100, 50, 180, 270, kKyWindowsArcRadial, -50, 25, 50, 75},
      // A pie's box grows by one to the right and bottom.
      {true, 0, 0, 100, 100, 0, 90, kKyWindowsArcRadial, 151, 50, 50, -51},
      // Both end offsets truncate to 0: the end goes one below the centre.
      {false, 10, 10, 10, 10, 0, 45, kKyWindowsArcRadial, 10, 10, 10, 11},
  };
  for (const Case &t_case : t_cases) {
    KyWindowsArc t_arc =
        KyWindowsArcPoints(t_case.pie, t_case.left, t_case.top, t_case.right, t_case.bottom, t_case.start, t_case.end);
    EXPECT_EQ(t_arc.kind, t_case.kind) << t_case.start << " " << t_case.end;
    if (t_arc.kind != kKyWindowsArcRadial) continue;
    EXPECT_EQ(t_arc.start_x, t_case.start_x) << t_case.start << " " << t_case.end;
    EXPECT_EQ(t_arc.start_y, t_case.start_y) << t_case.start << " " << t_case.end;
    EXPECT_EQ(t_arc.end_x, t_case.end_x) << t_case.start << " " << t_case.end;
    EXPECT_EQ(t_arc.end_y, t_case.end_y) << t_case.start << " " << t_case.end;
  }
}

TEST(PixelServicesTest, NumberedEncodingsToUnicode) {
  struct Case {
    uint32_t encoding;
    const char *bytes;
    std::vector<uint16_t> units;
  } const t_cases[] = {
      {1024, "\x8A" "a", {0x00E4, 'a'}},         // code page 10000, Mac Roman
      {0x10000 + 1252, "\x80" "b", {0x20AC, 'b'}},  // code page 1252
      {0x10000 + 65001, "\xE2\x82\xAC", {0x20AC}},
      {1023, "abc", {}},  // below 1024 nothing converts
      {0, "abc", {}},
  };
  for (const Case &t_case : t_cases) {
    uint16_t t_buffer[8] = {};
    uint32_t t_size = 99;
    EXPECT_TRUE(KyWindowsEncodingToUnicode(t_case.encoding, t_case.bytes, static_cast<uint32_t>(strlen(t_case.bytes)),
                                           t_buffer, sizeof(t_buffer), t_size))
        << t_case.encoding;
    ASSERT_EQ(t_size, t_case.units.size() * 2) << t_case.encoding;
    for (size_t i = 0; i < t_case.units.size(); i++) EXPECT_EQ(t_buffer[i], t_case.units[i]) << t_case.encoding;
  }
  // Too small a buffer: false with the size needed.
  uint16_t t_small[1];
  uint32_t t_size = 0;
  EXPECT_FALSE(KyWindowsEncodingToUnicode(0x10000 + 1252, "abc", 3, t_small, sizeof(t_small), t_size));
  EXPECT_EQ(t_size, 6u);
  // Nothing to convert is done at once.
  EXPECT_TRUE(KyWindowsEncodingToUnicode(0x10000 + 1252, "abc", 0, t_small, sizeof(t_small), t_size));
  EXPECT_EQ(t_size, 0u);
  // A code page that does not exist is a failure, not an empty success.
  EXPECT_FALSE(KyWindowsEncodingToUnicode(0x10000 + 4, "abc", 3, t_small, sizeof(t_small), t_size));
  EXPECT_EQ(t_size, 0u);
}

TEST(PixelServicesTest, NativeTextToWideAndBack) {
  KyOwnedBlock<uint16_t> t_wide = KyWindowsNarrowToWide("\x80" "A\xE9", -1);
  ASSERT_TRUE(t_wide);
  EXPECT_EQ(t_wide.get()[0], 0x20AC);
  EXPECT_EQ(t_wide.get()[1], 'A');
  EXPECT_EQ(t_wide.get()[2], 0xE9);
  EXPECT_EQ(t_wide.get()[3], 0);
  KyOwnedBlock<uint16_t> t_cut = KyWindowsNarrowToWide("abc", 1);
  EXPECT_EQ(t_cut.get()[1], 0);
  const uint16_t t_units[] = {0x20AC, 0x4E00, 'z', 0};
  KyOwnedBlock<char> t_narrow = KyWindowsWideToNarrow(t_units);
  ASSERT_TRUE(t_narrow);
  EXPECT_STREQ(t_narrow.get(), "\x80?z");
}

}  // namespace

// A bitmap frame becoming a drawable image frame: the pixels arrive
// premultiplied and the bitmap is gone, or nothing changes.
#include "images/bitmap_frames.h"

#include <gtest/gtest.h>

#include "core/memory.h"
#include "tests/graphics/bitmap_maker.h"

namespace {

TEST(BitmapFrames, AFrameHandsItsPixelsToAnImage) {
  struct Case {
    uint32_t pixel;
    bool premultiplied;
    uint32_t drawn;
    bool opaque;
  } t_cases[] = {
      {0x80FF8000u, false, 0x80804000u, false},  // straight pixels are premultiplied
      {0x80804000u, true, 0x80804000u, false},   // premultiplied ones kept
      {0xFF123456u, false, 0xFF123456u, true},
  };
  for (const Case &t_case : t_cases) {
    KyBitmapFrame t_frame = {KyTestBitmap(2, {t_case.pixel, 0xFF000000u}).release(), 40, 2.0f, 2.0f};
    KyGfxImage *t_image = nullptr;
    ASSERT_TRUE(KyBitmapFrameToImageFrame(t_frame, t_case.premultiplied, t_image));
    EXPECT_EQ(t_frame.bitmap, nullptr);
    uint32_t t_drawn = 0;
    ASSERT_TRUE(KyGfxImageGetPixel(t_image, 0, 0, t_drawn));
    EXPECT_EQ(t_drawn, t_case.drawn);
    EXPECT_EQ(KyGfxImageIsOpaque(t_image), t_case.opaque);
    EXPECT_EQ(KyGfxImageGetWidth(t_image), 2u);
    KyGfxImageRelease(t_image);
  }
}

TEST(BitmapFrames, AFrameWhoseImageCannotBeMadeKeepsItsBitmap) {
  KyBitmap *t_empty = KyTestBitmap(0, {}).release();
  KyBitmapFrame t_frame = {t_empty, 0, 1.0f, 1.0f};
  KyGfxImage *t_image = nullptr;
  EXPECT_FALSE(KyBitmapFrameToImageFrame(t_frame, false, t_image));
  EXPECT_EQ(t_frame.bitmap, t_empty);
  EXPECT_EQ(t_image, nullptr);
  KyBitmapFrameListDestroy(nullptr, 0);
  // A list frees its bitmaps, skipping empty entries.
  KyBitmapFrame *t_list = nullptr;
  ASSERT_TRUE(KyMemoryNewArray(2, t_list));
  t_list[0] = t_frame;
  KyBitmapFrameListDestroy(t_list, 2);
}

}  // namespace

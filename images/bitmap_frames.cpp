// Lists of frames: freeing them, and handing a bitmap frame's pixels to the
// graphics library.
#include "images/bitmap_frames.h"

#include "core/memory.h"

void KyBitmapFrameListDestroy(KyBitmapFrame *p_frames, uint32_t p_count) {
  if (p_frames == nullptr) return;
  for (uint32_t i = 0; i < p_count; i++) KyBitmapDestroy(p_frames[i].bitmap);
  KyMemoryFree(p_frames);
}

void KyImageFrameListDestroy(KyImageFrame *p_frames, uint32_t p_count) {
  if (p_frames == nullptr) return;
  for (uint32_t i = 0; i < p_count; i++)
    if (p_frames[i].image != nullptr) KyGfxImageRelease(p_frames[i].image);
  KyMemoryFree(p_frames);
}

bool KyBitmapFrameToImageFrame(KyBitmapFrame &x_frame, bool p_premultiplied, KyGfxImage *&r_image) {
  if (x_frame.bitmap == nullptr) return false;
  // The library keeps its own premultiplied copy, so the bitmap can go at
  // once; a frame whose image could not be made keeps its bitmap.
  KyGfxImage *t_image = nullptr;
  if (!KyGfxImageCreateWithRasterCopy(KyBitmapGetRaster(x_frame.bitmap, p_premultiplied), t_image)) return false;
  KyBitmapDestroy(x_frame.bitmap);
  x_frame.bitmap = nullptr;
  r_image = t_image;
  return true;
}

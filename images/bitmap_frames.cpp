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

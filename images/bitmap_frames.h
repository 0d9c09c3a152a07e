// Frames of an image as they travel between the image representations, the
// loaders and the image object: one bitmap (editing, decoding) or one
// graphics-library image (drawing) with its timing and density. Lists are
// arrays with a separate count.
#ifndef KY_IMAGES_BITMAP_FRAMES_H
#define KY_IMAGES_BITMAP_FRAMES_H

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/gfx_image.h"

struct KyBitmapFrame {
  KyBitmap *bitmap;  // owned
  uint32_t duration;  // milliseconds; 0 for formats without timing
  // Pixels per logical pixel; 0 is read as 1 when drawn.
  float x_scale;
  float y_scale;
};

struct KyImageFrame {
  KyGfxImage *image;  // a counted reference
  uint32_t duration;
  float x_scale;
  float y_scale;
};

// Frees the bitmaps of the list (null ones skipped) and the array; a null
// list is allowed.
void KyBitmapFrameListDestroy(KyBitmapFrame *p_frames, uint32_t p_count);
// Releases each image and frees the array; a null list is allowed.
void KyImageFrameListDestroy(KyImageFrame *p_frames, uint32_t p_count);
// Makes the graphics-library image of a bitmap frame, handing the bitmap's
// pixels over (premultiplied in place when straight). On success the frame's
// bitmap is freed and becomes null; on failure the frame is as it was.
bool KyBitmapFrameToImageFrame(KyBitmapFrame &x_frame, bool p_premultiplied, KyGfxImage *&r_image);

#endif

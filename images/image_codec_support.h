// What the format loaders share: the bound every decoder checks a header
// against before it allocates (so a few bytes of a damaged or hostile file
// cannot ask for gigabytes), the making of a loader, and the one-frame list
// of the single-image formats.
#ifndef KY_IMAGES_IMAGE_CODEC_SUPPORT_H
#define KY_IMAGES_IMAGE_CODEC_SUPPORT_H

#include <cstdint>

#include "core/memory.h"
#include "images/image_loader.h"

// Bytes all the decoded bitmaps of one image may take together.
constexpr uint64_t kKyImageDecodeByteLimit = uint64_t(1) << 31;

// Whether p_frames bitmaps of p_width x p_height 32-bit pixels fit the bound
// (computed in 64 bits: none of the factors can wrap).
inline bool KyImageDecodeSizeFits(uint64_t p_width, uint64_t p_height, uint64_t p_frames = 1) {
  if (p_width == 0 || p_height == 0) return true;
  uint64_t t_frame = p_width * p_height * 4;  // both below 2^32: no wrap
  return t_frame <= kKyImageDecodeByteLimit && p_frames <= kKyImageDecodeByteLimit / t_frame;
}

// A loader of type T over the borrowed stream.
template <typename T>
bool KyImageLoaderMake(KyStream *p_stream, KyImageLoader *&r_loader) {
  T *t_loader = KyNew<T>(p_stream);
  if (t_loader == nullptr) return false;
  r_loader = t_loader;
  return true;
}

// Hands out x_bitmap as a list of one frame without timing, or, when
// p_decoded is false or the list cannot be had, frees it; x_bitmap is null
// afterwards either way.
inline bool KyImageSingleFrame(bool p_decoded, KyBitmap *&x_bitmap, KyBitmapFrame *&r_frames, uint32_t &r_count) {
  KyBitmapFrame *t_frames = nullptr;
  if (!p_decoded || !KyMemoryNewArray(1, t_frames)) {
    KyBitmapDestroy(x_bitmap);
    x_bitmap = nullptr;
    return false;
  }
  t_frames[0] = KyBitmapFrame{x_bitmap, 0, 1.0f, 1.0f};
  x_bitmap = nullptr;
  r_frames = t_frames;
  r_count = 1;
  return true;
}

#endif

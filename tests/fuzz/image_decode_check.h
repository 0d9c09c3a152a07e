// The checks shared by the image decoder fuzz targets: a loader over the
// bytes either fails or hands out frames that match its header, and
// nothing it does reads past the input (a copy of exactly its size).
#ifndef KY_TESTS_FUZZ_IMAGE_DECODE_CHECK_H
#define KY_TESTS_FUZZ_IMAGE_DECODE_CHECK_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stream.h"
#include "images/image_loader.h"

inline void ImageDecodeCheck(bool (*p_create)(KyStream *, KyImageLoader *&), const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 20) return;
  std::vector<char> t_bytes(p_data, p_data + p_size);
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_bytes.data(), static_cast<uint32_t>(p_size)));
  KyImageLoader *t_loader = nullptr;
  if (t_stream == nullptr || !p_create(t_stream, t_loader)) abort();
  uint32_t t_width, t_height;
  // Within the decoders' bound, but not past what a fuzzing run may take.
  if (t_loader->getgeometry(t_width, t_height) && uint64_t(t_width) * t_height <= (uint64_t(1) << 22)) {
    const KyBitmapFrame *t_frames;
    uint32_t t_count;
    if (t_loader->getframes(t_frames, t_count)) {
      for (uint32_t i = 0; i < t_count; i++) {
        const KyBitmap *t_bitmap = t_frames[i].bitmap;
        if (t_bitmap == nullptr || t_bitmap->stride != t_bitmap->width * 4) abort();
        if (t_bitmap->width != t_width || t_bitmap->height != t_height) abort();
        volatile uint32_t t_sum = 0;
        for (uint32_t y = 0; y < t_bitmap->height; y++)
          for (uint32_t x = 0; x < t_bitmap->width; x++) t_sum = t_sum + KyBitmapRow(t_bitmap, y)[x];
      }
    }
  }
  delete t_loader;
  KyStreamClose(t_stream);
}

#endif

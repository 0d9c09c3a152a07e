// The encoders of the formats an image can be written in. Each writes one
// image to a borrowed stream, answers false when the library or the stream
// fails (nothing is stored in the byte count then) and produces no message.
#ifndef KY_IMAGES_IMAGE_WRITERS_H
#define KY_IMAGES_IMAGE_WRITERS_H

#include <cstdint>

#include "core/stream.h"
#include "graphics/bitmap.h"
#include "images/indexed_bitmap.h"

// What an export may ask beyond the pixels.
enum : uint32_t {
  kKyImageExportHasDensity = 1,
};
struct KyImageExportOptions {
  uint32_t flags;
  double density;  // dots per inch, with kKyImageExportHasDensity
};

// PNG: a bitmap that converts exactly to at most 256 colours is written as a
// palette PNG, else as RGB (opaque) or RGBA; gAMA is 1 / screenGamma.
bool KyImageExportPng(const KyBitmap *p_bitmap, const KyImageExportOptions *p_options, KyStream *p_stream,
                      uint32_t &r_byte_count);
bool KyImageExportIndexedPng(const KyIndexedBitmap *p_indexed, const KyImageExportOptions *p_options,
                             KyStream *p_stream, uint32_t &r_byte_count);

// GIF: one image; the bitmap is mapped to a palette first (exactly when it
// can be, else dithered or not as asked).
bool KyImageExportGif(const KyBitmap *p_bitmap, KyStream *p_stream, bool p_dither, uint32_t &r_byte_count);
bool KyImageExportIndexedGif(const KyIndexedBitmap *p_indexed, KyStream *p_stream, uint32_t &r_byte_count);

// JPEG: baseline at the quality of jpegQuality; alpha is dropped.
bool KyImageExportJpeg(const KyBitmap *p_bitmap, const KyImageExportOptions *p_options, KyStream *p_stream,
                       uint32_t &r_byte_count);

// Turns a bitmap upright by an EXIF orientation value (1 to 8; any other
// value changes nothing). False only when memory runs out.
bool KyBitmapApplyOrientation(uint32_t p_orientation, KyBitmap *p_bitmap);

#endif

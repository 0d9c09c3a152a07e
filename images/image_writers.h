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

// BMP: 1, 4 or 8-bit indices with a table when the bitmap converts exactly
// to at most 256 colours, else 24-bit; alpha is dropped.
bool KyImageExportBmp(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);

// Binary PPM (alpha dropped), and the binary PBM mask written beside an
// image: a bit set where alpha is above 0.
bool KyImageExportPpm(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);
bool KyImageExportPbmMask(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);

// The channel orders of raw 32-bit export, by export format code.
enum KyImageRawOrder : uint32_t {
  kKyImageRawArgb = 18,
  kKyImageRawAbgr = 19,
  kKyImageRawRgba = 20,
  kKyImageRawBgra = 21,
};
// Four bytes a pixel in the code's order, no header, no padding.
bool KyImageExportRaw(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t p_code, uint32_t &r_byte_count);
// Palette indices of 1, 2, 4 or 8 bits (the fewest that hold the colours),
// most significant first, each row on a byte, no header and no table; the
// bitmap must convert exactly.
bool KyImageExportPackedIndices(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);
bool KyImageExportIndexedPackedIndices(const KyIndexedBitmap *p_indexed, KyStream *p_stream,
                                       uint32_t &r_byte_count);

// Turns a bitmap upright by an EXIF orientation value (1 to 8; any other
// value changes nothing). False only when memory runs out.
bool KyBitmapApplyOrientation(uint32_t p_orientation, KyBitmap *p_bitmap);

#endif

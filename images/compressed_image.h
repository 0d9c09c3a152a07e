// KyCompressedImage: the record in which an image's stored data travels, and
// the runtime's own lossless form that images keep when they are painted or
// imported under "rle" and that older stack files hold: up to 8 opaque
// colours as one 1-bit plane each, 9 to 16 as 4-bit indices, 17 to 256 as
// 8-bit indices, anything else as 32-bit pixels, each with an optional
// 1-bit mask, every piece run-length coded (a byte flavour and a 32-bit
// pixel flavour). Also the row and sample packing the loaders share.
#ifndef KY_IMAGES_COMPRESSED_IMAGE_H
#define KY_IMAGES_COMPRESSED_IMAGE_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/bitmap.h"
#include "images/indexed_bitmap.h"

// The form in which image data is kept.
enum KyImageCompression : uint32_t {
  kKyImageCompressionNone = 0,  // none, or the legacy form
  kKyImageCompressionGif = 0x20000,
  kKyImageCompressionJpeg = 0x40000,
  kKyImageCompressionPng = 0x60000,
  kKyImageCompressionPicture = 0x400000,  // placeable WMF, EMF or PICT
};

struct KyCompressedImage {
  KyImageCompression compression;
  uint8_t *data;  // owned: the file bytes, or the legacy single block
  uint32_t size;
  uint32_t width;
  uint32_t height;
  uint32_t depth;  // bits a pixel of the legacy form
  KyColor *colors;  // owned legacy colour table
  uint32_t color_count;  // also the number of planes
  uint8_t *mask;  // owned legacy 1-bit mask code
  uint32_t mask_size;
  uint8_t **planes;  // owned array of color_count owned plane codes
  uint32_t *plane_sizes;  // owned
};

// Zero-filled with the compression.
bool KyCompressedImageCreate(KyImageCompression p_compression, KyCompressedImage *&r_record);
// Null allowed.
void KyCompressedImageDestroy(KyCompressedImage *p_record);
// A deep copy; nothing is left allocated on failure.
bool KyCompressedImageCopy(const KyCompressedImage *p_record, KyCompressedImage *&r_copy);

// Encodes a bitmap without partial alpha in the legacy form.
bool KyCompressedImageCompressLegacy(const KyBitmap *p_bitmap, KyCompressedImage *&r_record);
bool KyIndexedBitmapCompressLegacy(const KyIndexedBitmap *p_indexed, KyCompressedImage *&r_record);
// Decodes a legacy record into a new bitmap with true flags; false for
// inconsistent codes (a packet that overruns or is cut short).
bool KyCompressedImageDecompress(const KyCompressedImage *p_record, KyBitmap *&r_bitmap);

// Run-length codes; r_code is allocated (KyMemoryFree). Decoding fails when a
// packet overruns the capacity or is cut short, and leaves output past the
// last packet untouched.
bool KyRunLengthEncodeBytes(const uint8_t *p_bytes, uint32_t p_length, uint8_t *&r_code, uint32_t &r_size);
bool KyRunLengthDecodeBytes(const uint8_t *p_code, uint32_t p_size, uint8_t *r_buffer, uint32_t p_capacity);
bool KyRunLengthEncodePixels(const uint32_t *p_pixels, uint32_t p_byte_length, uint8_t *&r_code, uint32_t &r_size);
bool KyRunLengthDecodePixels(const uint8_t *p_code, uint32_t p_size, uint32_t *r_pixels, uint32_t p_capacity);
// Rows padded to a multiple of 4 bytes (rows of another length are padded
// with zero first), and back to rows of the requested length.
bool KyRunLengthEncodeRows(const uint8_t *p_rows, uint32_t p_row_bytes, uint32_t p_row_count, uint8_t *&r_code,
                           uint32_t &r_size);
bool KyRunLengthDecodeRows(const uint8_t *p_code, uint32_t p_size, uint32_t p_row_bytes, uint32_t p_row_count,
                           uint8_t *r_rows, uint32_t p_capacity);
// Plane k: the padded 1-bit rows set where the index is p_first + k; all
// planes in one zeroed block (KyMemoryFree), plane after plane.
bool KyIndexedBitmapToPlanes(const KyIndexedBitmap *p_indexed, uint32_t p_first, uint32_t p_count,
                             uint8_t *&r_planes, uint32_t &r_row_bytes);
// Samples of 1, 2, 4 or 8 bits, 8 / bits a byte from the high or low end;
// unpacking runs backwards so it may expand in place.
void KyPackSamples(uint32_t p_bits, const uint8_t *p_samples, uint8_t *r_bytes, uint32_t p_count,
                   bool p_most_significant_first);
void KyUnpackSamples(uint8_t *r_samples, const uint8_t *p_bytes, uint32_t p_count, uint32_t p_bits,
                     bool p_most_significant_first);

#endif

// KyIndexedBitmap: one colour index a pixel with a table of at most 256
// colours and an optional transparent index, the palette form that GIF,
// palette PNG, BMP, packed-index and legacy export use. Only the 16-bit
// red, green and blue of a table entry are read; its pixel word keeps the
// colour it came from (0xFFRRGGBB, or 0x00FFFFFF for the transparent entry).
#ifndef KY_IMAGES_INDEXED_BITMAP_H
#define KY_IMAGES_INDEXED_BITMAP_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/bitmap.h"

constexpr uint32_t kKyIndexedNoTransparency = 256;

struct KyIndexedBitmap {
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // bytes a row: the width
  uint8_t *data;    // owned, stride x height index bytes
  uint32_t color_count;
  uint32_t transparent_index;  // kKyIndexedNoTransparency for none
  KyColor *colors;             // owned; 256 entries until an exact conversion shrinks it
};

// Zeroed indices and a zeroed 256-entry table, no colours, no transparency.
bool KyIndexedBitmapCreate(uint32_t p_width, uint32_t p_height, KyIndexedBitmap *&r_indexed);
// Null allowed.
void KyIndexedBitmapDestroy(KyIndexedBitmap *p_indexed);
bool KyIndexedBitmapHasTransparency(const KyIndexedBitmap *p_indexed);
// Exact conversion, entries in order of first appearance (the white
// transparent entry included); false for partial alpha or more than 256
// entries.
bool KyBitmapToIndexed(const KyBitmap *p_bitmap, KyIndexedBitmap *&r_indexed);
// Expands indices through the table; the transparent index becomes 0 and
// sets has-transparency.
bool KyIndexedBitmapToBitmap(const KyIndexedBitmap *p_indexed, KyBitmap *&r_bitmap);
// The exact conversion, else the bitmap mapped onto the first 255 standard
// colours (dithered or not) with a transparent entry at 255: for GIF.
bool KyBitmapToIndexedForGif(const KyBitmap *p_bitmap, bool p_dither, KyIndexedBitmap *&r_indexed);

#endif

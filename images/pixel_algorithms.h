// Pixel work done wholesale: palettes for a bitmap (median cut), mapping a
// bitmap onto a palette with or without serpentine Floyd-Steinberg error
// diffusion, two-level alpha, the fixed 216-colour cube, palettes given as
// text, resampling at three qualities and flipping. Palettes are arrays of
// KyColor of which only the high byte of each component is read.
#ifndef KY_IMAGES_PIXEL_ALGORITHMS_H
#define KY_IMAGES_PIXEL_ALGORITHMS_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/string_slice.h"
#include "graphics/bitmap.h"
#include "images/indexed_bitmap.h"

// A new indexed bitmap whose table is the p_count palette entries; with
// p_transparent, pixels of alpha 0 take a white transparent entry added
// after them. False when memory runs out, that entry would be the 257th, or
// p_count is 0 or above 256.
bool KyBitmapDither(const KyBitmap *p_bitmap, const KyColor *p_palette, uint32_t p_count, bool p_dither,
                    bool p_transparent, KyIndexedBitmap *&r_indexed);
// Every alpha to 0 or 255 by error diffusion; clears has-alpha.
bool KyBitmapDitherAlpha(KyBitmap *x_bitmap);
// p_count colours chosen by median cut; x_palette is allocated (p_count
// entries, KyMemoryFree) when null.
bool KyBitmapQuantize(const KyBitmap *p_bitmap, uint32_t p_count, KyColor *&x_palette);
// The 216 colours, white first, black last; x_palette is allocated when null.
bool KyImagePaletteCube(uint32_t &r_count, KyColor *&x_palette);
// One colour a line (as colour properties are parsed); r_colors is
// allocated (KyMemoryFree).
bool KyImageParsePalette(const KyStringSlice &p_text, uint32_t &r_count, KyColor *&r_colors);
// A new bitmap of the size from the whole source: quality 0 or 3 nearest,
// 1 bilinear, 2 cubic spline.
bool KyBitmapResample(const KyBitmap *p_bitmap, uint32_t p_width, uint32_t p_height, uint32_t p_quality,
                      KyBitmap *&r_bitmap);
// In place; null allowed; flags untouched.
void KyBitmapFlip(KyBitmap *x_bitmap, bool p_horizontal, bool p_vertical);

#endif

// Palettes as text and a small bitmap made of arbitrary bytes, through the
// pixel algorithms. The input: width and height (each below 24), a colour
// count (1 to 256), a byte of choices (bit 0 dither, bit 1 transparent
// entry, bits 2-3 resampling quality), a target width and height (each
// below 40), the pixels (four bytes each, 0 past the end), then palette
// text from what is left.
//
// A parsed palette has one opaque colour a line; the median cut's palette
// maps every pixel to an entry in the table, failing only for a full table
// that needs a transparent entry; resampling gives the size asked, nearest
// pixels taken from the source; two-level alpha leaves no partial alpha;
// flipping both ways twice gives the pixels back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memory.h"
#include "graphics/bitmap.h"
#include "images/indexed_bitmap.h"
#include "images/pixel_algorithms.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

struct Input {
  const uint8_t *bytes;
  size_t size;
  uint8_t next() {
    if (size == 0) return 0;
    size--;
    return *bytes++;
  }
};

std::vector<uint32_t> PixelsOf(const KyBitmap *p_bitmap) {
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_pixels.push_back(KyBitmapRow(p_bitmap, y)[x]);
  return t_pixels;
}

void CheckPaletteText(const uint8_t *p_text, size_t p_size) {
  uint32_t t_count = 0;
  KyColor *t_colors = nullptr;
  KyStringSlice t_slice = KyStringSliceMake(reinterpret_cast<const char *>(p_text), static_cast<uint32_t>(p_size));
  if (!KyImageParsePalette(t_slice, t_count, t_colors)) return;
  uint32_t t_lines = 0;
  for (size_t i = 0; i < p_size; i++) t_lines += p_text[i] == '\n';
  if (p_size != 0 && p_text[p_size - 1] != '\n') t_lines++;
  Check(t_count == t_lines);
  for (uint32_t i = 0; i < t_count; i++) Check(t_colors[i].pixel >> 24 == 0xFF);
  KyMemoryFree(t_colors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input t_input{data, size};
  uint32_t t_width = t_input.next() % 24, t_height = t_input.next() % 24;
  uint32_t t_count = t_input.next() + 1u;
  uint8_t t_choices = t_input.next();
  uint32_t t_to_width = t_input.next() % 40, t_to_height = t_input.next() % 40;
  bool t_dither = (t_choices & 1) != 0, t_transparent = (t_choices & 2) != 0;
  uint32_t t_quality = (t_choices >> 2) & 3;
  KyBitmap *t_bitmap = nullptr;
  Check(KyBitmapCreate(t_width, t_height, t_bitmap));
  bool t_clear = false;
  for (uint32_t y = 0; y < t_height; y++)
    for (uint32_t x = 0; x < t_width; x++) {
      uint32_t p = 0;
      for (int b = 0; b < 4; b++) p = p << 8 | t_input.next();
      KyBitmapRow(t_bitmap, y)[x] = p;
      t_clear = t_clear || p >> 24 == 0;
    }
  KyBitmapCheckTransparency(t_bitmap);
  std::vector<uint32_t> t_pixels = PixelsOf(t_bitmap);
  CheckPaletteText(t_input.bytes, t_input.size);

  KyColor *t_palette = nullptr;
  Check(KyBitmapQuantize(t_bitmap, t_count, t_palette));
  for (uint32_t i = 0; i < t_count; i++) Check(t_palette[i].pixel >> 24 == 0xFF);
  KyIndexedBitmap *t_indexed = nullptr;
  if (KyBitmapDither(t_bitmap, t_palette, t_count, t_dither, t_transparent, t_indexed)) {
    for (size_t i = 0; i < size_t{t_width} * t_height; i++) Check(t_indexed->data[i] < t_indexed->color_count);
    Check(KyIndexedBitmapHasTransparency(t_indexed) == (t_transparent && t_clear));
    KyIndexedBitmapDestroy(t_indexed);
  } else {
    Check(t_count == 256 && t_transparent && t_clear);
  }
  KyMemoryFree(t_palette);

  KyBitmap *t_resampled = nullptr;
  Check(KyBitmapResample(t_bitmap, t_to_width, t_to_height, t_quality, t_resampled));
  Check(t_resampled->width == t_to_width && t_resampled->height == t_to_height);
  if ((t_quality == 0 || t_quality == 3) && !t_pixels.empty())
    for (uint32_t p : PixelsOf(t_resampled)) {
      bool t_found = false;
      for (uint32_t q : t_pixels) t_found = t_found || p == q;
      Check(t_found);
    }
  KyBitmapDestroy(t_resampled);

  KyBitmapFlip(t_bitmap, true, true);
  KyBitmapFlip(t_bitmap, true, true);
  Check(PixelsOf(t_bitmap) == t_pixels);
  Check(KyBitmapDitherAlpha(t_bitmap));
  for (uint32_t p : PixelsOf(t_bitmap)) Check(p >> 24 == 0 || p >> 24 == 0xFF);
  KyBitmapDestroy(t_bitmap);
  return 0;
}

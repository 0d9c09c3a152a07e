// The plain bitmap: allocation, copying, clearing, the transparency scan,
// premultiplication both ways and the 1-bit mask rows. Every loop steps rows
// by the stride, so records over someone else's rows work too.
#include "graphics/bitmap.h"

#include <cstring>

#include "core/memory.h"

namespace {

// Past this a bitmap is refused, so every row offset and size fits in 31 bits.
constexpr uint64_t kMaximumBytes = 0x80000000u;

// The part of a rectangle that lies inside a bitmap; false when none does.
bool ClipToBitmap(const KyBitmap *p_bitmap, const KyRectangle &p_rect, uint32_t &r_x, uint32_t &r_y,
                  uint32_t &r_width, uint32_t &r_height) {
  // Edges are worked out in 64 bits because x + width can pass the 32-bit range. The right edge is
  // taken from the unraised x, so a rectangle starting left of the bitmap loses the part outside:
  // x = -3 and width = 10 on a bitmap 8 wide give left 0, right 7 and a width of 7.
  int64_t t_left = p_rect.x < 0 ? 0 : p_rect.x, t_top = p_rect.y < 0 ? 0 : p_rect.y;
  int64_t t_right = int64_t{p_rect.x} + p_rect.width, t_bottom = int64_t{p_rect.y} + p_rect.height;
  if (t_right > p_bitmap->width) t_right = p_bitmap->width;
  if (t_bottom > p_bitmap->height) t_bottom = p_bitmap->height;
  // This also catches rectangles of zero or negative size. The outputs stay as the caller set
  // them, which KyBitmapCopySubrect depends on.
  if (t_right <= t_left || t_bottom <= t_top) return false;
  r_x = static_cast<uint32_t>(t_left);
  r_y = static_cast<uint32_t>(t_top);
  r_width = static_cast<uint32_t>(t_right - t_left);
  r_height = static_cast<uint32_t>(t_bottom - t_top);
  return true;
}

// Expects p_alpha to be 1 or more, since it divides by it; KyBitmapUnpremultiplyPixel deals with
// alpha 0 before calling. A channel of 64 under alpha 128 gives 64 * 255 / 128 = 127, the fraction
// being dropped.
uint32_t UnpremultiplyChannel(uint32_t p_pixel, uint32_t p_shift, uint32_t p_alpha) {
  uint32_t t_straight = ((p_pixel >> p_shift) & 0xFFu) * 255u / p_alpha;
  // Only a colour above its alpha (not premultiplied at all) passes 255.
  return (t_straight > 255u ? 255u : t_straight) << p_shift;
}

}  // namespace

bool KyBitmapCreate(uint32_t p_width, uint32_t p_height, KyBitmap *&r_bitmap) {
  uint64_t t_size = uint64_t{p_width} * 4u * p_height;
  if (t_size > kMaximumBytes) return false;
  KyBitmap *t_bitmap = KyNew<KyBitmap>();
  if (t_bitmap == nullptr) return false;
  *t_bitmap = KyBitmap{p_width, p_height, p_width * 4u, nullptr, 0, 0, true};
  if (t_size != 0) {
    // Nothing here clears the block, so the promise of cleared pixels rests on what
    // KyMemoryAllocateBytes hands back.
    void *t_pixels;
    if (!KyMemoryAllocateBytes(static_cast<size_t>(t_size), t_pixels)) {
      // The record has not been handed out yet, so it is released here and r_bitmap keeps its old
      // value.
      delete t_bitmap;
      return false;
    }
    t_bitmap->pixels = static_cast<uint32_t *>(t_pixels);
  }
  r_bitmap = t_bitmap;
  return true;
}

void KyBitmapDestroy(KyBitmap *p_bitmap) {
  if (p_bitmap == nullptr) return;
  if (p_bitmap->owns_pixels) KyMemoryFree(p_bitmap->pixels);
  delete p_bitmap;
}

// The copy goes row by row because the source may be a view with a stride wider than its pixels,
// while the new bitmap is packed at width * 4 bytes a row.
bool KyBitmapCopy(const KyBitmap *p_bitmap, KyBitmap *&r_copy) {
  KyBitmap *t_copy = nullptr;
  if (p_bitmap == nullptr || !KyBitmapCreate(p_bitmap->width, p_bitmap->height, t_copy)) return false;
  // A bitmap of no width has no pixels to copy from (or to).
  for (uint32_t y = 0; p_bitmap->width != 0 && y < p_bitmap->height; y++)
    memcpy(KyBitmapRow(t_copy, y), KyBitmapRow(p_bitmap, y), size_t{p_bitmap->width} * 4);
  // KyBitmapCreate left both flags 0. They are taken over rather than rescanned, so flags that
  // trail the source's pixels trail in the copy too.
  t_copy->has_transparency = p_bitmap->has_transparency;
  t_copy->has_alpha = p_bitmap->has_alpha;
  r_copy = t_copy;
  return true;
}

void KyBitmapCopyRect(const KyBitmap *p_source, KyBitmap *p_target, int32_t p_sx, int32_t p_sy, int32_t p_tx,
                      int32_t p_ty, int32_t p_width, int32_t p_height) {
  // A negative corner is raised to 0 without moving the other one.
  int64_t t_sx = p_sx < 0 ? 0 : p_sx, t_sy = p_sy < 0 ? 0 : p_sy;
  int64_t t_tx = p_tx < 0 ? 0 : p_tx, t_ty = p_ty < 0 ? 0 : p_ty;
  int64_t t_width = p_width, t_height = p_height;
  // The subtraction is signed 64-bit, so a start beyond the edge gives a negative width instead of
  // a huge one: a source 10 wide with t_sx = 12 gives -2, and the test below returns without
  // copying.
  if (t_width > p_source->width - t_sx) t_width = p_source->width - t_sx;
  if (t_width > p_target->width - t_tx) t_width = p_target->width - t_tx;
  if (t_height > p_source->height - t_sy) t_height = p_source->height - t_sy;
  if (t_height > p_target->height - t_ty) t_height = p_target->height - t_ty;
  if (t_width <= 0 || t_height <= 0) return;
  // memmove lets the two spans of a row overlap, as when pixels are shifted sideways within one
  // bitmap.
  for (int64_t y = 0; y < t_height; y++)
    memmove(KyBitmapRow(p_target, static_cast<uint32_t>(t_ty + y)) + t_tx,
            KyBitmapRow(p_source, static_cast<uint32_t>(t_sy + y)) + t_sx, static_cast<size_t>(t_width) * 4);
  // Copied pixels can bring transparency in or cover the last of it, so the target is rescanned in
  // either case. Opaque pixels over an opaque target change neither flag, and the scan is saved.
  if (p_source->has_transparency || p_target->has_transparency) KyBitmapCheckTransparency(p_target);
}

bool KyBitmapCopySubrect(const KyBitmap *p_bitmap, const KyRectangle &p_rect, KyBitmap *&r_copy) {
  if (p_bitmap == nullptr) return false;
  uint32_t t_x = 0, t_y = 0, t_width = 0, t_height = 0;
  // The answer is ignored on purpose of the zeros set above: with no overlap they stand, and the
  // caller gets true and a bitmap without pixels rather than a failure.
  ClipToBitmap(p_bitmap, p_rect, t_x, t_y, t_width, t_height);
  if (t_x == 0 && t_y == 0 && t_width == p_bitmap->width && t_height == p_bitmap->height)
    return KyBitmapCopy(p_bitmap, r_copy);
  KyBitmap *t_copy = nullptr;
  if (!KyBitmapCreate(t_width, t_height, t_copy)) return false;
  // The new bitmap starts with both flags 0, so the rescan in KyBitmapCopyRect happens only when
  // the source has transparency; the flags then describe the part and not the whole source.
  KyBitmapCopyRect(p_bitmap, t_copy, static_cast<int32_t>(t_x), static_cast<int32_t>(t_y), 0, 0,
                   static_cast<int32_t>(t_width), static_cast<int32_t>(t_height));
  r_copy = t_copy;
  return true;
}

void KyBitmapClear(KyBitmap *p_bitmap) {
  if (p_bitmap->pixels != nullptr) memset(p_bitmap->pixels, 0, size_t{p_bitmap->stride} * p_bitmap->height);
  p_bitmap->has_transparency = 1;
}

void KyBitmapClearRect(KyBitmap *p_bitmap, const KyRectangle &p_rect) {
  uint32_t t_x, t_y, t_width, t_height;
  if (ClipToBitmap(p_bitmap, p_rect, t_x, t_y, t_width, t_height))
    for (uint32_t y = t_y; y < t_y + t_height; y++) memset(KyBitmapRow(p_bitmap, y) + t_x, 0, size_t{t_width} * 4);
  // Set even when the rectangle missed the bitmap, so the flag may claim too much until the next
  // KyBitmapCheckTransparency. has_alpha stays, because clearing cannot create a partial alpha.
  p_bitmap->has_transparency = 1;
}

void KyBitmapFill(KyBitmap *p_bitmap, uint32_t p_pixel) {
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_row[x] = p_pixel;
  }
}

void KyBitmapSetFromMonochromeRows(KyBitmap *p_bitmap, const uint8_t *p_rows, uint32_t p_step, uint32_t p_pixel) {
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    const uint8_t *t_bits = p_rows + size_t{y} * p_step;
    uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    // x moves eight pixels at a time, one source byte per step. Pixels under clear bits keep their
    // value, so several planes can be laid over each other in different colours.
    for (uint32_t x = 0; x < p_bitmap->width; x += 8) {
      // Most bytes of a plane are empty.
      uint32_t t_byte = t_bits[x >> 3];
      if (t_byte == 0) continue;
      // The last byte of a row may be used only in part: with a width of 10 the second byte covers
      // pixels 8 and 9, and its low six bits are ignored.
      uint32_t t_end = x + 8 < p_bitmap->width ? x + 8 : p_bitmap->width;
      for (uint32_t i = x; i < t_end; i++)
        if (t_byte & (0x80u >> (i - x))) t_row[i] = p_pixel;
    }
  }
}

uint32_t KyBitmapGetPixel(const KyBitmap *p_bitmap, uint32_t p_x, uint32_t p_y) {
  if (p_bitmap == nullptr || p_x >= p_bitmap->width || p_y >= p_bitmap->height) return 0;
  return KyBitmapRow(p_bitmap, p_y)[p_x];
}

// Unlike KyBitmapGetPixel, whose 0 may also be a real transparent pixel, this tells a miss from a
// pixel; r_pixel is untouched on a miss.
bool KyBitmapReadPixel(const KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel) {
  if (p_bitmap == nullptr || p_x < 0 || p_y < 0 || static_cast<uint32_t>(p_x) >= p_bitmap->width ||
      static_cast<uint32_t>(p_y) >= p_bitmap->height)
    return false;
  r_pixel = KyBitmapRow(p_bitmap, static_cast<uint32_t>(p_y))[p_x];
  return true;
}

// Colours are kept as they are, not rescaled to the new alpha. The flags are not updated either,
// so the caller has to set them or rescan.
void KyBitmapSetAllAlpha(KyBitmap *p_bitmap, uint8_t p_alpha) {
  uint32_t t_alpha = static_cast<uint32_t>(p_alpha) << 24;
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_row[x] = (t_row[x] & 0x00FFFFFFu) | t_alpha;
  }
}

KyBitmap *KyBitmapCheckTransparency(KyBitmap *p_bitmap) {
  if (p_bitmap == nullptr) return nullptr;
  bool t_transparent = false, t_partial = false;
  // The break below leaves only the current row; the t_partial test here ends the whole scan. An
  // alpha of 0 does not stop it, since a partial alpha may still follow, and a fully opaque bitmap
  // is read to its end.
  for (uint32_t y = 0; y < p_bitmap->height && !t_partial; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_alpha = t_row[x] >> 24;
      if (t_alpha == 255) continue;
      t_transparent = true;
      // Both flags are then true and nothing more can change.
      if (t_alpha != 0) {
        t_partial = true;
        break;
      }
    }
  }
  p_bitmap->has_transparency = t_transparent ? 1 : 0;
  p_bitmap->has_alpha = t_partial ? 1 : 0;
  return p_bitmap;
}

bool KyBitmapHasTransparency(const KyBitmap *p_bitmap) { return p_bitmap != nullptr && p_bitmap->has_transparency; }

bool KyBitmapGetTransparency(const KyBitmap *p_bitmap, bool &r_has_alpha) {
  if (p_bitmap == nullptr) return false;
  r_has_alpha = p_bitmap->has_alpha != 0;
  return p_bitmap->has_transparency != 0;
}

// Nothing in the bitmap records that its pixels are premultiplied, so a second call scales them
// again: 0x80FF0000 becomes 0x80800000, then 0x80400000. The flag must be current, because a clear
// one skips the work.
void KyBitmapPremultiply(KyBitmap *p_bitmap) {
  if (!p_bitmap->has_transparency) return;
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_row[x] = KyGfxPremultiplyPixel(t_row[x]);
  }
}

// Going to premultiplied and back loses precision: a channel of 100 at alpha 128 is stored as 50
// and returns as 50 * 255 / 128 = 99.
uint32_t KyBitmapUnpremultiplyPixel(uint32_t p_pixel) {
  uint32_t t_alpha = p_pixel >> 24;
  if (t_alpha == 255) return p_pixel;
  if (t_alpha == 0) return 0;
  return (t_alpha << 24) | UnpremultiplyChannel(p_pixel, 16, t_alpha) | UnpremultiplyChannel(p_pixel, 8, t_alpha) |
         UnpremultiplyChannel(p_pixel, 0, t_alpha);
}

void KyBitmapUnpremultiply(KyBitmap *p_bitmap) {
  if (!p_bitmap->has_transparency) return;
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_row[x] = KyBitmapUnpremultiplyPixel(t_row[x]);
  }
}

void KyMaskRowsToAlpha(uint32_t *x_pixels, uint32_t p_pixel_stride, const uint8_t *p_rows, uint32_t p_row_step,
                       uint32_t p_first_bit, uint32_t p_width, uint32_t p_height) {
  for (uint32_t y = 0; y < p_height; y++) {
    uint32_t *t_row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(x_pixels) + size_t{y} * p_pixel_stride);
    const uint8_t *t_bits = p_rows + size_t{y} * p_row_step;
    // The mask starts at the row's first bit and moves right. With p_first_bit = 3 and a width of
    // 7, five pixels come from the first byte and two from the next.
    uint32_t t_mask = 0x80u >> p_first_bit;
    for (uint32_t x = 0; x < p_width; x++) {
      // The next byte is read only when a pixel still needs it.
      if (t_mask == 0) {
        t_bits++;
        t_mask = 0x80u;
      }
      t_row[x] = (*t_bits & t_mask) ? (t_row[x] | 0xFF000000u) : 0;
      t_mask >>= 1;
    }
  }
}

void KyAlphaToMaskRows(const uint32_t *p_pixels, uint32_t p_pixel_stride, uint8_t *r_rows, uint32_t p_row_step,
                       uint32_t p_width, uint32_t p_height, uint8_t p_threshold) {
  for (uint32_t y = 0; y < p_height; y++) {
    const uint32_t *t_row =
        reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(p_pixels) + size_t{y} * p_pixel_stride);
    uint8_t *t_bits = r_rows + size_t{y} * p_row_step;
    uint32_t t_byte = 0;
    for (uint32_t x = 0; x < p_width; x++) {
      // The comparison is strict: threshold 0 sets a bit for every alpha but 0, and threshold 255
      // sets none.
      if ((t_row[x] >> 24) > p_threshold) t_byte |= 0x80u >> (x & 7);
      // Bits are gathered in t_byte and stored when the byte is full or the row ends. A width of
      // 10 stores at x = 7 and x = 9.
      if ((x & 7) == 7 || x + 1 == p_width) {
        t_bits[x >> 3] = static_cast<uint8_t>(t_byte);
        t_byte = 0;
      }
    }
  }
}

// p_row_step must be at least the width in bits rounded up to whole bytes, or rows run into each
// other. KyMaskRowBytes gives such a step, for example 8 for a width of 33.
void KyBitmapGetMaskRows(const KyBitmap *p_bitmap, uint8_t *r_rows, uint32_t p_row_step, uint8_t p_threshold) {
  KyAlphaToMaskRows(p_bitmap->pixels, p_bitmap->stride, r_rows, p_row_step, p_bitmap->width, p_bitmap->height,
                    p_threshold);
}

void KyAlphaToBytes(const uint32_t *p_pixels, uint32_t p_pixel_stride, uint8_t *r_plane, uint32_t p_plane_step,
                    uint32_t p_width, uint32_t p_height) {
  for (uint32_t y = 0; y < p_height; y++) {
    const uint32_t *t_row =
        reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(p_pixels) + size_t{y} * p_pixel_stride);
    // One byte is written per pixel; bytes between the width and the plane step are left alone.
    uint8_t *t_plane = r_plane + size_t{y} * p_plane_step;
    for (uint32_t x = 0; x < p_width; x++) t_plane[x] = static_cast<uint8_t>(t_row[x] >> 24);
  }
}

bool KyBitmapFromRaster(const KyGfxRaster &p_raster, KyBitmap *&r_bitmap) {
  // Only 32-bit pixels can be viewed, and a stride shorter than a row would make rows overlap.
  if (p_raster.format == kKyGfxRasterFormatAlpha || p_raster.stride < p_raster.width * 4u) return false;
  KyBitmap *t_bitmap = KyNew<KyBitmap>();
  if (t_bitmap == nullptr) return false;
  // Both flags are assumed from the format without a scan, so they may claim more than the pixels
  // hold. The pixels must outlive the record.
  uint8_t t_transparent = p_raster.format != kKyGfxRasterFormatOpaque ? 1 : 0;
  *t_bitmap = KyBitmap{p_raster.width, p_raster.height,  p_raster.stride, static_cast<uint32_t *>(p_raster.pixels),
                       t_transparent,  t_transparent,    false};
  r_bitmap = t_bitmap;
  return true;
}

KyGfxRaster KyBitmapGetRaster(const KyBitmap *p_bitmap, bool p_premultiplied) {
  // The flags may trail pixels a caller changed; the format must not.
  KyBitmapCheckTransparency(const_cast<KyBitmap *>(p_bitmap));
  // p_premultiplied only chooses the label; no pixel is converted. The raster borrows the bitmap's
  // pixels and is valid only as long as they are.
  KyGfxRasterFormat t_format = !p_bitmap->has_transparency ? kKyGfxRasterFormatOpaque
                               : p_premultiplied           ? kKyGfxRasterFormatPremultiplied
                                                           : kKyGfxRasterFormatUnpremultiplied;
  return KyGfxRaster{t_format, p_bitmap->width, p_bitmap->height, p_bitmap->stride, p_bitmap->pixels};
}

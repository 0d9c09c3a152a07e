#include "graphics/bitmap.h"

#include "core/memory.h"

bool KyBitmapCreate(uint32_t p_width, uint32_t p_height, KyBitmap *&r_bitmap) {
  // Rows are addressed with 32-bit strides.
  if (p_width > 0x3FFFFFFFu || (p_width != 0 && p_height > 0xFFFFFFFFu / (p_width * 4u))) return false;
  KyBitmap *t_bitmap = KyNew<KyBitmap>();
  if (t_bitmap == nullptr) return false;
  *t_bitmap = KyBitmap{p_width, p_height, p_width * 4u, nullptr, 0, 0, true};
  size_t t_size = static_cast<size_t>(t_bitmap->stride) * p_height;
  if (t_size != 0) {
    void *t_pixels;
    if (!KyMemoryAllocate(t_size, t_pixels)) {
      delete t_bitmap;
      return false;
    }
    KyMemoryClear(t_pixels, t_size);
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

bool KyBitmapFromRaster(const KyGfxRaster &p_raster, KyBitmap *&r_bitmap) {
  if (p_raster.format == kKyGfxRasterFormatAlpha || p_raster.stride < p_raster.width * 4u) return false;
  KyBitmap *t_bitmap = KyNew<KyBitmap>();
  if (t_bitmap == nullptr) return false;
  *t_bitmap = KyBitmap{p_raster.width, p_raster.height, p_raster.stride, static_cast<uint32_t *>(p_raster.pixels),
                       0, 0, false};
  r_bitmap = t_bitmap;
  return true;
}

KyGfxRaster KyBitmapGetRaster(const KyBitmap *p_bitmap, bool p_premultiplied) {
  KyBitmapCheckTransparency(const_cast<KyBitmap *>(p_bitmap));
  KyGfxRasterFormat t_format = !p_bitmap->has_transparency ? kKyGfxRasterFormatOpaque
                               : p_premultiplied           ? kKyGfxRasterFormatPremultiplied
                                                           : kKyGfxRasterFormatUnpremultiplied;
  return KyGfxRaster{t_format, p_bitmap->width, p_bitmap->height, p_bitmap->stride, p_bitmap->pixels};
}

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
  for (uint32_t y = 0; y < p_bitmap->height && !t_partial; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_alpha = t_row[x] >> 24;
      if (t_alpha == 255) continue;
      t_transparent = true;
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

uint32_t KyBitmapUnpremultiplyPixel(uint32_t p_pixel) {
  uint32_t t_alpha = p_pixel >> 24;
  if (t_alpha == 255) return p_pixel;
  if (t_alpha == 0) return 0;
  uint32_t t_half = t_alpha / 2;
  auto t_channel = [&](uint32_t p_shift) {
    uint32_t t_value = ((p_pixel >> p_shift) & 0xFFu) * 255u;
    uint32_t t_straight = (t_value + t_half) / t_alpha;
    return (t_straight > 255u ? 255u : t_straight) << p_shift;
  };
  return (t_alpha << 24) | t_channel(16) | t_channel(8) | t_channel(0);
}

void KyBitmapUnpremultiply(KyBitmap *p_bitmap) {
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_row[x] = KyBitmapUnpremultiplyPixel(t_row[x]);
  }
}

bool KyBitmapReadPixel(const KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel) {
  if (p_bitmap == nullptr || p_x < 0 || p_y < 0 || static_cast<uint32_t>(p_x) >= p_bitmap->width ||
      static_cast<uint32_t>(p_y) >= p_bitmap->height)
    return false;
  r_pixel = KyBitmapRow(p_bitmap, static_cast<uint32_t>(p_y))[p_x];
  return true;
}

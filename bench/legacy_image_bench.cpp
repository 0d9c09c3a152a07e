// The legacy compressed form over a 1920 x 1080 bitmap in each of its
// shapes (planes, 4-bit and 8-bit indices, 32-bit pixels), with and without
// transparent pixels: encoding and decoding in megapixels a second, best of
// five, and the code's size against the raw pixels. The pictures are bands
// and blocks of colour with noise in the 32-bit one, as painted images are.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/memory.h"
#include "images/compressed_image.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

KyBitmap *Picture(uint32_t p_colors, bool p_transparent, bool p_noise) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(kWidth, kHeight, t_bitmap)) return nullptr;
  std::mt19937 t_random(3);
  for (uint32_t y = 0; y < kHeight; y++) {
    uint32_t *t_row = KyBitmapRow(t_bitmap, y);
    for (uint32_t x = 0; x < kWidth; x++) {
      uint32_t t_color = (x / 37 + y / 23 * 7) % p_colors;
      uint32_t t_pixel = 0xFF000000u | (t_color * 0x2F1B07u & 0xFFFFFFu);
      if (p_noise) t_pixel ^= t_random() & 0x0F0F0Fu;
      if (p_transparent && (x / 64 + y / 64) % 5 == 0) t_pixel = 0;
      t_row[x] = t_pixel;
    }
  }
  KyBitmapCheckTransparency(t_bitmap);
  return t_bitmap;
}

uint64_t CodeSize(const KyCompressedImage *p_record) {
  uint64_t t_size = p_record->size + p_record->mask_size;
  if (p_record->planes != nullptr)
    for (uint32_t i = 0; i < p_record->color_count; i++) t_size += p_record->plane_sizes[i];
  return t_size;
}

}  // namespace

int main() {
  struct Shape {
    const char *name;
    uint32_t colors;
    bool noise;
  } t_shapes[] = {{"planes (6 colours)", 6, false},
                  {"4-bit (14 colours)", 14, false},
                  {"8-bit (200 colours)", 200, false},
                  {"32-bit (noisy)", 64, true}};
  const double t_megapixels = kWidth * kHeight / 1e6;
  printf("%-22s %-12s %12s %12s %10s\n", "legacy form", "transparent", "encode MP/s", "decode MP/s", "size %");
  for (const Shape &t_shape : t_shapes)
    for (bool t_transparent : {false, true}) {
      KyBitmap *t_bitmap = Picture(t_shape.colors, t_transparent, t_shape.noise);
      if (t_bitmap == nullptr) return 1;
      double t_encode = 1e9, t_decode = 1e9;
      uint64_t t_size = 0;
      for (int t_run = 0; t_run < 5; t_run++) {
        KyCompressedImage *t_record = nullptr;
        auto t_start = std::chrono::steady_clock::now();
        if (!KyCompressedImageCompressLegacy(t_bitmap, t_record)) return 1;
        double t_seconds = BenchSeconds(t_start);
        if (t_seconds < t_encode) t_encode = t_seconds;
        t_size = CodeSize(t_record);
        KyBitmap *t_back = nullptr;
        t_start = std::chrono::steady_clock::now();
        if (!KyCompressedImageDecompress(t_record, t_back)) return 1;
        t_seconds = BenchSeconds(t_start);
        if (t_seconds < t_decode) t_decode = t_seconds;
        KyBitmapDestroy(t_back);
        KyCompressedImageDestroy(t_record);
      }
      printf("%-22s %-12s %12.1f %12.1f %10.2f\n", t_shape.name, t_transparent ? "yes" : "no",
             t_megapixels / t_encode, t_megapixels / t_decode, 100.0 * t_size / (kWidth * kHeight * 4.0));
      KyBitmapDestroy(t_bitmap);
    }
  return 0;
}

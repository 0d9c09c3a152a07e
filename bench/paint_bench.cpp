// Painting's pixel work: a bucket fill of a 4000 x 4000 painting and
// 10,000 brush stamps along strokes, each stamp's coverage put on as paint.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "graphics/bitmap.h"
#include "images/paint_pixels.h"

namespace {

void BM_BucketFill4000(benchmark::State &p_state) {
  const uint32_t t_size = 4000;
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(t_size, t_size, t_bitmap)) {
    p_state.SkipWithError("no memory");
    return;
  }
  std::vector<uint8_t> t_mask(static_cast<size_t>(t_size) * t_size);
  for (auto _ : p_state) {
    p_state.PauseTiming();
    KyBitmapFill(t_bitmap, 0xFFFFFFFFu);
    std::fill(t_mask.begin(), t_mask.end(), 0);
    p_state.ResumeTiming();
    KyPaintFillMask(t_bitmap, 10, 10, t_mask.data());
    KyPaintApplyMask(t_bitmap, t_mask.data(), KyRectangle{0, 0, 4000, 4000}, KyPaintSource{0xFFFF0000u, nullptr});
    benchmark::DoNotOptimize(t_bitmap->pixels[0]);
  }
  KyBitmapDestroy(t_bitmap);
}
BENCHMARK(BM_BucketFill4000)->Unit(benchmark::kMillisecond);

void BM_BrushStamps10000(benchmark::State &p_state) {
  const uint32_t t_size = 1024;
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(t_size, t_size, t_bitmap)) {
    p_state.SkipWithError("no memory");
    return;
  }
  std::vector<uint8_t> t_mask(static_cast<size_t>(t_size) * t_size, 0);
  // A round brush of 16 x 16, premultiplied black.
  uint32_t t_stamp[16 * 16];
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) t_stamp[y * 16 + x] = (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) <= 56 ? 0xFF000000u : 0;
  for (auto _ : p_state) {
    // Strokes of one stamp a point, as the brush lays them down, each
    // stamp's area painted and its coverage cleared for the next.
    uint32_t t_stamps = 0;
    for (int32_t t_row = 0; t_stamps < 10000; t_row = (t_row + 37) % 1000) {
      KyPaintLinePoints(0, t_row, 999, (t_row + 500) % 1000, [&](int32_t x, int32_t y) {
        if (t_stamps == 10000) return;
        t_stamps++;
        const KyRectangle t_area = KyPaintStampMask(t_mask.data(), t_size, t_size, t_stamp, 64, 16, 16, x, y);
        KyPaintApplyMask(t_bitmap, t_mask.data(), t_area, KyPaintSource{0xFF0000FFu, nullptr});
        for (int32_t r = t_area.y; r < t_area.y + t_area.height; r++)
          std::fill_n(t_mask.begin() + static_cast<size_t>(r) * t_size + t_area.x, t_area.width, 0);
      });
    }
    benchmark::DoNotOptimize(t_bitmap->pixels[0]);
  }
  KyBitmapDestroy(t_bitmap);
}
BENCHMARK(BM_BrushStamps10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Resampling at the three qualities and flipping, on lines and small
// bitmaps whose answers can be worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "graphics/bitmap.h"
#include "images/pixel_algorithms.h"
#include "support/allocation_failures.h"
#include "support/png_write.h"

namespace {

struct BitmapDeleter {
  void operator()(KyBitmap *p_bitmap) const { KyBitmapDestroy(p_bitmap); }
};
using OwnedBitmap = std::unique_ptr<KyBitmap, BitmapDeleter>;

OwnedBitmap MakeBitmap(uint32_t p_width, uint32_t p_height, const std::vector<uint32_t> &p_pixels) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  for (uint32_t i = 0; i < p_pixels.size(); i++) KyBitmapSetPixel(t_bitmap, i % p_width, i / p_width, p_pixels[i]);
  return OwnedBitmap(t_bitmap);
}

std::vector<uint32_t> Pixels(const KyBitmap *p_bitmap) {
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_pixels.push_back(KyBitmapRow(p_bitmap, y)[x]);
  return t_pixels;
}

OwnedBitmap Resample(const KyBitmap *p_bitmap, uint32_t p_width, uint32_t p_height, uint32_t p_quality) {
  KyBitmap *t_result = nullptr;
  EXPECT_TRUE(KyBitmapResample(p_bitmap, p_width, p_height, p_quality, t_result));
  return OwnedBitmap(t_result);
}

// An opaque grey of the value.
uint32_t Grey(uint32_t p_value) { return 0xFF000000u | p_value * 0x010101u; }

std::vector<uint32_t> Greys(const std::vector<uint32_t> &p_values) {
  std::vector<uint32_t> t_pixels;
  for (uint32_t v : p_values) t_pixels.push_back(Grey(v));
  return t_pixels;
}

TEST(PixelResample, SplineLinesOfOneRow) {
  struct Case {
    const char *what;
    std::vector<uint32_t> from;
    uint32_t width;
    std::vector<uint32_t> to;
  };
  const Case t_cases[] = {
      {"two values to five: quarter steps rounded half up", {0, 255}, 5, {0, 64, 128, 191, 255}},
      {"same width copies", {7, 200, 13, 90, 255, 0}, 6, {7, 200, 13, 90, 255, 0}},
      {"width 1 is the rounded mean", {0, 255, 100}, 1, {118}},
      {"width 1 of two values", {0, 255}, 1, {128}},
      {"one value enlarged", {77}, 4, {77, 77, 77, 77}},
      {"constant line shrunk", std::vector<uint32_t>(11, 93), 3, {93, 93, 93}},
      {"constant line enlarged", std::vector<uint32_t>(4, 93), 9, std::vector<uint32_t>(9, 93)},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    OwnedBitmap t_line = MakeBitmap(static_cast<uint32_t>(t_case.from.size()), 1, Greys(t_case.from));
    OwnedBitmap t_result = Resample(t_line.get(), t_case.width, 1, 2);
    EXPECT_EQ(Pixels(t_result.get()), Greys(t_case.to));
  }
}

TEST(PixelResample, SplineKeepsConstantsAndChannelsApartInBothPasses) {
  // Each channel its own constant, alpha too: both passes keep every one.
  OwnedBitmap t_flat = MakeBitmap(9, 7, std::vector<uint32_t>(63, 0x80C01040u));
  for (auto t_size : {std::pair<uint32_t, uint32_t>{3, 20}, {20, 3}, {1, 1}, {9, 2}}) {
    OwnedBitmap t_result = Resample(t_flat.get(), t_size.first, t_size.second, 2);
    EXPECT_EQ(Pixels(t_result.get()), std::vector<uint32_t>(t_size.first * t_size.second, 0x80C01040u));
  }
  // A spline through a ramp is the ramp: enlarging a column of 0, 51, 102
  // samples it at thirds of (N - 1) / M.
  OwnedBitmap t_ramp = MakeBitmap(1, 3, Greys({0, 51, 102}));
  OwnedBitmap t_tall = Resample(t_ramp.get(), 1, 6, 2);
  EXPECT_EQ(Pixels(t_tall.get()), Greys({0, 17, 34, 51, 68, 85}));
  // Shrinking the ramp by windows of (N - 1) / M: means 25.5 and 76.5.
  OwnedBitmap t_row = MakeBitmap(3, 1, Greys({0, 51, 102}));
  OwnedBitmap t_short = Resample(t_row.get(), 2, 1, 2);
  EXPECT_EQ(Pixels(t_short.get()), Greys({26, 77}));
}

TEST(PixelResample, SplineIsRowsThenColumnsEachOnItsOwn) {
  // Random pixels, 7 x 6 to 17 x 3 and 3 x 13: the whole bitmap at once must
  // equal each row alone, then each column of that alone.
  std::mt19937 t_random(9);
  std::vector<uint32_t> t_pixels(7 * 6);
  for (uint32_t &p : t_pixels) p = t_random();
  OwnedBitmap t_source = MakeBitmap(7, 6, t_pixels);
  for (auto t_size : {std::pair<uint32_t, uint32_t>{17, 3}, {3, 13}}) {
    uint32_t w = t_size.first, h = t_size.second;
    std::vector<uint32_t> t_rows;
    for (uint32_t y = 0; y < 6; y++) {
      OwnedBitmap t_row = MakeBitmap(7, 1, std::vector<uint32_t>(t_pixels.begin() + y * 7, t_pixels.begin() + y * 7 + 7));
      std::vector<uint32_t> t_out = Pixels(Resample(t_row.get(), w, 1, 2).get());
      t_rows.insert(t_rows.end(), t_out.begin(), t_out.end());
    }
    std::vector<uint32_t> t_expected(w * h);
    for (uint32_t x = 0; x < w; x++) {
      std::vector<uint32_t> t_column;
      for (uint32_t y = 0; y < 6; y++) t_column.push_back(t_rows[y * w + x]);
      OwnedBitmap t_line = MakeBitmap(1, 6, t_column);
      std::vector<uint32_t> t_out = Pixels(Resample(t_line.get(), 1, h, 2).get());
      for (uint32_t y = 0; y < h; y++) t_expected[y * w + x] = t_out[y];
    }
    EXPECT_EQ(Pixels(Resample(t_source.get(), w, h, 2).get()), t_expected) << w << "x" << h;
  }
}

TEST(PixelResample, BilinearRepeatsTheLastColumnAndRow) {
  // 2 x 2 to 4 x 4: positions 0, 0.5, 1, 1.5 in each direction; 1.5 has no
  // next pixel and takes the last one again.
  OwnedBitmap t_square = MakeBitmap(2, 2, {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu, 0x00FFFFFFu});
  OwnedBitmap t_result = Resample(t_square.get(), 4, 4, 1);
  std::vector<uint32_t> t_pixels = Pixels(t_result.get());
  EXPECT_EQ(t_pixels[0], 0xFF000000u);
  // Half way: 128 x 255 / 255 rounded, red and blue lanes alike.
  EXPECT_EQ(t_pixels[1], 0xFF800000u);
  EXPECT_EQ(t_pixels[2], 0xFFFF0000u);
  EXPECT_EQ(t_pixels[3], 0xFFFF0000u);
  EXPECT_EQ(t_pixels[4 * 3 + 0], 0xFF0000FFu);
  EXPECT_EQ(t_pixels[4 * 2 + 0], 0xFF0000FFu);
  EXPECT_EQ(t_pixels[4 * 1 + 0], 0xFF000080u);
  EXPECT_EQ(t_pixels[4 * 3 + 3], 0x00FFFFFFu);
  EXPECT_EQ(t_pixels[4 * 3 + 2], 0x00FFFFFFu);
  EXPECT_EQ(t_pixels[4 * 2 + 3], 0x00FFFFFFu);
  // The middle of all four: e = 64, weights 63, 64, 64 and 64; alpha is
  // weighted straight like the colours.
  EXPECT_EQ(t_pixels[4 * 1 + 1], 0xBF804080u);
}

TEST(PixelResample, NearestStepsInSixtyFourBitsOnLongSources) {
  // 70,000 x 65,536 passes 32 bits; the step is still exact.
  const uint32_t t_long = 70000;
  std::vector<uint32_t> t_values(t_long);
  for (uint32_t i = 0; i < t_long; i++) t_values[i] = 0xFF000000u | i;
  OwnedBitmap t_row = MakeBitmap(t_long, 1, t_values);
  OwnedBitmap t_column = MakeBitmap(1, t_long, t_values);
  std::vector<uint32_t> t_expected;
  for (uint32_t x = 0; x < 7; x++) t_expected.push_back(0xFF000000u | x * 10000);
  for (uint32_t t_quality : {0u, 3u}) {
    EXPECT_EQ(Pixels(Resample(t_row.get(), 7, 1, t_quality).get()), t_expected);
    EXPECT_EQ(Pixels(Resample(t_column.get(), 1, 7, t_quality).get()), t_expected);
  }
  // Enlarging repeats each pixel.
  OwnedBitmap t_two = MakeBitmap(2, 1, {1, 2});
  EXPECT_EQ(Pixels(Resample(t_two.get(), 5, 2, 0).get()), std::vector<uint32_t>({1, 1, 1, 2, 2, 1, 1, 1, 2, 2}));
}

TEST(PixelResample, FlagsFollowTheQuality) {
  OwnedBitmap t_edge = MakeBitmap(2, 1, {0xFFFFFFFFu, 0});
  t_edge->has_transparency = true;
  struct Case {
    uint32_t quality;
    bool alpha;
  };
  for (Case t_case : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}}) {
    OwnedBitmap t_result = Resample(t_edge.get(), 3, 3, t_case.quality);
    EXPECT_TRUE(t_result->has_transparency);
    EXPECT_EQ(t_result->has_alpha != 0, t_case.alpha) << t_case.quality;
  }
  // Nothing to sample: the result is transparent.
  OwnedBitmap t_empty = MakeBitmap(0, 0, {});
  OwnedBitmap t_result = Resample(t_empty.get(), 2, 2, 2);
  EXPECT_EQ(Pixels(t_result.get()), std::vector<uint32_t>(4, 0));
  EXPECT_TRUE(t_result->has_transparency);
}

TEST(PixelResample, FailingAllocationsLeaveNothing) {
  OwnedBitmap t_source = MakeBitmap(5, 4, std::vector<uint32_t>(20, 0xFF123456u));
  for (uint32_t t_quality : {0u, 1u, 2u}) {
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyBitmap *t_result = nullptr;
      bool t_ok = x_step.run([&] { return KyBitmapResample(t_source.get(), 3, 7, t_quality, t_result); });
      if (t_ok) KyBitmapDestroy(t_result);
      return t_ok;
    });
  }
}

TEST(PixelResample, SplineAveragesWhenShrinkingWhereNearestPicks) {
  // A one-pixel checkerboard shrunk by four: the spline's window means are
  // mid grey, nearest pixels stay black or white.
  std::vector<uint32_t> t_board;
  for (uint32_t i = 0; i < 64 * 64; i++) t_board.push_back(Grey(((i % 64) + (i / 64)) % 2 ? 255 : 0));
  OwnedBitmap t_checks = MakeBitmap(64, 64, t_board);
  for (uint32_t p : Pixels(Resample(t_checks.get(), 16, 16, 2).get())) {
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 8);
    EXPECT_EQ(p >> 24, 255u);
  }
  for (uint32_t p : Pixels(Resample(t_checks.get(), 16, 16, 0).get())) EXPECT_TRUE(p == Grey(0) || p == Grey(255));
}

TEST(PixelResample, PicturesForAPersonToLookAt) {
  // A small picture with a gradient, a hard edge and a disc, enlarged eight
  // times at each quality, side by side (nearest, bilinear, spline).
  const uint32_t w = 16, h = 12, k = 8;
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      int dx = static_cast<int>(x) - 10, dy = static_cast<int>(y) - 6;
      uint32_t t_pixel = 0xFF000000u | (x * 16) << 16 | (y * 20) << 8 | (x < 5 ? 0xFF : 0x20);
      if (dx * dx + dy * dy < 12) t_pixel = 0xFFFFE000u;
      t_pixels.push_back(t_pixel);
    }
  OwnedBitmap t_small = MakeBitmap(w, h, t_pixels);
  OwnedBitmap t_large[3] = {Resample(t_small.get(), w * k, h * k, 0), Resample(t_small.get(), w * k, h * k, 1),
                            Resample(t_small.get(), w * k, h * k, 2)};
  // Enlarged, every quality keeps the corners' colours.
  for (const OwnedBitmap &t_bitmap : t_large) EXPECT_EQ(KyBitmapRow(t_bitmap.get(), 0)[0], t_pixels[0]);
  const char *t_folder = getenv("KY_TEST_PNG_DIR");
  if (t_folder == nullptr) return;
  std::string t_path = std::string(t_folder) + "/pixel_resample_qualities.png";
  EXPECT_TRUE(KyWriteRgbPng(t_path.c_str(), w * k * 3 + 8, h * k, [&](uint32_t x, uint32_t y) {
    uint32_t t_panel = x / (w * k + 4), t_x = x % (w * k + 4);
    if (t_panel > 2 || t_x >= w * k) return 0xFFFFFFu;
    return KyBitmapRow(t_large[t_panel].get(), y)[t_x] & 0xFFFFFFu;
  }));
}

TEST(PixelFlip, EachWayAndBoth) {
  // 3 x 3, pixel value its position.
  std::vector<uint32_t> t_grid = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    bool horizontal, vertical;
    std::vector<uint32_t> expected;
  };
  const Case t_cases[] = {
      {false, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {true, false, {3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {false, true, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
      // The middle column turns upside down, the middle row is mirrored.
      {true, true, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case &t_case : t_cases) {
    OwnedBitmap t_bitmap = MakeBitmap(3, 3, t_grid);
    t_bitmap->has_alpha = true;
    KyBitmapFlip(t_bitmap.get(), t_case.horizontal, t_case.vertical);
    EXPECT_EQ(Pixels(t_bitmap.get()), t_case.expected) << t_case.horizontal << t_case.vertical;
    EXPECT_TRUE(t_bitmap->has_alpha);
  }
  // Even height both ways, and a single row vertically.
  OwnedBitmap t_wide = MakeBitmap(3, 2, {1, 2, 3, 4, 5, 6});
  KyBitmapFlip(t_wide.get(), true, true);
  EXPECT_EQ(Pixels(t_wide.get()), std::vector<uint32_t>({6, 5, 4, 3, 2, 1}));
  OwnedBitmap t_row = MakeBitmap(3, 1, {1, 2, 3});
  KyBitmapFlip(t_row.get(), false, true);
  EXPECT_EQ(Pixels(t_row.get()), std::vector<uint32_t>({1, 2, 3}));
  KyBitmapFlip(nullptr, true, true);
}

}  // namespace

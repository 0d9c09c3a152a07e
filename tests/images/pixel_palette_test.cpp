// Palettes: median cut, mapping onto a palette with and without error
// diffusion, two-level alpha, the colour cube and palettes as text. The
// plain readings of the rules written out here (a scan of the whole
// palette, sorting for the median) are the answers the fast ones must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/memory.h"
#include "graphics/bitmap.h"
#include "images/indexed_bitmap.h"
#include "images/pixel_algorithms.h"
#include "support/allocation_failures.h"

namespace {

// Lets unique_ptr free a bitmap with the library's own call, also when an ASSERT leaves a test
// early.
struct BitmapDeleter {
  void operator()(KyBitmap *p_bitmap) const { KyBitmapDestroy(p_bitmap); }
};
using OwnedBitmap = std::unique_ptr<KyBitmap, BitmapDeleter>;
struct IndexedDeleter {
  void operator()(KyIndexedBitmap *p_indexed) const { KyIndexedBitmapDestroy(p_indexed); }
};
using OwnedIndexed = std::unique_ptr<KyIndexedBitmap, IndexedDeleter>;

OwnedBitmap MakeBitmap(uint32_t p_width, uint32_t p_height, const std::vector<uint32_t> &p_pixels) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  // Pixels go row by row: at width 3, pixel 4 lands at (1, 1). A list shorter than the image
  // leaves the rest as KyBitmapCreate made it.
  for (uint32_t i = 0; i < p_pixels.size(); i++) KyBitmapSetPixel(t_bitmap, i % p_width, i / p_width, p_pixels[i]);
  return OwnedBitmap(t_bitmap);
}

KyColor Color(uint32_t p_rgb) {
  KyColor t_color = {};
  t_color.pixel = 0xFF000000u | p_rgb;
  // Multiplying by 257 repeats the byte in both halves of the 16 bits, so 0x80 becomes 0x8080 and
  // 0xFF the full 0xFFFF. A shift right by 8 gets the byte back.
  t_color.red = static_cast<uint16_t>((p_rgb >> 16 & 0xFF) * 257);
  t_color.green = static_cast<uint16_t>((p_rgb >> 8 & 0xFF) * 257);
  t_color.blue = static_cast<uint16_t>((p_rgb & 0xFF) * 257);
  return t_color;
}

std::vector<KyColor> Palette(const std::vector<uint32_t> &p_rgbs) {
  std::vector<KyColor> t_palette;
  for (uint32_t t_rgb : p_rgbs) t_palette.push_back(Color(t_rgb));
  return t_palette;
}

// Each entry's pixel word, with its components checked against it.
std::vector<uint32_t> Words(const KyColor *p_colors, uint32_t p_count) {
  std::vector<uint32_t> t_words;
  for (uint32_t i = 0; i < p_count; i++) {
    const KyColor &c = p_colors[i];
    // A palette whose 16-bit components and pixel word disagree fails here, so tests that compare
    // words cover both. Alpha is not checked but is part of the returned word.
    EXPECT_EQ(c.red, (c.pixel >> 16 & 0xFF) * 257);
    EXPECT_EQ(c.green, (c.pixel >> 8 & 0xFF) * 257);
    EXPECT_EQ(c.blue, (c.pixel & 0xFF) * 257);
    t_words.push_back(c.pixel);
  }
  return t_words;
}

std::vector<uint8_t> Indices(const KyIndexedBitmap *p_indexed) {
  // One byte for each pixel, with the rows directly after one another.
  return std::vector<uint8_t>(p_indexed->data, p_indexed->data + p_indexed->width * p_indexed->height);
}

OwnedIndexed Dither(const KyBitmap *p_bitmap, const std::vector<KyColor> &p_palette, bool p_dither,
                    bool p_transparent) {
  KyIndexedBitmap *t_indexed = nullptr;
  // Expects success; a refusal is tested by calling KyBitmapDither directly. The result belongs to
  // the returned pointer.
  EXPECT_TRUE(KyBitmapDither(p_bitmap, p_palette.data(), static_cast<uint32_t>(p_palette.size()), p_dither,
                             p_transparent, t_indexed));
  return OwnedIndexed(t_indexed);
}

// The whole palette in index order, a strictly smaller distance winning.
uint8_t ScanNearest(const std::vector<KyColor> &p_palette, int r, int g, int b) {
  // -1 stands for no entry yet, so the first one is taken whatever its distance.
  int t_best = -1;
  uint8_t t_index = 0;
  for (size_t k = 0; k < p_palette.size(); k++) {
    // Distances are measured on 8-bit components. The largest sum, 3 * 255 * 255 = 195075, fits an
    // int easily.
    int dr = r - (p_palette[k].red >> 8), dg = g - (p_palette[k].green >> 8), db = b - (p_palette[k].blue >> 8);
    int d = dr * dr + dg * dg + db * db;
    if (t_best < 0 || d < t_best) {
      t_best = d;
      t_index = static_cast<uint8_t>(k);
    }
  }
  return t_index;
}

// Serpentine diffusion read straight off the rules, opaque pixels only.
std::vector<uint8_t> ScanDither(const std::vector<uint32_t> &p_pixels, int w, int h,
                                const std::vector<KyColor> &p_palette) {
  std::vector<uint8_t> t_indices(p_pixels.size());
  // Errors waiting for the current row and for the one below, three components to each pixel.
  std::vector<int> t_this(w * 3), t_next(w * 3);
  for (int y = 0; y < h; y++) {
    // Even rows run left to right and odd rows back. dir also turns the spreading round, so
    // "ahead" always means the next pixel visited.
    int dir = y % 2 == 0 ? 1 : -1;
    for (int n = 0; n < w; n++) {
      int x = dir > 0 ? n : w - 1 - n;
      uint32_t p = p_pixels[y * w + x];
      int v[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
      // Clamped before the search, and the error is then taken from the clamped value. Whatever
      // lay outside 0 to 255 is dropped and not passed on.
      for (int c = 0; c < 3; c++) v[c] = std::min(255, std::max(0, v[c] + t_this[x * 3 + c]));
      uint8_t k = ScanNearest(p_palette, v[0], v[1], v[2]);
      t_indices[y * w + x] = k;
      int e[3] = {v[0] - (p_palette[k].red >> 8), v[1] - (p_palette[k].green >> 8), v[2] - (p_palette[k].blue >> 8)};
      for (int c = 0; c < 3; c++) {
        // Of the error, 7/16 goes ahead, then 3/16 behind, 5/16 straight and 1/16 ahead in the row
        // below. Adding 8 and dividing truncates toward zero: 73 gives 519 / 16 = 32, and -127
        // gives -881 / 16 = -55. The fast version must round the same way to match.
        if (n + 1 < w) t_this[(x + dir) * 3 + c] += (e[c] * 7 + 8) / 16;
        // The last row has none below it to take an error.
        if (y + 1 == h) continue;
        // The first pixel visited has none behind it; an index without this test would leave the
        // row.
        if (n > 0) t_next[(x - dir) * 3 + c] += (e[c] * 3 + 8) / 16;
        t_next[x * 3 + c] += (e[c] * 5 + 8) / 16;
        if (n + 1 < w) t_next[(x + dir) * 3 + c] += (e[c] + 8) / 16;
      }
    }
    // The lower row's errors become the current ones, and the buffer is cleared because the next
    // row adds to it.
    t_this = t_next;
    std::fill(t_next.begin(), t_next.end(), 0);
  }
  return t_indices;
}

// The mask limits the colours: 0x0F0F0F leaves each component between 0 and 15. The generator is
// passed by reference, so changing the order of calls changes the test data.
std::vector<uint32_t> RandomOpaque(std::mt19937 &x_random, size_t p_count, uint32_t p_mask) {
  std::vector<uint32_t> t_pixels(p_count);
  for (uint32_t &p : t_pixels) p = 0xFF000000u | (x_random() & p_mask);
  return t_pixels;
}

TEST(PixelDither, MatchesAScanOfTheWholePalette) {
  // A fixed seed gives the same pixels on each run.
  std::mt19937 t_random(11);
  const int w = 61, h = 37;
  std::vector<uint32_t> t_pixels = RandomOpaque(t_random, w * h, 0xFFFFFF);
  // Palettes of every size class, one with repeated entries (ties go to the
  // lowest index), one clustered so most cubes list many candidates.
  std::vector<std::vector<uint32_t>> t_palettes = {
      {0x123456},
      {0x000000, 0xFFFFFF},
      {0x808080, 0x101010, 0x808080, 0x101010, 0xF0F0F0},
      RandomOpaque(t_random, 256, 0xFFFFFF),
      RandomOpaque(t_random, 200, 0x0F0F0F),
      RandomOpaque(t_random, 37, 0xFFFFFF),
  };
  for (std::vector<uint32_t> &t_rgbs : t_palettes)
    for (uint32_t &t_rgb : t_rgbs) t_rgb &= 0xFFFFFF;
  OwnedBitmap t_bitmap = MakeBitmap(w, h, t_pixels);
  // Every cube of colour space at two points (a corner and a random one).
  std::vector<uint32_t> t_space;
  // Each component is cut into 32 steps of 8 levels, and the cube number holds 5 bits of each.
  // Number 1 has its corner at 0x000008 and number 1024 at 0x080000.
  for (uint32_t t_cube = 0; t_cube < 32 * 32 * 32; t_cube++) {
    uint32_t t_corner = (t_cube >> 10) << 19 | (t_cube >> 5 & 31) << 11 | (t_cube & 31) << 3;
    t_space.push_back(0xFF000000u | t_corner);
    // Random low three bits of each component, so the point stays within its cube.
    t_space.push_back(0xFF000000u | t_corner | (t_random() & 0x070707));
  }
  // 32768 cubes at two points each are 65536 pixels, exactly 512 x 128.
  OwnedBitmap t_space_bitmap = MakeBitmap(512, 128, t_space);
  for (const std::vector<uint32_t> &t_rgbs : t_palettes) {
    std::vector<KyColor> t_palette = Palette(t_rgbs);
    std::vector<uint8_t> t_plain;
    for (uint32_t p : t_space) t_plain.push_back(ScanNearest(t_palette, p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF));
    // Without diffusion each pixel stands alone, so a wrong index here points straight to one
    // colour and its cube.
    OwnedIndexed t_mapped = Dither(t_space_bitmap.get(), t_palette, false, false);
    EXPECT_EQ(Indices(t_mapped.get()), t_plain) << t_rgbs.size();
    // With diffusion one wrong choice changes the errors that follow, so the whole sequence of
    // choices must agree with the slow version.
    OwnedIndexed t_dithered = Dither(t_bitmap.get(), t_palette, true, false);
    EXPECT_EQ(Indices(t_dithered.get()), ScanDither(t_pixels, w, h, t_palette)) << t_rgbs.size();
    // The palette is carried over whole, repeated and unused entries included.
    EXPECT_EQ(t_dithered->color_count, t_rgbs.size());
    EXPECT_EQ(t_dithered->transparent_index, kKyIndexedNoTransparency);
    EXPECT_EQ(Words(t_dithered->colors, t_dithered->color_count), Words(t_palette.data(), t_palette.size()));
  }
}

TEST(PixelDither, SerpentineErrorsWorkedByHand) {
  // Grey 128 on black and white. Row 0 left to right: 128 white (error
  // -127: -55 right, -39 below, -7 below right), 73 black (73: 32, 14, 23,
  // 5), 160 white (-95: -41, -17, -29, -5), 87 black (87: 16, 27). Row 1
  // right to left with errors -25, -1, -8, 22: 150 white (-105: -45), 75
  // black (75: 33), 160 white (-95: -41), 62 black.
  OwnedBitmap t_grey = MakeBitmap(4, 2, std::vector<uint32_t>(8, 0xFF808080u));
  std::vector<KyColor> t_palette = Palette({0x000000, 0xFFFFFF});
  EXPECT_EQ(Indices(Dither(t_grey.get(), t_palette, true, false).get()),
            std::vector<uint8_t>({1, 0, 1, 0, 0, 1, 0, 1}));
  // Without diffusion 128 is 127 away from white and 128 away from black, so every pixel is white.
  EXPECT_EQ(Indices(Dither(t_grey.get(), t_palette, false, false).get()), std::vector<uint8_t>(8, 1));
}

TEST(PixelDither, ExactPaletteColoursSpreadNoError) {
  // The colours are all different, so the nearest entry is the colour itself, at distance 0.
  std::vector<uint32_t> t_rgbs = {0xFF0000, 0x00FF00, 0x0000FF, 0x7F7F7F, 0x010203};
  std::vector<KyColor> t_palette = Palette(t_rgbs);
  std::mt19937 t_random(5);
  std::vector<uint32_t> t_pixels;
  std::vector<uint8_t> t_expected;
  for (int i = 0; i < 13 * 9; i++) {
    uint8_t k = static_cast<uint8_t>(t_random() % t_rgbs.size());
    t_expected.push_back(k);
    // Alpha is not looked at.
    t_pixels.push_back((i % 2 ? 0xFF000000u : 0x80000000u) | t_rgbs[k]);
  }
  OwnedBitmap t_bitmap = MakeBitmap(13, 9, t_pixels);
  EXPECT_EQ(Indices(Dither(t_bitmap.get(), t_palette, true, false).get()), t_expected);
  // Asking for transparency changes nothing for alpha 0x80: partly clear pixels are still mapped
  // by colour.
  EXPECT_EQ(Indices(Dither(t_bitmap.get(), t_palette, false, true).get()), t_expected);
}

TEST(PixelDither, TransparentPixels) {
  // Pure red with alpha 0 at (1, 0).
  OwnedBitmap t_bitmap = MakeBitmap(3, 1, {0xFF0000FFu, 0x00FF0000u, 0xFF00FF00u});
  std::vector<KyColor> t_palette = Palette({0x00FF00, 0xFF0000, 0x0000FF});
  for (bool t_dither : {false, true}) {
    // With transparency off, the clear pixel is mapped by the red beneath its alpha, index 1.
    OwnedIndexed t_kept = Dither(t_bitmap.get(), t_palette, t_dither, false);
    EXPECT_EQ(Indices(t_kept.get()), std::vector<uint8_t>({2, 1, 0}));
    EXPECT_EQ(t_kept->color_count, 3u);
    EXPECT_FALSE(KyIndexedBitmapHasTransparency(t_kept.get()));

    OwnedIndexed t_cleared = Dither(t_bitmap.get(), t_palette, t_dither, true);
    // The clear pixel gets index 3, an entry added after the palette's own three, so existing
    // indices keep their meaning.
    EXPECT_EQ(Indices(t_cleared.get()), std::vector<uint8_t>({2, 3, 0}));
    EXPECT_EQ(t_cleared->color_count, 4u);
    EXPECT_EQ(t_cleared->transparent_index, 3u);
    // The added entry is white with alpha 0, and its components are set to match the white.
    EXPECT_EQ(t_cleared->colors[3].pixel, 0x00FFFFFFu);
    EXPECT_EQ(t_cleared->colors[3].red, 0xFFFF);
    EXPECT_EQ(t_cleared->colors[3].green, 0xFFFF);
    EXPECT_EQ(t_cleared->colors[3].blue, 0xFFFF);
  }
  // A full palette has no room for the entry, unless no pixel needs it.
  std::vector<KyColor> t_full(256, Color(0x00FF00));
  KyIndexedBitmap *t_indexed = nullptr;
  // The added entry would be number 257, but one byte can only tell 256 apart.
  EXPECT_FALSE(KyBitmapDither(t_bitmap.get(), t_full.data(), 256, true, true, t_indexed));
  // A refused call leaves the result null, so there is nothing to destroy.
  EXPECT_EQ(t_indexed, nullptr);
  OwnedBitmap t_opaque = MakeBitmap(2, 1, {0xFF00FF00u, 0xFF00FF00u});
  // The same full palette works with transparency asked for, because no pixel here is clear.
  OwnedIndexed t_fits = Dither(t_opaque.get(), t_full, true, true);
  EXPECT_EQ(t_fits->color_count, 256u);
  EXPECT_FALSE(KyIndexedBitmapHasTransparency(t_fits.get()));
  // No palette maps nothing.
  EXPECT_FALSE(KyBitmapDither(t_opaque.get(), t_full.data(), 0, false, false, t_indexed));
}

TEST(PixelDither, AlphaToTwoLevels) {
  // One row of alpha 100: 0 (error 100: 44 right), 144 opaque (-111: -48),
  // 52 clear (52: 23), 123 clear. Colours stay.
  OwnedBitmap t_row = MakeBitmap(4, 1, std::vector<uint32_t>(4, 0x64123456u));
  // Both flags are set by hand first, so the check below that has_alpha is off shows that the call
  // cleared it.
  t_row->has_transparency = t_row->has_alpha = true;
  ASSERT_TRUE(KyBitmapDitherAlpha(t_row.get()));
  const uint32_t *t_pixels = KyBitmapRow(t_row.get(), 0);
  EXPECT_EQ(std::vector<uint32_t>(t_pixels, t_pixels + 4),
            std::vector<uint32_t>({0x00123456u, 0xFF123456u, 0x00123456u, 0x00123456u}));
  EXPECT_FALSE(t_row->has_alpha);
  // Half alpha over a larger area comes out about half opaque, never partial.
  OwnedBitmap t_half = MakeBitmap(40, 30, std::vector<uint32_t>(1200, 0x80FFFFFFu));
  ASSERT_TRUE(KyBitmapDitherAlpha(t_half.get()));
  int t_opaque = 0;
  for (uint32_t y = 0; y < 30; y++)
    for (uint32_t x = 0; x < 40; x++) {
      // Colours are not of interest here, only that each alpha has become 0 or 255.
      uint32_t a = KyBitmapRow(t_half.get(), y)[x] >> 24;
      EXPECT_TRUE(a == 0 || a == 255);
      t_opaque += a == 255;
    }
  // 1200 * 128 / 255 is about 602. Rounding and errors lost at the edges move the count a little,
  // hence the margin.
  EXPECT_NEAR(t_opaque, 600, 12);
}

// Median cut read straight off the rules.
struct CutBox {
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // rgb, count
  uint64_t total = 0;
  // The number of colours the box spans, each extent counted with both ends. 1 means a single
  // colour, which cannot be split.
  uint64_t volume = 1;
  // Turned round on purpose, so the first entry sets both ends.
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  int axis = 0;
};
// Component 0 is red, 1 green and 2 blue, from shifts of 16, 8 and 0.
int Channel(uint32_t p_rgb, int c) { return p_rgb >> (16 - 8 * c) & 0xFF; }
CutBox MakeCutBox(std::vector<std::pair<uint32_t, uint32_t>> p_entries) {
  CutBox t_box;
  t_box.entries = std::move(p_entries);
  for (auto &e : t_box.entries) {
    t_box.total += e.second;
    for (int c = 0; c < 3; c++) {
      t_box.lo[c] = std::min(t_box.lo[c], Channel(e.first, c));
      t_box.hi[c] = std::max(t_box.hi[c], Channel(e.first, c));
    }
  }
  for (int c = 0; c < 3; c++) {
    t_box.volume *= t_box.hi[c] - t_box.lo[c] + 1;
    // Only a strictly longer extent takes over, so red wins ties over green, and green over blue.
    if (t_box.hi[c] - t_box.lo[c] > t_box.hi[t_box.axis] - t_box.lo[t_box.axis]) t_box.axis = c;
  }
  return t_box;
}
bool RanksAbove(const CutBox &a, const CutBox &b) {
  // The rank scales the pixel count so that the larger of the two becomes 255, multiplies by the
  // volume and divides by 256, in whole numbers. It depends on both boxes, so no fixed rank can be
  // stored with a box.
  uint64_t m = std::max(a.total, b.total);
  return (a.total * 255 / m) * a.volume / 256 > (b.total * 255 / m) * b.volume / 256;
}
std::vector<uint32_t> CutColours(const std::map<uint32_t, uint32_t> &p_counts, uint32_t p_count) {
  // Boxes that can still be split are kept from highest to lowest rank; single colours go to
  // t_finished, the newest in front.
  std::vector<CutBox> t_splittable;
  std::deque<CutBox> t_finished;
  auto file = [&](CutBox p_box) {
    if (p_box.volume == 1) return t_finished.push_front(p_box);
    // Stops at the first box that does not rank above the new one, so a new box goes ahead of its
    // equals.
    auto t_at = t_splittable.begin();
    while (t_at != t_splittable.end() && RanksAbove(*t_at, p_box)) ++t_at;
    t_splittable.insert(t_at, p_box);
  };
  file(MakeCutBox(std::vector<std::pair<uint32_t, uint32_t>>(p_counts.begin(), p_counts.end())));
  // Each round replaces one box by two, so the total grows by one and meets p_count exactly,
  // unless only single colours are left.
  while (t_splittable.size() + t_finished.size() < p_count && !t_splittable.empty()) {
    CutBox t_box = t_splittable.front();
    t_splittable.erase(t_splittable.begin());
    int c = t_box.axis;
    std::vector<int> t_values;
    // Each value is repeated by its pixel count, which makes the median one of pixels and not of
    // colours.
    for (auto &e : t_box.entries) t_values.insert(t_values.end(), e.second, Channel(e.first, c));
    std::sort(t_values.begin(), t_values.end());
    // The lower middle for an even count: of 0, 10, 20, 250 it takes index 1, the value 10.
    int g = t_values[(t_box.total - 1) / 2];
    // The cut lies halfway between the median and the end farther from it: for 10 in 0 to 250 that
    // is 130. It is at least lo and below hi, so both halves get an entry and the averages further
    // down never divide by zero.
    int t_cut = t_box.hi[c] - g < g - t_box.lo[c] ? (g + t_box.lo[c]) / 2 : (g + t_box.hi[c]) / 2;
    std::vector<std::pair<uint32_t, uint32_t>> t_low, t_high;
    for (auto &e : t_box.entries) (Channel(e.first, c) <= t_cut ? t_low : t_high).push_back(e);
    // The low half is filed first, so among equals, or when both are single colours, the high half
    // ends up in front of it.
    file(MakeCutBox(t_low));
    file(MakeCutBox(t_high));
  }
  // Moved one by one to the front, so the lowest-ranking of the unsplit boxes comes first in the
  // palette.
  for (CutBox &t_box : t_splittable) t_finished.push_front(t_box);
  std::vector<uint32_t> t_colours;
  for (CutBox &t_box : t_finished) {
    uint32_t t_rgb = 0;
    for (int c = 0; c < 3; c++) {
      uint64_t t_sum = 0;
      for (auto &e : t_box.entries) t_sum += uint64_t(e.second) * Channel(e.first, c);
      // The mean weighted by pixels and rounded to nearest: 200 and 255 give (455 + 1) / 2 = 228,
      // or E4.
      t_rgb |= uint32_t((t_sum + t_box.total / 2) / t_box.total) << (16 - 8 * c);
    }
    t_colours.push_back(0xFF000000u | t_rgb);
  }
  return t_colours;
}

std::vector<uint32_t> Quantize(const KyBitmap *p_bitmap, uint32_t p_count) {
  // A null palette asks the quantiser to allocate one, which the caller frees with KyMemoryFree.
  KyColor *t_palette = nullptr;
  EXPECT_TRUE(KyBitmapQuantize(p_bitmap, p_count, t_palette));
  // p_count entries are read even if the image has fewer colours, so the black ones that fill the
  // palette are compared as well.
  std::vector<uint32_t> t_words = Words(t_palette, p_count);
  KyMemoryFree(t_palette);
  return t_words;
}

// Pixels of the colours, each repeated by its count, in a shuffled order.
OwnedBitmap Counted(const std::vector<std::pair<uint32_t, uint32_t>> &p_colours) {
  std::vector<uint32_t> t_pixels;
  for (auto &t_colour : p_colours) t_pixels.insert(t_pixels.end(), t_colour.second, 0xFF000000u | t_colour.first);
  // The palette must follow from the colours and their counts, not from where the pixels lie, so
  // the order is mixed, with a fixed seed.
  std::shuffle(t_pixels.begin(), t_pixels.end(), std::mt19937(3));
  return MakeBitmap(static_cast<uint32_t>(t_pixels.size()), 1, t_pixels);
}

TEST(PixelQuantize, BoxesSplitAndListInTheirOrder) {
  struct Case {
    const char *what;
    std::vector<std::pair<uint32_t, uint32_t>> colours;
    uint32_t count;
    std::vector<uint32_t> palette;
  };
  const Case t_cases[] = {
      // Median 10, cut (10 + 250) / 2: {0, 10, 20} is left to split and so
      // moves to the front of the finished {250}.
      {"two of four reds", {{0x000000, 1}, {0x0A0000, 1}, {0x140000, 1}, {0xFA0000, 1}}, 2, {0xFF0A0000, 0xFFFA0000}},
      // Then {0, 10, 20} splits at 15: {20} goes before {250}, {0, 10}
      // (left to split) before both.
      {"three of four reds",
       {{0x000000, 1}, {0x0A0000, 1}, {0x140000, 1}, {0xFA0000, 1}},
       3,
       {0xFF050000, 0xFF140000, 0xFFFA0000}},
      // {0 x10, 8 x10} ranks 255 x 9 / 256 = 8 against {200, 255} at
      // 25 x 56 / 256 = 5, so the many pixels split first.
      {"the box of more pixels splits first",
       {{0x000000, 10}, {0x080000, 10}, {0xC80000, 1}, {0xFF0000, 1}},
       3,
       {0xFFE40000, 0xFF080000, 0xFF000000}},
      // The longest extent is green; the count-weighted median 200 puts the
      // cut at 100.
      {"weighted median on green", {{0x000010, 1}, {0x00C810, 5}, {0x00FF00, 1}}, 2, {0xFF00D10D, 0xFF000010}},
      {"three colours asked for three in blue-green-red order",
       {{0x0A00C8, 4}, {0xC80005, 1}, {0x006400, 2}},
       3,
       {0xFF006400, 0xFFC80005, 0xFF0A00C8}},
      {"fewer colours than asked: black after them", {{0x0A00C8, 4}, {0xC80005, 1}}, 4,
       {0xFFC80005, 0xFF0A00C8, 0xFF000000, 0xFF000000}},
  };
  // The green case in full: the values 0, 200 five times and 255 have the median 200. The low end
  // is farther away, so the cut is (200 + 0) / 2 = 100. The high box averages green to 1255 / 6 =
  // 209, D1, and blue to 80 / 6 = 13, 0D; still splittable, it goes before the single colour.
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    OwnedBitmap t_bitmap = Counted(t_case.colours);
    EXPECT_EQ(Quantize(t_bitmap.get(), t_case.count), t_case.palette);
  }
}

TEST(PixelQuantize, ThreeHundredColoursToTwoHundredFiftySix) {
  std::mt19937 t_random(7);
  // Keyed by colour, so a colour drawn twice does not add an entry, and drawing goes on until
  // there are 300 different ones with 1 to 9 pixels each.
  std::map<uint32_t, uint32_t> t_counts;
  while (t_counts.size() < 300) t_counts[t_random() & 0xFFFFFF] = 1 + t_random() % 9;
  std::vector<std::pair<uint32_t, uint32_t>> t_colours(t_counts.begin(), t_counts.end());
  OwnedBitmap t_bitmap = Counted(t_colours);
  // Transparent pixels take no part.
  OwnedBitmap t_with_clear = MakeBitmap(t_bitmap->width + 2, 1, {});
  // The row is copied two places in, which leaves two pixels in front that do not belong to
  // t_counts.
  std::copy(KyBitmapRow(t_bitmap.get(), 0), KyBitmapRow(t_bitmap.get(), 0) + t_bitmap->width,
            KyBitmapRow(t_with_clear.get(), 0) + 2);
  // Magenta under alpha 0. If clear pixels were counted, this colour would enter the boxes and
  // change the palette.
  KyBitmapRow(t_with_clear.get(), 0)[0] = 0x00FF00FFu;
  std::vector<uint32_t> t_palette = Quantize(t_with_clear.get(), 256);
  EXPECT_EQ(t_palette.size(), 256u);
  // The slow version is given the counts without the clear pixels.
  EXPECT_EQ(t_palette, CutColours(t_counts, 256));
  // Photo-like: many pixels of few shades each.
  std::vector<uint32_t> t_pixels;
  // Red follows x, green y, and blue moves in steps of 4 along the diagonals, so the colours lie
  // close together, unlike the scattered ones above.
  for (int i = 0; i < 64 * 48; i++) {
    int x = i % 64, y = i / 64;
    t_pixels.push_back(0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t((x + y) & 0x3C));
  }
  OwnedBitmap t_photo = MakeBitmap(64, 48, t_pixels);
  std::map<uint32_t, uint32_t> t_photo_counts;
  for (uint32_t p : t_pixels) t_photo_counts[p & 0xFFFFFF]++;
  EXPECT_EQ(Quantize(t_photo.get(), 40), CutColours(t_photo_counts, 40));
}

TEST(PixelQuantize, GivenPaletteIsFilledInPlace) {
  OwnedBitmap t_bitmap = Counted({{0x102030, 2}, {0x405060, 1}});
  KyColor t_room[2] = {};
  // A pointer that is not null is taken as room for the entries. It must come back unchanged, and
  // since the room is the test's own array, nothing is freed.
  KyColor *t_palette = t_room;
  ASSERT_TRUE(KyBitmapQuantize(t_bitmap.get(), 2, t_palette));
  EXPECT_EQ(t_palette, t_room);
  EXPECT_EQ(Words(t_room, 2), std::vector<uint32_t>({0xFF102030u, 0xFF405060u}));
}

TEST(PixelPalette, CubeWhiteFirstBlackLast) {
  uint32_t t_count = 0;
  KyColor *t_cube = nullptr;
  ASSERT_TRUE(KyImagePaletteCube(t_count, t_cube));
  ASSERT_EQ(t_count, 216u);
  std::vector<uint32_t> t_words = Words(t_cube, t_count);
  KyMemoryFree(t_cube);
  // Each component takes six levels, from FF down to 00 in steps of 33. Blue changes with each
  // entry, green every 6 and red every 36, which is what entries 1, 6 and 36 check.
  EXPECT_EQ(t_words[0], 0xFFFFFFFFu);
  EXPECT_EQ(t_words[1], 0xFFFFFFCCu);
  EXPECT_EQ(t_words[6], 0xFFFFCCFFu);
  EXPECT_EQ(t_words[36], 0xFFCCFFFFu);
  EXPECT_EQ(t_words[215], 0xFF000000u);
  // 6 * 6 * 6 entries with no colour repeated.
  EXPECT_EQ(std::set<uint32_t>(t_words.begin(), t_words.end()).size(), 216u);
}

TEST(PixelPalette, ParsedFromText) {
  struct Case {
    // A single line end after the last colour is allowed, but an empty line is an error. Empty
    // text is a valid palette of no colours.
    const char *text;
    bool ok;
    std::vector<uint32_t> colours;
  };
  const Case t_cases[] = {
      {"red\n#00FF00\n0,0,255", true, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}},
      {"10,20,30\n", true, {0xFF0A141Eu}},
      {"", true, {}},
      {"\n", false, {}},
      {"red\nno such colour\nblue", false, {}},
      {"red\n\nblue", false, {}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    // Starts at a wrong value, so the empty text passes only if the parser sets the count to 0
    // itself.
    uint32_t t_count = 99;
    KyColor *t_colours = nullptr;
    KyStringSlice t_text = KyStringSliceMake(t_case.text, static_cast<uint32_t>(strlen(t_case.text)));
    ASSERT_EQ(KyImageParsePalette(t_text, t_count, t_colours), t_case.ok);
    // After a refusal there is no palette to compare, and one bad line is enough to refuse the
    // whole text.
    if (!t_case.ok) continue;
    EXPECT_EQ(Words(t_colours, t_count), t_case.colours);
    KyMemoryFree(t_colours);
  }
}

TEST(PixelPalette, FailingAllocationsLeaveNothing) {
  std::mt19937 t_random(2);
  OwnedBitmap t_bitmap = MakeBitmap(9, 7, RandomOpaque(t_random, 63, 0xFFFFFF));
  // One clear pixel, so that dithering with transparency also has to add its extra entry while
  // allocations fail.
  KyBitmapRow(t_bitmap.get(), 3)[4] = 0;
  std::vector<KyColor> t_palette = Palette({0x000000, 0xFFFFFF, 0x808080});
  // Each step answers whether the call succeeded. The result is released outside run and after
  // either outcome, so a failed call must leave the pointer in a state that can be freed.
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    KyColor *t_colours = nullptr;
    bool t_ok = x_step.run([&] { return KyBitmapQuantize(t_bitmap.get(), 5, t_colours); });
    KyMemoryFree(t_colours);
    return t_ok;
  });
  // Both values, because mapping with and without diffusion are to be tried under failing
  // allocations.
  for (bool t_dither : {false, true})
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyIndexedBitmap *t_indexed = nullptr;
      bool t_ok = x_step.run([&] { return KyBitmapDither(t_bitmap.get(), t_palette.data(), 3, t_dither, true, t_indexed); });
      KyIndexedBitmapDestroy(t_indexed);
      return t_ok;
    });
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    // Made anew in each step, because the call changes the bitmap in place and the next step needs
    // partial alpha again.
    OwnedBitmap t_copy = MakeBitmap(9, 7, std::vector<uint32_t>(63, 0x80FFFFFFu));
    return x_step.run([&] { return KyBitmapDitherAlpha(t_copy.get()); });
  });
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    uint32_t t_count = 0;
    KyColor *t_colours = nullptr;
    // Two lines, so that a failure can also come after a first colour has been read.
    bool t_ok = x_step.run([&] { return KyImageParsePalette(KyStringSliceMake("red\nblue", 8), t_count, t_colours); });
    KyMemoryFree(t_colours);
    return t_ok;
  });
}

}  // namespace

// Pixel algorithms: median cut, palette mapping with serpentine error
// diffusion, two-level alpha, the colour cube, palettes as text, resampling
// and flipping. Every routine frees its work buffers before it returns.
#include "images/pixel_algorithms.h"

#include <algorithm>
#include <cmath>

#include "core/assert.h"
#include "core/color_names.h"
#include "core/memory.h"
#include "core/screen.h"

namespace {

// Channel bytes of a 0xAARRGGBB pixel.
inline uint32_t PixelRed(uint32_t p_pixel) { return (p_pixel >> 16) & 0xFF; }
inline uint32_t PixelGreen(uint32_t p_pixel) { return (p_pixel >> 8) & 0xFF; }
inline uint32_t PixelBlue(uint32_t p_pixel) { return p_pixel & 0xFF; }
inline uint32_t PixelAlpha(uint32_t p_pixel) { return p_pixel >> 24; }

// An opaque palette colour from 8-bit components.
KyColor OpaqueColor(uint32_t p_red, uint32_t p_green, uint32_t p_blue) {
  KyColor t_color;
  t_color.pixel = 0xFF000000u | p_red << 16 | p_green << 8 | p_blue;
  t_color.red = static_cast<uint16_t>(p_red * 257);
  t_color.green = static_cast<uint16_t>(p_green * 257);
  t_color.blue = static_cast<uint16_t>(p_blue * 257);
  t_color.flags = kKyColorFlagsAll;
  return t_color;
}

// Squared differences of two bytes, entry [i * 256 + j]. Made by the
// compiler, so no thread ever sees it half built.
struct KySquares {
  uint32_t entries[65536];
};
constexpr KySquares KyMakeSquares() {
  KySquares t_squares{};
  for (int32_t i = 0; i < 256; i++)
    for (int32_t j = 0; j < 256; j++) t_squares.entries[i * 256 + j] = static_cast<uint32_t>((i - j) * (i - j));
  return t_squares;
}
constexpr KySquares Kysquaretable = KyMakeSquares();

// The nearest palette entry of a colour: smallest sum of squared
// differences, the lowest index on ties. Colour space is cut into cubes of
// 8 x 8 x 8; the first search in a cube lists, in index order, the entries
// that can be nearest to some colour in it (those no farther at their
// nearest than the best entry is at its farthest), and every search there
// tries only those, so the answer is the one a scan of the whole palette
// gives.
class KyPaletteSearch {
 public:
  KyPaletteSearch() = default;
  KyPaletteSearch(const KyPaletteSearch &) = delete;
  KyPaletteSearch &operator=(const KyPaletteSearch &) = delete;
  ~KyPaletteSearch() {
    KyMemoryFree(m_cell_start);
    KyMemoryFree(m_pool);
  }

  bool init(const KyColor *p_palette, uint32_t p_count) {
    KY_ASSERT(p_count >= 1 && p_count <= 256);
    m_count = p_count;
    for (uint32_t i = 0; i < p_count; i++) {
      m_red[i] = static_cast<uint8_t>(p_palette[i].red >> 8);
      m_green[i] = static_cast<uint8_t>(p_palette[i].green >> 8);
      m_blue[i] = static_cast<uint8_t>(p_palette[i].blue >> 8);
    }
    if (!KyMemoryAllocate(kCells * sizeof(uint32_t), m_cell_start)) return false;
    std::fill(m_cell_start, m_cell_start + kCells, kUnbuilt);
    return true;
  }

  // The entry's index, or -1 when memory runs out.
  int32_t nearest(uint32_t p_red, uint32_t p_green, uint32_t p_blue) {
    uint32_t t_cell = (p_red >> 3) << 10 | (p_green >> 3) << 5 | (p_blue >> 3);
    if (m_cell_start[t_cell] == kUnbuilt && !buildcell(t_cell)) return -1;
    const uint8_t *t_list = m_pool + m_cell_start[t_cell];
    uint32_t t_length = t_list[0] + 1u;
    const uint32_t *t_red = Kysquaretable.entries + p_red * 256;
    const uint32_t *t_green = Kysquaretable.entries + p_green * 256;
    const uint32_t *t_blue = Kysquaretable.entries + p_blue * 256;
    uint32_t t_best = UINT32_MAX;
    int32_t t_index = 0;
    for (uint32_t i = 1; i <= t_length; i++) {
      uint32_t k = t_list[i];
      uint32_t t_distance = t_red[m_red[k]] + t_green[m_green[k]] + t_blue[m_blue[k]];
      if (t_distance < t_best) {
        t_best = t_distance;
        t_index = static_cast<int32_t>(k);
        if (t_distance == 0) break;
      }
    }
    return t_index;
  }

 private:
  static constexpr uint32_t kCells = 32 * 32 * 32;
  static constexpr uint32_t kUnbuilt = UINT32_MAX;

  // Farthest and nearest squared distance of value v to the range lo..lo+7.
  static uint32_t Farthest(uint32_t v, uint32_t lo) {
    uint32_t t_below = v > lo ? v - lo : lo - v;
    uint32_t t_above = v > lo + 7 ? v - lo - 7 : lo + 7 - v;
    uint32_t t_far = std::max(t_below, t_above);
    return t_far * t_far;
  }
  static uint32_t Nearest(uint32_t v, uint32_t lo) {
    uint32_t t_gap = v < lo ? lo - v : (v > lo + 7 ? v - lo - 7 : 0);
    return t_gap * t_gap;
  }

  // A list is its length less one, then the indices.
  bool buildcell(uint32_t p_cell) {
    if (m_pool_used + m_count + 1 > m_pool_room) {
      size_t t_room = std::max<size_t>(m_pool_room * 2, 4096);
      uint8_t *t_pool;
      if (!KyMemoryReallocate(m_pool, t_room, t_pool)) return false;
      m_pool = t_pool;
      m_pool_room = t_room;
    }
    uint32_t t_lo_red = (p_cell >> 10) << 3, t_lo_green = ((p_cell >> 5) & 31) << 3, t_lo_blue = (p_cell & 31) << 3;
    uint32_t t_bound = UINT32_MAX;
    for (uint32_t k = 0; k < m_count; k++)
      t_bound = std::min(t_bound, Farthest(m_red[k], t_lo_red) + Farthest(m_green[k], t_lo_green) +
                                      Farthest(m_blue[k], t_lo_blue));
    uint8_t *t_list = m_pool + m_pool_used;
    uint32_t t_length = 0;
    for (uint32_t k = 0; k < m_count; k++)
      if (Nearest(m_red[k], t_lo_red) + Nearest(m_green[k], t_lo_green) + Nearest(m_blue[k], t_lo_blue) <= t_bound)
        t_list[1 + t_length++] = static_cast<uint8_t>(k);
    // The entry that set the bound is always listed.
    KY_ASSERT(t_length >= 1);
    t_list[0] = static_cast<uint8_t>(t_length - 1);
    m_cell_start[p_cell] = static_cast<uint32_t>(m_pool_used);
    m_pool_used += t_length + 1;
    return true;
  }

  uint8_t m_red[256] = {};
  uint8_t m_green[256] = {};
  uint8_t m_blue[256] = {};
  uint32_t m_count = 0;
  uint32_t *m_cell_start = nullptr;
  uint8_t *m_pool = nullptr;
  size_t m_pool_used = 0;
  size_t m_pool_room = 0;
};

// Serpentine Floyd-Steinberg over a grid of kChannels values a pixel: even
// rows left to right, odd rows right to left. p_visit(x, y, error) gets the
// error gathered at the pixel and answers 1 after replacing it by the error
// to spread, 0 to spread nothing, -1 to stop with failure. Two rows of
// errors are kept.
template <uint32_t kChannels, typename Visit>
bool KyDiffuseErrors(uint32_t p_width, uint32_t p_height, Visit p_visit) {
  if (p_width == 0 || p_height == 0) return true;
  size_t t_row = static_cast<size_t>(p_width) * kChannels;
  int32_t *t_errors;
  if (!KyMemoryNewArray(t_row * 2, t_errors)) return false;
  int32_t *t_this = t_errors, *t_next = t_errors + t_row;
  bool t_ok = true;
  for (uint32_t y = 0; y < p_height && t_ok; y++) {
    bool t_backward = (y & 1) != 0;
    bool t_last_row = y + 1 == p_height;
    for (uint32_t n = 0; n < p_width; n++) {
      uint32_t x = t_backward ? p_width - 1 - n : n;
      int32_t t_error[kChannels];
      for (uint32_t c = 0; c < kChannels; c++) t_error[c] = t_this[x * kChannels + c];
      int t_spread = p_visit(x, y, t_error);
      if (t_spread < 0) {
        t_ok = false;
        break;
      }
      if (t_spread == 0) continue;
      bool t_first = n == 0, t_last = n + 1 == p_width;
      // Ahead and behind in scan order.
      uint32_t t_ahead = t_backward ? x - 1 : x + 1, t_behind = t_backward ? x + 1 : x - 1;
      for (uint32_t c = 0; c < kChannels; c++) {
        int32_t e = t_error[c];
        if (!t_last) t_this[t_ahead * kChannels + c] += (e * 7 + 8) / 16;
        if (t_last_row) continue;
        if (!t_first) t_next[t_behind * kChannels + c] += (e * 3 + 8) / 16;
        t_next[x * kChannels + c] += (e * 5 + 8) / 16;
        if (!t_last) t_next[t_ahead * kChannels + c] += (e + 8) / 16;
      }
    }
    std::swap(t_this, t_next);
    std::fill(t_next, t_next + t_row, 0);
  }
  KyMemoryFree(t_errors);
  return t_ok;
}

inline uint32_t ClampByte(int32_t p_value) {
  return static_cast<uint32_t>(p_value < 0 ? 0 : (p_value > 255 ? 255 : p_value));
}

// Median cut: one entry a distinct colour with its pixel count; channels 0
// red, 1 green, 2 blue.
struct KyCutEntry {
  uint8_t channels[3];
  uint8_t zero;
  uint32_t count;
};

struct KyCutBox {
  uint32_t first;  // entries first..last, inclusive
  uint32_t last;
  uint64_t total;  // pixels
  uint8_t min[3];
  uint8_t max[3];
  uint32_t extent;
  uint32_t axis;
  uint32_t volume;
};

KyCutBox KyCutBoxMake(const KyCutEntry *p_entries, uint32_t p_first, uint32_t p_last) {
  KyCutBox t_box{p_first, p_last, 0, {255, 255, 255}, {0, 0, 0}, 0, 0, 1};
  for (uint32_t i = p_first; i <= p_last; i++) {
    t_box.total += p_entries[i].count;
    for (uint32_t c = 0; c < 3; c++) {
      t_box.min[c] = std::min(t_box.min[c], p_entries[i].channels[c]);
      t_box.max[c] = std::max(t_box.max[c], p_entries[i].channels[c]);
    }
  }
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t t_extent = static_cast<uint32_t>(t_box.max[c] - t_box.min[c]);
    // Red before green before blue on equal extents.
    if (t_extent > t_box.extent) {
      t_box.extent = t_extent;
      t_box.axis = c;
    }
    t_box.volume *= t_extent + 1;
  }
  return t_box;
}

// Whether box a ranks above box b among the boxes to split. The totals go
// through 64 bits: a large picture's total times 255 passes 32.
bool KyCutBoxRanksAbove(const KyCutBox &a, const KyCutBox &b) {
  uint64_t t_max = std::max(a.total, b.total);
  uint64_t t_a = (a.total * 255 / t_max) * a.volume / 256;
  uint64_t t_b = (b.total * 255 / t_max) * b.volume / 256;
  return t_a > t_b;
}

// Splits a box in two at the cut the median sets on its longest axis,
// reordering its entries so each half is a run.
void KyCutBoxSplit(KyCutEntry *x_entries, const KyCutBox &p_box, KyCutBox &r_first, KyCutBox &r_second) {
  uint32_t t_axis = p_box.axis;
  uint64_t t_weights[256] = {};
  for (uint32_t i = p_box.first; i <= p_box.last; i++) t_weights[x_entries[i].channels[t_axis]] += x_entries[i].count;
  // The axis value of the pixel of rank floor((total - 1) / 2).
  uint64_t t_rank = (p_box.total - 1) / 2, t_seen = 0;
  uint32_t t_median = p_box.min[t_axis];
  while (t_seen + t_weights[t_median] <= t_rank) t_seen += t_weights[t_median++];
  uint32_t t_min = p_box.min[t_axis], t_max = p_box.max[t_axis];
  uint32_t t_cut = t_max - t_median < t_median - t_min ? (t_median + t_min) / 2 : (t_median + t_max) / 2;
  KyCutEntry *t_split = std::partition(x_entries + p_box.first, x_entries + p_box.last + 1,
                                       [&](const KyCutEntry &e) { return e.channels[t_axis] <= t_cut; });
  uint32_t t_middle = static_cast<uint32_t>(t_split - x_entries);
  // A splittable box always has entries on both sides of its cut.
  KY_ASSERT(t_middle > p_box.first && t_middle <= p_box.last);
  r_first = KyCutBoxMake(x_entries, p_box.first, t_middle - 1);
  r_second = KyCutBoxMake(x_entries, t_middle, p_box.last);
}

// The distinct colours of the pixels of nonzero alpha, sorted by the key
// blue x 65536 + green x 256 + red, with their counts.
bool KyCollectColors(const KyBitmap *p_bitmap, KyCutEntry *&r_entries, uint32_t &r_count) {
  size_t t_pixels = static_cast<size_t>(p_bitmap->width) * p_bitmap->height;
  uint32_t *t_keys = nullptr, *t_sorted = nullptr;
  if (t_pixels != 0 && (!KyMemoryAllocate(t_pixels * sizeof(uint32_t), t_keys) ||
                        !KyMemoryAllocate(t_pixels * sizeof(uint32_t), t_sorted))) {
    KyMemoryFree(t_keys);
    return false;
  }
  size_t t_used = 0;
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t p = t_row[x];
      if (PixelAlpha(p) != 0) t_keys[t_used++] = PixelBlue(p) << 16 | PixelGreen(p) << 8 | PixelRed(p);
    }
  }
  // Two counting passes of 12 bits sort the 24-bit keys.
  for (uint32_t t_shift = 0; t_shift < 24; t_shift += 12) {
    static_assert(sizeof(size_t) >= 4, "counts of a pass");
    size_t t_starts[4097] = {};
    for (size_t i = 0; i < t_used; i++) t_starts[((t_keys[i] >> t_shift) & 0xFFF) + 1]++;
    for (uint32_t b = 1; b <= 4096; b++) t_starts[b] += t_starts[b - 1];
    for (size_t i = 0; i < t_used; i++) t_sorted[t_starts[(t_keys[i] >> t_shift) & 0xFFF]++] = t_keys[i];
    std::swap(t_keys, t_sorted);
  }
  KyMemoryFree(t_sorted);
  uint32_t t_distinct = 0;
  for (size_t i = 0; i < t_used; i++)
    if (i == 0 || t_keys[i] != t_keys[i - 1]) t_distinct++;
  KyCutEntry *t_entries = nullptr;
  if (t_distinct != 0 && !KyMemoryAllocate(t_distinct * sizeof(KyCutEntry), t_entries)) {
    KyMemoryFree(t_keys);
    return false;
  }
  uint32_t t_at = 0;
  for (size_t i = 0; i < t_used; i++) {
    uint32_t k = t_keys[i];
    if (i != 0 && k == t_keys[i - 1]) {
      t_entries[t_at - 1].count++;
      continue;
    }
    t_entries[t_at++] = KyCutEntry{{static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k >> 16)},
                                   0, 1};
  }
  KyMemoryFree(t_keys);
  r_entries = t_entries;
  r_count = t_distinct;
  return true;
}

// Places a box among the splittable ones: after every box that ranks above
// it, before the first that does not.
void KyCutInsert(const KyCutBox *p_boxes, uint32_t *x_order, uint32_t &x_count, uint32_t p_box) {
  uint32_t t_at = 0;
  while (t_at < x_count && KyCutBoxRanksAbove(p_boxes[x_order[t_at]], p_boxes[p_box])) t_at++;
  std::copy_backward(x_order + t_at, x_order + x_count, x_order + x_count + 1);
  x_order[t_at] = p_box;
  x_count++;
}

// Median cut down to p_count boxes (more distinct colours than p_count),
// each box's weighted mean written to r_palette in the finished order.
bool KyMedianCut(KyCutEntry *x_entries, uint32_t p_distinct, uint32_t p_count, KyColor *r_palette) {
  KyCutBox *t_boxes;
  uint32_t *t_order;
  if (!KyMemoryAllocate(sizeof(KyCutBox) * p_count, t_boxes)) return false;
  if (!KyMemoryAllocate(sizeof(uint32_t) * p_count * 2, t_order)) {
    KyMemoryFree(t_boxes);
    return false;
  }
  // The splittable boxes highest first; the finished ones, whose front is
  // the end of the array.
  uint32_t *t_splittable = t_order, *t_finished = t_order + p_count;
  uint32_t t_splittable_count = 0, t_finished_count = 0, t_box_count = 1;
  auto file = [&](uint32_t p_box) {
    if (t_boxes[p_box].volume > 1)
      KyCutInsert(t_boxes, t_splittable, t_splittable_count, p_box);
    else
      t_finished[t_finished_count++] = p_box;
  };
  t_boxes[0] = KyCutBoxMake(x_entries, 0, p_distinct - 1);
  file(0);
  while (t_box_count < p_count && t_splittable_count != 0) {
    uint32_t t_box = t_splittable[0];
    std::copy(t_splittable + 1, t_splittable + t_splittable_count, t_splittable);
    t_splittable_count--;
    KyCutBox t_whole = t_boxes[t_box];
    KyCutBoxSplit(x_entries, t_whole, t_boxes[t_box], t_boxes[t_box_count]);
    file(t_box);
    file(t_box_count++);
  }
  for (uint32_t i = 0; i < t_splittable_count; i++) t_finished[t_finished_count++] = t_splittable[i];
  KY_ASSERT(t_finished_count == p_count);
  for (uint32_t n = 0; n < t_finished_count; n++) {
    const KyCutBox &t_box = t_boxes[t_finished[t_finished_count - 1 - n]];
    uint64_t t_sums[3] = {};
    for (uint32_t i = t_box.first; i <= t_box.last; i++)
      for (uint32_t c = 0; c < 3; c++) t_sums[c] += static_cast<uint64_t>(x_entries[i].count) * x_entries[i].channels[c];
    uint32_t t_mean[3];
    for (uint32_t c = 0; c < 3; c++) t_mean[c] = static_cast<uint32_t>((t_sums[c] + t_box.total / 2) / t_box.total);
    r_palette[n] = OpaqueColor(t_mean[0], t_mean[1], t_mean[2]);
  }
  KyMemoryFree(t_order);
  KyMemoryFree(t_boxes);
  return true;
}

// Resampling by the nearest pixel, in 16.16 steps of 64 bits so that sources
// of 32,768 pixels and more step exactly too.
void KyResampleNearest(const KyBitmap *p_source, KyBitmap *x_target) {
  uint64_t t_step_x = (static_cast<uint64_t>(p_source->width) << 16) / x_target->width;
  uint64_t t_step_y = (static_cast<uint64_t>(p_source->height) << 16) / x_target->height;
  uint64_t t_y = 0;
  for (uint32_t y = 0; y < x_target->height; y++, t_y += t_step_y) {
    const uint32_t *t_from = KyBitmapRow(p_source, static_cast<uint32_t>(t_y >> 16));
    uint32_t *t_to = KyBitmapRow(x_target, y);
    uint64_t t_x = 0;
    for (uint32_t x = 0; x < x_target->width; x++, t_x += t_step_x) t_to[x] = t_from[t_x >> 16];
  }
}

// Rounds two 16-bit lanes of weighted sums (weights out of 255) to bytes.
inline uint32_t KyLanesDivide255(uint32_t p_sums) {
  uint32_t t = p_sums + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// A source position in 1/256 pixels, floor(i x size x 256 / count), stepped
// exactly: a whole step and a remainder carried from one position to the
// next.
class KyFixedStepper {
 public:
  KyFixedStepper(uint32_t p_size, uint32_t p_count)
      : m_step(static_cast<uint64_t>(p_size) * 256 / p_count),
        m_remainder(static_cast<uint64_t>(p_size) * 256 % p_count),
        m_count(p_count) {}
  uint64_t position() const { return m_position; }
  void advance() {
    m_position += m_step;
    m_carried += m_remainder;
    if (m_carried >= m_count) {
      m_carried -= m_count;
      m_position++;
    }
  }

 private:
  uint64_t m_step, m_remainder, m_count;
  uint64_t m_position = 0, m_carried = 0;
};

void KyResampleBilinear(const KyBitmap *p_source, KyBitmap *x_target) {
  uint32_t t_last_column = p_source->width - 1, t_last_row = p_source->height - 1;
  KyFixedStepper t_y(p_source->height, x_target->height);
  for (uint32_t y = 0; y < x_target->height; y++, t_y.advance()) {
    uint32_t t_row = static_cast<uint32_t>(t_y.position() >> 8), fy = t_y.position() & 255;
    const uint32_t *t_top = KyBitmapRow(p_source, t_row);
    const uint32_t *t_bottom = KyBitmapRow(p_source, std::min(t_row + 1, t_last_row));
    uint32_t *t_to = KyBitmapRow(x_target, y);
    KyFixedStepper t_x(p_source->width, x_target->width);
    for (uint32_t x = 0; x < x_target->width; x++, t_x.advance()) {
      uint32_t t_column = static_cast<uint32_t>(t_x.position() >> 8), fx = t_x.position() & 255;
      uint32_t t_next = std::min(t_column + 1, t_last_column);
      uint32_t t = fx * fy + 128;
      uint32_t e = (t + (t >> 8)) >> 8;
      uint32_t t_weights[4] = {255 - fx - fy + e, fx - e, fy - e, e};
      uint32_t t_pixels[4] = {t_top[t_column], t_top[t_next], t_bottom[t_column], t_bottom[t_next]};
      uint32_t t_red_blue = 0, t_alpha_green = 0;
      for (uint32_t k = 0; k < 4; k++) {
        t_red_blue += (t_pixels[k] & 0x00FF00FFu) * t_weights[k];
        t_alpha_green += ((t_pixels[k] >> 8) & 0x00FF00FFu) * t_weights[k];
      }
      t_to[x] = KyLanesDivide255(t_red_blue) | KyLanesDivide255(t_alpha_green) << 8;
    }
  }
}

// Cubic-spline resampling works on groups of kKyLines lines of pixels at
// once, each position holding the lines' four channels side by side as
// doubles, kKyLanes values. Lanes never mix, so doing them together gives
// what doing each channel of each line alone gives; it lets the solver's
// chains of dependent steps overlap.
constexpr uint32_t kKyLines = 4;
constexpr uint32_t kKyLanes = 4 * kKyLines;

// Where a group's lines are read and written: line k starts at in[k] and
// out[k]; pixels of a line are a step apart.
struct KyLineGroup {
  const uint32_t *in[kKyLines];
  size_t in_step;
  uint32_t *out[kKyLines];
  size_t out_step;
};

class KySplineResampler {
 public:
  KySplineResampler() {
    for (uint32_t b = 0; b < 256; b++) m_units[b] = b / 255.0;
  }
  KySplineResampler(const KySplineResampler &) = delete;
  KySplineResampler &operator=(const KySplineResampler &) = delete;
  ~KySplineResampler() { KyMemoryFree(m_buffer); }

  // Room for lines of up to p_length values.
  bool init(uint32_t p_length) {
    // Values, right sides then derivatives, integrals, all lanes; inverse
    // pivots.
    size_t t_lanes = static_cast<size_t>(p_length) * kKyLanes;
    if (!KyMemoryAllocate((t_lanes * 3 + p_length) * sizeof(double), m_buffer)) return false;
    m_values = m_buffer;
    m_slopes = m_values + t_lanes;
    m_integrals = m_slopes + t_lanes;
    m_inverse_pivots = m_integrals + t_lanes;
    return true;
  }

  // The pivots hang on the line length only, so a pass of lines of one
  // length shares them (kept as their inverses: multiplying is cheaper).
  void setlength(uint32_t p_length) {
    m_length = p_length;
    if (p_length < 3) return;
    double t_pivot = 2;
    m_inverse_pivots[p_length - 1] = 1 / t_pivot;
    for (uint32_t i = p_length - 2; i >= 1; i--) {
      t_pivot = 4 - 1 / t_pivot;
      m_inverse_pivots[i] = 1 / t_pivot;
    }
    m_inverse_pivots[0] = 1 / (2 - 1 / t_pivot);
  }

  // The group's lines of m_length pixels to p_count pixels.
  void resample(const KyLineGroup &p_group, uint32_t p_count) {
    uint32_t N = m_length;
    if (p_count == N) {
      for (uint32_t k = 0; k < kKyLines; k++)
        for (uint32_t j = 0; j < N; j++) p_group.out[k][j * p_group.out_step] = p_group.in[k][j * p_group.in_step];
      return;
    }
    double t_result[kKyLanes];
    if (N == 1 || p_count == 1) {
      for (uint32_t i = 0; i < N; i++) load(p_group, i);
      for (uint32_t l = 0; l < kKyLanes; l++) {
        double t_sum = 0;
        for (uint32_t i = 0; i < N; i++) t_sum += y(i, l);
        t_result[l] = t_sum / N;
      }
      for (uint32_t j = 0; j < p_count; j++) store(p_group, j, t_result);
      return;
    }
    if (N == 2) {
      load(p_group, 0);
      load(p_group, 1);
      for (uint32_t j = 0; j < p_count; j++) {
        for (uint32_t l = 0; l < kKyLanes; l++) t_result[l] = y(0, l) + j * (y(1, l) - y(0, l)) / (p_count - 1);
        store(p_group, j, t_result);
      }
      return;
    }
    // Splines read their values as the solver reaches them.
    solve(p_group, N > p_count);
    double q = static_cast<double>(N - 1) / p_count;
    if (N < p_count)
      enlarge(p_group, q, p_count);
    else
      reduce(p_group, q, p_count);
  }

 private:
  // Result j of every line of the group.
  static void store(const KyLineGroup &p_group, uint32_t j, const double *p_lanes) {
    int32_t t_bytes[kKyLanes];
    for (uint32_t l = 0; l < kKyLanes; l++) {
      double t_value = std::min(std::max(p_lanes[l], 0.0), 1.0);
      // Truncating a non-negative value is its floor.
      t_bytes[l] = static_cast<int32_t>(t_value * 255 + 0.5);
    }
    for (uint32_t k = 0; k < kKyLines; k++) {
      const int32_t *t_pixel = t_bytes + k * 4;
      p_group.out[k][j * p_group.out_step] = static_cast<uint32_t>(t_pixel[0]) | static_cast<uint32_t>(t_pixel[1]) << 8 |
                                             static_cast<uint32_t>(t_pixel[2]) << 16 |
                                             static_cast<uint32_t>(t_pixel[3]) << 24;
    }
  }
  static double *row(double *p_lanes, uint32_t i) { return p_lanes + static_cast<size_t>(i) * kKyLanes; }
  double y(uint32_t i, uint32_t l) const { return row(m_values, i)[l]; }

  void load(const KyLineGroup &p_group, uint32_t i) {
    for (uint32_t k = 0; k < kKyLines; k++) {
      uint32_t p = p_group.in[k][i * p_group.in_step];
      for (uint32_t c = 0; c < 4; c++) row(m_values, i)[k * 4 + c] = m_units[(p >> (8 * c)) & 0xFF];
    }
  }

  // The first derivatives of the natural spline: eliminated from the last
  // row upward (reading the values on the way), then substituted forward
  // over the right sides. With p_integrals, the spline's integral up to
  // each value as well: over a whole segment it is
  // (y_i + y_(i+1)) / 2 + (D_i - D_(i+1)) / 12.
  void solve(const KyLineGroup &p_group, bool p_integrals) {
    uint32_t N = m_length;
    const double *t_inverse = m_inverse_pivots;
    load(p_group, N - 1);
    load(p_group, N - 2);
    // Rows of lanes through restricted pointers, so the lanes vectorise.
    {
      const double *__restrict y1 = row(m_values, N - 1), *__restrict y0 = row(m_values, N - 2);
      double *__restrict r = row(m_slopes, N - 1);
      for (uint32_t l = 0; l < kKyLanes; l++) r[l] = 3 * (y1[l] - y0[l]);
    }
    for (uint32_t i = N - 2; i >= 1; i--) {
      load(p_group, i - 1);
      const double *__restrict y_next = row(m_values, i + 1), *__restrict y_back = row(m_values, i - 1);
      const double *__restrict r_next = row(m_slopes, i + 1);
      double *__restrict r = row(m_slopes, i);
      double t_pivot = t_inverse[i + 1];
      for (uint32_t l = 0; l < kKyLanes; l++) r[l] = 3 * (y_next[l] - y_back[l]) - r_next[l] * t_pivot;
    }
    {
      const double *__restrict y1 = row(m_values, 1), *__restrict y0 = row(m_values, 0);
      const double *__restrict r1 = row(m_slopes, 1);
      double *__restrict r = row(m_slopes, 0), *__restrict G = row(m_integrals, 0);
      for (uint32_t l = 0; l < kKyLanes; l++) {
        r[l] = (3 * (y1[l] - y0[l]) - r1[l] * t_inverse[1]) * t_inverse[0];
        G[l] = 0;
      }
    }
    for (uint32_t i = 0; i + 1 < N; i++) {
      const double *__restrict D0 = row(m_slopes, i);
      double *__restrict D1 = row(m_slopes, i + 1);
      double t_pivot = t_inverse[i + 1];
      for (uint32_t l = 0; l < kKyLanes; l++) D1[l] = (D1[l] - D0[l]) * t_pivot;
      if (!p_integrals) continue;
      const double *__restrict y0 = row(m_values, i), *__restrict y1 = row(m_values, i + 1);
      const double *__restrict G0 = row(m_integrals, i);
      double *__restrict G1 = row(m_integrals, i + 1);
      for (uint32_t l = 0; l < kKyLanes; l++) G1[l] = G0[l] + (y0[l] + y1[l]) * 0.5 + (D0[l] - D1[l]) * (1.0 / 12);
    }
  }

  // Segment i's cubic y + D t + c t^2 + d t^3, coefficients per lane.
  struct Segment {
    double y[kKyLanes], D[kKyLanes], c[kKyLanes], d[kKyLanes];
  };
  void segment(uint32_t i, Segment &r_segment) const {
    const double *__restrict y0 = row(m_values, i), *__restrict y1 = row(m_values, i + 1);
    const double *__restrict D0 = row(m_slopes, i), *__restrict D1 = row(m_slopes, i + 1);
    double *__restrict t_y = r_segment.y, *__restrict t_D = r_segment.D, *__restrict t_c = r_segment.c,
                       *__restrict t_d = r_segment.d;
    for (uint32_t l = 0; l < kKyLanes; l++) {
      t_y[l] = y0[l];
      t_D[l] = D0[l];
      t_c[l] = 3 * (y1[l] - y0[l]) - 2 * D0[l] - D1[l];
      t_d[l] = 2 * (y0[l] - y1[l]) + D0[l] + D1[l];
    }
  }

  void enlarge(const KyLineGroup &p_group, double q, uint32_t p_count) {
    uint32_t t_last_segment = m_length - 2;
    uint32_t t_current = UINT32_MAX;
    Segment t_segment;
    double x = 0;
    for (uint32_t j = 0; j < p_count; j++, x += q) {
      uint32_t i = static_cast<uint32_t>(x);
      if (x - i >= 0.99999999) i++;
      i = std::min(i, t_last_segment);
      if (i != t_current) {
        segment(i, t_segment);
        t_current = i;
      }
      double t = x - i, t_result[kKyLanes];
      for (uint32_t l = 0; l < kKyLanes; l++)
        t_result[l] = t_segment.y[l] + t * (t_segment.D[l] + t * (t_segment.c[l] + t * t_segment.d[l]));
      store(p_group, j, t_result);
    }
  }

  // A window end this close to a segment boundary lies on it.
  static double Snap(double p_x) {
    double t_whole = static_cast<double>(static_cast<int64_t>(p_x + 0.5));
    return std::fabs(p_x - t_whole) < 1e-8 ? t_whole : p_x;
  }

  // The spline's integral from 0 to x: the whole segments before x and the
  // antiderivative y t + D t^2 / 2 + c t^3 / 3 + d t^4 / 4 of the one x
  // lies in.
  void integral(double p_x, Segment &x_segment, uint32_t &x_current, double *r_sums) const {
    uint32_t i = std::min(static_cast<uint32_t>(p_x), m_length - 2);
    if (i != x_current) {
      segment(i, x_segment);
      x_current = i;
    }
    double t = p_x - i;
    const Segment &s = x_segment;
    for (uint32_t l = 0; l < kKyLanes; l++)
      r_sums[l] = row(m_integrals, i)[l] +
                  t * (s.y[l] + t * (s.D[l] * 0.5 + t * (s.c[l] * (1.0 / 3) + t * s.d[l] * 0.25)));
  }

  // Each result is the spline's mean over its window of q: the difference
  // of the integral at the window's ends, over q.
  void reduce(const KyLineGroup &p_group, double q, uint32_t p_count) {
    double t_end_of_line = m_length - 1, t_inverse_q = 1 / q;
    double t_from[kKyLanes] = {}, t_to[kKyLanes], t_mean[kKyLanes];
    Segment t_segment;
    uint32_t t_current = UINT32_MAX;
    double b = 0;
    for (uint32_t j = 0; j < p_count; j++) {
      b += q;
      integral(std::min(Snap(b), t_end_of_line), t_segment, t_current, t_to);
      for (uint32_t l = 0; l < kKyLanes; l++) {
        t_mean[l] = (t_to[l] - t_from[l]) * t_inverse_q;
        t_from[l] = t_to[l];
      }
      store(p_group, j, t_mean);
    }
  }

  double m_units[256];
  double *m_buffer = nullptr;
  double *m_values = nullptr;
  double *m_slopes = nullptr;
  double *m_integrals = nullptr;
  double *m_inverse_pivots = nullptr;
  uint32_t m_length = 0;
};

// Groups of lines from p_first on, p_line_step pixels apart: the last
// group repeats its last line where lines run out (written twice, alike).
KyLineGroup KyLineGroupMake(const uint32_t *p_in, uint32_t *p_out, size_t p_line_in, size_t p_line_out,
                            uint32_t p_first, uint32_t p_lines, size_t p_in_step, size_t p_out_step) {
  KyLineGroup t_group;
  for (uint32_t k = 0; k < kKyLines; k++) {
    uint32_t t_line = std::min(p_first + k, p_lines - 1);
    t_group.in[k] = p_in + t_line * p_line_in;
    t_group.out[k] = p_out + t_line * p_line_out;
  }
  t_group.in_step = p_in_step;
  t_group.out_step = p_out_step;
  return t_group;
}

// Rows of the source to the target's width into an intermediate bitmap,
// then its columns to the target's height.
bool KyResampleSpline(const KyBitmap *p_source, KyBitmap *x_target) {
  KyBitmap *t_middle;
  if (!KyBitmapCreate(x_target->width, p_source->height, t_middle)) return false;
  KySplineResampler t_resampler;
  if (!t_resampler.init(std::max(p_source->width, p_source->height))) {
    KyBitmapDestroy(t_middle);
    return false;
  }
  size_t t_source_row = p_source->stride / 4, t_middle_row = t_middle->stride / 4, t_target_row = x_target->stride / 4;
  t_resampler.setlength(p_source->width);
  for (uint32_t y = 0; y < p_source->height; y += kKyLines)
    t_resampler.resample(KyLineGroupMake(p_source->pixels, t_middle->pixels, t_source_row, t_middle_row, y,
                                         p_source->height, 1, 1),
                         x_target->width);
  t_resampler.setlength(p_source->height);
  for (uint32_t x = 0; x < x_target->width; x += kKyLines)
    t_resampler.resample(
        KyLineGroupMake(t_middle->pixels, x_target->pixels, 1, 1, x, x_target->width, t_middle_row, t_target_row),
        x_target->height);
  KyBitmapDestroy(t_middle);
  return true;
}

}  // namespace

bool KyBitmapDither(const KyBitmap *p_bitmap, const KyColor *p_palette, uint32_t p_count, bool p_dither,
                    bool p_transparent, KyIndexedBitmap *&r_indexed) {
  // Every mapped pixel needs an entry to map to.
  if (p_count == 0 || p_count > 256) return false;
  KyPaletteSearch t_search;
  if (!t_search.init(p_palette, p_count)) return false;
  KyIndexedBitmap *t_indexed;
  if (!KyIndexedBitmapCreate(p_bitmap->width, p_bitmap->height, t_indexed)) return false;
  std::copy(p_palette, p_palette + p_count, t_indexed->colors);
  t_indexed->color_count = p_count;

  // The white transparent entry, added after the palette when first needed.
  auto transparent = [&](uint8_t &r_index) {
    if (t_indexed->transparent_index == kKyIndexedNoTransparency) {
      if (t_indexed->color_count == 256) return false;
      KyColor &t_entry = t_indexed->colors[t_indexed->color_count];
      t_entry = OpaqueColor(255, 255, 255);
      t_entry.pixel = 0x00FFFFFFu;
      t_indexed->transparent_index = t_indexed->color_count++;
    }
    r_index = static_cast<uint8_t>(t_indexed->transparent_index);
    return true;
  };

  bool t_ok = true;
  if (!p_dither) {
    for (uint32_t y = 0; y < p_bitmap->height && t_ok; y++) {
      const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
      uint8_t *t_indices = t_indexed->data + static_cast<size_t>(y) * t_indexed->stride;
      for (uint32_t x = 0; x < p_bitmap->width && t_ok; x++) {
        uint32_t p = t_row[x];
        if (p_transparent && PixelAlpha(p) == 0) {
          t_ok = transparent(t_indices[x]);
          continue;
        }
        int32_t t_index = t_search.nearest(PixelRed(p), PixelGreen(p), PixelBlue(p));
        t_ok = t_index >= 0;
        t_indices[x] = static_cast<uint8_t>(t_index);
      }
    }
  } else {
    t_ok = KyDiffuseErrors<3>(p_bitmap->width, p_bitmap->height, [&](uint32_t x, uint32_t y, int32_t *x_error) {
      uint32_t p = KyBitmapRow(p_bitmap, y)[x];
      uint8_t &r_index = t_indexed->data[static_cast<size_t>(y) * t_indexed->stride + x];
      if (p_transparent && PixelAlpha(p) == 0) return transparent(r_index) ? 0 : -1;
      uint32_t t_red = ClampByte(static_cast<int32_t>(PixelRed(p)) + x_error[0]);
      uint32_t t_green = ClampByte(static_cast<int32_t>(PixelGreen(p)) + x_error[1]);
      uint32_t t_blue = ClampByte(static_cast<int32_t>(PixelBlue(p)) + x_error[2]);
      int32_t t_index = t_search.nearest(t_red, t_green, t_blue);
      if (t_index < 0) return -1;
      r_index = static_cast<uint8_t>(t_index);
      const KyColor &t_entry = p_palette[t_index];
      x_error[0] = static_cast<int32_t>(t_red) - (t_entry.red >> 8);
      x_error[1] = static_cast<int32_t>(t_green) - (t_entry.green >> 8);
      x_error[2] = static_cast<int32_t>(t_blue) - (t_entry.blue >> 8);
      return 1;
    });
  }
  if (!t_ok) {
    KyIndexedBitmapDestroy(t_indexed);
    return false;
  }
  r_indexed = t_indexed;
  return true;
}

bool KyBitmapDitherAlpha(KyBitmap *x_bitmap) {
  bool t_ok = KyDiffuseErrors<1>(x_bitmap->width, x_bitmap->height, [&](uint32_t x, uint32_t y, int32_t *x_error) {
    uint32_t &r_pixel = KyBitmapRow(x_bitmap, y)[x];
    int32_t v = static_cast<int32_t>(PixelAlpha(r_pixel)) + x_error[0];
    bool t_opaque = v > 127;
    x_error[0] = t_opaque ? v - 255 : v;
    r_pixel = (r_pixel & 0x00FFFFFFu) | (t_opaque ? 0xFF000000u : 0);
    return 1;
  });
  if (!t_ok) return false;
  x_bitmap->has_alpha = false;
  return true;
}

bool KyBitmapQuantize(const KyBitmap *p_bitmap, uint32_t p_count, KyColor *&x_palette) {
  if (p_count == 0) return true;
  KyCutEntry *t_entries = nullptr;
  uint32_t t_distinct = 0;
  if (!KyCollectColors(p_bitmap, t_entries, t_distinct)) return false;
  KyColor *t_palette = x_palette;
  if (t_palette == nullptr && !KyMemoryNewArray(p_count, t_palette)) {
    KyMemoryFree(t_entries);
    return false;
  }
  bool t_ok = true;
  if (t_distinct <= p_count) {
    // The colours as sorted; black after them.
    for (uint32_t i = 0; i < p_count; i++)
      t_palette[i] = i < t_distinct ? OpaqueColor(t_entries[i].channels[0], t_entries[i].channels[1],
                                                  t_entries[i].channels[2])
                                    : OpaqueColor(0, 0, 0);
  } else {
    t_ok = KyMedianCut(t_entries, t_distinct, p_count, t_palette);
  }
  KyMemoryFree(t_entries);
  if (!t_ok) {
    if (t_palette != x_palette) KyMemoryFree(t_palette);
    return false;
  }
  x_palette = t_palette;
  return true;
}

bool KyImagePaletteCube(uint32_t &r_count, KyColor *&x_palette) {
  if (x_palette == nullptr && !KyMemoryNewArray(216, x_palette)) return false;
  uint32_t t_at = 0;
  for (int32_t t_red = 255; t_red >= 0; t_red -= 51)
    for (int32_t t_green = 255; t_green >= 0; t_green -= 51)
      for (int32_t t_blue = 255; t_blue >= 0; t_blue -= 51)
        x_palette[t_at++] = OpaqueColor(static_cast<uint32_t>(t_red), static_cast<uint32_t>(t_green),
                                        static_cast<uint32_t>(t_blue));
  r_count = 216;
  return true;
}

bool KyImageParsePalette(const KyStringSlice &p_text, uint32_t &r_count, KyColor *&r_colors) {
  // A last line feed adds no line.
  uint32_t t_lines = 0;
  for (uint32_t i = 0; i < p_text.length; i++)
    if (p_text.chars[i] == '\n') t_lines++;
  if (p_text.length != 0 && p_text.chars[p_text.length - 1] != '\n') t_lines++;
  KyColor *t_colors = nullptr;
  if (t_lines != 0 && !KyMemoryNewArray(t_lines, t_colors)) return false;
  const char *t_line = p_text.chars;
  for (uint32_t n = 0; n < t_lines; n++) {
    uint32_t t_length = 0;
    uint32_t t_left = static_cast<uint32_t>(p_text.chars + p_text.length - t_line);
    while (t_length < t_left && t_line[t_length] != '\n') t_length++;
    KyColor &t_color = t_colors[n];
    if (!KyScreen::parsecolor(KyStringSliceMake(t_line, t_length), t_color, nullptr)) {
      KyMemoryFree(t_colors);
      return false;
    }
    t_color = OpaqueColor(t_color.red >> 8, t_color.green >> 8, t_color.blue >> 8);
    t_line += t_length + 1;
  }
  r_count = t_lines;
  r_colors = t_colors;
  return true;
}

bool KyBitmapResample(const KyBitmap *p_bitmap, uint32_t p_width, uint32_t p_height, uint32_t p_quality,
                      KyBitmap *&r_bitmap) {
  KyBitmap *t_bitmap;
  if (!KyBitmapCreate(p_width, p_height, t_bitmap)) return false;
  bool t_filtered = p_quality == 1 || p_quality == 2;
  t_bitmap->has_transparency = p_bitmap->has_transparency;
  t_bitmap->has_alpha = t_filtered ? p_bitmap->has_transparency : p_bitmap->has_alpha;
  if (p_width != 0 && p_height != 0) {
    if (p_bitmap->width == 0 || p_bitmap->height == 0) {
      // Nothing to sample: the new pixels stay transparent.
      t_bitmap->has_transparency = true;
    } else if (p_quality == 1) {
      KyResampleBilinear(p_bitmap, t_bitmap);
    } else if (p_quality == 2) {
      if (!KyResampleSpline(p_bitmap, t_bitmap)) {
        KyBitmapDestroy(t_bitmap);
        return false;
      }
    } else {
      KyResampleNearest(p_bitmap, t_bitmap);
    }
  }
  r_bitmap = t_bitmap;
  return true;
}

void KyBitmapFlip(KyBitmap *x_bitmap, bool p_horizontal, bool p_vertical) {
  if (x_bitmap == nullptr || x_bitmap->width == 0) return;
  uint32_t t_width = x_bitmap->width, t_height = x_bitmap->height;
  if (!p_vertical) {
    if (p_horizontal)
      for (uint32_t y = 0; y < t_height; y++) std::reverse(KyBitmapRow(x_bitmap, y), KyBitmapRow(x_bitmap, y) + t_width);
    return;
  }
  for (uint32_t y = 0; y < t_height / 2; y++) {
    uint32_t *t_top = KyBitmapRow(x_bitmap, y), *t_bottom = KyBitmapRow(x_bitmap, t_height - 1 - y);
    if (p_horizontal)
      std::swap_ranges(t_top, t_top + t_width, std::reverse_iterator<uint32_t *>(t_bottom + t_width));
    else
      std::swap_ranges(t_top, t_top + t_width, t_bottom);
  }
  // Turned by 180 degrees, an odd middle row is mirrored in place.
  if (p_horizontal && (t_height & 1) != 0)
    std::reverse(KyBitmapRow(x_bitmap, t_height / 2), KyBitmapRow(x_bitmap, t_height / 2) + t_width);
}

/*
 * Fills, stamps and applies byte masks laid over 32-bit bitmaps, and turns or measures bitmaps.
 * The fill marks the run through the start pixel and is then driven by a stack of spans: each
 * popped span looks at one neighbouring row, and the runs found open there are marked and pushed
 * in turn. A mask made by filling or stamping can go to KyPaintApplyMask or KyPaintClearMask,
 * which clip a rectangle to the bitmap and touch only pixels with coverage. No state is kept
 * between calls; what carries over lies in the caller's mask.
 */
#include "images/paint_pixels.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "graphics/gfx_pixels.h"

namespace {

// A run of filled pixels whose neighbours in the row p_row + direction are
// still to be looked at.
struct Span {
  int32_t row;
  int32_t first;
  int32_t last;
  int32_t direction;
};

// The pending spans: a fixed table, so a fill of any shape takes bounded
// memory; a span that finds it full is dropped.
class SpanTable {
 public:
  bool push(const Span &p_span) {
    if (m_count == kKyPaintFillSpanLimit) {
      // Stays set for the life of the table, so a dropped span is still known after the stack has
      // drained.
      m_overflowed = true;
      return false;
    }
    m_spans[m_count++] = p_span;
    return true;
  }
  // Last in, first out: the fill follows its newest branch to the end before it returns to older
  // spans.
  bool pop(Span &r_span) {
    if (m_count == 0) return false;
    r_span = m_spans[--m_count];
    return true;
  }
  bool overflowed() const { return m_overflowed; }

 private:
  Span m_spans[kKyPaintFillSpanLimit];
  uint32_t m_count = 0;
  bool m_overflowed = false;
};

struct FillArea {
  const KyBitmap *bitmap;
  uint8_t *mask;
  uint32_t target;
  int32_t width;
  int32_t height;

  // Neither marked nor different from the start pixel.
  bool open(const uint32_t *p_row, const uint8_t *p_mask_row, int32_t p_x) const {
    // Any nonzero mask byte closes a pixel, so coverage already in the mask acts as a wall to the
    // fill.
    return p_mask_row[p_x] == 0 && p_row[p_x] == target;
  }
  // Marks the run through x in row y, which must be open at x.
  void run(int32_t p_x, int32_t p_y, int32_t &r_first, int32_t &r_last) const {
    const uint32_t *t_row = KyBitmapRow(bitmap, static_cast<uint32_t>(p_y));
    uint8_t *t_mask = mask + static_cast<size_t>(p_y) * static_cast<uint32_t>(width);
    int32_t t_first = p_x;
    while (t_first > 0 && open(t_row, t_mask, t_first - 1)) t_first--;
    int32_t t_last = p_x;
    while (t_last + 1 < width && open(t_row, t_mask, t_last + 1)) t_last++;
    // The run is marked before it is queued, so no later span finds these pixels open again; this
    // is what makes the fill end.
    memset(t_mask + t_first, 255, static_cast<size_t>(t_last - t_first + 1));
    r_first = t_first;
    r_last = t_last;
  }
};

// Every open run of the row next to the span's becomes a span going on the
// same way; where a run reaches past the span it may turn back round a
// corner, so it is queued the other way too.
void FollowSpan(const FillArea &p_area, const Span &p_span, SpanTable &x_table) {
  const int32_t t_y = p_span.row + p_span.direction;
  if (t_y < 0 || t_y >= p_area.height) return;
  const uint32_t *t_row = KyBitmapRow(p_area.bitmap, static_cast<uint32_t>(t_y));
  const uint8_t *t_mask = p_area.mask + static_cast<size_t>(t_y) * static_cast<uint32_t>(p_area.width);
  for (int32_t x = p_span.first; x <= p_span.last; x++) {
    if (!p_area.open(t_row, t_mask, x)) continue;
    int32_t t_first = 0;
    int32_t t_last = 0;
    p_area.run(x, t_y, t_first, t_last);
    x_table.push(Span{t_y, t_first, t_last, p_span.direction});
    // With a span 3..5 in row 10 going down and a run 2..8 in row 11, the span queued upward looks
    // at row 10 over 2..8. Pixels 3..5 are marked there already, so only 2 and 6..8 can open new
    // runs.
    if (t_first < p_span.first || t_last > p_span.last)
      x_table.push(Span{t_y, t_first, t_last, -p_span.direction});
    // The pixel after t_last is closed or off the row, so the scan can go on behind the run.
    x = t_last;
  }
}

}  // namespace

bool KyPaintFillMask(const KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint8_t *x_mask) {
  // A null bitmap or a start outside it leaves nothing to fill, which counts as complete.
  if (p_bitmap == nullptr || p_x < 0 || p_y < 0 || static_cast<uint32_t>(p_x) >= p_bitmap->width ||
      static_cast<uint32_t>(p_y) >= p_bitmap->height)
    return true;
  FillArea t_area{p_bitmap, x_mask, KyBitmapRow(p_bitmap, static_cast<uint32_t>(p_y))[p_x],
                  static_cast<int32_t>(p_bitmap->width), static_cast<int32_t>(p_bitmap->height)};
  // run() needs an open start pixel, so a start that is already covered ends the fill here.
  if (x_mask[static_cast<size_t>(p_y) * p_bitmap->width + static_cast<uint32_t>(p_x)] != 0) return true;
  // 64 KiB of spans: kept off the stack of the script fiber.
  SpanTable *t_table = KyNew<SpanTable>();
  if (t_table == nullptr) return false;
  int32_t t_first = 0;
  int32_t t_last = 0;
  t_area.run(p_x, p_y, t_first, t_last);
  // The start row has unvisited neighbours on both sides, so its run is queued once for each
  // direction.
  t_table->push(Span{p_y, t_first, t_last, 1});
  t_table->push(Span{p_y, t_first, t_last, -1});
  Span t_span{};
  while (t_table->pop(t_span)) FollowSpan(t_area, t_span, *t_table);
  const bool t_complete = !t_table->overflowed();
  delete t_table;
  return t_complete;
}

namespace {

// Turns a rectangle into half-open pixel bounds inside the bitmap, or answers false and leaves the
// results unset when nothing is left. On a bitmap 10 wide, x = -5 with width 20 gives 0..10. The
// test for emptiness comes before the casts, since a right edge left of the bitmap is negative and
// would become a huge unsigned value.
bool ClipArea(const KyBitmap *p_bitmap, const KyRectangle &p_area, uint32_t &r_x0, uint32_t &r_y0, uint32_t &r_x1,
              uint32_t &r_y1) {
  const int32_t t_x0 = std::max<int32_t>(p_area.x, 0);
  const int32_t t_y0 = std::max<int32_t>(p_area.y, 0);
  const int32_t t_x1 = std::min<int32_t>(p_area.x + p_area.width, static_cast<int32_t>(p_bitmap->width));
  const int32_t t_y1 = std::min<int32_t>(p_area.y + p_area.height, static_cast<int32_t>(p_bitmap->height));
  if (t_x0 >= t_x1 || t_y0 >= t_y1) return false;
  r_x0 = static_cast<uint32_t>(t_x0);
  r_y0 = static_cast<uint32_t>(t_y0);
  r_x1 = static_cast<uint32_t>(t_x1);
  r_y1 = static_cast<uint32_t>(t_y1);
  return true;
}

// Repeats the tile by remainder: with a tile 8 wide, x = 19 reads column 3. Both tile sides must
// be nonzero, which KyPaintApplyMask checks before it calls.
uint32_t TilePixel(const KyBitmap *p_tile, uint32_t p_x, uint32_t p_y) {
  return KyBitmapRow(p_tile, p_y % p_tile->height)[p_x % p_tile->width];
}

}  // namespace

void KyPaintApplyMask(KyBitmap *x_bitmap, const uint8_t *p_mask, const KyRectangle &p_area,
                      const KyPaintSource &p_source) {
  uint32_t x0, y0, x1, y1;
  if (x_bitmap == nullptr || !ClipArea(x_bitmap, p_area, x0, y0, x1, y1)) return;
  const bool t_tiled = p_source.tile != nullptr && p_source.tile->width != 0 && p_source.tile->height != 0;
  for (uint32_t y = y0; y < y1; y++) {
    uint32_t *t_row = KyBitmapRow(x_bitmap, y);
    const uint8_t *t_mask = p_mask + static_cast<size_t>(y) * x_bitmap->width;
    for (uint32_t x = x0; x < x1; x++) {
      const uint8_t t_cover = t_mask[x];
      if (t_cover == 0) continue;
      // The tile is addressed by bitmap coordinates, not from the corner of p_area, so areas
      // painted separately join without a seam.
      uint32_t t_paint = t_tiled ? TilePixel(p_source.tile, x, y) : p_source.color;
      if (t_cover != 255) t_paint = KyGfxPixelScale(t_paint, t_cover);
      t_row[x] = KyGfxPixelSourceOver(t_row[x], t_paint);
    }
  }
}

void KyPaintClearMask(KyBitmap *x_bitmap, const uint8_t *p_mask, const KyRectangle &p_area) {
  uint32_t x0, y0, x1, y1;
  if (x_bitmap == nullptr || !ClipArea(x_bitmap, p_area, x0, y0, x1, y1)) return;
  for (uint32_t y = y0; y < y1; y++) {
    uint32_t *t_row = KyBitmapRow(x_bitmap, y);
    const uint8_t *t_mask = p_mask + static_cast<size_t>(y) * x_bitmap->width;
    for (uint32_t x = x0; x < x1; x++)
      if (t_mask[x] != 0) t_row[x] = t_mask[x] == 255 ? 0 : KyGfxPixelScale(t_row[x], 255 - t_mask[x]);
  }
}

// Takes the larger of the old and new coverage instead of adding them, so overlapping stamps of
// one stroke do not build up: alpha 100 over a mask byte of 180 leaves 180. The answer is the
// clipped stamp box, even where the stamp's alpha is 0.
KyRectangle KyPaintStampMask(uint8_t *x_mask, uint32_t p_width, uint32_t p_height, const uint32_t *p_stamp,
                             uint32_t p_stamp_stride, uint32_t p_stamp_width, uint32_t p_stamp_height, int32_t p_x,
                             int32_t p_y) {
  const int32_t t_x0 = std::max<int32_t>(p_x, 0);
  const int32_t t_y0 = std::max<int32_t>(p_y, 0);
  const int32_t t_x1 = std::min<int32_t>(p_x + static_cast<int32_t>(p_stamp_width), static_cast<int32_t>(p_width));
  const int32_t t_y1 = std::min<int32_t>(p_y + static_cast<int32_t>(p_stamp_height), static_cast<int32_t>(p_height));
  if (t_x0 >= t_x1 || t_y0 >= t_y1) return KyRectangle{0, 0, 0, 0};
  for (int32_t y = t_y0; y < t_y1; y++) {
    // The stride counts bytes, hence the step through a byte pointer. Subtracting p_y skips stamp
    // rows cut off above the mask: with p_y = -3, mask row 0 reads stamp row 3.
    const uint32_t *t_source = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(p_stamp) +
                                                                  static_cast<size_t>(y - p_y) * p_stamp_stride);
    uint8_t *t_mask = x_mask + static_cast<size_t>(y) * p_width;
    for (int32_t x = t_x0; x < t_x1; x++) {
      const uint8_t t_alpha = static_cast<uint8_t>(t_source[x - p_x] >> 24);
      if (t_alpha > t_mask[x]) t_mask[x] = t_alpha;
    }
  }
  return KyRectangle{static_cast<int16_t>(t_x0), static_cast<int16_t>(t_y0), static_cast<uint16_t>(t_x1 - t_x0),
                     static_cast<uint16_t>(t_y1 - t_y0)};
}

bool KyPaintRotateQuarters(const KyBitmap *p_bitmap, uint32_t p_quarters, KyBitmap *&r_bitmap) {
  // Whole turns drop out: 5 quarters act as 1, and -1 passed as unsigned acts as 3.
  const uint32_t t_turns = p_quarters & 3;
  const uint32_t w = p_bitmap->width;
  const uint32_t h = p_bitmap->height;
  const bool t_swap = (t_turns & 1) != 0;
  KyBitmap *t_out = nullptr;
  // An odd number of quarter turns exchanges the sides. The caller owns the new bitmap; r_bitmap
  // is written only on success.
  if (!KyBitmapCreate(t_swap ? h : w, t_swap ? w : h, t_out)) return false;
  for (uint32_t y = 0; y < h; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < w; x++) {
      switch (t_turns) {
        case 0: KyBitmapSetPixel(t_out, x, y, t_row[x]); break;
        // With w = 3 the top right pixel (2, 0) lands at (0, 0), the top left.
        case 1: KyBitmapSetPixel(t_out, y, w - 1 - x, t_row[x]); break;
        case 2: KyBitmapSetPixel(t_out, w - 1 - x, h - 1 - y, t_row[x]); break;
        // Three quarters: the top left pixel (0, 0) lands at (h - 1, 0), the top right.
        default: KyBitmapSetPixel(t_out, h - 1 - y, x, t_row[x]); break;
      }
    }
  }
  t_out->has_transparency = p_bitmap->has_transparency;
  t_out->has_alpha = p_bitmap->has_alpha;
  r_bitmap = t_out;
  return true;
}

KyRectangle KyPaintOpaqueBounds(const KyBitmap *p_bitmap) {
  // The maxima start at -1, below any real column, so t_x1 is still negative after the scan if no
  // pixel had alpha.
  int32_t t_x0 = INT32_MAX, t_y0 = INT32_MAX, t_x1 = -1, t_y1 = -1;
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      if ((t_row[x] >> 24) == 0) continue;
      t_x0 = std::min<int32_t>(t_x0, static_cast<int32_t>(x));
      t_x1 = std::max<int32_t>(t_x1, static_cast<int32_t>(x));
      t_y0 = std::min<int32_t>(t_y0, static_cast<int32_t>(y));
      t_y1 = std::max<int32_t>(t_y1, static_cast<int32_t>(y));
    }
  }
  if (t_x1 < 0) return KyRectangle{0, 0, 0, 0};
  // The bounds are inclusive, so columns 2 to 5 give a width of 4.
  return KyRectangle{static_cast<int16_t>(t_x0), static_cast<int16_t>(t_y0), static_cast<uint16_t>(t_x1 - t_x0 + 1),
                     static_cast<uint16_t>(t_y1 - t_y0 + 1)};
}

// The mask blur of layer effects: an elliptical dilation by the spread,
// then three box passes along x and three along y whose radii sum to the
// blur radius, in fixed point with a 24-bit reciprocal of the window width.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "graphics/gfx_layer.h"

namespace {

constexpr int32_t kMaxSpread = 254;

int32_t Width(const KyGfxEdgeRect &p_r) { return p_r.right - p_r.left; }
int32_t Height(const KyGfxEdgeRect &p_r) { return p_r.bottom - p_r.top; }

// Pixels that some covered source pixel reaches within the ellipse of
// radii (sx, sy). An axis without spread reaches only along the other.
bool Reaches(int64_t p_dx, int64_t p_dy, int64_t p_sx, int64_t p_sy) {
  if (p_sx == 0) return p_dx == 0 && (p_dy == 0 || p_dy < p_sy);
  if (p_sy == 0) return p_dy == 0 && (p_dx == 0 || p_dx < p_sx);
  return p_sy * p_sy * p_dx * p_dx + p_sx * p_sx * p_dy * p_dy < p_sx * p_sx * p_sy * p_sy;
}

// The source grown by (sx, sy), each pixel 255 where reached, else 0.
bool Dilate(const uint8_t *p_source, int32_t p_width, int32_t p_height, int32_t p_sx, int32_t p_sy,
            KyOwnedBlock<uint8_t[]> &r_result) {
  int32_t t_width = p_width + 2 * p_sx, t_height = p_height + 2 * p_sy;
  uint8_t *t_result;
  uint16_t *t_distances;  // per source row, per dilated column
  if (!KyMemoryNew(size_t(t_width) * size_t(t_height), t_result)) return false;
  KyOwnedBlock<uint8_t[]> t_result_block(t_result);
  if (!KyMemoryNewArray(size_t(t_width) * size_t(p_height), t_distances)) return false;
  KyOwnedBlock<uint16_t> t_distances_block(t_distances);
  // Horizontal distance to the nearest covered pixel of each source row,
  // counted up to the spread (farther never qualifies).
  const uint16_t t_far = kMaxSpread + 1;
  for (int32_t y = 0; y < p_height; y++) {
    const uint8_t *t_row = p_source + size_t(y) * p_width;
    uint16_t *t_out = t_distances + size_t(y) * t_width;
    uint32_t t_run = t_far;
    for (int32_t x = 0; x < t_width; x++) {
      int32_t t_sx = x - p_sx;
      t_run = (t_sx >= 0 && t_sx < p_width && t_row[t_sx] != 0) ? 0 : (t_run < t_far ? t_run + 1 : t_far);
      t_out[x] = static_cast<uint16_t>(t_run);
    }
    t_run = t_far;
    for (int32_t x = t_width - 1; x >= 0; x--) {
      int32_t t_sx = x - p_sx;
      t_run = (t_sx >= 0 && t_sx < p_width && t_row[t_sx] != 0) ? 0 : (t_run < t_far ? t_run + 1 : t_far);
      if (t_run < t_out[x]) t_out[x] = static_cast<uint16_t>(t_run);
    }
  }
  for (int32_t y = 0; y < t_height; y++) {
    uint8_t *t_out = t_result + size_t(y) * t_width;
    int32_t t_from = y - 2 * p_sy < 0 ? 0 : y - 2 * p_sy;
    int32_t t_to = y < p_height ? y : p_height - 1;
    for (int32_t t_source = t_from; t_source <= t_to; t_source++) {
      int64_t t_dy = std::llabs(int64_t(y - p_sy) - t_source);
      const uint16_t *t_distance = t_distances + size_t(t_source) * t_width;
      for (int32_t x = 0; x < t_width; x++)
        if (t_out[x] == 0 && t_distance[x] < t_far && Reaches(t_distance[x], t_dy, p_sx, p_sy)) t_out[x] = 255;
    }
  }
  r_result = std::move(t_result_block);
  return true;
}

// One box pass over each of the rows: output x is the sum of inputs
// x - 2r .. x times floor(2^24 / (2r + 1)), shifted down by 24. With
// p_transpose the output rows are written as columns.
bool BoxPass(const uint8_t *p_in, int32_t p_width, int32_t p_rows, int32_t p_radius, bool p_transpose,
             KyOwnedBlock<uint8_t[]> &r_out) {
  int32_t t_out_width = p_width + 2 * p_radius;
  uint8_t *t_out;
  if (!KyMemoryAllocate(size_t(t_out_width) * size_t(p_rows), t_out)) return false;
  uint32_t t_scale = (1u << 24) / uint32_t(2 * p_radius + 1);
  int32_t t_window = 2 * p_radius;
  for (int32_t y = 0; y < p_rows; y++) {
    const uint8_t *t_row = p_in + size_t(y) * p_width;
    uint32_t t_sum = 0;
    for (int32_t x = 0; x < t_out_width; x++) {
      if (x < p_width) t_sum += t_row[x];
      int32_t t_leaving = x - t_window - 1;
      if (t_leaving >= 0 && t_leaving < p_width) t_sum -= t_row[t_leaving];
      uint8_t t_value = p_radius == 0 ? t_row[x] : static_cast<uint8_t>((uint64_t{t_sum} * t_scale) >> 24);
      if (p_transpose)
        t_out[size_t(x) * p_rows + y] = t_value;
      else
        t_out[size_t(y) * t_out_width + x] = t_value;
    }
  }
  r_out.reset(t_out);
  return true;
}

// Three passes along the rows; the third transposes.
bool ThreePasses(KyOwnedBlock<uint8_t[]> &x_pixels, int32_t &x_width, int32_t &x_rows, uint32_t p_radius) {
  uint32_t t_radii[3];
  KyGfxBlurSplitRadius(p_radius, t_radii);
  for (int i = 0; i < 3; i++) {
    KyOwnedBlock<uint8_t[]> t_out;
    if (!BoxPass(x_pixels.get(), x_width, x_rows, static_cast<int32_t>(t_radii[i]), i == 2, t_out)) return false;
    x_pixels = std::move(t_out);
    x_width += 2 * static_cast<int32_t>(t_radii[i]);
  }
  int32_t t_swap = x_width;
  x_width = x_rows;
  x_rows = t_swap;
  return true;
}

}  // namespace

void KyGfxBlurSplitRadius(uint32_t p_radius, uint32_t r_radii[3]) {
  r_radii[0] = (p_radius + 2) / 3;
  r_radii[1] = (p_radius - r_radii[0] + 1) / 2;
  r_radii[2] = p_radius - r_radii[0] - r_radii[1];
}

bool KyGfxBlurMask(const KyGfxAlphaMask &p_source, float p_rx, float p_ry, float p_px, float p_py,
                   KyGfxOwnedAlphaMask &r_result) {
  float t_rx = std::fabs(p_rx), t_ry = std::fabs(p_ry);
  if (!std::isfinite(t_rx) || !std::isfinite(t_ry) || t_rx > 4096 || t_ry > 4096) return false;
  int32_t t_sx = static_cast<int32_t>(std::floor(t_rx * p_px)), t_sy = static_cast<int32_t>(std::floor(t_ry * p_py));
  t_sx = t_sx < 0 ? 0 : (t_sx > kMaxSpread ? kMaxSpread : t_sx);
  t_sy = t_sy < 0 ? 0 : (t_sy > kMaxSpread ? kMaxSpread : t_sy);
  int32_t t_bx = static_cast<int32_t>(std::ceil(t_rx - t_sx)), t_by = static_cast<int32_t>(std::ceil(t_ry - t_sy));
  if (t_bx < 0) t_bx = 0;
  if (t_by < 0) t_by = 0;
  KyGfxEdgeRect t_bounds = KyGfxEdgeRectGrow(p_source.bounds, t_sx + t_bx, t_sy + t_by);
  int32_t t_width = Width(p_source.bounds), t_height = Height(p_source.bounds);
  if (p_source.pixels == nullptr || t_width <= 0 || t_height <= 0) {
    r_result.bounds = t_bounds;
    r_result.pixels.reset();
    return true;
  }
  KyOwnedBlock<uint8_t[]> t_pixels;
  if (t_sx != 0 || t_sy != 0) {
    if (!Dilate(p_source.pixels, t_width, t_height, t_sx, t_sy, t_pixels)) return false;
    t_width += 2 * t_sx;
    t_height += 2 * t_sy;
  } else {
    void *t_copy;
    if (!KyMemoryAllocateCopy(p_source.pixels, size_t(t_width) * size_t(t_height), t_copy)) return false;
    t_pixels.reset(static_cast<uint8_t *>(t_copy));
  }
  int32_t t_rows = t_height;
  if (!ThreePasses(t_pixels, t_width, t_rows, static_cast<uint32_t>(t_bx)) ||
      !ThreePasses(t_pixels, t_width, t_rows, static_cast<uint32_t>(t_by)))
    return false;
  r_result.bounds = t_bounds;
  r_result.pixels = std::move(t_pixels);
  return true;
}

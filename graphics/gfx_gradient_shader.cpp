/*
 * Turns a gradient record and a device matrix into rows of premultiplied pixels. The set-up
 * inverts the combined transform once, leaving additive steps of u and v per pixel and per row,
 * and builds a stop table with precomputed scales. For a span, shadespan moves the stored row
 * values to the requested row, clears the pixels and passes them to paintnormal or paintgood,
 * where every sample runs through parameter, repeat and colorat. Set-up has to come before any
 * span, and spans change the stored row state, so one shader cannot serve two callers at once.
 * KyGfxGradientRenderArea runs the whole sequence into a new Cairo surface.
 */
#include "graphics/gfx_gradient_shader.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/assert.h"
#include "core/memory.h"
#include "graphics/gfx_context_internal.h"
#include "graphics/gfx_pixels.h"

// The span context: steps of the two gradient coordinates per pixel and per
// row, their values at column 0 of the current row, and the stop table.
struct KyGfxLegacyGradientShader::Span {
  KyOwnedBlock<KyGfxGradientStop[]> stops;
  uint32_t stop_count = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  bool mirror = false;
  int32_t repeats = 0;
  bool wrap = false;
  uint32_t kind = 0;
  // Set together with the sample rows; it sends shadespan to paintgood instead of paintnormal.
  bool good = false;
  int32_t du_dx = 0, du_dy = 0, urow = 0;
  int32_t dv_dx = 0, dv_dy = 0, vrow = 0;
  // Two samples for each pixel, so half of this is the widest piece paintgood can take in one
  // call.
  uint32_t sample_length = 0;
  KyOwnedBlock<uint32_t[]> samples;  // two rows of sample_length
};

namespace {

// A new zeroed block of p_count elements into r_block; false when out of
// memory.
template <typename T>
bool NewArray(size_t p_count, KyOwnedBlock<T[]> &r_block) {
  T *t_block;
  if (!KyMemoryNewArray(p_count, t_block)) return false;
  r_block.reset(t_block);
  return true;
}

// Floats to integers without undefined behaviour far out of range.
int32_t Truncate(double p_value) {
  // Only NaN differs from itself; it becomes 0, and values out of range saturate.
  if (!(p_value == p_value)) return 0;
  if (p_value >= 2147483647.0) return INT32_MAX;
  if (p_value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(p_value);
}

// Has no NaN check because its callers pass only roots of non-negative numbers and arc tangents of
// integers.
int32_t Nearest(long double p_value) {
  long double t_rounded = nearbyintl(p_value);
  if (t_rounded >= 2147483647.0L) return INT32_MAX;
  if (t_rounded <= -2147483648.0L) return INT32_MIN;
  return static_cast<int32_t>(t_rounded);
}

// Makes a triangle wave from the low 17 bits: bit 16 tells a falling pass from a rising one.
// 0x8000 gives 32768, and 0x18000 gives 65535 - 32768 = 32767.
int32_t Fold(uint32_t p_m) {
  return (p_m & 0x10000u) ? static_cast<int32_t>(65535 - (p_m & 0xFFFFu)) : static_cast<int32_t>(p_m & 0x1FFFFu);
}

// Keeps the low 32 bits. The coordinate sums are made in 64 bits and cut here, because overflow of
// a signed 32-bit addition would be undefined.
int32_t Wrap32(int64_t p_value) { return static_cast<int32_t>(static_cast<uint32_t>(p_value)); }

uint32_t AverageOfFour(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d) {
  // Alpha and green are divided by 4 before adding, since four full alpha values would overflow
  // the word. The mask keeps the two fraction bits, so the result is still the exact average
  // rounded down: 255, 255, 255 and 0 give 191.
  uint32_t t_ag = (((p_a >> 2) & 0x3FC03FC0u) + ((p_b >> 2) & 0x3FC03FC0u) + ((p_c >> 2) & 0x3FC03FC0u) +
                   ((p_d >> 2) & 0x3FC03FC0u)) &
                  0xFF00FF00u;
  // Red and blue have eight spare bits above them, so they can be added first and divided
  // afterwards.
  uint32_t t_rb =
      (((p_a & 0x00FF00FFu) + (p_b & 0x00FF00FFu) + (p_c & 0x00FF00FFu) + (p_d & 0x00FF00FFu)) >> 2) & 0x00FF00FFu;
  return t_ag | t_rb;
}

}  // namespace

KyGfxLegacyGradientShader::KyGfxLegacyGradientShader(KyGfxGradient *p_gradient, const KyGfxRectangle &p_bounds)
    : m_gradient(KyGfxGradientRetain(p_gradient)), m_bounds(p_bounds) {}

KyGfxLegacyGradientShader::~KyGfxLegacyGradientShader() { KyGfxGradientRelease(m_gradient); }

bool KyGfxLegacyGradientShader::setup(const KyGfxAffineTransform &p_matrix) {
  if (m_gradient->filter > 3) return false;
  // The bounds are replaced by their device image, so a second call would map them twice.
  m_bounds = KyGfxRectangleApplyAffineTransform(m_bounds, p_matrix);
  KyGfxAffineTransform t_t = KyGfxAffineTransformConcat(p_matrix, m_gradient->transform);
  m_span = KyMakeOwned<Span>();
  Span *t_span = m_span.get();
  if (t_span == nullptr) return false;
  uint32_t t_count = m_gradient->count;
  if (t_count > 0 && !NewArray(t_count, t_span->stops)) return false;
  t_span->stop_count = t_count;
  for (uint32_t i = 0; i < t_count; i++) {
    // Truncated, not rounded: a stop at 0.5 becomes 32767.
    t_span->stops[i].offset = Truncate(65535.0 * double(m_gradient->stops[i]));
    t_span->stops[i].color = t_span->stops[i].color_again = m_gradient->colors[i];
  }
  for (uint32_t i = 0; i < t_count; i++) {
    if (i + 1 == t_count) {
      t_span->stops[i].scale = 0xFF00;
      continue;
    }
    // The scale turns a distance within the segment into a weight in the top byte. A gap of 32767
    // gives 130563; at distance 16384 the product shifted right by 24 is 127, about half. A
    // distance no larger than the gap keeps the product within 0xFF000000, so it fits 32 bits.
    // Coinciding stops take a fixed scale to avoid dividing by zero.
    uint32_t t_gap = static_cast<uint32_t>(t_span->stops[i + 1].offset) - static_cast<uint32_t>(t_span->stops[i].offset);
    t_span->stops[i].scale = t_gap == 0 ? 0xFF00u : 0xFF000000u / t_gap;
  }
  t_span->mirror = m_gradient->mirror;
  t_span->wrap = m_gradient->wrap;
  t_span->repeats = m_gradient->repeats;
  t_span->kind = m_gradient->kind;

  int64_t A = Truncate(t_t.a), B = Truncate(t_t.b), C = Truncate(t_t.c), D = Truncate(t_t.d);
  int64_t t_ox = Truncate(t_t.tx), t_oy = Truncate(t_t.ty);
  t_span->origin_x = static_cast<int32_t>(t_ox);
  t_span->origin_y = static_cast<int32_t>(t_oy);
  // L is the negated determinant, and the steps below are the inverse matrix times 65535. With A =
  // 100, D = 50 and B = C = 0, L is -5000 and du_dx is 3276750 / 5000 = 655, so u nears 65535
  // after 100 pixels. A singular matrix leaves all steps and row values at 0, which gives one
  // colour everywhere.
  int64_t L = B * C - A * D;
  int64_t t_y0 = Truncate(m_bounds.y);
  if (L != 0) {
    t_span->du_dx = Wrap32(-(D * 65535) / L);
    t_span->du_dy = Wrap32((C * 65535) / L);
    t_span->urow = Wrap32(((t_y0 - t_oy) * C + t_ox * D) * 65535 / L);
    t_span->dv_dx = Wrap32((B * 65535) / L);
    t_span->dv_dy = Wrap32(-(A * 65535) / L);
    t_span->vrow = Wrap32((t_ox * B + (t_y0 - t_oy) * A) * -65535 / L);
  }
  uint32_t t_width = static_cast<uint32_t>(std::fmax(0.0, std::ceil(std::fabs(double(m_bounds.width)))));
  if (m_gradient->filter == 0) {
    // Half a step along both axes moves the sample from the pixel's corner to its centre.
    t_span->urow += (t_span->du_dx + t_span->du_dy) >> 1;
    t_span->vrow += (t_span->dv_dx + t_span->dv_dy) >> 1;
  } else {
    t_span->good = true;
    // The extra pixel keeps the length above zero for empty bounds; otherwise the piece loop in
    // shadespan would never advance.
    t_span->sample_length = 2 * (t_width + 1);
    if (!NewArray(size_t{t_span->sample_length} * 2, t_span->samples)) return false;
    // A quarter step reaches the first of the four sample points; paintgood gets to the others by
    // half steps.
    t_span->urow += (t_span->du_dx + t_span->du_dy) >> 2;
    t_span->vrow += (t_span->dv_dx + t_span->dv_dy) >> 2;
  }
  // Has to be the row that urow and vrow were computed for, as shadespan moves them by the
  // difference from it.
  m_row = Truncate(m_bounds.y);
  return true;
}

int32_t KyGfxLegacyGradientShader::parameter(uint32_t p_kind, int32_t p_u, int32_t p_v, bool p_wrap) {
  int64_t u = p_u, v = p_v;
  switch (p_kind) {
    case kKyGfxGradientLinear: return p_u;
    case kKyGfxGradientRadial: {
      long double t_square = (long double)u * u + (long double)v * v;
      // 4294836225 is 65535 squared. Beyond the unit circle an unwrapped gradient needs only some
      // value past the end, so the root is skipped. At u = 39321, v = 52428 the square equals the
      // limit and the result is 65535.
      if (!p_wrap && t_square > 4294836225.0L) return 65536;
      return Nearest(sqrtl(t_square));
    }
    case kKyGfxGradientConical: {
      // The angle is in 1/256 radian, where a full turn is about 1608. Multiplying by 10433 / 256
      // brings a turn close to 65535: a quarter turn is 402 and gives 16383.
      int32_t a = Nearest(256.0L * atan2l((long double)v, (long double)u));
      if (a < 0) a += 1608;
      return (a * 10433) >> 8;
    }
    case kKyGfxGradientDiamond: return Wrap32(std::max(std::llabs(u), std::llabs(v)));
    case kKyGfxGradientSpiral: {
      int32_t a = Nearest(256.0L * atan2l((long double)v, (long double)u));
      // The angle is brought to zero or below, so subtracting it adds to the radius and the
      // remainder stays within 0-65534. A quarter turn is -1206, which adds 49150; with a radius
      // of 32768 the sum 81918 leaves 16383.
      if (a > 0) a -= 1608;
      int64_t r = Nearest(sqrtl((long double)u * u + (long double)v * v));
      return static_cast<int32_t>((r - ((int64_t{a} * 10433) >> 8)) % 65535);
    }
    // Both factors carry the 65535 scale, so one is divided out: 32768 by 32768 gives 16384.
    case kKyGfxGradientXY: return Wrap32(std::llabs(u) * std::llabs(v) / 65535);
    case kKyGfxGradientSqrtXY: return Nearest(sqrtl((long double)std::llabs(u) * (long double)std::llabs(v)));
    default: return p_u;
  }
}

int32_t KyGfxLegacyGradientShader::repeat(int32_t p_t, int32_t p_repeats, bool p_mirror, bool p_wrap) {
  uint32_t n = static_cast<uint32_t>(p_repeats);
  if (p_mirror && p_wrap) {
    // The product may overflow, which is harmless: Fold reads only the low 17 bits. For p_t =
    // 40000 and two repeats, 80000 is 14464 into the falling pass and gives 51071.
    uint32_t m = p_repeats > 1 ? static_cast<uint32_t>(p_t) * n : static_cast<uint32_t>(p_t);
    return Fold(m);
  }
  if (p_mirror) {
    if (p_t < 65535) return p_repeats > 1 && p_t > 0 ? Fold(static_cast<uint32_t>(p_t) * n) : p_t;
    // Past the end, an odd number of passes finishes on the last colour. An even number finishes
    // on the first, which the negated value makes colorat choose.
    return (p_repeats & 1) ? p_t : -p_t;
  }
  if (p_wrap) p_t &= 0xFFFF;
  // The end value 65535 is left out so that it keeps the last colour instead of starting another
  // pass. With three repeats, 30000 becomes 90000 and wraps to 24464.
  if (p_repeats > 1 && p_t > 0 && p_t <= 65534) return static_cast<int32_t>((static_cast<uint32_t>(p_t) * n) & 0xFFFFu);
  return p_t;
}

int32_t KyGfxLegacyGradientShader::finalt(int32_t p_u, int32_t p_v) const {
  return repeat(parameter(m_span->kind, p_u, p_v, m_span->wrap), m_span->repeats, m_span->mirror, m_span->wrap);
}

uint32_t KyGfxLegacyGradientShader::colorat(int32_t p_t, uint32_t &x_segment) const {
  const KyGfxGradientStop *t_stops = m_span->stops.get();
  uint32_t t_count = m_span->stop_count;
  if (t_count == 0) return 0;
  // These two tests also settle a table with a single stop, so there are at least two below and
  // t_count - 2 cannot underflow.
  if (p_t <= t_stops[0].offset) return t_stops[0].color;
  if (p_t >= t_stops[t_count - 1].offset) return t_stops[t_count - 1].color;
  // The search resumes at the segment of the previous sample, as neighbours tend to share one. It
  // walks both ways because the parameter can fall as well as rise, and it relies on offsets in
  // rising order.
  uint32_t i = x_segment < t_count - 1 ? x_segment : t_count - 2;
  while (i + 2 < t_count && p_t > t_stops[i + 1].offset) i++;
  while (i > 0 && p_t < t_stops[i].offset) i--;
  x_segment = i;
  uint32_t t_w = ((static_cast<uint32_t>(p_t - t_stops[i].offset) * t_stops[i].scale) >> 24) & 0xFF;
  return KyGfxPixelLerp(t_stops[i].color, t_stops[i + 1].color_again, t_w);
}

void KyGfxLegacyGradientShader::paintnormal(int32_t p_x, uint32_t *r_pixels, uint32_t p_count) {
  int32_t u = Wrap32(int64_t{m_span->urow} + int64_t{p_x} * m_span->du_dx);
  int32_t v = Wrap32(int64_t{m_span->vrow} + int64_t{p_x} * m_span->dv_dx);
  uint32_t t_segment = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    uint32_t t_color = colorat(finalt(u, v), t_segment);
    uint32_t t_alpha = (t_color >> 24) * 255 / 255;
    // The colour channels are multiplied by alpha, while alpha itself is put back unscaled.
    uint32_t t_source = (KyGfxPixelScale(t_color, t_alpha) & 0x00FFFFFFu) | (t_alpha << 24);
    r_pixels[i] = t_source + KyGfxPixelScale(r_pixels[i], 255 - t_alpha);
    u = Wrap32(int64_t{u} + m_span->du_dx);
    v = Wrap32(int64_t{v} + m_span->dv_dx);
  }
}

void KyGfxLegacyGradientShader::paintgood(int32_t p_x, uint32_t *r_pixels, uint32_t p_count) {
  int32_t t_hudx = m_span->du_dx / 2, t_hudy = m_span->du_dy / 2;
  int32_t t_hvdx = m_span->dv_dx / 2, t_hvdy = m_span->dv_dy / 2;
  uint32_t t_samples = 2 * p_count;
  // Holds because shadespan cuts wide spans into pieces of half the sample length.
  KY_ASSERT(t_samples <= m_span->sample_length);
  for (uint32_t t_row = 0; t_row < 2; t_row++) {
    int32_t t_urow = Wrap32(int64_t{m_span->urow} + int64_t{t_row} * t_hudy);
    int32_t t_vrow = Wrap32(int64_t{m_span->vrow} + int64_t{t_row} * t_hvdy);
    uint32_t *t_out = m_span->samples.get() + size_t{t_row} * m_span->sample_length;
    // Samples are half a pixel apart, so column p_x begins 2 * p_x half steps along the row.
    int32_t u = Wrap32(int64_t{t_urow} + int64_t{2} * p_x * t_hudx);
    int32_t v = Wrap32(int64_t{t_vrow} + int64_t{2} * p_x * t_hvdx);
    uint32_t t_segment = 0;
    for (uint32_t i = 0; i < t_samples; i++) {
      t_out[i] = colorat(finalt(u, v), t_segment);
      u = Wrap32(int64_t{u} + t_hudx);
      v = Wrap32(int64_t{v} + t_hvdx);
    }
  }
  const uint32_t *t_top = m_span->samples.get(), *t_bottom = t_top + m_span->sample_length;
  for (uint32_t i = 0; i < p_count; i++) {
    uint32_t t_average = AverageOfFour(t_top[2 * i], t_top[2 * i + 1], t_bottom[2 * i], t_bottom[2 * i + 1]);
    uint32_t t_alpha = (t_average >> 24) * 255 / 255;
    // Making the average opaque lets the interpolation supply both the premultiplied colour and
    // the resulting alpha.
    r_pixels[i] = KyGfxPixelLerp(r_pixels[i], t_average | 0xFF000000u, t_alpha);
  }
}

void KyGfxLegacyGradientShader::shadespan(int32_t p_x, int32_t p_y, uint32_t *r_pixels, uint32_t p_count) {
  if (m_span == nullptr) return;
  // The difference may be negative or more than one, so rows can be asked for in any order.
  int64_t t_rows = int64_t{p_y} - m_row;
  m_span->urow = Wrap32(m_span->urow + t_rows * m_span->du_dy);
  m_span->vrow = Wrap32(m_span->vrow + t_rows * m_span->dv_dy);
  m_row = p_y;
  // Both painters blend over what is already in the row, so old contents would show through.
  for (uint32_t i = 0; i < p_count; i++) r_pixels[i] = 0;
  if (m_span->good) {
    // Spans wider than the bounds the rows were made for go in pieces.
    uint32_t t_piece = m_span->sample_length / 2;
    for (uint32_t t_done = 0; t_done < p_count; t_done += t_piece) {
      uint32_t t_count = p_count - t_done < t_piece ? p_count - t_done : t_piece;
      paintgood(p_x + static_cast<int32_t>(t_done), r_pixels + t_done, t_count);
    }
  } else {
    paintnormal(p_x, r_pixels, p_count);
  }
}

KyGfxGradientRender KyGfxGradientRenderArea(KyGfxGradient *p_gradient, const KyGfxRectangle &p_bounds,
                                            const KyGfxAffineTransform &p_matrix, const KyGfxEdgeRect &p_area,
                                            uint32_t p_strength, cairo_surface_t *&r_surface) {
  KyGfxLegacyGradientShader t_shader(p_gradient, p_bounds);
  // Checked apart from setup, which returns false for a bad filter and for lack of memory alike.
  if (p_gradient->filter > 3) return kKyGfxGradientRenderRefused;
  if (!t_shader.setup(p_matrix)) return kKyGfxGradientRenderNoMemory;
  int32_t t_width = p_area.right - p_area.left, t_height = p_area.bottom - p_area.top;
  cairo_surface_t *t_surface = KyGfxSurfaceCreate(CAIRO_FORMAT_ARGB32, t_width, t_height);
  if (t_surface == nullptr) return kKyGfxGradientRenderNoMemory;
  uint32_t *t_pixels = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(t_surface));
  int32_t t_stride = cairo_image_surface_get_stride(t_surface) / 4;
  for (int32_t y = 0; y < t_height; y++) {
    uint32_t *t_row = t_pixels + size_t(y) * t_stride;
    t_shader.shadespan(p_area.left, p_area.top + y, t_row, static_cast<uint32_t>(t_width));
    if (p_strength < 255)
      for (int32_t x = 0; x < t_width; x++) t_row[x] = KyGfxPixelScale(t_row[x], p_strength);
  }
  // The pixels were written behind Cairo's back, so it must be told before it uses the surface.
  cairo_surface_mark_dirty(t_surface);
  // Assigned only on success; the caller then has to destroy the surface.
  r_surface = t_surface;
  return kKyGfxGradientRenderDone;
}

// Rotation of bitmaps. The free rotations step through the source in 8.8
// fixed point, two additions a pixel, from the destination's centre mapped
// onto the source's centre.
#include <cmath>

#include "core/assert.h"
#include "images/image_edit.h"

namespace {

// Turns a bitmap anticlockwise by an angle in degrees. KyBitmapRotate takes off a quarter, half or
// three-quarter turn first, which only moves pixels, and gives what is left to the nearest or the
// smooth rotation. Both of these get their output bitmap and stepping from BeginFreeRotation,
// which sizes the output to hold the whole turned picture. They then walk the output row by row
// and write the background wherever a pixel maps outside the source.
const double kPi = 3.141592653589793;

// Rounds up so that a partly covered edge pixel keeps its room: 107.2 gives 108. The clamp to 0 to
// 65535 comes before the cast, which is undefined for a double out of range.
uint32_t RotatedSide(double p_a, double p_b) {
  const double t_side = std::ceil(p_a + p_b);
  if (t_side <= 0.0) return 0;
  return t_side >= 65535.0 ? 65535u : static_cast<uint32_t>(t_side);
}

// The quarter turn (1 to 3, anticlockwise) of the bitmap as a new one.
bool TurnQuarters(const KyBitmap *p_bitmap, uint32_t p_quarters, KyBitmap *&r_bitmap) {
  const uint32_t w = p_bitmap->width;
  const uint32_t h = p_bitmap->height;
  KyBitmap *t_turned = nullptr;
  // One and three quarters swap the sides, a half turn keeps them.
  if (!(p_quarters == 2 ? KyBitmapCreate(w, h, t_turned) : KyBitmapCreate(h, w, t_turned))) return false;
  for (uint32_t y = 0; y < h; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    switch (p_quarters) {
      case 1:
        // Source (x, y) goes to (y, w - 1 - x): in a 3 by 2 bitmap the top right pixel (2, 0)
        // lands at (0, 0).
        for (uint32_t x = 0; x < w; x++) KyBitmapSetPixel(t_turned, y, w - 1 - x, t_row[x]);
        break;
      case 2: {
        uint32_t *t_out = KyBitmapRow(t_turned, h - 1 - y);
        for (uint32_t x = 0; x < w; x++) t_out[w - 1 - x] = t_row[x];
        break;
      }
      default:
        // Source (x, y) goes to (h - 1 - y, x): in a 3 by 2 bitmap the top left pixel (0, 0) lands
        // at (1, 0), the new top right.
        for (uint32_t x = 0; x < w; x++) KyBitmapSetPixel(t_turned, h - 1 - y, x, t_row[x]);
        break;
    }
  }
  t_turned->has_transparency = p_bitmap->has_transparency;
  t_turned->has_alpha = p_bitmap->has_alpha;
  r_bitmap = t_turned;
  return true;
}

// Where destination pixel (0, 0) samples the source, and the steps.
struct Stepping {
  // In 8.8 fixed point, 256 to a source pixel; the start may lie outside the source and be
  // negative.
  int32_t x0;
  int32_t y0;
  // Cosine and sine times 256. A step right in the destination adds (c, s) to the source position,
  // a step down adds (-s, c).
  int32_t c;
  int32_t s;
};

bool BeginFreeRotation(const KyBitmap *p_bitmap, double p_angle, KyBitmap *&r_bitmap, Stepping &r_step) {
  const double t_theta = p_angle * kPi / 180.0;
  uint32_t W = 0;
  uint32_t H = 0;
  KyBitmapRotatedSize(p_bitmap->width, p_bitmap->height, p_angle, W, H);
  if (!KyBitmapCreate(W, H, r_bitmap)) return false;
  // The casts cut towards zero: 10 degrees gives c = 252 and s = 44.
  const int32_t c = static_cast<int32_t>(std::cos(t_theta) * 256.0);
  const int32_t s = static_cast<int32_t>(std::sin(t_theta) * 256.0);
  const int32_t w = static_cast<int32_t>(p_bitmap->width);
  const int32_t h = static_cast<int32_t>(p_bitmap->height);
  const int32_t t_half_w = static_cast<int32_t>(W / 2);
  const int32_t t_half_h = static_cast<int32_t>(H / 2);
  // Solved so that the destination's centre lands on w * 128, h * 128, half the source in 8.8. For
  // 100 by 50 at 10 degrees the output is 108 by 67 and the start (644, -4292); 54 steps right and
  // 33 down from there give (12800, 6400), which is pixel (50, 25).
  r_step.x0 = w * 128 + t_half_h * s - t_half_w * c;
  r_step.y0 = h * 128 - t_half_w * s - t_half_h * c;
  r_step.c = c;
  r_step.s = s;
  // Set without looking at the pixels, since the background that fills the corners may be
  // transparent.
  r_bitmap->has_transparency = 1;
  r_bitmap->has_alpha = 1;
  return true;
}

}  // namespace

// The box around the turned rectangle: each side sums what both source sides project onto it. The
// absolute values keep that sum right where cosine or sine is negative.
void KyBitmapRotatedSize(uint32_t p_width, uint32_t p_height, double p_angle, uint32_t &r_width,
                         uint32_t &r_height) {
  const double t_theta = p_angle * kPi / 180.0;
  const double t_cos = std::fabs(std::cos(t_theta));
  const double t_sin = std::fabs(std::sin(t_theta));
  r_width = RotatedSide(t_cos * p_width, t_sin * p_height);
  r_height = RotatedSide(t_cos * p_height, t_sin * p_width);
}

bool KyBitmapRotate(const KyBitmap *p_bitmap, double p_angle, bool p_smooth, uint32_t p_background,
                    KyBitmap *&r_bitmap) {
  r_bitmap = nullptr;
  if (p_bitmap == nullptr) return false;
  uint32_t t_quarters = 0;
  // Leaves a remainder above -45 and up to 45 degrees: 100 becomes one quarter and 10, 130 one
  // quarter and 40, 80 one quarter and -10. Angles outside these ranges take no quarter turn and
  // go on whole.
  if (p_angle > 45.0 && p_angle <= 135.0)
    t_quarters = 1;
  else if (p_angle > 135.0 && p_angle <= 225.0)
    t_quarters = 2;
  else if (p_angle > 225.0 && p_angle <= 315.0)
    t_quarters = 3;
  const double t_rest = p_angle - 90.0 * t_quarters;
  KyBitmap *t_turned = nullptr;
  if (t_quarters != 0 && !TurnQuarters(p_bitmap, t_quarters, t_turned)) return false;
  if (t_rest == 0.0) {
    if (t_turned != nullptr) {
      r_bitmap = t_turned;
      return true;
    }
    return KyBitmapCopy(p_bitmap, r_bitmap);
  }
  // The quarter-turned bitmap is only a step on the way here, so it is destroyed once the free
  // rotation has read it.
  const KyBitmap *t_source = t_turned != nullptr ? t_turned : p_bitmap;
  const bool t_done = p_smooth ? KyBitmapRotateSmooth(t_source, t_rest, p_background, r_bitmap)
                               : KyBitmapRotateNearest(t_source, t_rest, p_background, r_bitmap);
  KyBitmapDestroy(t_turned);
  return t_done;
}

bool KyBitmapRotateNearest(const KyBitmap *p_bitmap, double p_angle, uint32_t p_background, KyBitmap *&r_bitmap) {
  r_bitmap = nullptr;
  if (p_bitmap == nullptr) return false;
  if (p_angle == 0.0) return KyBitmapCopy(p_bitmap, r_bitmap);
  Stepping t_step{};
  KyBitmap *t_out = nullptr;
  if (!BeginFreeRotation(p_bitmap, p_angle, t_out, t_step)) return false;
  const uint32_t w = p_bitmap->width;
  const uint32_t h = p_bitmap->height;
  int32_t t_row_x = t_step.x0;
  int32_t t_row_y = t_step.y0;
  for (uint32_t j = 0; j < t_out->height; j++) {
    uint32_t *t_dest = KyBitmapRow(t_out, j);
    int32_t x = t_row_x;
    int32_t y = t_row_y;
    for (uint32_t i = 0; i < t_out->width; i++) {
      // The cast turns a negative position into a huge number, so one comparison with the width or
      // height rejects both sides.
      const uint32_t u = static_cast<uint32_t>(x >> 8);
      const uint32_t v = static_cast<uint32_t>(y >> 8);
      t_dest[i] = u < w && v < h ? KyBitmapRow(p_bitmap, v)[u] : p_background;
      x += t_step.c;
      y += t_step.s;
    }
    // The next row starts from this row's start, not from where the pixel loop left x and y.
    t_row_x -= t_step.s;
    t_row_y += t_step.c;
  }
  r_bitmap = t_out;
  return true;
}

bool KyBitmapRotateSmooth(const KyBitmap *p_bitmap, double p_angle, uint32_t p_background, KyBitmap *&r_bitmap) {
  r_bitmap = nullptr;
  if (p_bitmap == nullptr) return false;
  if (p_angle == 0.0) return KyBitmapCopy(p_bitmap, r_bitmap);
  Stepping t_step{};
  KyBitmap *t_out = nullptr;
  if (!BeginFreeRotation(p_bitmap, p_angle, t_out, t_step)) return false;
  const uint32_t w = p_bitmap->width;
  const uint32_t h = p_bitmap->height;
  KY_ASSERT(p_bitmap->stride % 4 == 0);
  const uint32_t t_step_words = p_bitmap->stride / 4;
  const uint32_t *t_pixels = p_bitmap->pixels;
  int32_t t_row_x = t_step.x0;
  int32_t t_row_y = t_step.y0;
  for (uint32_t j = 0; j < t_out->height; j++) {
    uint32_t *t_dest = KyBitmapRow(t_out, j);
    int32_t x = t_row_x;
    int32_t y = t_row_y;
    for (uint32_t i = 0; i < t_out->width; i++, x += t_step.c, y += t_step.s) {
      const uint32_t u = static_cast<uint32_t>(x >> 8);
      const uint32_t v = static_cast<uint32_t>(y >> 8);
      if (u >= w || v >= h) {
        t_dest[i] = p_background;
        continue;
      }
      // The low 8 bits say how far the sample lies towards the next column and row; 0x0180 is
      // column 1 with fx = 128.
      const uint32_t fx = static_cast<uint32_t>(x) & 255;
      const uint32_t fy = static_cast<uint32_t>(y) & 255;
      const uint32_t *t_upper = t_pixels + static_cast<size_t>(v) * t_step_words + u;
      uint32_t t_ul, t_ur, t_ll, t_lr;
      // Inside the bitmap all four neighbours exist and are read without further tests.
      if (u + 1 < w && v + 1 < h) {
        t_ul = t_upper[0];
        t_ur = t_upper[1];
        t_ll = t_upper[t_step_words];
        t_lr = t_upper[t_step_words + 1];
      } else {
        // The last column and row blend with the background beyond them.
        const bool t_right = u + 1 < w;
        const bool t_lower = v + 1 < h;
        t_ul = t_upper[0];
        t_ur = t_right ? t_upper[1] : p_background;
        t_ll = t_lower ? t_upper[t_step_words] : p_background;
        t_lr = t_right && t_lower ? t_upper[t_step_words + 1] : p_background;
      }
      // Blends down the two columns first, then across; each pair of weights sums to 255.
      const uint32_t t_left = KyPixelInterpolate(t_ul, 255 - fy, t_ll, fy);
      const uint32_t t_other = KyPixelInterpolate(t_ur, 255 - fy, t_lr, fy);
      t_dest[i] = KyPixelInterpolate(t_left, 255 - fx, t_other, fx);
    }
    t_row_x -= t_step.s;
    t_row_y += t_step.c;
  }
  r_bitmap = t_out;
  return true;
}

// A small bitmap of arbitrary bytes rotated by an arbitrary angle. The
// input: width and height (each below 24), two bytes of angle (0 to 359
// whole degrees, then a fraction), a byte of choices (bit 0 smooth), then
// the pixels (four bytes each, 0 past the end).
//
// A rotation never reads outside its source (the sanitizers watch); a free
// rotation has the size KyBitmapRotatedSize gives and, by nearest pixel,
// holds only source pixels and the background; quarter turns keep every
// pixel, and four of them give the source back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/bitmap.h"
#include "images/image_edit.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

const uint32_t kBackground = 0x12345678;

std::vector<uint32_t> PixelsOf(const KyBitmap *p_bitmap) {
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_pixels.push_back(KyBitmapRow(p_bitmap, y)[x]);
  return t_pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t t_at = 0;
  auto next = [&]() -> uint8_t { return t_at < size ? data[t_at++] : 0; };
  const uint32_t t_width = next() % 24, t_height = next() % 24;
  const uint32_t t_whole = (static_cast<uint32_t>(next()) << 8 | next()) % 360;
  const double t_angle = t_whole + next() / 256.0;
  const bool t_smooth = (next() & 1) != 0;
  KyBitmap *t_bitmap = nullptr;
  Check(KyBitmapCreate(t_width, t_height, t_bitmap));
  for (uint32_t y = 0; y < t_height; y++)
    for (uint32_t x = 0; x < t_width; x++) {
      uint32_t p = 0;
      for (int b = 0; b < 4; b++) p = p << 8 | next();
      KyBitmapSetPixel(t_bitmap, x, y, p);
    }
  KyBitmapCheckTransparency(t_bitmap);
  const std::vector<uint32_t> t_source = PixelsOf(t_bitmap);

  KyBitmap *t_rotated = nullptr;
  Check(KyBitmapRotate(t_bitmap, t_angle, t_smooth, kBackground, t_rotated));
  if (t_angle == 90.0 || t_angle == 180.0 || t_angle == 270.0) {
    std::vector<uint32_t> t_sorted = PixelsOf(t_rotated), t_expected = t_source;
    std::sort(t_sorted.begin(), t_sorted.end());
    std::sort(t_expected.begin(), t_expected.end());
    Check(t_sorted == t_expected);
    KyBitmap *t_turned = nullptr;
    Check(KyBitmapRotate(t_bitmap, 90, t_smooth, kBackground, t_turned));
    for (int i = 0; i < 3; i++) {
      KyBitmap *t_again = nullptr;
      Check(KyBitmapRotate(t_turned, 90, t_smooth, kBackground, t_again));
      KyBitmapDestroy(t_turned);
      t_turned = t_again;
    }
    Check(t_turned->width == t_width && t_turned->height == t_height && PixelsOf(t_turned) == t_source);
    KyBitmapDestroy(t_turned);
  } else if (t_angle != 0.0) {
    // What remains after the quarter turn is rotated freely.
    double t_rest = t_angle;
    uint32_t t_w = t_width, t_h = t_height;
    if (t_angle > 45.0 && t_angle <= 135.0) {
      t_rest -= 90.0;
      std::swap(t_w, t_h);
    } else if (t_angle > 135.0 && t_angle <= 225.0) {
      t_rest -= 180.0;
    } else if (t_angle > 225.0 && t_angle <= 315.0) {
      t_rest -= 270.0;
      std::swap(t_w, t_h);
    }
    uint32_t t_out_width = 0, t_out_height = 0;
    KyBitmapRotatedSize(t_w, t_h, t_rest, t_out_width, t_out_height);
    Check(t_rotated->width == t_out_width && t_rotated->height == t_out_height);
    if (!t_smooth)
      for (uint32_t t_pixel : PixelsOf(t_rotated))
        Check(t_pixel == kBackground || std::find(t_source.begin(), t_source.end(), t_pixel) != t_source.end());
  }
  KyBitmapDestroy(t_rotated);
  KyBitmapDestroy(t_bitmap);
  return 0;
}

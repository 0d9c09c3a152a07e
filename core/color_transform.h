// What an image hands the screen to have its colours managed
// (KyScreen::createcolortransform), and the transform the screen answers.
//
// The description is the image's: calibrated primaries, white point and
// gamma, or an embedded ICC profile whose bytes it keeps while the
// transform is made (the transform does not refer to them afterwards).
#ifndef KY_CORE_COLOR_TRANSFORM_H
#define KY_CORE_COLOR_TRANSFORM_H

#include <cstdint>

enum KyColorSpaceKind : uint32_t {
  kKyColorSpaceCalibratedRgb = 1,
  kKyColorSpaceNone = 2,
  kKyColorSpaceIccProfile = 3,
};

struct KyColorChromaticity {
  double x;
  double y;
};

struct KyColorTransformDescription {
  KyColorSpaceKind kind;
  // Kind 1.
  KyColorChromaticity white_point;
  KyColorChromaticity red;
  KyColorChromaticity green;
  KyColorChromaticity blue;
  double gamma;
  // Kind 3: borrowed.
  const void *profile_bytes;
  uint32_t profile_size;
};

// The screen's record; handle is the screen's own transform (null: none,
// and transforming with it answers false).
struct KyColorTransform {
  void *handle;
  // The source pixels are KYMC quads: words C | M << 8 | Y << 16 | K << 24.
  uint8_t cmyk;
};

#endif

// Colour management of images: the arithmetic that turns calibrated
// primaries, white point and gamma into the colour space handed to the
// colour engine (lcms2), kept apart so it can be checked by hand.
//
// A calibrated colour space is fixed the way the stored colour-space
// records of other systems fix it, and the transform is built from those
// fixed values, so an image converts alike wherever it is shown:
// - the white point in XYZ is (x_w / y_w, 1, z_w / y_w), z = 1 - x - y;
// - P has the primaries' (x, y, z) as its columns; S = P^-1 x white; the
//   RGB-to-XYZ matrix is P with each column scaled by S's component;
// - the endpoints are that matrix's columns in 2.30 fixed point
//   (truncated), each gamma (256 / gamma, truncated) << 8, in 16.16.
#ifndef KY_PLATFORM_WINDOWS_COLOR_MANAGEMENT_H
#define KY_PLATFORM_WINDOWS_COLOR_MANAGEMENT_H

#include <cstdint>

#include "core/color_transform.h"

// m[row][column].
struct KyColorMatrix {
  double m[3][3];
};

// The inverse by cofactors; false when the determinant is exactly 0.
bool KyColorMatrixInvert(const KyColorMatrix &p_matrix, KyColorMatrix &r_inverse);

struct KyCalibratedColorSpace {
  double white[3];
  // Columns: the XYZ of red, green and blue.
  KyColorMatrix rgb_to_xyz;
  // [red, green, blue][X, Y, Z] in 2.30 fixed point.
  int32_t endpoints[3][3];
  // Red, green, blue in 16.16 fixed point.
  uint32_t gammas[3];
};

// False when the primaries lie on one line (a singular matrix), the white
// point's y is 0, the gamma is not positive, or a value does not fit its
// fixed-point form.
bool KyCalibratedColorSpaceMake(const KyColorTransformDescription &p_description, KyCalibratedColorSpace &r_space);

#endif

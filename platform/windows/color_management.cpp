// Colour transforms towards the screen's sRGB profile, through lcms2:
// calibrated RGB (kind 1) from its fixed-point colour space, ICC profiles
// (kind 3) from their bytes. Intent: relative colorimetric.
//
// Bitmaps hold premultiplied pixels; colours are transformed as straight
// colour (a translucent pixel is divided by its alpha first and multiplied
// again after), and alpha is kept. CMYK sources are KYMC quads, words
// with black in the top byte and cyan in the lowest (so C, M, Y, K bytes in
// memory, ink amounts), and come out opaque.
#include "platform/windows/color_management.h"

#include <lcms2.h>

#include <cmath>

#include "core/memory.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_pixels.h"
#include "platform/windows/windows_screen.h"

namespace {

// One unit in 2.30 fixed point, so an int32_t covers -2.0 up to just below 2.0.
const double kFixed230 = 1073741824.0;  // 2^30
const double kFixed1616 = 65536.0;

double Determinant(const KyColorMatrix &p_matrix) {
  const double(&m)[3][3] = p_matrix.m;
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool ToFixed230(double p_value, int32_t &r_fixed) {
  double t_scaled = std::trunc(p_value * kFixed230);
  if (!(t_scaled >= -2147483648.0 && t_scaled <= 2147483647.0)) return false;
  r_fixed = static_cast<int32_t>(t_scaled);
  return true;
}

// Made on first use and kept in the services, so callers borrow it and must not close it;
// KyWindowsColorProfileFinalize does. A failed creation leaves null there, so the next call tries
// again.
cmsHPROFILE SrgbProfile(KyWindowsServices &x_services) {
  if (x_services.srgb_profile == nullptr) x_services.srgb_profile = cmsCreate_sRGBProfile();
  return static_cast<cmsHPROFILE>(x_services.srgb_profile);
}

// The source profile a calibrated colour space describes, from its fixed
// values: the primaries' chromaticities from the endpoints, the curves
// from the 16.16 gammas.
cmsHPROFILE CalibratedProfile(const KyColorTransformDescription &p_description) {
  KyCalibratedColorSpace t_space;
  if (!KyCalibratedColorSpaceMake(p_description, t_space)) return nullptr;
  cmsCIExyY t_white = {p_description.white_point.x, p_description.white_point.y, 1.0};
  cmsCIExyY t_primaries[3];
  // Starts as nulls because the loop below can stop early, and the cleanup frees whatever was
  // built up to then.
  cmsToneCurve *t_curves[3] = {};
  bool t_made = true;
  for (int t_channel = 0; t_channel < 3 && t_made; t_channel++) {
    double t_x = t_space.endpoints[t_channel][0] / kFixed230;
    double t_y = t_space.endpoints[t_channel][1] / kFixed230;
    double t_z = t_space.endpoints[t_channel][2] / kFixed230;
    // The columns of P each sum to 1, so this sum is the channel's scale S, and dividing by it
    // gives back the primary's chromaticity, less what truncation to 2.30 took. A scale of 0
    // leaves no chromaticity to compute, and the profile is given up.
    double t_sum = t_x + t_y + t_z;
    if (t_sum == 0.0) t_made = false;
    else t_primaries[t_channel] = cmsCIExyY{t_x / t_sum, t_y / t_sum, t_y};
    t_curves[t_channel] = cmsBuildGamma(nullptr, t_space.gammas[t_channel] / kFixed1616);
    t_made = t_made && t_curves[t_channel] != nullptr;
  }
  cmsHPROFILE t_profile = nullptr;
  if (t_made) {
    cmsCIExyYTRIPLE t_triple = {t_primaries[0], t_primaries[1], t_primaries[2]};
    t_profile = cmsCreateRGBProfile(&t_white, &t_triple, t_curves);
  }
  // Runs on success and failure alike: lcms2 duplicates the curves into the profile, so these
  // remain ours to free.
  for (cmsToneCurve *t_curve : t_curves)
    if (t_curve != nullptr) cmsFreeToneCurve(t_curve);
  return t_profile;
}

// Alpha 255 has the same straight and premultiplied value, and alpha 0 has no colour to recover,
// so a row with nothing else can skip the division and its rounding loss.
bool HasPartialAlpha(const uint32_t *p_row, uint32_t p_width) {
  for (uint32_t i = 0; i < p_width; i++) {
    uint32_t t_alpha = p_row[i] >> 24;
    if (t_alpha != 0 && t_alpha != 255) return true;
  }
  return false;
}

}  // namespace

// r_inverse must be a different object from p_matrix, whose elements are still being read while
// the result is written. Only an exact 0 is refused; for a nearly singular matrix the 2.30 range
// check in KyCalibratedColorSpaceMake stops results that grow too large.
bool KyColorMatrixInvert(const KyColorMatrix &p_matrix, KyColorMatrix &r_inverse) {
  double t_determinant = Determinant(p_matrix);
  if (t_determinant == 0.0) return false;
  const double(&m)[3][3] = p_matrix.m;
  // The inverse is the transposed matrix of cofactors over the determinant.
  for (int t_row = 0; t_row < 3; t_row++) {
    for (int t_column = 0; t_column < 3; t_column++) {
      // Taking the other two rows and columns cyclically builds the cofactor's sign in, so no
      // separate minus is needed. For row 0, column 1 the rows are 2, 0 and the columns 1, 2,
      // giving m[2][1] * m[0][2] - m[2][2] * m[0][1], which is the negated minor.
      int r0 = (t_column + 1) % 3, r1 = (t_column + 2) % 3;
      int c0 = (t_row + 1) % 3, c1 = (t_row + 2) % 3;
      r_inverse.m[t_row][t_column] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / t_determinant;
    }
  }
  return true;
}

// On false r_space may be partly filled and must not be used.
bool KyCalibratedColorSpaceMake(const KyColorTransformDescription &p_description, KyCalibratedColorSpace &r_space) {
  const KyColorChromaticity &t_white = p_description.white_point;
  // The negated comparison also turns away a NaN gamma.
  if (t_white.y == 0.0 || !(p_description.gamma > 0.0)) return false;
  r_space.white[0] = t_white.x / t_white.y;
  r_space.white[1] = 1.0;
  r_space.white[2] = (1.0 - t_white.x - t_white.y) / t_white.y;
  const KyColorChromaticity *t_primaries[3] = {&p_description.red, &p_description.green, &p_description.blue};
  KyColorMatrix t_p;
  for (int t_column = 0; t_column < 3; t_column++) {
    t_p.m[0][t_column] = t_primaries[t_column]->x;
    t_p.m[1][t_column] = t_primaries[t_column]->y;
    t_p.m[2][t_column] = 1.0 - t_primaries[t_column]->x - t_primaries[t_column]->y;
  }
  KyColorMatrix t_inverse;
  if (!KyColorMatrixInvert(t_p, t_inverse)) return false;
  // Solves P x S = white, so that full red, green and blue together add up to the white point.
  double t_s[3];
  for (int t_row = 0; t_row < 3; t_row++)
    t_s[t_row] = t_inverse.m[t_row][0] * r_space.white[0] + t_inverse.m[t_row][1] * r_space.white[1] +
                 t_inverse.m[t_row][2] * r_space.white[2];
  for (int t_row = 0; t_row < 3; t_row++)
    for (int t_column = 0; t_column < 3; t_column++) r_space.rgb_to_xyz.m[t_row][t_column] = t_p.m[t_row][t_column] * t_s[t_column];
  for (int t_channel = 0; t_channel < 3; t_channel++)
    for (int t_axis = 0; t_axis < 3; t_axis++)
      if (!ToFixed230(r_space.rgb_to_xyz.m[t_axis][t_channel], r_space.endpoints[t_channel][t_axis])) return false;
  // A gamma of 0.45455 gives 563.2, cut to 563, then 144128 after the shift, which
  // CalibratedProfile reads back as about 2.199. The upper bound is 2^24 - 1, the largest value
  // that can be shifted left by 8 without leaving 32 bits.
  double t_steps = std::trunc(256.0 / p_description.gamma);
  if (!(t_steps >= 0.0 && t_steps <= 16777215.0)) return false;
  uint32_t t_gamma = static_cast<uint32_t>(t_steps) << 8;
  for (uint32_t &t_value : r_space.gammas) t_value = t_gamma;
  return true;
}

// Clearing the pointer makes a second call harmless and lets SrgbProfile create the profile anew.
void KyWindowsColorProfileFinalize(KyWindowsServices &x_services) {
  if (x_services.srgb_profile != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(x_services.srgb_profile));
  x_services.srgb_profile = nullptr;
}

// Where an ICC profile's header keeps its data colour space.
constexpr uint32_t kIccColorSpaceOffset = 16;

KyColorTransform *KyWindowsScreen::createcolortransform(const KyColorTransformDescription *p_description) {
  if (p_description == nullptr) return nullptr;
  cmsHPROFILE t_destination = SrgbProfile(m_services);
  if (t_destination == nullptr) return nullptr;
  cmsHPROFILE t_source = nullptr;
  bool t_cmyk = false;
  if (p_description->kind == kKyColorSpaceCalibratedRgb) {
    t_source = CalibratedProfile(*p_description);
    if (t_source == nullptr) return nullptr;
  } else if (p_description->kind == kKyColorSpaceIccProfile) {
    if (p_description->profile_bytes == nullptr || p_description->profile_size == 0) return nullptr;
    t_source = cmsOpenProfileFromMem(p_description->profile_bytes, p_description->profile_size);
    if (t_source == nullptr) return nullptr;
    // The header's colour space word, read as the number it is: a profile
    // may hold a value the library's enumeration lacks, and taking it as
    // that type is undefined.
    const uint8_t *t_word = static_cast<const uint8_t *>(p_description->profile_bytes) + kIccColorSpaceOffset;
    // The word is big-endian, so it is put together byte by byte. Fewer than 20 bytes cannot
    // contain it and count as 0, which the test below refuses.
    const uint32_t t_space = p_description->profile_size < kIccColorSpaceOffset + 4
                                 ? 0
                                 : uint32_t(t_word[0]) << 24 | uint32_t(t_word[1]) << 16 |
                                       uint32_t(t_word[2]) << 8 | uint32_t(t_word[3]);
    t_cmyk = t_space == uint32_t(cmsSigCmykData);
    // A bitmap's four bytes are read here as either BGRA or CMYK, so a profile for another space,
    // such as grey, has no matching pixel layout.
    if (!t_cmyk && t_space != uint32_t(cmsSigRgbData)) {
      cmsCloseProfile(t_source);
      return nullptr;
    }
  }
  cmsHTRANSFORM t_transform = nullptr;
  if (t_source != nullptr) {
    // Only the BGRA source has an extra channel to carry over, hence the alpha flag on that branch
    // alone.
    t_transform = t_cmyk ? cmsCreateTransform(t_source, TYPE_CMYK_8, t_destination, TYPE_BGRA_8,
                                              INTENT_RELATIVE_COLORIMETRIC, 0)
                         : cmsCreateTransform(t_source, TYPE_BGRA_8, t_destination, TYPE_BGRA_8,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
    // The finished transform no longer needs its source profile, so it is closed whether or not
    // creation succeeded. The destination is the shared one and stays open.
    cmsCloseProfile(t_source);
    if (t_transform == nullptr) return nullptr;
  }
  KyColorTransform *t_record = KyNew<KyColorTransform>();
  if (t_record == nullptr) {
    if (t_transform != nullptr) cmsDeleteTransform(t_transform);
    return nullptr;
  }
  // A kind that is neither calibrated nor ICC arrives here with a null handle;
  // transformimagecolors answers false for such a record.
  t_record->handle = t_transform;
  t_record->cmyk = t_cmyk ? 1 : 0;
  return t_record;
}

void KyWindowsScreen::destroycolortransform(KyColorTransform *p_transform) {
  if (p_transform == nullptr) return;
  if (p_transform->handle != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(p_transform->handle));
  // What createcolortransform made ends here.
  delete p_transform;
}

// Works in place, row by row. False means that no pixel was touched.
bool KyWindowsScreen::transformimagecolors(KyColorTransform *p_transform, KyBitmap *p_bitmap) {
  if (p_transform == nullptr || p_transform->handle == nullptr || p_bitmap == nullptr || p_bitmap->pixels == nullptr ||
      p_bitmap->stride < p_bitmap->width * 4)
    return false;
  cmsHTRANSFORM t_transform = static_cast<cmsHTRANSFORM>(p_transform->handle);
  uint32_t t_width = p_bitmap->width;
  for (uint32_t t_y = 0; t_y < p_bitmap->height; t_y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, t_y);
    if (p_transform->cmyk) {
      cmsDoTransform(t_transform, t_row, t_row, t_width);
      // The top byte held black ink in the source and is alpha in the result, so it is forced to
      // 255.
      for (uint32_t i = 0; i < t_width; i++) t_row[i] |= 0xFF000000u;
      continue;
    }
    bool t_partial = HasPartialAlpha(t_row, t_width);
    // With alpha 128, a stored 64 stands for a straight value of about 127. The curves are not
    // linear, so transforming the 64 itself would give another colour.
    if (t_partial)
      for (uint32_t i = 0; i < t_width; i++) t_row[i] = KyBitmapUnpremultiplyPixel(t_row[i]);
    cmsDoTransform(t_transform, t_row, t_row, t_width);
    if (t_partial)
      for (uint32_t i = 0; i < t_width; i++) t_row[i] = KyGfxPremultiplyPixel(t_row[i]);
  }
  if (p_transform->cmyk) {
    p_bitmap->has_transparency = 0;
    p_bitmap->has_alpha = 0;
  }
  return true;
}

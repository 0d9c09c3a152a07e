// Colour transforms from what an image carries, on arbitrary bytes: an
// embedded ICC profile (any input), or, after the tag "K1", eight doubles
// of calibrated primaries, white point and gamma. A description either
// gives no transform or one that transforms a bitmap in place; with a
// straight RGB source the alpha of every pixel is kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/color_transform.h"
#include "core/memory.h"
#include "graphics/bitmap.h"
#include "platform/windows/windows_screen.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

const uint32_t kPixels[8] = {0xFF000000u, 0xFFFFFFFFu, 0x80404040u, 0x00000000u,
                             0xFF336699u, 0xC0C08040u, 0xFF00FF00u, 0x01010101u};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 20) return 0;
  // A copy of exactly the input's size, so reading past it is caught.
  std::vector<uint8_t> t_bytes(p_data, p_data + p_size);
  KyColorTransformDescription t_description = {};
  if (p_size == 2 + 8 * sizeof(double) && memcmp(p_data, "K1", 2) == 0) {
    double t_values[8];
    memcpy(t_values, p_data + 2, sizeof(t_values));
    t_description.kind = kKyColorSpaceCalibratedRgb;
    t_description.white_point = {t_values[0], t_values[1]};
    t_description.red = {t_values[2], t_values[3]};
    t_description.green = {t_values[4], t_values[5]};
    t_description.blue = {t_values[6], t_values[7]};
    t_description.gamma = 2.2;
  } else {
    t_description.kind = kKyColorSpaceIccProfile;
    t_description.profile_bytes = t_bytes.data();
    t_description.profile_size = static_cast<uint32_t>(t_bytes.size());
  }
  // Transforms need no display.
  static KyWindowsScreen *s_screen = KyNew<KyWindowsScreen>();
  KyColorTransform *t_transform = s_screen->createcolortransform(&t_description);
  if (t_transform == nullptr) return 0;
  KyBitmap *t_bitmap = nullptr;
  Check(KyBitmapCreate(4, 2, t_bitmap));
  memcpy(t_bitmap->pixels, kPixels, sizeof(kPixels));
  Check(s_screen->transformimagecolors(t_transform, t_bitmap));
  if (!t_transform->cmyk)
    for (uint32_t i = 0; i < 8; i++) Check((t_bitmap->pixels[i] >> 24) == (kPixels[i] >> 24));
  KyBitmapDestroy(t_bitmap);
  s_screen->destroycolortransform(t_transform);
  return 0;
}

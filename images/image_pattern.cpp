// The pattern an image makes of itself for the colour slots that name it:
// its representation through its display transform, or a transparent
// raster of its size when it has no picture.
#include "graphics/bitmap.h"
#include "images/image.h"
#include "images/image_rep.h"
#include "images/pattern.h"

bool KyImage::createpattern(KyPattern *&r_pattern) {
  const uint32_t t_filter = KyImageResizeQualityToFilter(m_resize_quality);
  if (m_rep != nullptr) {
    recomputetransform();
    return KyPatternCreateWithRep(m_rep, m_transformed ? m_transform : KyGfxAffineTransformMakeIdentity(), t_filter,
                                  r_pattern);
  }
  KyBitmap *t_bitmap = nullptr;
  if (m_rect.width == 0 || m_rect.height == 0 || !KyBitmapCreate(m_rect.width, m_rect.height, t_bitmap)) return false;
  const KyGfxRaster t_raster = {kKyGfxRasterFormatPremultiplied, t_bitmap->width, t_bitmap->height, t_bitmap->stride,
                                t_bitmap->pixels};
  const bool t_made = KyPatternCreateWithRaster(t_raster, 1.0f, t_filter, r_pattern);
  KyBitmapDestroy(t_bitmap);
  return t_made;
}

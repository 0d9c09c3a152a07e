/*
 * Converts between engine regions and lists of X rectangles. Going out, the region iterator calls
 * AddRegionRect, which hands each rectangle to the list passed as user data, where it is fitted to
 * 16 bits. Coming back, rectangles are added one at a time to a fresh region that reaches the
 * caller only when complete.
 */
#include "platform/windows/x11_regions.h"

#include "graphics/gfx_region.h"
#include "objects/stack_view.h"

namespace {

int16_t ClampCoordinate(int32_t p_value) {
  return static_cast<int16_t>(p_value < -32768 ? -32768 : (p_value > 32767 ? 32767 : p_value));
}

bool AddRegionRect(void *p_user, const KyGfxIntegerRectangle &p_rect) {
  return static_cast<KyX11Rectangles *>(p_user)->add(p_rect.x, p_rect.y, p_rect.width, p_rect.height);
}

}  // namespace

bool KyX11Rectangles::add(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  // An X rectangle's far edge must stay within 16 bits as well.
  int16_t t_x = ClampCoordinate(p_x), t_y = ClampCoordinate(p_y);
  // A negative size counts as zero. With x 32000 and width 5000 the edge 37000 is cut to 32767,
  // leaving width 767.
  int32_t t_right = int32_t(t_x) + (p_width < 0 ? 0 : p_width), t_bottom = int32_t(t_y) + (p_height < 0 ? 0 : p_height);
  if (t_right > 32767) t_right = 32767;
  if (t_bottom > 32767) t_bottom = 32767;
  return m_rects.append(XRectangle{t_x, t_y, static_cast<unsigned short>(t_right - t_x),
                                   static_cast<unsigned short>(t_bottom - t_y)});
}

bool KyWindowsRegionFromGfxRegion(const KyGfxRegion *p_region, KyX11Rectangles &r_rects) {
  r_rects.clear();
  if (p_region == nullptr || KyGfxRegionIsEmpty(p_region)) return true;
  return KyGfxRegionIterate(p_region, &AddRegionRect, &r_rects);
}

bool KyWindowsRegionToGfxRegion(const XRectangle *p_rects, uint32_t p_count, KyGfxRegion *&r_region) {
  KyGfxRegion *t_made;
  if (!KyGfxRegionCreate(t_made)) return false;
  // Owns the region until release, so a failed add frees it and leaves r_region untouched.
  KyOwnedGfxRegion t_region(t_made);
  for (uint32_t i = 0; i < p_count; i++)
    if (!KyGfxRegionAddRect(t_made, {p_rects[i].x, p_rects[i].y, p_rects[i].width, p_rects[i].height})) return false;
  r_region = t_region.release();
  return true;
}

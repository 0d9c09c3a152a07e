// Graphics-library regions and the rectangle lists X speaks (clip lists,
// shapes, the areas of Expose events).
#ifndef KY_PLATFORM_WINDOWS_X11_REGIONS_H
#define KY_PLATFORM_WINDOWS_X11_REGIONS_H

#include <X11/Xlib.h>

#include <cstdint>

#include "platform/windows/growing_array.h"

struct KyGfxRegion;

// A list of X rectangles in YX-banded order when it comes from a region;
// it grows 100 rectangles at a time.
class KyX11Rectangles {
 public:
  // False when out of memory (the list is then as it was).
  bool add(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height);
  void clear() { m_rects.clear(); }
  const XRectangle *data() const { return m_rects.data(); }
  XRectangle *data() { return m_rects.data(); }
  uint32_t count() const { return m_rects.count(); }

 private:
  KyGrowingArray<XRectangle> m_rects;
};

// Every rectangle of the region, in its banded order, clipped to what an X
// rectangle can hold. False when out of memory.
bool KyWindowsRegionFromGfxRegion(const KyGfxRegion *p_region, KyX11Rectangles &r_rects);
// A new region of the rectangles (added in order); false when out of memory
// (nothing is left made).
bool KyWindowsRegionToGfxRegion(const XRectangle *p_rects, uint32_t p_count, KyGfxRegion *&r_region);

#endif

/*
 * Joins the engine's rectangles to the graphics library's regions: each region call forwards to
 * its library counterpart, and engine rectangles become library integer rectangles on the way.
 */
#include "graphics/stack_surface.h"

#include "graphics/gfx_region.h"

KyStackSurface::~KyStackSurface() = default;

bool KyRegionCreate(KyGfxRegion *&r_region) { return KyGfxRegionCreate(r_region); }

void KyRegionDestroy(KyGfxRegion *p_region) { KyGfxRegionDestroy(p_region); }

// The pointer comes by value, so after a true answer the caller's copy still holds the old address
// and must not be used again.
bool KyRegionRelease(KyGfxRegion *p_region) {
  if (p_region == nullptr) return false;
  KyGfxRegionDestroy(p_region);
  return true;
}

KyGfxIntegerRectangle KyGfxIntegerRectangleFromRectangle(const KyRectangle &p_rect) {
  return KyGfxIntegerRectangle{p_rect.x, p_rect.y, p_rect.width, p_rect.height};
}

// A float holds whole numbers exactly up to 16777216; larger coordinates may be rounded.
KyGfxRectangle KyGfxRectangleFromIntegerRectangle(const KyGfxIntegerRectangle &p_rect) {
  return KyGfxRectangle{static_cast<float>(p_rect.x), static_cast<float>(p_rect.y), static_cast<float>(p_rect.width),
                        static_cast<float>(p_rect.height)};
}

bool KyRegionSetRect(KyGfxRegion *p_region, const KyRectangle &p_rect) {
  return KyGfxRegionSetRect(p_region, KyGfxIntegerRectangleFromRectangle(p_rect));
}

bool KyRegionAddRect(KyGfxRegion *p_region, const KyRectangle &p_rect) {
  return KyGfxRegionAddRect(p_region, KyGfxIntegerRectangleFromRectangle(p_rect));
}

bool KyRegionTransform(const KyGfxRegion *p_region, const KyGfxAffineTransform &p_transform,
                       KyGfxRegion *&r_region) {
  return KyGfxRegionTransform(p_region, p_transform, r_region);
}

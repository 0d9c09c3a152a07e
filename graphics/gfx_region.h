// KyGfxRegion: a set of whole device pixels, the union of integer
// rectangles, kept banded (bands from top to bottom, rectangles left to
// right within a band). Used for dirty areas and clips. Not counted: it has
// one owner, who destroys it.
#ifndef KY_GRAPHICS_GFX_REGION_H
#define KY_GRAPHICS_GFX_REGION_H

#include "graphics/affine_transform.h"
#include "graphics/gfx_rectangle.h"

struct KyGfxRegion;

using KyGfxRegionCallback = bool (*)(void *p_user, const KyGfxIntegerRectangle &p_rect);

bool KyGfxRegionCreate(KyGfxRegion *&r_region);
void KyGfxRegionDestroy(KyGfxRegion *p_region);
bool KyGfxRegionSetRect(KyGfxRegion *p_region, const KyGfxIntegerRectangle &p_rect);
bool KyGfxRegionAddRect(KyGfxRegion *p_region, const KyGfxIntegerRectangle &p_rect);
// Unites a batch of rectangles (empty ones allowed) into the region.
bool KyGfxRegionAddRects(KyGfxRegion *p_region, const KyGfxIntegerRectangle *p_rects, uint32_t p_count);
bool KyGfxRegionOffset(KyGfxRegion *p_region, int32_t p_dx, int32_t p_dy);
// {0, 0, 0, 0} for a null or empty region.
KyGfxIntegerRectangle KyGfxRegionGetBounds(const KyGfxRegion *p_region);
bool KyGfxRegionIsEmpty(const KyGfxRegion *p_region);
// Calls back once a rectangle, in banded order, until the callback answers
// false; false then, or for a null region.
bool KyGfxRegionIterate(const KyGfxRegion *p_region, KyGfxRegionCallback p_callback, void *p_user);
// A new region covering this one mapped by the transform: rectangle by
// rectangle, rounded outward, under scale and translation; otherwise the
// pixels a non-antialiased fill of the mapped outline covers.
bool KyGfxRegionTransform(const KyGfxRegion *p_region, const KyGfxAffineTransform &p_transform,
                          KyGfxRegion *&r_region);

#endif

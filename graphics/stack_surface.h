// KyStackSurface: where a redraw of a stack window's region lands. The stack
// renderer, the tile cache and visual effects draw through it without
// knowing where the pixels live (a window's backing image, a layered
// window's shape bitmap, an offscreen bitmap in tests).
//
// Contract:
// - A surface lives for one redraw: begin, then any number of lock/unlock
//   and composite calls, then finish. A begin that answers false means there
//   is nothing to draw: the caller skips the render and the finish.
// - Coordinates are device pixels of the window. A lock answers the part of
//   the asked rectangle the surface covers; a lock outside it answers false
//   and the caller draws nothing there. Every touched part is what finish
//   delivers; untouched pixels of the window stay as they were.
// - Rasters handed out are premultiplied 32-bit pixels, alpha in the top
//   byte; they stay valid until the matching unlock.
#ifndef KY_GRAPHICS_STACK_SURFACE_H
#define KY_GRAPHICS_STACK_SURFACE_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/gfx_blend_mode.h"
#include "graphics/gfx_pixels.h"
#include "graphics/gfx_rectangle.h"

struct KyGfxContext;
struct KyGfxImage;
struct KyGfxRegion;

class KyStackSurface {
 public:
  virtual ~KyStackSurface();

  // A context drawing into that rectangle, in window coordinates; r_rect
  // is the part covered.
  virtual bool lockgraphics(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, KyGfxContext *&r_context,
                            KyGfxIntegerRectangle &r_rect) = 0;
  virtual void unlockgraphics(const KyGfxIntegerRectangle &p_rect, KyGfxContext *p_context) = 0;
  virtual bool lockpixels(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, KyGfxRaster &r_raster,
                          KyGfxIntegerRectangle &r_rect) = 0;
  virtual void unlockpixels(const KyGfxIntegerRectangle &p_rect, const KyGfxRaster &p_raster) = 0;
  // No native drawing target is offered on this platform.
  virtual bool locktarget() { return false; }
  virtual void unlocktarget() {}
  // Draws the source part of the image (its pixels) scaled into the
  // destination; a null image draws nothing.
  virtual bool composite(const KyGfxRectangle &p_destination, KyGfxImage *p_image, const KyGfxRectangle &p_source,
                         float p_opacity, KyGfxBlendMode p_mode) = 0;
  virtual bool begin() = 0;
  // Applies the mask, if any, and delivers the touched pixels.
  virtual void finish() = 0;
};

// Engine rectangles and graphics-library regions.
bool KyRegionCreate(KyGfxRegion *&r_region);
void KyRegionDestroy(KyGfxRegion *p_region);
// Destroys the region; answers whether there was one.
bool KyRegionRelease(KyGfxRegion *p_region);
bool KyRegionSetRect(KyGfxRegion *p_region, const KyRectangle &p_rect);
bool KyRegionAddRect(KyGfxRegion *p_region, const KyRectangle &p_rect);
bool KyRegionTransform(const KyGfxRegion *p_region, const KyGfxAffineTransform &p_transform, KyGfxRegion *&r_region);
KyGfxIntegerRectangle KyGfxIntegerRectangleFromRectangle(const KyRectangle &p_rect);
KyGfxRectangle KyGfxRectangleFromIntegerRectangle(const KyGfxIntegerRectangle &p_rect);

#endif

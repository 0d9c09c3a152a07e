// Pixel services of window surfaces: clearing part of a raster and cutting
// a raster by a window's alpha mask.
#ifndef KY_PLATFORM_WINDOWS_RASTER_MASK_H
#define KY_PLATFORM_WINDOWS_RASTER_MASK_H

#include <cstdint>

#include "graphics/gfx_pixels.h"
#include "graphics/gfx_rectangle.h"

// The rectangle, clipped to the raster (32-bit pixels), becomes 0.
void KyWindowsRasterClearRect(KyGfxRaster &x_raster, const KyGfxIntegerRectangle &p_rect);
// The 8-bit mask placed with its origin at (p_offset_x, p_offset_y) of the
// raster: pixels it does not cover become 0; covered ones are scaled by the
// mask byte m (colour x m / 255, rounded) and get alpha m. The raster is
// premultiplied afterwards.
void KyWindowsRasterApplyMask(KyGfxRaster &x_raster, const KyGfxRaster &p_mask, int32_t p_offset_x,
                              int32_t p_offset_y);

#endif

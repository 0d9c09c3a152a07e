// The software compositor that lets a tile cache composite its tiles into a
// stack surface (window_surface.h): tiles are square blocks of 32-bit
// premultiplied pixels, composited through the span combiners of each ink
// (graphics/surface_combiners.h) into the raster the surface hands out for
// the frame's dirty region.
//
// A frame is: begin frame (locks the dirty region's bounds), any number of
// layers (a clip, an opacity and an ink) with tiles and solid cells drawn
// into them, end frame. Everything drawn is clipped to the locked part and
// to the current layer's clip.
#ifndef KY_PLATFORM_WINDOWS_WINDOW_COMPOSITOR_H
#define KY_PLATFORM_WINDOWS_WINDOW_COMPOSITOR_H

#include <cstdint>

#include "graphics/gfx_rectangle.h"

class KyStackSurface;
struct KyGfxRegion;

// The compositor's entries, in the tile cache's order; user is the
// compositor's state, handed to every entry.
struct KySurfaceCompositorTable {
  void *user;
  void (*destroy)(void *p_user);
  // A new tile of tile-size rows copied from the source; false when out of
  // memory.
  bool (*allocatetile)(void *p_user, uint32_t p_tile_size, const void *p_source, uint32_t p_source_stride,
                       void *&r_tile);
  void (*deallocatetile)(void *p_user, void *p_tile);
  // False when the surface has nothing of the region to draw into.
  bool (*beginframe)(void *p_user, KyStackSurface &p_surface, const KyGfxRegion *p_dirty);
  void (*endframe)(void *p_user, KyStackSurface &p_surface);
  // Ink numbers past the combiners' table answer false.
  bool (*beginlayer)(void *p_user, const KyGfxIntegerRectangle &p_clip, uint8_t p_opacity, uint32_t p_ink);
  void (*endlayer)(void *p_user);
  void (*compositetile)(void *p_user, int32_t p_x, int32_t p_y, const void *p_tile);
  // A tile-size cell of one premultiplied colour.
  bool (*fillcell)(void *p_user, int32_t p_x, int32_t p_y, uint32_t p_colour);
};

// Makes the compositor's state for tiles of that size and fills the table;
// false when out of memory. The destroy entry frees the state.
bool KySurfaceCallbacksInit(uint32_t p_tile_size, KySurfaceCompositorTable &r_table);

#endif

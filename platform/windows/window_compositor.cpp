/*
 * Draws tiles and solid cells into a locked surface raster by way of a table of plain functions
 * sharing one heap-allocated state. Beginning a frame stores the raster and the rectangle it
 * covers; beginning a layer narrows the clip and picks the combiner and opacity that the drawing
 * entries then use. Ending a layer restores the frame's defaults, and ending the frame clears the
 * pixel pointer, after which drawing does nothing.
 */
#include "platform/windows/window_compositor.h"

#include "core/memory.h"
#include "graphics/gfx_pixels.h"
#include "graphics/gfx_region.h"
#include "graphics/stack_surface.h"
#include "graphics/surface_combiners.h"

namespace {

constexpr uint32_t kInkSrcCopy = 3;

struct Compositor {
  uint32_t tile_size = 0;
  KyGfxIntegerRectangle locked = {0, 0, 0, 0};
  KyGfxRaster raster = {kKyGfxRasterFormatOpaque, 0, 0, 0, nullptr};
  KyGfxIntegerRectangle clip = {0, 0, 0, 0};
  KySurfaceCombiner combiner = nullptr;
  uint8_t opacity = 255;
  // One row of the fill colour, made on first use.
  KyOwnedBlock<uint32_t> fill_row;
  uint32_t fill_colour = 0;
};

Compositor &StateOf(void *p_user) { return *static_cast<Compositor *>(p_user); }

// The raster's first pixel is the locked rectangle's corner, not the surface's: with that corner
// at (10, 20), pixel (12, 21) lies one stride plus 8 bytes in. The point must be inside the locked
// part, since a smaller coordinate would wrap in the unsigned casts.
uint8_t *PixelAt(const Compositor &p_state, int32_t p_x, int32_t p_y) {
  return static_cast<uint8_t *>(p_state.raster.pixels) + size_t(p_y - p_state.locked.y) * p_state.raster.stride +
         size_t(p_x - p_state.locked.x) * 4;
}

void Destroy(void *p_user) { delete &StateOf(p_user); }

bool AllocateTile(void *, uint32_t p_tile_size, const void *p_source, uint32_t p_source_stride, void *&r_tile) {
  size_t t_row = size_t(p_tile_size) * 4;
  uint8_t *t_tile;
  if (!KyMemoryAllocate(t_row * p_tile_size, t_tile)) return false;
  // Copied row by row because the source may have a wider stride; the tile itself is packed, which
  // compositing assumes when it steps by tile size times 4.
  for (uint32_t y = 0; y < p_tile_size; y++)
    KyMemoryCopy(t_tile + y * t_row, static_cast<const uint8_t *>(p_source) + size_t(y) * p_source_stride, t_row);
  r_tile = t_tile;
  return true;
}

void DeallocateTile(void *, void *p_tile) { KyMemoryFree(p_tile); }

void ResetLayer(Compositor &x_state) {
  x_state.clip = x_state.locked;
  x_state.combiner = Kysurfacecombiners[kInkSrcCopy];
  x_state.opacity = 255;
}

bool BeginFrame(void *p_user, KyStackSurface &p_surface, const KyGfxRegion *p_dirty) {
  Compositor &t_state = StateOf(p_user);
  KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_dirty);
  if (!p_surface.lockpixels(t_bounds.x, t_bounds.y, t_bounds.width, t_bounds.height, t_state.raster, t_state.locked))
    return false;
  t_state.fill_row.reset();
  ResetLayer(t_state);
  return true;
}

void EndFrame(void *p_user, KyStackSurface &p_surface) {
  Compositor &t_state = StateOf(p_user);
  // The surface gets back the same rectangle and raster it handed out, so the pointer is cleared
  // only afterwards.
  p_surface.unlockpixels(t_state.locked, t_state.raster);
  t_state.raster.pixels = nullptr;
}

bool BeginLayer(void *p_user, const KyGfxIntegerRectangle &p_clip, uint8_t p_opacity, uint32_t p_ink) {
  // Checked before the state is touched, so a refused ink leaves the current clip, opacity and
  // combiner as they were.
  if (p_ink >= kKySurfaceCombinerCount) return false;
  Compositor &t_state = StateOf(p_user);
  // Cut against the whole locked part rather than the current clip, so layers replace one another
  // and do not nest.
  t_state.clip = KyGfxIntegerRectangleIntersection(t_state.locked, p_clip);
  t_state.opacity = p_opacity;
  t_state.combiner = Kysurfacecombiners[p_ink];
  return true;
}

void EndLayer(void *p_user) { ResetLayer(StateOf(p_user)); }

// The part of the cell at (x, y) that the clip lets through.
KyGfxIntegerRectangle CellPart(const Compositor &p_state, int32_t p_x, int32_t p_y) {
  int32_t t_size = int32_t(p_state.tile_size);
  return KyGfxIntegerRectangleIntersection({p_x, p_y, t_size, t_size}, p_state.clip);
}

void CompositeTile(void *p_user, int32_t p_x, int32_t p_y, const void *p_tile) {
  Compositor &t_state = StateOf(p_user);
  KyGfxIntegerRectangle t_part = CellPart(t_state, p_x, p_y);
  if (t_state.raster.pixels == nullptr || t_part.width <= 0 || t_part.height <= 0) return;
  uint32_t t_tile_stride = t_state.tile_size * 4;
  // Skips what the clip cut off the tile's top and left: a tile at (0, 0) whose visible part
  // starts at (10, 20) is read from row 20, 40 bytes in.
  const uint8_t *t_source =
      static_cast<const uint8_t *>(p_tile) + size_t(t_part.y - p_y) * t_tile_stride + size_t(t_part.x - p_x) * 4;
  t_state.combiner(PixelAt(t_state, t_part.x, t_part.y), t_state.raster.stride, t_source, t_tile_stride,
                   uint32_t(t_part.width), uint32_t(t_part.height), t_state.opacity);
}

bool FillCell(void *p_user, int32_t p_x, int32_t p_y, uint32_t p_colour) {
  Compositor &t_state = StateOf(p_user);
  if (t_state.fill_row == nullptr) {
    uint32_t *t_row;
    if (!KyMemoryAllocate(size_t(t_state.tile_size) * 4, t_row)) return false;
    t_state.fill_row.reset(t_row);
    // Any value other than the wanted colour will do: the new row is still unset, and the
    // difference forces the fill below.
    t_state.fill_colour = ~p_colour;
  }
  if (t_state.fill_colour != p_colour) {
    for (uint32_t x = 0; x < t_state.tile_size; x++) t_state.fill_row.get()[x] = p_colour;
    t_state.fill_colour = p_colour;
  }
  KyGfxIntegerRectangle t_part = CellPart(t_state, p_x, p_y);
  if (t_state.raster.pixels == nullptr || t_part.width <= 0) return true;
  // One tile-wide row serves every line of the cell, so the combiner is called with a height of 1.
  // No left offset is needed, as all its pixels are equal.
  for (int32_t y = t_part.y; y < t_part.y + t_part.height; y++)
    t_state.combiner(PixelAt(t_state, t_part.x, y), t_state.raster.stride, t_state.fill_row.get(),
                     t_state.tile_size * 4, uint32_t(t_part.width), 1, t_state.opacity);
  return true;
}

}  // namespace

bool KySurfaceCallbacksInit(uint32_t p_tile_size, KySurfaceCompositorTable &r_table) {
  Compositor *t_state = KyNew<Compositor>();
  if (t_state == nullptr) return false;
  t_state->tile_size = p_tile_size;
  // The entries are matched by position, so their order must follow the table's declaration.
  r_table = KySurfaceCompositorTable{t_state,   &Destroy,  &AllocateTile,  &DeallocateTile, &BeginFrame,
                                     &EndFrame, &BeginLayer, &EndLayer, &CompositeTile, &FillCell};
  return true;
}

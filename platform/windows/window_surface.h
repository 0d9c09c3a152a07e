// A stack window's pixels: the backing image every redraw renders into, and
// the two surfaces (graphics/stack_surface.h) a redraw renders through.
//
// KyWindowBacking holds one 32-bit premultiplied buffer the size of the
// window, shared with the X server (MIT-SHM) when the server allows it, and
// puts rectangles of it on the window: XShmPutImage, else XPutImage. It
// stays valid between redraws, so an Expose is repainted from it without
// rendering again; a new size makes it stale until the next full render.
//
// KyStackPaintSurface renders a region of the window into the backing and,
// on finish, masks what was touched (a window shaped by an alpha mask) and
// puts exactly the touched part on the window. KyStackLayeredSurface renders
// into a rectangle of a caller's pixels (a mask-shaped window's backing) and
// only masks on finish; the caller then puts the pixels on the window.
//
// Masking applies once to each touched rectangle: pixels that were not
// redrawn keep the mask they already have.
#ifndef KY_PLATFORM_WINDOWS_WINDOW_SURFACE_H
#define KY_PLATFORM_WINDOWS_WINDOW_SURFACE_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "core/memory.h"
#include "graphics/gfx_pixels.h"
#include "graphics/stack_surface.h"
#include "platform/host/sync.h"
#include "platform/windows/x11_regions.h"

// Whether backings may share memory with the server: on unless the
// environment variable QOR_NO_SHM is set; tests and benchmarks set it.
void KyWindowBackingSetSharedMemory(bool p_allowed);
bool KyWindowBackingGetSharedMemory();

class KyWindowBacking {
 public:
  KyWindowBacking(Display *p_display, Visual *p_visual, int p_depth);
  ~KyWindowBacking();
  KyWindowBacking(const KyWindowBacking &) = delete;
  KyWindowBacking &operator=(const KyWindowBacking &) = delete;

  // Makes the buffer for that size (stale, cleared); false when out of
  // memory (no buffer then). The same size keeps what there is.
  bool resize(uint32_t p_width, uint32_t p_height);
  bool hasbuffer() const { return m_image != nullptr; }
  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }
  uint32_t stride() const { return m_stride; }
  uint8_t *pixels() const { return m_pixels; }
  bool usessharedmemory() const { return m_shm_attached; }
  int depth() const { return m_depth; }
  // Valid: every pixel was rendered since the buffer was made.
  bool isvalid() const { return m_valid; }
  void setvalid(bool p_valid) { m_valid = p_valid; }

  // Puts the rectangles (window coordinates, clipped to the buffer) on the
  // window and waits until the server has them.
  void put(Window p_window, GC p_gc, const XRectangle *p_rects, uint32_t p_count);

 private:
  void release();
  bool makeshared();
  bool makeplain();

  Display *m_display;
  // Xlib calls on one connection are made by the thread that made it.
  KyHostThreadId m_thread;
  Visual *m_visual;
  int m_depth;
  XImage *m_image = nullptr;
  XShmSegmentInfo m_segment = {};
  bool m_shm_attached = false;
  // The image's pixels: the shared segment, or m_plain_pixels.
  uint8_t *m_pixels = nullptr;
  KyOwnedBlock<uint8_t> m_plain_pixels;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_stride = 0;
  bool m_valid = false;
};

// What the two surfaces share: an area of 32-bit pixels in window
// coordinates, the optional mask (window coordinates, origin 0,0) and the
// touched region.
class KyMaskedSurface : public KyStackSurface {
 public:
  ~KyMaskedSurface() override;

  bool lockgraphics(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, KyGfxContext *&r_context,
                    KyGfxIntegerRectangle &r_rect) override;
  void unlockgraphics(const KyGfxIntegerRectangle &p_rect, KyGfxContext *p_context) override;
  bool lockpixels(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, KyGfxRaster &r_raster,
                  KyGfxIntegerRectangle &r_rect) override;
  void unlockpixels(const KyGfxIntegerRectangle &p_rect, const KyGfxRaster &p_raster) override;
  bool composite(const KyGfxRectangle &p_destination, KyGfxImage *p_image, const KyGfxRectangle &p_source,
                 float p_opacity, KyGfxBlendMode p_mode) override;

  // The touched parts, for a caller that puts them on the window itself;
  // null before begin and after finish.
  const KyGfxRegion *gettouched() const { return m_touched; }

 protected:
  // p_pixels is the pixel at (p_area.x, p_area.y).
  KyMaskedSurface(const KyGfxIntegerRectangle &p_area, uint32_t p_stride, uint8_t *p_pixels,
                  const KyGfxRaster *p_mask, const KyGfxRegion *p_clip);
  bool begintouched();
  // Masks every touched rectangle once; without a mask, makes them opaque
  // when asked to.
  void masktouched();
  void endtouched();

  KyGfxIntegerRectangle m_area;
  uint32_t m_stride;
  uint8_t *m_pixels;
  KyGfxRaster m_mask;
  bool m_has_mask;
  bool m_opaque_alpha = false;
  const KyGfxRegion *m_clip;
  KyGfxRegion *m_touched = nullptr;
};

class KyStackPaintSurface : public KyMaskedSurface {
 public:
  // The region (window device pixels) is the caller's; the backing must
  // have its buffer.
  KyStackPaintSurface(KyWindowBacking &p_backing, Window p_window, GC p_gc, const KyGfxRegion *p_region,
                      const KyGfxRaster *p_mask);
  // False when the region misses the window (nothing to draw).
  bool begin() override;
  void finish() override;

 private:
  KyWindowBacking &m_backing;
  Window m_window;
  GC m_gc;
  bool m_begun = false;
};

class KyStackLayeredSurface : public KyMaskedSurface {
 public:
  // The pixels of {p_x, p_y, p_width, p_height}, p_pixels at (p_x, p_y).
  KyStackLayeredSurface(int32_t p_x, int32_t p_y, uint32_t p_width, uint32_t p_height, uint32_t p_stride,
                        uint8_t *p_pixels, const KyGfxRaster *p_mask);
  bool begin() override;
  void finish() override;

 private:
  bool m_begun = false;
};

#endif

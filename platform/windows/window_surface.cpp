/*
 * Keeps a window's pixels in client memory and carries redraws from there to the server. The
 * backing tries a shared segment first and falls back to plain memory; both end up behind one
 * XImage and one pixel pointer. A surface is used in the order begin, locks, finish: each lock
 * hands out a piece of the pixels and adds its rectangle to the touched region, and finish goes
 * over that region to fix the alpha. The paint surface then has the backing put those rectangles
 * on the window. Neither surface sets the backing's valid flag; that is left to the caller.
 */
#include "platform/windows/window_surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "core/assert.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_region.h"
#include "platform/windows/raster_mask.h"
#include "platform/windows/x11_pixels.h"

namespace {

// Read once, at program start; the variable's presence counts, not its value.
bool s_shared_memory = getenv("QOR_NO_SHM") == nullptr;

}  // namespace

void KyWindowBackingSetSharedMemory(bool p_allowed) { s_shared_memory = p_allowed; }
bool KyWindowBackingGetSharedMemory() { return s_shared_memory; }

// No buffer is made here; resize does that. The thread is noted so that release can assert it runs
// on the same one.
KyWindowBacking::KyWindowBacking(Display *p_display, Visual *p_visual, int p_depth)
    : m_display(p_display), m_thread(KyHostThreadCurrentId()), m_visual(p_visual), m_depth(p_depth) {}

KyWindowBacking::~KyWindowBacking() { release(); }

// Does nothing without an image, so resize and the destructor can call it at any time.
void KyWindowBacking::release() {
  if (m_image == nullptr) return;
  KY_ASSERT(KyHostThreadIdsEqual(KyHostThreadCurrentId(), m_thread));
  if (m_shm_attached) {
    XShmDetach(m_display, &m_segment);
    // Waits until the server has handled the detach before this side lets go of the segment.
    XSync(m_display, False);
    shmdt(m_segment.shmaddr);
    m_shm_attached = false;
  } else {
    m_plain_pixels.reset();
  }
  // The pixels are not Xlib's to free.
  m_image->data = nullptr;
  XDestroyImage(m_image);
  m_image = nullptr;
  m_pixels = nullptr;
  m_width = m_height = m_stride = 0;
  m_valid = false;
}

// Reads m_width and m_height, which resize must have set. The image and pixel members are filled
// only once everything has worked, so each failure just undoes its own steps and leaves the way
// free for makeplain.
bool KyWindowBacking::makeshared() {
  int t_major, t_minor;
  Bool t_pixmaps;
  if (!s_shared_memory || !XShmQueryVersion(m_display, &t_major, &t_minor, &t_pixmaps)) return false;
  XImage *t_image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr, &m_segment, m_width,
                                    m_height);
  if (t_image == nullptr) return false;
  // The surfaces draw 32-bit pixels straight into the shared image.
  if (t_image->bits_per_pixel != 32) {
    XDestroyImage(t_image);
    return false;
  }
  // Xlib chose the row length for this visual and depth, so the size comes from the image and not
  // from width times 4.
  size_t t_size = size_t(t_image->bytes_per_line) * m_height;
  m_segment.shmid = shmget(IPC_PRIVATE, t_size, IPC_CREAT | 0600);
  if (m_segment.shmid < 0) {
    XDestroyImage(t_image);
    return false;
  }
  m_segment.shmaddr = static_cast<char *>(shmat(m_segment.shmid, nullptr, 0));
  if (m_segment.shmaddr == reinterpret_cast<char *>(-1)) {
    // A System V segment outlives the process unless it is removed, so it is removed even on this
    // path.
    shmctl(m_segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(t_image);
    return false;
  }
  m_segment.readOnly = False;
  bool t_refused;
  Status t_attached;
  {
    // An attach the server refuses (a remote display, a foreign user) is
    // an asynchronous error, caught rather than ending the process.
    KyX11ErrorTrap t_trap(m_display);
    t_attached = XShmAttach(m_display, &m_segment);
    t_refused = t_trap.failed();
  }
  // Marked for removal now: it goes away with the last detach, even if the
  // process dies.
  shmctl(m_segment.shmid, IPC_RMID, nullptr);
  // Both results matter: XShmAttach's own return value does not tell of a refusal that arrives
  // later as an error. The segment is already marked for removal, so shmdt is enough to be rid of
  // it.
  if (!t_attached || t_refused) {
    shmdt(m_segment.shmaddr);
    XDestroyImage(t_image);
    return false;
  }
  // The image was created with null data because the segment's size depended on it.
  t_image->data = m_segment.shmaddr;
  m_image = t_image;
  m_pixels = reinterpret_cast<uint8_t *>(m_segment.shmaddr);
  m_stride = uint32_t(t_image->bytes_per_line);
  m_shm_attached = true;
  return true;
}

// The fallback when sharing is off or fails: rows are 4 bytes a pixel without padding, so a width
// of 100 gives a stride of 400.
bool KyWindowBacking::makeplain() {
  uint32_t t_stride = m_width * 4;
  uint8_t *t_pixels;
  if (!KyMemoryAllocate(size_t(t_stride) * m_height, t_pixels)) return false;
  // Holds the pixels until the image exists; if XCreateImage fails they are freed on return.
  KyOwnedBlock<uint8_t> t_owned(t_pixels);
  XImage *t_image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0,
                                 reinterpret_cast<char *>(t_pixels), m_width, m_height, 32, int(t_stride));
  if (t_image == nullptr) return false;
  m_image = t_image;
  m_plain_pixels = std::move(t_owned);
  m_pixels = t_pixels;
  m_stride = t_stride;
  return true;
}

// A size of zero drops the old buffer and returns false. The same size returns early and keeps
// both the pixels and the valid flag.
bool KyWindowBacking::resize(uint32_t p_width, uint32_t p_height) {
  if (m_image != nullptr && p_width == m_width && p_height == m_height) return true;
  // Must come before the new size is stored, since release sets the width and height to 0.
  release();
  if (p_width == 0 || p_height == 0) return false;
  m_width = p_width;
  m_height = p_height;
  if (!makeshared() && !makeplain()) {
    m_width = m_height = 0;
    return false;
  }
  KyMemoryClear(m_pixels, size_t(m_stride) * m_height);
  return true;
}

void KyWindowBacking::put(Window p_window, GC p_gc, const XRectangle *p_rects, uint32_t p_count) {
  if (m_image == nullptr) return;
  for (uint32_t i = 0; i < p_count; i++) {
    // With a 100 by 80 buffer, {90, 70, 20, 20} becomes {90, 70, 10, 10}; reading past the image
    // would be an error.
    KyGfxIntegerRectangle t_part = KyGfxIntegerRectangleIntersection(
        {p_rects[i].x, p_rects[i].y, p_rects[i].width, p_rects[i].height},
        {0, 0, int32_t(m_width), int32_t(m_height)});
    if (t_part.width <= 0 || t_part.height <= 0) continue;
    // The buffer uses window coordinates, so source and destination positions are the same. No
    // completion event is asked for (the False), which is why the XSync below does the waiting.
    if (m_shm_attached)
      XShmPutImage(m_display, p_window, p_gc, m_image, t_part.x, t_part.y, t_part.x, t_part.y, unsigned(t_part.width),
                   unsigned(t_part.height), False);
    else
      XPutImage(m_display, p_window, p_gc, m_image, t_part.x, t_part.y, t_part.x, t_part.y, unsigned(t_part.width),
                unsigned(t_part.height));
  }
  // The server reads shared pixels when it gets to the request; the next
  // render must not overtake it.
  XSync(m_display, False);
}

// ---------------------------------------------------------------------------
// The surfaces

KyMaskedSurface::KyMaskedSurface(const KyGfxIntegerRectangle &p_area, uint32_t p_stride, uint8_t *p_pixels,
                                 const KyGfxRaster *p_mask, const KyGfxRegion *p_clip)
    : m_area(p_area),
      m_stride(p_stride),
      m_pixels(p_pixels),
      m_mask(p_mask != nullptr ? *p_mask : KyGfxRaster{kKyGfxRasterFormatAlpha, 0, 0, 0, nullptr}),
      m_has_mask(p_mask != nullptr && p_mask->pixels != nullptr),
      m_clip(p_clip) {}

// Covers a surface dropped between begin and finish: the region is freed, but nothing is masked or
// put.
KyMaskedSurface::~KyMaskedSurface() { endtouched(); }

bool KyMaskedSurface::begintouched() { return m_touched != nullptr || KyGfxRegionCreate(m_touched); }

void KyMaskedSurface::endtouched() {
  KyGfxRegionDestroy(m_touched);
  m_touched = nullptr;
}

// Clips to m_area only; m_clip is applied in lockgraphics. With an area of {10, 20, 100, 50}, a
// request for {0, 30, 30, 5} yields {10, 30, 20, 5}, and the raster starts 10 rows into the
// pixels.
bool KyMaskedSurface::lockpixels(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height,
                                 KyGfxRaster &r_raster, KyGfxIntegerRectangle &r_rect) {
  if (m_pixels == nullptr || m_touched == nullptr) return false;
  KyGfxIntegerRectangle t_part = KyGfxIntegerRectangleIntersection({p_x, p_y, p_width, p_height}, m_area);
  if (t_part.width <= 0 || t_part.height <= 0) return false;
  // Recorded before any drawing, and the lock is refused if that fails: pixels missing from the
  // region would be neither masked nor put on the window.
  if (!KyGfxRegionAddRect(m_touched, t_part)) return false;
  r_raster = KyGfxRaster{kKyGfxRasterFormatOpaque, uint32_t(t_part.width), uint32_t(t_part.height), m_stride,
                         m_pixels + size_t(t_part.y - m_area.y) * m_stride + size_t(t_part.x - m_area.x) * 4};
  r_rect = t_part;
  return true;
}

// The raster points straight into the surface's pixels, so there is nothing to copy back.
void KyMaskedSurface::unlockpixels(const KyGfxIntegerRectangle &, const KyGfxRaster &) {}

bool KyMaskedSurface::lockgraphics(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height,
                                   KyGfxContext *&r_context, KyGfxIntegerRectangle &r_rect) {
  KyGfxRaster t_raster;
  KyGfxIntegerRectangle t_part;
  if (!lockpixels(p_x, p_y, p_width, p_height, t_raster, t_part)) return false;
  KyGfxContext *t_context;
  if (!KyGfxContextCreateWithRaster(t_raster, t_context)) {
    unlockpixels(t_part, t_raster);
    return false;
  }
  // Lets callers draw in window coordinates: with t_part at (10, 30), a point at (12, 33) lands on
  // raster pixel (2, 3). It comes before the clips, which are given in window coordinates too.
  KyGfxContextTranslateCTM(t_context, float(-t_part.x), float(-t_part.y));
  if (m_clip != nullptr) KyGfxContextClipToRegion(t_context, m_clip);
  KyGfxContextClipToRect(t_context, KyGfxRectangleFromIntegerRectangle(t_part));
  r_context = t_context;
  r_rect = t_part;
  return true;
}

// The null check lets composite call this even when its lock failed.
void KyMaskedSurface::unlockgraphics(const KyGfxIntegerRectangle &p_rect, KyGfxContext *p_context) {
  if (p_context == nullptr) return;
  KyGfxContextRelease(p_context);
  unlockpixels(p_rect, KyGfxRaster{});
}

// Locks the whole-pixel bounds of the destination. The result tells whether the lock worked, so a
// null image still returns true and its bounds count as touched.
bool KyMaskedSurface::composite(const KyGfxRectangle &p_destination, KyGfxImage *p_image,
                                const KyGfxRectangle &p_source, float p_opacity, KyGfxBlendMode p_mode) {
  KyGfxIntegerRectangle t_bounds = KyGfxRectangleGetIntegerBounds(p_destination);
  KyGfxContext *t_context = nullptr;
  KyGfxIntegerRectangle t_part = {0, 0, 0, 0};
  bool t_locked = lockgraphics(t_bounds.x, t_bounds.y, t_bounds.width, t_bounds.height, t_context, t_part);
  if (t_locked && p_image != nullptr) {
    KyGfxContextSetBlendMode(t_context, p_mode);
    KyGfxContextSetOpacity(t_context, p_opacity);
    KyGfxContextDrawRectOfImage(t_context, p_image, p_source, p_destination, kKyGfxFilterNone);
  }
  unlockgraphics(t_part, t_context);
  return t_locked;
}

namespace {

// What the region callbacks get through their void pointer; area turns window coordinates into
// offsets from pixels.
struct MaskJob {
  uint8_t *pixels;
  uint32_t stride;
  KyGfxIntegerRectangle area;
  const KyGfxRaster *mask;
};

bool MaskRect(void *p_user, const KyGfxIntegerRectangle &p_rect) {
  const MaskJob &t_job = *static_cast<const MaskJob *>(p_user);
  KyGfxRaster t_part = {kKyGfxRasterFormatOpaque, uint32_t(p_rect.width), uint32_t(p_rect.height), t_job.stride,
                        t_job.pixels + size_t(p_rect.y - t_job.area.y) * t_job.stride +
                            size_t(p_rect.x - t_job.area.x) * 4};
  // The mask starts at the window's origin, so for a rectangle at (40, 25) the offsets -40, -25
  // line its first pixel up with mask pixel (40, 25).
  KyWindowsRasterApplyMask(t_part, *t_job.mask, -p_rect.x, -p_rect.y);
  return true;
}

bool OpaqueRect(void *p_user, const KyGfxIntegerRectangle &p_rect) {
  const MaskJob &t_job = *static_cast<const MaskJob *>(p_user);
  for (int32_t y = p_rect.y; y < p_rect.y + p_rect.height; y++) {
    uint32_t *t_row = reinterpret_cast<uint32_t *>(t_job.pixels + size_t(y - t_job.area.y) * t_job.stride +
                                                   size_t(p_rect.x - t_job.area.x) * 4);
    // Sets the alpha and leaves the colour alone: 0x00336699 becomes 0xFF336699.
    for (int32_t x = 0; x < p_rect.width; x++) t_row[x] |= 0xFF000000u;
  }
  return true;
}

}  // namespace

// Works on the united region, not lock by lock, so a pixel locked twice is masked once; half alpha
// applied twice would leave a quarter. A mask takes precedence, since forcing the alpha to 255
// would undo it.
void KyMaskedSurface::masktouched() {
  if (m_touched == nullptr) return;
  MaskJob t_job = {m_pixels, m_stride, m_area, &m_mask};
  if (m_has_mask)
    KyGfxRegionIterate(m_touched, &MaskRect, &t_job);
  else if (m_opaque_alpha)
    KyGfxRegionIterate(m_touched, &OpaqueRect, &t_job);
}

// The area is empty and the pixels null until begin, so earlier locks fail. The region is kept by
// pointer and must outlive the surface.
KyStackPaintSurface::KyStackPaintSurface(KyWindowBacking &p_backing, Window p_window, GC p_gc,
                                         const KyGfxRegion *p_region, const KyGfxRaster *p_mask)
    : KyMaskedSurface(KyGfxIntegerRectangle{0, 0, 0, 0}, p_backing.stride(), nullptr, p_mask, p_region),
      m_backing(p_backing),
      m_window(p_window),
      m_gc(p_gc) {
  // Drawing into an opaque raster leaves the alpha byte undefined; a
  // visual with alpha would show it.
  m_opaque_alpha = p_backing.depth() == 32;
}

bool KyStackPaintSurface::begin() {
  if (m_begun) return false;
  KyGfxIntegerRectangle t_bounds = KyGfxIntegerRectangleIntersection(
      KyGfxRegionGetBounds(m_clip), {0, 0, int32_t(m_backing.width()), int32_t(m_backing.height())});
  if (t_bounds.width <= 0 || t_bounds.height <= 0 || !m_backing.hasbuffer()) return false;
  if (!begintouched()) return false;
  m_area = t_bounds;
  m_stride = m_backing.stride();
  // Points at the top left pixel of the bounds, as lockpixels expects: for (10, 20) and a stride
  // of 400 that is byte 8040.
  m_pixels = m_backing.pixels() + size_t(t_bounds.y) * m_stride + size_t(t_bounds.x) * 4;
  m_begun = true;
  return true;
}

void KyStackPaintSurface::finish() {
  if (!m_begun) return;
  // The alpha must be final before the put, which sends these same pixels. If the region can't be
  // converted, nothing is put, but the backing still holds the result.
  masktouched();
  KyX11Rectangles t_rects;
  if (KyWindowsRegionFromGfxRegion(m_touched, t_rects)) m_backing.put(m_window, m_gc, t_rects.data(), t_rects.count());
  endtouched();
  m_pixels = nullptr;
  m_begun = false;
}

KyStackLayeredSurface::KyStackLayeredSurface(int32_t p_x, int32_t p_y, uint32_t p_width, uint32_t p_height,
                                             uint32_t p_stride, uint8_t *p_pixels, const KyGfxRaster *p_mask)
    : KyMaskedSurface(KyGfxIntegerRectangle{p_x, p_y, int32_t(p_width), int32_t(p_height)}, p_stride, p_pixels,
                      p_mask, nullptr) {}

// The pixels were given to the constructor, so only the touched region has to be made.
bool KyStackLayeredSurface::begin() {
  if (m_begun || !begintouched()) return false;
  m_begun = true;
  return true;
}

void KyStackLayeredSurface::finish() {
  if (!m_begun) return;
  // Without a mask this changes nothing, because m_opaque_alpha stays false in this class.
  masktouched();
  endtouched();
  m_begun = false;
}

/*
 * Renders stacks into memory instead of windows. A redraw request reaches updatewindowregion,
 * which counts and records the region in logical pixels, scales it to device pixels and has the
 * stack render into its surface. The stack then draws through the surface's lock and composite
 * methods, which share one pixel buffer between the graphics context and raw access. The platform
 * keeps one surface per attached stack, keyed by the stack's address, so a stack has to be
 * detached before it is destroyed.
 */
#include "support/offscreen_surface.h"

#include "graphics/draw_context.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_region.h"

std::string KyRectText(const KyRectangle &p_rect) {
  return std::to_string(p_rect.x) + "," + std::to_string(p_rect.y) + "," + std::to_string(p_rect.width) + "," +
         std::to_string(p_rect.height);
}

// Fills the whole of m_rect and ignores the dirty rectangle, relying on the context's clip to
// limit what changes.
void KyFilledBox::draw(KyDrawContext *p_context, const KyRectangle &, bool, bool) {
  setforeground(p_context, kKyColorSlotBack, false, false);
  p_context->fillrect(m_rect);
}

namespace {

std::string IntegerRectText(const KyGfxIntegerRectangle &p_rect) {
  return std::to_string(p_rect.x) + "," + std::to_string(p_rect.y) + "," + std::to_string(p_rect.width) + "," +
         std::to_string(p_rect.height);
}

// Region iteration callback: p_area points to a uint64_t running total. Both sides are widened
// before multiplying so that a large rectangle cannot overflow 32 bits.
bool AddArea(void *p_area, const KyGfxIntegerRectangle &p_rect) {
  *static_cast<uint64_t *>(p_area) += uint64_t(p_rect.width) * uint64_t(p_rect.height);
  return true;
}

// Region iteration callback: p_text points to a std::string, and the space goes in only between
// rectangles, as in "0,0,10,10 20,0,5,5".
bool AppendRect(void *p_text, const KyGfxIntegerRectangle &p_rect) {
  std::string &r_text = *static_cast<std::string *>(p_text);
  if (!r_text.empty()) r_text += " ";
  r_text += IntegerRectText(p_rect);
  return true;
}

}  // namespace

// The trailing parentheses zero the buffer, so a new surface is fully transparent. The context
// draws straight into m_pixels with rows of p_width * 4 bytes, so pixel() sees its output without
// a copy.
KyOffscreenSurface::KyOffscreenSurface(uint32_t p_width, uint32_t p_height)
    : m_width(p_width), m_height(p_height), m_pixels(new uint32_t[size_t{p_width} * p_height]()) {
  KyGfxContextCreateWithPixels(p_width, p_height, p_width * 4, m_pixels.get(), true, m_context);
}

KyOffscreenSurface::~KyOffscreenSurface() {
  // Runs before the members are destroyed, so the pixels outlive the context that draws into them.
  if (m_context != nullptr) KyGfxContextRelease(m_context);
}

void KyOffscreenSurface::fill(uint32_t p_pixel) {
  for (size_t i = 0; i < size_t{m_width} * m_height; i++) m_pixels[i] = p_pixel;
}

// Cuts the request down to the surface; false means nothing is left. On a 100 by 100 surface,
// 90,90,20,20 becomes 90,90,10,10.
bool KyOffscreenSurface::clip(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height,
                              KyGfxIntegerRectangle &r_rect) const {
  r_rect = KyGfxIntegerRectangleIntersection(KyGfxIntegerRectangle{p_x, p_y, p_width, p_height},
                                             KyGfxIntegerRectangle{0, 0, int32_t(m_width), int32_t(m_height)});
  return r_rect.width > 0 && r_rect.height > 0;
}

bool KyOffscreenSurface::lockgraphics(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height,
                                      KyGfxContext *&r_context, KyGfxIntegerRectangle &r_rect) {
  if (m_context == nullptr || !clip(p_x, p_y, p_width, p_height, r_rect)) return false;
  // The clipped rectangle is recorded, not the one asked for, and a refused lock leaves no entry.
  m_locks.push_back(IntegerRectText(r_rect));
  // Pairs with the restore in unlockgraphics; without it the clip set here would narrow later
  // locks too.
  KyGfxContextSave(m_context);
  KyGfxContextClipToRect(m_context, KyGfxRectangle{float(r_rect.x), float(r_rect.y), float(r_rect.width),
                                                   float(r_rect.height)});
  r_context = m_context;
  return true;
}

void KyOffscreenSurface::unlockgraphics(const KyGfxIntegerRectangle &, KyGfxContext *p_context) {
  KyGfxContextRestore(p_context);
}

// Hands out a window onto the surface's own memory, so writes land at once and unlocking has
// nothing to copy back.
bool KyOffscreenSurface::lockpixels(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height,
                                    KyGfxRaster &r_raster, KyGfxIntegerRectangle &r_rect) {
  if (!clip(p_x, p_y, p_width, p_height, r_rect)) return false;
  // The stride stays that of the full surface. For a width of 400 and a rectangle at 10,5 the
  // first pixel is index 5 * 400 + 10 = 2010, and each row is 1600 bytes after the last.
  r_raster = KyGfxRaster{kKyGfxRasterFormatPremultiplied, uint32_t(r_rect.width), uint32_t(r_rect.height),
                         m_width * 4, m_pixels.get() + size_t(r_rect.y) * m_width + r_rect.x};
  return true;
}

bool KyOffscreenSurface::composite(const KyGfxRectangle &p_destination, KyGfxImage *p_image,
                                   const KyGfxRectangle &p_source, float p_opacity, KyGfxBlendMode p_mode) {
  if (m_context == nullptr || p_image == nullptr) return false;
  // Opacity and blend mode are set inside a save and restore so that they do not leak into later
  // drawing.
  KyGfxContextSave(m_context);
  KyGfxContextSetOpacity(m_context, p_opacity);
  KyGfxContextSetBlendMode(m_context, p_mode);
  KyGfxContextDrawRectOfImage(m_context, p_image, p_source, p_destination, 0);
  KyGfxContextRestore(m_context);
  return true;
}

// ---------------------------------------------------------------------------

KyOffscreenWindowPlatform::KyOffscreenWindowPlatform() : m_installed(*this) {}

KyOffscreenWindowPlatform::~KyOffscreenWindowPlatform() {
  // Stacks still attached would otherwise keep a pointer to m_record, which dies with the
  // platform.
  for (auto &t_entry : m_surfaces) t_entry.first->setwindow(nullptr);
}

// A 400 by 300 stack at pixel scale 2 gets an 800 by 600 surface; fractions are cut off. Attaching
// again replaces the surface, which invalidates pointers from surface(). All attached stacks share
// the one m_record.
void KyOffscreenWindowPlatform::attach(KyStack &x_stack, uint32_t p_width, uint32_t p_height) {
  const float t_scale = x_stack.getpixelscale();
  m_surfaces[&x_stack] = std::make_unique<KyOffscreenSurface>(uint32_t(p_width * t_scale), uint32_t(p_height * t_scale));
  x_stack.setwindow(&m_record);
}

void KyOffscreenWindowPlatform::detach(KyStack &x_stack) {
  x_stack.setwindow(nullptr);
  m_surfaces.erase(&x_stack);
}

// Null for a stack that is not attached.
KyOffscreenSurface *KyOffscreenWindowPlatform::surface(KyStack &p_stack) {
  auto t_found = m_surfaces.find(&p_stack);
  return t_found != m_surfaces.end() ? t_found->second.get() : nullptr;
}

// Nothing moves: the request is written to moves() and the stack is told the rectangle it already
// has.
KyRectangle KyOffscreenWindowPlatform::setwindowrect(KyStack &p_stack, const KyRectangle &p_content) {
  m_moves.push_back(KyRectText(p_content));
  return p_stack.viewgetwindowrect();
}

void KyOffscreenWindowPlatform::updatewindowregion(KyStack &p_stack, const KyGfxRegion *p_region) {
  // Area and text are taken before scaling, so they do not depend on the pixel scale, and they
  // count even for a stack with no surface.
  KyGfxRegionIterate(p_region, AddArea, &m_area);
  if (m_recording) {
    std::string t_text;
    KyGfxRegionIterate(p_region, AppendRect, &t_text);
    m_redraws.push_back(t_text);
  }
  KyOffscreenSurface *t_surface = surface(p_stack);
  if (t_surface == nullptr) return;
  // The stack renders device pixels.
  const float t_scale = p_stack.getpixelscale();
  // renderview needs a region in device pixels; this copy belongs to the function and is destroyed
  // at the end.
  KyGfxRegion *t_device = nullptr;
  if (!KyGfxRegionTransform(p_region, KyGfxAffineTransformMakeScale(t_scale, t_scale), t_device)) return;
  if (t_surface->begin()) {
    p_stack.renderview(*t_surface, t_device);
    t_surface->finish();
  }
  KyGfxRegionDestroy(t_device);
}

// An offscreen stack window for tests and benchmarks: KyOffscreenSurface is
// a KyStackSurface over a bitmap of its own; KyOffscreenWindowPlatform is a
// stack-window platform with no windows, whose redraws render the stack
// into one such surface per stack and record each region they were asked
// for.
//
//   KyOffscreenWindowPlatform t_platform;  // installed while it lives
//   t_platform.attach(t_stack, 400, 300);   // the stack has a "window"
//   ... KyRedrawUpdateScreen();
//   t_platform.redraws()                    // one entry per region redrawn
#ifndef KY_TESTS_SUPPORT_OFFSCREEN_SURFACE_H
#define KY_TESTS_SUPPORT_OFFSCREEN_SURFACE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/scoped_restore.h"
#include "support/seam_override.h"
#include "graphics/stack_surface.h"
#include "objects/control.h"
#include "objects/stack.h"
#include "objects/stack_window_platform.h"

class KyOffscreenSurface : public KyStackSurface {
 public:
  KyOffscreenSurface(uint32_t p_width, uint32_t p_height);
  ~KyOffscreenSurface() override;
  KyOffscreenSurface(const KyOffscreenSurface &) = delete;
  KyOffscreenSurface &operator=(const KyOffscreenSurface &) = delete;

  bool lockgraphics(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, KyGfxContext *&r_context,
                    KyGfxIntegerRectangle &r_rect) override;
  void unlockgraphics(const KyGfxIntegerRectangle &p_rect, KyGfxContext *p_context) override;
  bool lockpixels(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, KyGfxRaster &r_raster,
                  KyGfxIntegerRectangle &r_rect) override;
  void unlockpixels(const KyGfxIntegerRectangle &, const KyGfxRaster &) override {}
  bool composite(const KyGfxRectangle &p_destination, KyGfxImage *p_image, const KyGfxRectangle &p_source,
                 float p_opacity, KyGfxBlendMode p_mode) override;
  bool begin() override { return true; }
  void finish() override {}

  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }
  // Premultiplied ARGB, alpha in the top byte.
  uint32_t pixel(uint32_t p_x, uint32_t p_y) const { return m_pixels[p_y * m_width + p_x]; }
  void fill(uint32_t p_pixel);
  // The rectangles locked for drawing, as "x,y,w,h".
  const std::vector<std::string> &locks() const { return m_locks; }

 private:
  bool clip(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height, KyGfxIntegerRectangle &r_rect) const;

  uint32_t m_width;
  uint32_t m_height;
  std::unique_ptr<uint32_t[]> m_pixels;
  KyGfxContext *m_context = nullptr;
  std::vector<std::string> m_locks;
};

class KyOffscreenWindowPlatform : public KyStackWindowPlatform {
 public:
  // In place of the program's platform while it lives.
  KyOffscreenWindowPlatform();
  ~KyOffscreenWindowPlatform() override;

  // Gives the stack a window of that size (device pixels at its pixel
  // scale) and a surface; the stack's view takes the window's rectangle.
  void attach(KyStack &x_stack, uint32_t p_width, uint32_t p_height);
  void detach(KyStack &x_stack);
  KyOffscreenSurface *surface(KyStack &p_stack);
  // Each region redrawn, as its rectangles "x,y,w,h" joined by " ",
  // oldest first.
  const std::vector<std::string> &redraws() const { return m_redraws; }
  void clearredraws() { m_redraws.clear(); }
  // The pixels (logical) of every region redrawn so far.
  uint64_t redrawnarea() const { return m_area; }
  // Off: redraws render but are not written down (benchmarks).
  void setrecording(bool p_on) { m_recording = p_on; }
  // The window rectangles the stacks were moved to.
  const std::vector<std::string> &moves() const { return m_moves; }

  void getwindowstyle(KyStack &, uint32_t &r_style, uint32_t &r_extended_style) override {
    r_style = 0;
    r_extended_style = 0;
  }
  bool createwindow(KyStack &) override { return false; }
  bool showwindow(KyStack &, bool) override { return true; }
  KyRectangle getwindowrect(KyStack &p_stack) override { return p_stack.viewgetwindowrect(); }
  KyRectangle setwindowrect(KyStack &p_stack, const KyRectangle &p_content) override;
  void setwindowexstyle(KyStack &) override {}
  void enablewindow(KyStack &, bool) override {}
  void setwindowowner(KyStack &) override {}
  void setwindowopacity(KyStack &, uint8_t) override {}
  void registerdroptarget(KyStack &) override {}
  void destroywindowparts(KyStack &) override {}
  void freewindowshape(KyStack &) override {}
  void updatewindowregion(KyStack &p_stack, const KyGfxRegion *p_region) override;
  void updatewindowwith(KyStack &, const KyGfxRegion *, KyStackRenderCallback, void *) override {}

 private:
  KySeamOverride<KyStackWindowPlatform> m_installed;
  std::map<KyStack *, std::unique_ptr<KyOffscreenSurface>> m_surfaces;
  KyWindowRecord m_record{kKyWindowKindBitmap, 0};
  std::vector<std::string> m_redraws;
  std::vector<std::string> m_moves;
  uint64_t m_area = 0;
  bool m_recording = true;
};

// A button that fills its rectangle in its back colour: what a stack
// shows can be read back pixel by pixel.
class KyFilledBox : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeButton; }
  const char *gettypename() override { return "button"; }
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
};

// "x,y,w,h".
std::string KyRectText(const KyRectangle &p_rect);
// A PNG of the surface's pixels, for looking at what was drawn
// (offscreen_png.cpp); false on failure.
bool KyOffscreenSurfaceWritePng(const KyOffscreenSurface &p_surface, const char *p_path);

#endif

// KyX11StackWindows: the platform side of stack windows over X11
// (objects/stack_window_platform.h). One X window per stack window, its
// look mapped from the style words (stack_window_style.h) to ICCCM/EWMH
// hints, Motif decorations, override-redirect, the shape extension and a
// 32-bit visual where the window needs alpha; one backing image per window
// (window_surface.h) that redraws render into and Expose events repaint
// from.
//
// What it owns, per stack with a window: the GC, the backing, the window
// shape and whether a drop target is registered. The X window itself is the
// screen's to destroy (after destroywindowparts); the window record, made
// through the screen, is the stack's.
//
// Without an opened X11 screen every operation does nothing, createwindow
// answers false and the stack stays windowless. Main thread only.
#ifndef KY_PLATFORM_WINDOWS_STACK_WINDOW_H
#define KY_PLATFORM_WINDOWS_STACK_WINDOW_H

#include <X11/Xlib.h>

#include <memory>

#include "objects/stack_window_platform.h"
#include "platform/windows/window_shape.h"

class KyWindowBacking;

// Logical size limits as X size hints take them: per axis at most 32767.
struct KyStackWindowSizeLimits {
  int32_t min_width;
  int32_t min_height;
  int32_t max_width;
  int32_t max_height;
};
KyStackWindowSizeLimits KyStackWindowSizeLimitsCompute(uint16_t p_min_width, uint16_t p_min_height,
                                                       uint16_t p_max_width, uint16_t p_max_height, double p_scale);

class KyX11StackWindows : public KyStackWindowPlatform {
 public:
  KyX11StackWindows() = default;
  ~KyX11StackWindows() override;

  void getwindowstyle(KyStack &p_stack, uint32_t &r_style, uint32_t &r_extended_style) override;
  bool createwindow(KyStack &p_stack) override;
  bool showwindow(KyStack &p_stack, bool p_activate) override;
  KyRectangle getwindowrect(KyStack &p_stack) override;
  KyRectangle setwindowrect(KyStack &p_stack, const KyRectangle &p_content) override;
  void setwindowexstyle(KyStack &p_stack) override;
  void enablewindow(KyStack &p_stack, bool p_enable) override;
  void setwindowowner(KyStack &p_stack) override;
  void setwindowopacity(KyStack &p_stack, uint8_t p_alpha) override;
  void registerdroptarget(KyStack &p_stack) override;
  void destroywindowparts(KyStack &p_stack) override;
  void freewindowshape(KyStack &p_stack) override;
  void updatewindowregion(KyStack &p_stack, const KyGfxRegion *p_region) override;
  void updatewindowwith(KyStack &p_stack, const KyGfxRegion *p_region, KyStackRenderCallback p_callback,
                        void *p_data) override;

  // The stack's shape from now on (replacing an old one); a window made
  // later is cut or masked by it. False when out of memory.
  bool setwindowshape(KyStack &p_stack, std::unique_ptr<KyWindowShape> p_shape);
  // An Expose of that part (device pixels): repainted from the backing
  // when it is valid, else the whole window is rendered first.
  void exposewindow(Window p_window, const KyRectangle &p_area);
  // The window got a new size: the backing follows, blank until rendered.
  // True when it was made anew.
  bool windowresized(Window p_window);
  // The stack's X window, 0 without.
  Window getxwindow(const KyStack &p_stack) const;
  const KyWindowBacking *getbacking(const KyStack &p_stack) const;
  // The size hints' limits of the stack (device pixels).
  KyStackWindowSizeLimits getminmaxinfo(KyStack &p_stack);

 private:
  struct StackWindow;

  StackWindow *find(const KyStack &p_stack) const;
  StackWindow *findwindow(Window p_window) const;
  StackWindow *obtain(KyStack &p_stack);
  void forget(StackWindow *p_record);
  bool makexwindow(KyStack &p_stack, StackWindow &x_record, const KyRectangle &p_device_rect);
  void applylook(KyStack &p_stack, StackWindow &x_record);
  void applyshape(StackWindow &x_record);
  void redraw(KyStack &p_stack, StackWindow &x_record, const KyGfxRegion *p_region);

  // Newest first; each record owns the next.
  std::unique_ptr<StackWindow> m_records;
  // The visual with alpha and its colormap, for the display they were
  // found on (a connection's resources die with it).
  Display *m_argb_display = nullptr;
  Colormap m_argb_colormap = 0;
  Visual *m_argb_visual = nullptr;
};

// The one instance the program installs.
KyX11StackWindows *KyX11StackWindowsGet();

#endif

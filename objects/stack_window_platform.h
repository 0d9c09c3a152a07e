// KyStackWindowPlatform: the platform side of a stack's window. The stack
// decides when it needs a window and what it should look like (its mode,
// decorations, flags, opacity, size limits, shape); the platform layer makes
// the native window from those fields and puts redrawn pixels on it. The
// program registers the one implementation (X11) as a seam (core/seam.h);
// without a user interface (no display opened) every window operation of
// the stack does nothing (the stack then has no window).
//
// Contract:
// - Main thread only.
// - The platform reads the stack's own fields and writes only its window
//   record (createwindow sets it, the screen's destroywindow clears it) and
//   the state bits it names (the engine-move bit around its own moves).
// - Redraws run the stack's renderer (KyStack::renderview) into a
//   KyStackSurface over the region, or the render callback set for one
//   updatewindowwith; the window shows the result before the call returns.
// - Rectangles are logical pixels unless a name says otherwise.
#ifndef KY_OBJECTS_STACK_WINDOW_PLATFORM_H
#define KY_OBJECTS_STACK_WINDOW_PLATFORM_H

#include <cstdint>

#include "core/screen_types.h"

class KyStack;
class KyStackSurface;
struct KyGfxRegion;

// Draws a region (device pixels) of the window into the surface.
using KyStackRenderCallback = bool (*)(KyStack &p_stack, KyStackSurface &p_surface, const KyGfxRegion *p_region,
                                       void *p_data);

class KyStackWindowPlatform {
 public:
  virtual ~KyStackWindowPlatform();

  // The native style words the stack's mode and decorations give (the
  // portable description the platform maps onto its window hints).
  virtual void getwindowstyle(KyStack &p_stack, uint32_t &r_style, uint32_t &r_extended_style) = 0;
  // Makes the window (not yet shown); false when it cannot.
  virtual bool createwindow(KyStack &p_stack) = 0;
  virtual bool showwindow(KyStack &p_stack, bool p_activate) = 0;
  // The outer rectangle of the window (the stack's rectangle without one).
  virtual KyRectangle getwindowrect(KyStack &p_stack) = 0;
  // Moves the window so its content has that rectangle; answers the outer
  // rectangle it had before.
  virtual KyRectangle setwindowrect(KyStack &p_stack, const KyRectangle &p_content) = 0;
  virtual void setwindowexstyle(KyStack &p_stack) = 0;
  virtual void enablewindow(KyStack &p_stack, bool p_enable) = 0;
  virtual void setwindowowner(KyStack &p_stack) = 0;
  // 0-255, 255 opaque.
  virtual void setwindowopacity(KyStack &p_stack, uint8_t p_alpha) = 0;
  virtual void registerdroptarget(KyStack &p_stack) = 0;
  // The platform parts of the window (drop target, shape) before the
  // screen destroys the window itself.
  virtual void destroywindowparts(KyStack &p_stack) = 0;
  virtual void freewindowshape(KyStack &p_stack) = 0;
  // Redraws that region (logical window coordinates) at once.
  virtual void updatewindowregion(KyStack &p_stack, const KyGfxRegion *p_region) = 0;
  // The same through a render callback, for visual effects.
  virtual void updatewindowwith(KyStack &p_stack, const KyGfxRegion *p_region, KyStackRenderCallback p_callback,
                                void *p_data) = 0;
};

#endif

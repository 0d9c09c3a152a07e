// Stack windows over X: one record per stack with its window, GC, backing
// and shape. A record's backing has the size the window was last told (or
// no buffer, when memory ran out), and its GC is freed on the connection
// that made it while that connection is open.
#include "platform/windows/stack_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cmath>
#include <cstring>

#include "core/assert.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/text_encoding.h"
#include "graphics/gfx_region.h"
#include "graphics/stack_surface.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/stack_window_style.h"
#include "platform/windows/window_surface.h"
#include "platform/windows/windows_screen.h"
#include "platform/windows/x11_regions.h"
#include "script/global_properties.h"

namespace {

// X carries window sizes in 16 bits, and a stack's limit may be as large as 65535 before scaling,
// so larger values are cut to this one.
constexpr int32_t kLargestHint = 32767;

// Asked anew at each use, since the screen may be absent or its connection closed. A record keeps
// its own display, which is the one that made its window and GC.
Display *XDisplayOrNull() {
  KyWindowsScreen *t_screen = KyWindowsScreenGet();
  return t_screen != nullptr ? t_screen->getxdisplay() : nullptr;
}

// False makes the server create an atom it does not have yet, so a name that no other client has
// used works as well.
Atom AtomOf(Display *p_display, const char *p_name) { return XInternAtom(p_display, p_name, False); }

// Shapes are asked for only of a server that has the extension: a request
// it does not know would end the connection.
bool HasShapeExtension(Display *p_display) {
  int t_event, t_error;
  return XShapeQueryExtension(p_display, &t_event, &t_error) != 0;
}

// Tells the two kinds of shape apart. A region is given to the server as the window's outline,
// while a mask is blended into the pixels by redraw and needs a window with alpha.
bool HasMaskShape(const KyWindowShape *p_shape) {
  return p_shape != nullptr && !p_shape->isregion() && p_shape->alpha != nullptr;
}

}  // namespace

// What this layer keeps for one stack.
struct KyX11StackWindows::StackWindow {
  ~StackWindow() {
    // The connection that made the GC is still open (a closed one is freed
    // memory).
    KY_ASSERT(gc == nullptr || display == XDisplayOrNull());
    // The GC is all that is freed on the server here. The X window is not destroyed with its
    // record.
    if (gc != nullptr && display != nullptr) XFreeGC(display, gc);
  }

  // For KY_ASSERT: the backing, when it has a buffer, is the size the
  // window was last told; a full redraw and an Expose go by that size.
  bool backingmatches() const {
    return backing == nullptr || !backing->hasbuffer() || (backing->width() == width && backing->height() == height);
  }

  // Each record owns the one after it, so a record must be unlinked through forget and not deleted
  // directly.
  std::unique_ptr<StackWindow> next;
  // The key that find compares; the stack is not owned.
  KyStack *stack = nullptr;
  Display *display = nullptr;
  // 0 while there is no window. A record can exist before its window, because setwindowshape makes
  // one to hold the shape.
  Window window = 0;
  GC gc = nullptr;
  // Whether the window was made with depth 32. The visual is fixed at creation, so
  // setwindowopacity uses this to decide if the window must be made again.
  bool argb = false;
  // Remembered so that makexwindow can announce the drop target again on a replacement window.
  bool drop_target = false;
  // Set once the transient hint names an owner; later calls then leave that owner alone. A new X
  // window starts without it.
  bool owned = false;
  std::unique_ptr<KyWindowBacking> backing;
  std::unique_ptr<KyWindowShape> shape;
  // The size in device pixels, at least 1 each way when this layer sets it, as X refuses a zero
  // size.
  uint32_t width = 0;
  uint32_t height = 0;
  // Set for one updatewindowwith.
  KyStackRenderCallback callback = nullptr;
  void *callback_data = nullptr;
};

// Turns a stack's limits into device pixels, rounding down and cutting at kLargestHint. At a scale
// of 1.5 a size of 101 becomes 151 (from 151.5), and 65535 becomes 32767.
KyStackWindowSizeLimits KyStackWindowSizeLimitsCompute(uint16_t p_min_width, uint16_t p_min_height,
                                                       uint16_t p_max_width, uint16_t p_max_height,
                                                       double p_scale) {
  auto t_device = [p_scale](uint16_t p_size) {
    double t_size = std::floor(p_size * p_scale);
    return t_size > kLargestHint ? kLargestHint : int32_t(t_size);
  };
  return KyStackWindowSizeLimits{t_device(p_min_width), t_device(p_min_height), t_device(p_max_width),
                                 t_device(p_max_height)};
}

namespace {

// Gathers everything the style and the X traits are computed from, so creation, restyling and the
// style query all judge the same facts. The shape is passed in because it lives in the record and
// not in the stack; it may be null.
KyStackWindowLook LookOf(KyStack &p_stack, const KyWindowShape *p_shape) {
  KyStackWindowLook t_look;
  t_look.mode = p_stack.getwindowmode();
  t_look.decorations = p_stack.getdecorations();
  t_look.custom_decorations = p_stack.getflag(kKyStackFlagDecorations);
  t_look.resizable = p_stack.getflag(kKyStackFlagResizable);
  t_look.mask_shape = HasMaskShape(p_shape);
  t_look.opacity = p_stack.getopacity();
  t_look.ignore_mouse = (p_stack.getflags2() & kKyStackFlag2IgnoreMouseEvents) != 0;
  return t_look;
}

// Falls back to 1.0 without a screen, so a caller can divide by the result or multiply with it and
// needs no test of its own for that case.
double PixelScale() {
  KyWindowsScreen *t_screen = KyWindowsScreenGet();
  return t_screen != nullptr ? t_screen->getsystempixelscale() : 1.0;
}

// The stack's title, else its name (native text).
const char *TitleOf(KyStack &p_stack) {
  if (p_stack.gettitle() != nullptr) return p_stack.gettitle();
  const char *t_name = p_stack.getname() != nullptr ? KyNameGetCString(p_stack.getname()) : nullptr;
  return t_name != nullptr ? t_name : "";
}

// The name is stored twice: in the native encoding for old window managers and as UTF-8 for those
// that read _NET_WM_NAME. When the conversion fails the first one is still set.
void SetTitle(Display *p_display, Window p_window, const char *p_title) {
  XStoreName(p_display, p_window, p_title);
  char *t_utf8 = nullptr;
  if (!KyWindows1252CStringToUtf8(p_title, t_utf8)) return;
  KyOwnedBlock<char> t_owned(t_utf8);
  XChangeProperty(p_display, p_window, AtomOf(p_display, "_NET_WM_NAME"), AtomOf(p_display, "UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<unsigned char *>(t_utf8), int(strlen(t_utf8)));
}

void SetClass(Display *p_display, Window p_window, uint32_t p_mode) {
  XClassHint t_class;
  t_class.res_name = const_cast<char *>("qor");
  t_class.res_class = const_cast<char *>(KyStackWindowClassName(p_mode, Kyqorruntimebehaviour));
  XSetClassHint(p_display, p_window, &t_class);
}

// The hints tell the window manager the permitted sizes and whether it may choose the place. They
// hold the current size, so they have to be sent again after a resize by the program, as
// setwindowrect does.
void SetSizeHints(Display *p_display, Window p_window, KyStack &p_stack, const KyRectangle &p_device_rect) {
  XSizeHints t_hints = {};
  KyStackWindowSizeLimits t_limits =
      KyStackWindowSizeLimitsCompute(p_stack.getminwidth(), p_stack.getminheight(), p_stack.getmaxwidth(),
                                     p_stack.getmaxheight(), PixelScale());
  // Static gravity: positions name the content, not the frame around it.
  t_hints.flags = PMinSize | PMaxSize | PSize | PWinGravity;
  t_hints.win_gravity = StaticGravity;
  t_hints.width = p_device_rect.width;
  t_hints.height = p_device_rect.height;
  if (p_stack.getflag(kKyStackFlagResizable)) {
    t_hints.min_width = t_limits.min_width;
    t_hints.min_height = t_limits.min_height;
    t_hints.max_width = t_limits.max_width;
    t_hints.max_height = t_limits.max_height;
  } else {
    // Equal minimum and maximum is how X says that a window cannot be resized by the user. A fixed
    // stack of 400 by 300 gets 400 and 300 for both.
    t_hints.min_width = t_hints.max_width = p_device_rect.width;
    t_hints.min_height = t_hints.max_height = p_device_rect.height;
  }
  // A stack placed by itself keeps its place; otherwise the window manager
  // chooses.
  if (!p_stack.getflag(kKyStackFlagWindowManagerPlace) || p_stack.getstate(kKyStackStatePositioned)) {
    t_hints.flags |= USPosition | PPosition;
    t_hints.x = p_device_rect.x;
    t_hints.y = p_device_rect.y;
  }
  XSetWMNormalHints(p_display, p_window, &t_hints);
}

// Replaces the whole list, and removes the property when the list is empty. Format 32 means an
// array of longs to Xlib whatever their size in memory, which an Atom array already is.
void SetAtomProperty(Display *p_display, Window p_window, const char *p_property, const Atom *p_atoms,
                     int p_count) {
  Atom t_property = AtomOf(p_display, p_property);
  if (p_count == 0) {
    XDeleteProperty(p_display, p_window, t_property);
    return;
  }
  XChangeProperty(p_display, p_window, t_property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(p_atoms), p_count);
}

// The value is an unsigned long because Xlib reads a long for each format 32 item; the address of
// a 32-bit integer would make it read too far on a 64-bit system.
void SetCardinal(Display *p_display, Window p_window, const char *p_property, unsigned long p_value) {
  XChangeProperty(p_display, p_window, AtomOf(p_display, p_property), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&p_value), 1);
}

// Writes each property in full, so it serves a new window and a changed look alike, and nothing of
// the former look is left over in them.
void SetTraits(Display *p_display, Window p_window, const KyX11WindowTraits &p_traits, uint32_t p_mode) {
  Atom t_type = AtomOf(p_display, KyX11WindowTypeAtomName(p_traits.type));
  SetAtomProperty(p_display, p_window, "_NET_WM_WINDOW_TYPE", &t_type, 1);
  // flags, functions, decorations, input mode, status.
  unsigned long t_motif[5] = {kKyMotifHintsFunctions | kKyMotifHintsDecorations, p_traits.motif_functions,
                              p_traits.motif_decorations, 0, 0};
  Atom t_motif_atom = AtomOf(p_display, "_MOTIF_WM_HINTS");
  XChangeProperty(p_display, p_window, t_motif_atom, t_motif_atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(t_motif), 5);
  // Room for the largest case: above, the two skip states, which go together, and modal.
  Atom t_states[4];
  int t_count = 0;
  if (p_traits.above) t_states[t_count++] = AtomOf(p_display, "_NET_WM_STATE_ABOVE");
  if (p_traits.skip_taskbar) {
    t_states[t_count++] = AtomOf(p_display, "_NET_WM_STATE_SKIP_TASKBAR");
    t_states[t_count++] = AtomOf(p_display, "_NET_WM_STATE_SKIP_PAGER");
  }
  if (p_traits.modal) t_states[t_count++] = AtomOf(p_display, "_NET_WM_STATE_MODAL");
  SetAtomProperty(p_display, p_window, "_NET_WM_STATE", t_states, t_count);
  SetCardinal(p_display, p_window, "_QOR_WINDOW_MODE", p_mode);
  // Input passes through a window that ignores the mouse: an empty input
  // shape; otherwise the whole window takes it.
  if (!HasShapeExtension(p_display)) return;
  if (p_traits.input_transparent)
    XShapeCombineRectangles(p_display, p_window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  else
    XShapeCombineMask(p_display, p_window, ShapeInput, 0, 0, 0, ShapeSet);
}

// The window of the stack that owns dialogs and palettes: the default
// stack, or the top stack when this is the default stack.
Window OwnerWindow(KyStack &p_stack) {
  // The default stack cannot own itself, so it is given the top stack. The answer is 0 when the
  // candidate is missing, is this same stack or has no window yet; callers then leave the window
  // without an owner and can try again later.
  KyStack *t_owner = Kydefaultstack == &p_stack ? Kytopstack : Kydefaultstack;
  if (t_owner == nullptr || t_owner == &p_stack || t_owner->getwindowrecord() == nullptr) return 0;
  return static_cast<Window>(t_owner->getwindowrecord()->handle);
}

struct ShapeRects {
  Display *display;
  Window window;
  KyX11Rectangles rects;
  bool first = true;
};

}  // namespace

KyX11StackWindows::~KyX11StackWindows() {
  // Record by record, so a long list never recurses.
  while (m_records != nullptr) m_records = std::move(m_records->next);
}

KyX11StackWindows::StackWindow *KyX11StackWindows::find(const KyStack &p_stack) const {
  for (StackWindow *t_record = m_records.get(); t_record != nullptr; t_record = t_record->next.get())
    if (t_record->stack == &p_stack) return t_record;
  return nullptr;
}

// Records that have no window yet hold 0, so a search for 0 has to fail instead of finding the
// first of them.
KyX11StackWindows::StackWindow *KyX11StackWindows::findwindow(Window p_window) const {
  for (StackWindow *t_record = m_records.get(); t_record != nullptr; t_record = t_record->next.get())
    if (t_record->window == p_window && p_window != 0) return t_record;
  return nullptr;
}

// Finds the stack's record or puts a new one at the head of the list. Existing records stay where
// they are in memory, so pointers to them remain good; null means that memory ran out.
KyX11StackWindows::StackWindow *KyX11StackWindows::obtain(KyStack &p_stack) {
  StackWindow *t_record = find(p_stack);
  if (t_record != nullptr) return t_record;
  std::unique_ptr<StackWindow> t_new = KyMakeOwned<StackWindow>();
  if (t_new == nullptr) return nullptr;
  t_new->stack = &p_stack;
  t_new->next = std::move(m_records);
  m_records = std::move(t_new);
  return m_records.get();
}

void KyX11StackWindows::forget(StackWindow *p_record) {
  // Walks the links rather than the records, so the head and a record in the middle are taken out
  // by the same code.
  for (std::unique_ptr<StackWindow> *t_link = &m_records; *t_link != nullptr; t_link = &(*t_link)->next) {
    if (t_link->get() != p_record) continue;
    // The record is deleted as its link passes over it.
    std::unique_ptr<StackWindow> t_record = std::move(*t_link);
    *t_link = std::move(t_record->next);
    return;
  }
  KY_ASSERT(false);  // only records of the list are forgotten
}

// Works without a record as well: the style is then computed as for a stack that has no shape.
void KyX11StackWindows::getwindowstyle(KyStack &p_stack, uint32_t &r_style, uint32_t &r_extended_style) {
  StackWindow *t_record = find(p_stack);
  KyStackWindowStyle t_style =
      KyStackWindowStyleCompute(LookOf(p_stack, t_record != nullptr ? t_record->shape.get() : nullptr));
  r_style = t_style.style;
  r_extended_style = t_style.extended_style;
}

// Takes ownership of the shape and frees the former one. Before the window exists the shape just
// waits in the record, and makexwindow applies it.
bool KyX11StackWindows::setwindowshape(KyStack &p_stack, std::unique_ptr<KyWindowShape> p_shape) {
  StackWindow *t_record = obtain(p_stack);
  if (t_record == nullptr) return false;
  t_record->shape = std::move(p_shape);
  if (t_record->window != 0) applyshape(*t_record);
  return true;
}

// Needs a record whose display and window are set. It sends region shapes alone; what a mask hides
// is left to the alpha of the pixels.
void KyX11StackWindows::applyshape(StackWindow &x_record) {
  Display *t_display = x_record.display;
  if (!HasShapeExtension(t_display)) return;
  if (x_record.shape == nullptr || !x_record.shape->isregion()) {
    // A mask of None gives the window its plain rectangle back, which matters when a region shape
    // was in force before.
    XShapeCombineMask(t_display, x_record.window, ShapeBounding, 0, 0, 0, ShapeSet);
    return;
  }
  KyX11Rectangles t_rects;
  // When the conversion fails the server keeps the outline it had.
  if (!KyWindowsRegionFromGfxRegion(x_record.shape->region.get(), t_rects)) return;
  // The shape goes to the server in batches so no request grows past what
  // a server takes; the region's rectangles are YX-banded.
  constexpr uint32_t kBatch = 2000;
  uint32_t t_done = 0;
  // The first batch replaces the old shape and the others add to it: 4500 rectangles go as 2000,
  // 2000 and 500. The loop body runs once even for an empty region, and that single request with
  // no rectangles is what empties the outline.
  do {
    uint32_t t_count = t_rects.count() - t_done < kBatch ? t_rects.count() - t_done : kBatch;
    XShapeCombineRectangles(t_display, x_record.window, ShapeBounding, 0, 0, t_rects.data() + t_done, int(t_count),
                            t_done == 0 ? ShapeSet : ShapeUnion, YXBanded);
    t_done += t_count;
  } while (t_done < t_rects.count());
}

// Writes the properties that can change during a window's life. The owner is looked up here too,
// but it may have no window yet; owned then stays false and setwindowowner can supply it later.
void KyX11StackWindows::applylook(KyStack &p_stack, StackWindow &x_record) {
  KyStackWindowLook t_look = LookOf(p_stack, x_record.shape.get());
  KyX11WindowTraits t_traits = KyX11WindowTraitsFromStyle(t_look, KyStackWindowStyleCompute(t_look));
  SetTraits(x_record.display, x_record.window, t_traits, t_look.mode);
  if (t_traits.transient && !x_record.owned) {
    Window t_owner = OwnerWindow(p_stack);
    if (t_owner != 0) {
      XSetTransientForHint(x_record.display, x_record.window, t_owner);
      x_record.owned = true;
    }
  }
}

// Makes the X window and its backing and moves both into the record. The record is written after
// everything that can fail, so false leaves it as it was. An earlier window of the record is not
// destroyed here; that is up to the caller, who must also make sure that there is a display.
bool KyX11StackWindows::makexwindow(KyStack &p_stack, StackWindow &x_record, const KyRectangle &p_device_rect) {
  Display *t_display = XDisplayOrNull();
  int t_screen = DefaultScreen(t_display);
  KyStackWindowLook t_look = LookOf(p_stack, x_record.shape.get());
  KyX11WindowTraits t_traits = KyX11WindowTraitsFromStyle(t_look, KyStackWindowStyleCompute(t_look));
  Visual *t_visual = DefaultVisual(t_display, t_screen);
  int t_depth = DefaultDepth(t_display, t_screen);
  XSetWindowAttributes t_attributes = {};
  unsigned long t_mask = CWBackPixmap | CWBorderPixel | CWBitGravity | CWOverrideRedirect;
  // No background: an Expose is repainted from the backing without the
  // server clearing first.
  t_attributes.background_pixmap = 0;
  // Required when the depth differs from the root's: the border would otherwise be copied from the
  // parent and the server would refuse the window. The colormap below is needed for the same
  // reason.
  t_attributes.border_pixel = 0;
  // Keeps the old pixels at the top left when the window changes size, so the server does not
  // throw them away.
  t_attributes.bit_gravity = NorthWestGravity;
  t_attributes.override_redirect = t_traits.override_redirect ? True : False;
  if (t_traits.argb) {
    // The visual and its colormap are looked up once per connection. A null visual with the
    // display already noted means that the search failed, and it is not repeated.
    if (m_argb_display != t_display) {
      m_argb_display = t_display;
      m_argb_visual = nullptr;
      XVisualInfo t_info;
      if (XMatchVisualInfo(t_display, t_screen, 32, TrueColor, &t_info)) {
        m_argb_visual = t_info.visual;
        m_argb_colormap = XCreateColormap(t_display, RootWindow(t_display, t_screen), t_info.visual, AllocNone);
      }
    }
    // Without a 32-bit TrueColor visual the window is made with the default one, and the record's
    // argb below follows the depth that was really used.
    if (m_argb_visual != nullptr) {
      t_visual = m_argb_visual;
      t_depth = 32;
      t_attributes.colormap = m_argb_colormap;
      t_mask |= CWColormap;
    }
  }
  // X refuses a window without width or height, so an empty stack gets one pixel.
  uint32_t t_width = p_device_rect.width != 0 ? p_device_rect.width : 1;
  uint32_t t_height = p_device_rect.height != 0 ? p_device_rect.height : 1;
  Window t_window = XCreateWindow(t_display, RootWindow(t_display, t_screen), p_device_rect.x, p_device_rect.y,
                                  t_width, t_height, 0, t_depth, InputOutput, t_visual, t_mask, &t_attributes);
  if (t_window == 0) return false;
  std::unique_ptr<KyWindowBacking> t_backing = KyMakeOwned<KyWindowBacking>(t_display, t_visual, t_depth);
  // Adoption comes last, so on a failure there is nothing to take back from the screen: destroying
  // the window is enough, and the backing goes with its pointer.
  if (t_backing == nullptr || !t_backing->resize(t_width, t_height) || !KyWindowsScreenGet()->adoptwindow(t_window)) {
    XDestroyWindow(t_display, t_window);
    return false;
  }
  // A GC left from an earlier window is freed on the connection that made it, before the record's
  // display is replaced. setwindowopacity clears the field beforehand to keep its old GC.
  if (x_record.gc != nullptr) XFreeGC(x_record.display, x_record.gc);
  x_record.display = t_display;
  x_record.window = t_window;
  x_record.gc = XCreateGC(t_display, t_window, 0, nullptr);
  x_record.argb = t_depth == 32;
  x_record.backing = std::move(t_backing);
  x_record.width = t_width;
  x_record.height = t_height;
  // The transient hint belonged to the former window. It must be cleared before applylook, which
  // would otherwise skip setting the owner on this one.
  x_record.owned = false;
  SetTitle(t_display, t_window, TitleOf(p_stack));
  SetClass(t_display, t_window, t_look.mode);
  SetSizeHints(t_display, t_window, p_stack, p_device_rect);
  applylook(p_stack, x_record);
  applyshape(x_record);
  // False the first time, when createwindow registers the target itself; true when the window
  // replaces one that took drops.
  if (x_record.drop_target) registerdroptarget(p_stack);
  return true;
}

bool KyX11StackWindows::createwindow(KyStack &p_stack) {
  KyWindowsScreen *t_screen = KyWindowsScreenGet();
  if (t_screen == nullptr || t_screen->getxdisplay() == nullptr) return false;
  StackWindow *t_record = obtain(p_stack);
  if (t_record == nullptr) return false;
  // A second call changes nothing and succeeds.
  if (t_record->window != 0) return true;
  KyRectangle t_device = t_screen->logicaltoscreenrect(p_stack.getrect());
  if (!makexwindow(p_stack, *t_record, t_device)) return false;
  KyWindow t_window;
  // When the screen cannot make its record, the adoption is taken back and the window destroyed.
  // The stack's record stays with window 0, so creation can be tried again.
  if (!t_screen->createwindowrecord(static_cast<KyNativeWindow>(t_record->window), t_window)) {
    t_screen->forgetwindow(t_record->window);
    XDestroyWindow(t_record->display, t_record->window);
    t_record->window = 0;
    return false;
  }
  // Has to come before the opacity: setwindowopacity may make the window again and then reads and
  // updates the stack's window record.
  p_stack.setwindow(t_window);
  // The stack holds a percentage and the window takes a byte, so 50 becomes 127. A stack with a
  // mask shape is left out.
  if (!HasMaskShape(t_record->shape.get()) && p_stack.getopacity() != 100)
    setwindowopacity(p_stack, uint8_t(p_stack.getopacity() * 255 / 100));
  registerdroptarget(p_stack);
  return true;
}

// Fails unless createwindow has run for the stack. The mapping itself is done by the screen.
bool KyX11StackWindows::showwindow(KyStack &p_stack, bool p_activate) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr || t_record->window == 0 || Kyscreen == nullptr) return false;
  Kyscreen->openwindow(p_stack.getwindowrecord(), p_activate);
  return true;
}

namespace {

// The rectangle grown by the frame the window manager put around the
// window (_NET_FRAME_EXTENTS: left, right, top, bottom, device pixels);
// unchanged without one.
KyRectangle WithFrame(Display *p_display, Window p_window, const KyRectangle &p_content) {
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  if (XGetWindowProperty(p_display, p_window, AtomOf(p_display, "_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL,
                         &t_type, &t_format, &t_count, &t_after, &t_data) != Success ||
      t_data == nullptr)
    return p_content;
  long t_extents[4] = {0, 0, 0, 0};
  // Xlib hands format 32 items back as longs, so they are read as such. A property of another form
  // or length leaves the extents at zero and the rectangle unchanged.
  if (t_format == 32 && t_count == 4)
    for (int i = 0; i < 4; i++) t_extents[i] = reinterpret_cast<long *>(t_data)[i];
  XFree(t_data);
  double t_scale = PixelScale();
  // The extents are device pixels and the rectangle is logical; rounding up keeps the whole frame
  // inside. At scale 2, extents of 4, 4, 30 and 4 turn {100, 100, 400, 300} into {98, 85, 404,
  // 317}.
  auto t_logical = [t_scale](long p_extent) { return int32_t(std::ceil(p_extent / t_scale)); };
  int32_t t_left = t_logical(t_extents[0]), t_right = t_logical(t_extents[1]);
  int32_t t_top = t_logical(t_extents[2]), t_bottom = t_logical(t_extents[3]);
  return KyRectangle{int16_t(p_content.x - t_left), int16_t(p_content.y - t_top),
                     uint16_t(p_content.width + t_left + t_right), uint16_t(p_content.height + t_top + t_bottom)};
}

bool SameRect(const KyRectangle &p_a, const KyRectangle &p_b) {
  return p_a.x == p_b.x && p_a.y == p_b.y && p_a.width == p_b.width && p_a.height == p_b.height;
}

}  // namespace

// Answers the outer rectangle in logical pixels, asked of the screen so that moves by the user are
// seen. Without a window it is the rectangle the stack itself holds.
KyRectangle KyX11StackWindows::getwindowrect(KyStack &p_stack) {
  KyRectangle t_rect;
  KyWindowsScreen *t_screen = KyWindowsScreenGet();
  StackWindow *t_record = find(p_stack);
  if (t_screen == nullptr || t_record == nullptr || t_record->window == 0 ||
      !t_screen->getwindowgeometry(p_stack.getwindowrecord(), t_rect))
    return p_stack.getrect();
  return WithFrame(t_record->display, t_record->window, t_rect);
}

// Takes the rectangle of the content but answers the outer one, frame included, as it was before
// the call.
KyRectangle KyX11StackWindows::setwindowrect(KyStack &p_stack, const KyRectangle &p_content) {
  KyRectangle t_before = getwindowrect(p_stack);
  StackWindow *t_record = find(p_stack);
  KyWindowsScreen *t_screen = KyWindowsScreenGet();
  if (t_record == nullptr || t_record->window == 0 || t_screen == nullptr) return t_before;
  // The frame is added to the new content so that both sides measure the same thing. Equal
  // rectangles send no requests to the server.
  if (SameRect(t_before, WithFrame(t_record->display, t_record->window, p_content))) return t_before;
  KyRectangle t_device = t_screen->logicaltoscreenrect(p_content);
  uint32_t t_width = t_device.width != 0 ? t_device.width : 1, t_height = t_device.height != 0 ? t_device.height : 1;
  XMoveResizeWindow(t_record->display, t_record->window, t_device.x, t_device.y, t_width, t_height);
  SetSizeHints(t_record->display, t_record->window, p_stack, t_device);
  // The new size is recorded at once rather than when the server reports it. The later notice then
  // finds nothing changed in windowresized, and the backing already matches if a redraw comes
  // first.
  if (t_width != t_record->width || t_height != t_record->height) {
    t_record->width = t_width;
    t_record->height = t_height;
    t_record->backing->resize(t_width, t_height);
  }
  XFlush(t_record->display);
  return t_before;
}

KyStackWindowSizeLimits KyX11StackWindows::getminmaxinfo(KyStack &p_stack) {
  return KyStackWindowSizeLimitsCompute(p_stack.getminwidth(), p_stack.getminheight(), p_stack.getmaxwidth(),
                                        p_stack.getmaxheight(), PixelScale());
}

// Refreshes the properties of an existing window after the stack's look changed. Whether the
// window manager controls it, and its visual, are settled in makexwindow and do not change here.
void KyX11StackWindows::setwindowexstyle(KyStack &p_stack) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr || t_record->window == 0) return;
  applylook(p_stack, *t_record);
  XFlush(t_record->display);
}

void KyX11StackWindows::enablewindow(KyStack &p_stack, bool p_enable) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr || t_record->window == 0) return;
  // A disabled window takes no keyboard focus from the window manager.
  XWMHints t_hints = {};
  t_hints.flags = InputHint;
  t_hints.input = p_enable ? True : False;
  XSetWMHints(t_record->display, t_record->window, &t_hints);
}

// Fills in an owner that had no window when applylook ran. The owner is set once, so a stack that
// has one returns early.
void KyX11StackWindows::setwindowowner(KyStack &p_stack) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr || t_record->window == 0 || !p_stack.isopen() || t_record->owned) return;
  // Only the kinds of window that have an owner get one (dialogs, sheets,
  // palettes); a top-level window or a menu stays on its own.
  KyStackWindowLook t_look = LookOf(p_stack, t_record->shape.get());
  if (!KyX11WindowTraitsFromStyle(t_look, KyStackWindowStyleCompute(t_look)).transient) return;
  Window t_owner = OwnerWindow(p_stack);
  if (t_owner == 0 || t_owner == t_record->window) return;
  XSetTransientForHint(t_record->display, t_record->window, t_owner);
  t_record->owned = true;
}

// Sets the opacity the compositor applies to the whole window. A value below 255 on a window
// without alpha first replaces the X window, so callers must not keep the old window id across
// this call.
void KyX11StackWindows::setwindowopacity(KyStack &p_stack, uint8_t p_alpha) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr || t_record->window == 0) return;
  Display *t_display = t_record->display;
  if (p_alpha != 255 && !t_record->argb && !HasMaskShape(t_record->shape.get())) {
    // A visual cannot change: the window is made again with one that has
    // alpha, at the same place, with the same title and drop target.
    XWindowAttributes t_old;
    XGetWindowAttributes(t_display, t_record->window, &t_old);
    KyRectangle t_device;
    KyWindowsScreen *t_screen = KyWindowsScreenGet();
    KyRectangle t_logical;
    // The place is taken from the screen's geometry, because the attributes give x and y relative
    // to the frame; they are the fallback.
    if (t_screen->getwindowgeometry(p_stack.getwindowrecord(), t_logical))
      t_device = t_screen->logicaltoscreenrect(t_logical);
    else
      t_device = KyRectangle{int16_t(t_old.x), int16_t(t_old.y), uint16_t(t_old.width), uint16_t(t_old.height)};
    Window t_old_window = t_record->window;
    // The old backing and GC are set aside for the case that the new window cannot be made.
    // Clearing the record's GC keeps makexwindow from freeing it.
    std::unique_ptr<KyWindowBacking> t_old_backing = std::move(t_record->backing);
    GC t_old_gc = t_record->gc;
    t_record->gc = nullptr;
    uint8_t t_saved = p_stack.getopacity();
    // The look of the new window already has alpha.
    p_stack.setopacity(t_saved < 100 ? t_saved : 99);
    bool t_made = makexwindow(p_stack, *t_record, t_device);
    // The stack's own opacity was altered just for the look and is put back on both outcomes.
    p_stack.setopacity(t_saved);
    if (!t_made) {
      t_record->window = t_old_window;
      t_record->backing = std::move(t_old_backing);
      t_record->gc = t_old_gc;
      return;
    }
    // The screen's record is kept and given the new window, so pointers to it held elsewhere stay
    // good.
    p_stack.getwindowrecord()->handle = static_cast<KyNativeWindow>(t_record->window);
    // The new window starts unmapped, so it is shown when the old one was; a hidden stack stays
    // hidden.
    if (t_old.map_state != IsUnmapped) XMapWindow(t_display, t_record->window);
    // The old window goes last, after the new one has taken its place in the records.
    t_screen->forgetwindow(t_old_window);
    XFreeGC(t_display, t_old_gc);
    XDestroyWindow(t_display, t_old_window);
  }
  // Full opacity is expressed by having no property. Otherwise the byte is repeated to fill 32
  // bits: 127 (0x7F) becomes 0x7F7F7F7F, so 0 and 255 fall on the ends of the 32-bit range.
  if (p_alpha == 255)
    XDeleteProperty(t_display, t_record->window, AtomOf(t_display, "_NET_WM_WINDOW_OPACITY"));
  else
    SetCardinal(t_display, t_record->window, "_NET_WM_WINDOW_OPACITY", p_alpha * 0x01010101ul);
  XFlush(t_display);
}

void KyX11StackWindows::registerdroptarget(KyStack &p_stack) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr || t_record->window == 0) return;
  // Drops themselves come with the drag-and-drop protocol; the window says
  // it speaks version 5.
  Atom t_version = 5;
  XChangeProperty(t_record->display, t_record->window, AtomOf(t_record->display, "XdndAware"), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(&t_version), 1);
  t_record->drop_target = true;
}

// Drops the record with its GC, backing and shape while leaving the X window alone. It should run
// while the connection is open, since the GC is freed on it.
void KyX11StackWindows::destroywindowparts(KyStack &p_stack) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr) return;
  if (t_record->window != 0 && t_record->drop_target)
    XDeleteProperty(t_record->display, t_record->window, AtomOf(t_record->display, "XdndAware"));
  forget(t_record);
}

void KyX11StackWindows::freewindowshape(KyStack &p_stack) {
  StackWindow *t_record = find(p_stack);
  // The record's copy is freed and no request is sent, so the outline on the server stays until
  // applyshape runs again.
  if (t_record != nullptr) t_record->shape.reset();
}

namespace {

bool RenderInto(KyStack &p_stack, KyStackSurface &p_surface, const KyGfxRegion *p_region,
                KyStackRenderCallback p_callback, void *p_data) {
  if (p_callback != nullptr) return p_callback(p_stack, p_surface, p_region, p_data);
  p_stack.renderview(p_surface, p_region);
  return true;
}

bool CountRect(void *p_user, const KyGfxIntegerRectangle &) {
  ++*static_cast<uint32_t *>(p_user);
  return true;
}

// Whether the region is the whole window.
bool CoversAll(const KyGfxRegion *p_region, uint32_t p_width, uint32_t p_height) {
  // Covering bounds are not enough: a left column and a bottom row together span the window but
  // leave a hole. Such a region has more than one rectangle, so exactly one is asked for.
  KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_region);
  if (t_bounds.x > 0 || t_bounds.y > 0 || t_bounds.x + t_bounds.width < int32_t(p_width) ||
      t_bounds.y + t_bounds.height < int32_t(p_height))
    return false;
  uint32_t t_count = 0;
  KyGfxRegionIterate(p_region, &CountRect, &t_count);
  return t_count == 1;
}

}  // namespace

// Draws the stack into the backing and puts the result on the window. The region is in device
// pixels, and nothing is drawn when the backing has no buffer.
void KyX11StackWindows::redraw(KyStack &p_stack, StackWindow &x_record, const KyGfxRegion *p_region) {
  if (x_record.backing == nullptr || !x_record.backing->hasbuffer()) return;
  KY_ASSERT(x_record.backingmatches());
  KyWindowBacking &t_backing = *x_record.backing;
  const KyWindowShape *t_shape = x_record.shape.get();
  if (!HasMaskShape(t_shape)) {
    KyStackPaintSurface t_surface(t_backing, x_record.window, x_record.gc, p_region, nullptr);
    if (!t_surface.begin()) return;
    RenderInto(p_stack, t_surface, p_region, x_record.callback, x_record.callback_data);
    t_surface.finish();
  } else {
    // A window masked by its shape: the backing is the shape's pixels.
    KyGfxIntegerRectangle t_bounds = KyGfxIntegerRectangleIntersection(
        KyGfxRegionGetBounds(p_region), {0, 0, int32_t(t_shape->width), int32_t(t_shape->height)});
    t_bounds = KyGfxIntegerRectangleIntersection(t_bounds,
                                                 {0, 0, int32_t(t_backing.width()), int32_t(t_backing.height())});
    if (t_bounds.width <= 0 || t_bounds.height <= 0) return;
    KyGfxRaster t_mask = t_shape->maskraster();
    // The surface starts at the first pixel of the clipped area: with a stride of 400, x 10 and y
    // 3 it lies 1240 bytes into the backing.
    KyStackLayeredSurface t_surface(t_bounds.x, t_bounds.y, uint32_t(t_bounds.width), uint32_t(t_bounds.height),
                                    t_backing.stride(),
                                    t_backing.pixels() + size_t(t_bounds.y) * t_backing.stride() +
                                        size_t(t_bounds.x) * 4,
                                    &t_mask);
    if (!t_surface.begin()) return;
    RenderInto(p_stack, t_surface, p_region, x_record.callback, x_record.callback_data);
    KyX11Rectangles t_rects;
    // The touched region belongs to the surface, so it is copied out before finish; the put comes
    // after it, when the pixels are complete.
    bool t_have_rects = KyWindowsRegionFromGfxRegion(t_surface.gettouched(), t_rects);
    t_surface.finish();
    if (t_have_rects) t_backing.put(x_record.window, x_record.gc, t_rects.data(), t_rects.count());
  }
  // A partial drawing leaves the mark as it is, because the rest of the buffer may hold nothing
  // useful yet. exposewindow relies on this mark to copy without rendering.
  if (CoversAll(p_region, t_backing.width(), t_backing.height())) t_backing.setvalid(true);
}

void KyX11StackWindows::updatewindowregion(KyStack &p_stack, const KyGfxRegion *p_region) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr || t_record->window == 0 || p_region == nullptr) return;
  double t_scale = PixelScale();
  // Stays null at a scale of 1, where the caller's region can be used as it is. Otherwise it is a
  // scaled copy owned by this method and released at the end.
  KyGfxRegion *t_scaled = nullptr;
  if (t_scale != 1.0) {
    KyGfxAffineTransform t_transform = {float(t_scale), 0, 0, float(t_scale), 0, 0};
    if (!KyRegionTransform(p_region, t_transform, t_scaled)) return;
  }
  redraw(p_stack, *t_record, t_scaled != nullptr ? t_scaled : p_region);
  KyRegionRelease(t_scaled);
}

void KyX11StackWindows::updatewindowwith(KyStack &p_stack, const KyGfxRegion *p_region,
                                         KyStackRenderCallback p_callback, void *p_data) {
  StackWindow *t_record = find(p_stack);
  if (t_record == nullptr) return;
  // The callback travels in the record because redraw has no parameter for it. It must be cleared
  // afterwards, or ordinary updates would go on calling it with stale data.
  t_record->callback = p_callback;
  t_record->callback_data = p_data;
  updatewindowregion(p_stack, p_region);
  // The record may be gone if the callback closed the stack.
  t_record = find(p_stack);
  if (t_record == nullptr) return;
  t_record->callback = nullptr;
  t_record->callback_data = nullptr;
}

void KyX11StackWindows::exposewindow(Window p_window, const KyRectangle &p_area) {
  StackWindow *t_record = findwindow(p_window);
  if (t_record == nullptr || t_record->backing == nullptr || !t_record->backing->hasbuffer()) return;
  KY_ASSERT(t_record->backingmatches());
  // A backing that was never drawn whole has nothing reliable to copy, so the complete window is
  // rendered, whatever part was exposed. redraw puts the pixels on the window itself, hence the
  // return.
  if (!t_record->backing->isvalid()) {
    KyGfxRegion *t_all;
    if (!KyGfxRegionCreate(t_all)) return;
    KyOwnedGfxRegion t_owned(t_all);
    if (KyGfxRegionSetRect(t_all, {0, 0, int32_t(t_record->width), int32_t(t_record->height)}))
      redraw(*t_record->stack, *t_record, t_all);
    return;
  }
  XRectangle t_rect = {p_area.x, p_area.y, p_area.width, p_area.height};
  // The usual case: the exposed device pixels are copied from the backing and the stack is not
  // asked to draw.
  t_record->backing->put(t_record->window, t_record->gc, &t_rect, 1);
}

// Answers true when the size differs from the recorded one, which is the sign that the content has
// to be drawn again. Windows of other origin, and ones already gone, give false.
bool KyX11StackWindows::windowresized(Window p_window) {
  StackWindow *t_record = findwindow(p_window);
  if (t_record == nullptr) return false;
  XWindowAttributes t_attributes;
  // The present size is asked of the server, not taken from an event, so in a run of queued
  // resizes the first call catches up and the rest find no difference.
  if (!XGetWindowAttributes(t_record->display, p_window, &t_attributes)) return false;
  if (uint32_t(t_attributes.width) == t_record->width && uint32_t(t_attributes.height) == t_record->height)
    return false;
  t_record->width = uint32_t(t_attributes.width);
  t_record->height = uint32_t(t_attributes.height);
  t_record->backing->resize(t_record->width, t_record->height);
  return true;
}

Window KyX11StackWindows::getxwindow(const KyStack &p_stack) const {
  StackWindow *t_record = find(p_stack);
  return t_record != nullptr ? t_record->window : 0;
}

// The backing stays owned by the record. The pointer goes stale when the stack's window is made
// again or its parts are destroyed, so it should be fetched anew for each use.
const KyWindowBacking *KyX11StackWindows::getbacking(const KyStack &p_stack) const {
  StackWindow *t_record = find(p_stack);
  return t_record != nullptr ? t_record->backing.get() : nullptr;
}

KyX11StackWindows *KyX11StackWindowsGet() {
  // Made on first use, so no constructor runs before start-up.
  static KyX11StackWindows *s_instance = KyNew<KyX11StackWindows>();
  return s_instance;
}

// The engine's cursors on X: system cursor ids become cursors of the X
// cursor font (made once and kept while the connection is open), image
// cursors are ARGB cursors through XRender, and "no cursor" is an empty
// cursor, so the pointer hides over the window as it does for a null
// cursor elsewhere.
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrender.h>

#include "core/cursors.h"
#include "core/memory.h"
#include "graphics/bitmap.h"
#include "objects/dispatcher.h"
#include "platform/windows/windows_screen.h"

namespace {

// What the images of cursors are scaled to where cursors may carry colour
// and alpha.
const uint16_t kColorCursorSize = 128;
// The largest cursor image made.
const uint32_t kMostCursorSide = 1024;

struct FontCursor {
  int32_t id;
  unsigned int shape;
};

// The arrow is the left pointer every X desktop shows as its arrow.
const FontCursor kFontCursors[] = {
    {kKySystemCursorArrow, XC_left_ptr}, {kKySystemCursorIBeam, XC_xterm}, {kKySystemCursorWait, XC_watch},
    {kKySystemCursorCross, XC_crosshair}, {kKySystemCursorSize, XC_fleur},
};

bool HasRenderCursors(Display *p_display) {
  int t_event, t_error, t_major = 0, t_minor = 0;
  if (!XRenderQueryExtension(p_display, &t_event, &t_error)) return false;
  if (!XRenderQueryVersion(p_display, &t_major, &t_minor)) return false;
  // Cursors from pictures came with version 0.5.
  return t_major > 0 || t_minor >= 5;
}

Cursor MakeEmptyCursor(Display *p_display) {
  static const char kNoBits[1] = {0};
  Pixmap t_bits = XCreateBitmapFromData(p_display, DefaultRootWindow(p_display), kNoBits, 1, 1);
  if (t_bits == 0) return 0;
  XColor t_black = {};
  Cursor t_cursor = XCreatePixmapCursor(p_display, t_bits, t_bits, &t_black, &t_black, 0, 0);
  XFreePixmap(p_display, t_bits);
  return t_cursor;
}

Cursor MakeSystemCursor(Display *p_display, int32_t p_id) {
  for (const FontCursor &t_row : kFontCursors)
    if (t_row.id == p_id) return XCreateFontCursor(p_display, t_row.shape);
  return MakeEmptyCursor(p_display);
}

int32_t ClampHotSpot(int32_t p_value, uint32_t p_size) {
  if (p_value < 0) return 0;
  if (static_cast<uint32_t>(p_value) >= p_size) return static_cast<int32_t>(p_size - 1);
  return p_value;
}

// An ARGB cursor of the bitmap at its size; 0 when the server cannot make it.
Cursor MakeImageCursor(Display *p_display, const KyBitmap &p_bitmap, int32_t p_hot_x, int32_t p_hot_y) {
  XRenderPictFormat *t_format = XRenderFindStandardFormat(p_display, PictStandardARGB32);
  if (t_format == nullptr) return 0;
  Window t_root = DefaultRootWindow(p_display);
  Pixmap t_pixmap = XCreatePixmap(p_display, t_root, p_bitmap.width, p_bitmap.height, 32);
  if (t_pixmap == 0) return 0;
  // The pixels are premultiplied ARGB words, as the ARGB32 picture format
  // has them; the image only borrows them.
  XImage *t_image = XCreateImage(p_display, nullptr, 32, ZPixmap, 0,
                                 reinterpret_cast<char *>(p_bitmap.pixels), p_bitmap.width, p_bitmap.height, 32,
                                 static_cast<int>(p_bitmap.stride));
  Cursor t_cursor = 0;
  if (t_image != nullptr) {
    t_image->byte_order = LSBFirst;
    GC t_gc = XCreateGC(p_display, t_pixmap, 0, nullptr);
    XPutImage(p_display, t_pixmap, t_gc, t_image, 0, 0, 0, 0, p_bitmap.width, p_bitmap.height);
    XFreeGC(p_display, t_gc);
    t_image->data = nullptr;
    XDestroyImage(t_image);
    Picture t_picture = XRenderCreatePicture(p_display, t_pixmap, t_format, 0, nullptr);
    t_cursor = XRenderCreateCursor(p_display, t_picture, static_cast<unsigned int>(ClampHotSpot(p_hot_x, p_bitmap.width)),
                                   static_cast<unsigned int>(ClampHotSpot(p_hot_y, p_bitmap.height)));
    XRenderFreePicture(p_display, t_picture);
  }
  XFreePixmap(p_display, t_pixmap);
  return t_cursor;
}

}  // namespace

// The engine's table goes with the connection its cursors belong to.
void KyWindowsReleaseCursors(KyWindowsServices &x_services, Display *p_display) {
  if (Kydispatcher != nullptr) Kydispatcher->clearcursors();
  for (KyCursor *&t_entry : Kycursors) {
    if (t_entry != nullptr && t_entry->kind == kKyCursorKindCustom && t_entry->handle != 0)
      XFreeCursor(p_display, static_cast<Cursor>(t_entry->handle));
    delete t_entry;
    t_entry = nullptr;
  }
  for (uint32_t i = 0; i < x_services.system_cursor_count; i++)
    if (x_services.system_cursors[i].cursor != 0) XFreeCursor(p_display, x_services.system_cursors[i].cursor);
  x_services.system_cursor_count = 0;
}

void KyWindowsScreen::resetcursors() {
  if (Kydispatcher != nullptr) Kydispatcher->clearcursors();
  bool t_render = m_display != nullptr && HasRenderCursors(m_display);
  Kycursorsize = t_render ? kColorCursorSize : 32;
  Kycolorcursors = t_render && getdepth() > 23;
  Kyalphacursors = t_render;
  Kymonochromecursors = !t_render;
  for (uint32_t i = 0; i < kKyCursorCount; i++) {
    freecursor(Kycursors[i]);
    Kycursors[i] = nullptr;
    // An image with the cursor's id among the open stacks would make the
    // cursor; until images exist the system cursor serves, as it does for
    // an image that cannot become a cursor.
    KyCursor *t_cursor = KyNew<KyCursor>();
    if (t_cursor == nullptr) continue;
    int32_t t_id = KyCursorDefaultSystemId(i);
    t_cursor->kind = t_id != 0 ? kKyCursorKindSystem : kKyCursorKindNone;
    t_cursor->handle = static_cast<uintptr_t>(static_cast<intptr_t>(t_id));
    Kycursors[i] = t_cursor;
  }
}

Cursor KyWindowsScreen::getxcursor(const KyCursor *p_cursor) {
  if (m_display == nullptr) return 0;
  if (p_cursor != nullptr && p_cursor->kind == kKyCursorKindCustom) return static_cast<Cursor>(p_cursor->handle);
  int32_t t_id = kKySystemCursorHidden;
  if (p_cursor != nullptr && p_cursor->kind == kKyCursorKindSystem)
    t_id = static_cast<int32_t>(static_cast<intptr_t>(p_cursor->handle));
  bool t_known = false;
  for (const FontCursor &t_row : kFontCursors) t_known = t_known || t_row.id == t_id;
  // Ids without a cursor show none, as a cursor that cannot be loaded does.
  if (!t_known) t_id = kKySystemCursorHidden;
  for (uint32_t i = 0; i < m_services.system_cursor_count; i++)
    if (m_services.system_cursors[i].id == t_id) return m_services.system_cursors[i].cursor;
  Cursor t_made = MakeSystemCursor(m_display, t_id);
  const uint32_t t_room = sizeof(m_services.system_cursors) / sizeof(m_services.system_cursors[0]);
  if (m_services.system_cursor_count < t_room)
    m_services.system_cursors[m_services.system_cursor_count++] = KyWindowsSystemCursor{t_id, t_made};
  return t_made;
}

void KyWindowsScreen::setcursor(KyWindow p_window, KyCursor *p_cursor) {
  if (m_display == nullptr || p_window == nullptr || p_window == kKyWindowlessWindow ||
      p_window->kind != kKyWindowKindWindow || p_window->handle == 0)
    return;
  XDefineCursor(m_display, static_cast<Window>(p_window->handle), getxcursor(p_cursor));
  XFlush(m_display);
}

KyCursor *KyWindowsScreen::createcursor(KyBitmap *p_image, int32_t p_hot_x, int32_t p_hot_y) {
  if (m_display == nullptr || p_image == nullptr || p_image->pixels == nullptr || p_image->width == 0 ||
      p_image->height == 0 || p_image->width > kMostCursorSide || p_image->height > kMostCursorSide ||
      p_image->stride < p_image->width * 4 || !HasRenderCursors(m_display))
    return nullptr;
  std::unique_ptr<KyCursor> t_cursor = KyMakeOwned<KyCursor>();
  if (t_cursor == nullptr) return nullptr;
  Cursor t_made = MakeImageCursor(m_display, *p_image, p_hot_x, p_hot_y);
  if (t_made == 0) return nullptr;
  t_cursor->kind = kKyCursorKindCustom;
  t_cursor->handle = static_cast<uintptr_t>(t_made);
  // The caller hands it back through freecursor.
  return t_cursor.release();
}

void KyWindowsScreen::freecursor(KyCursor *p_cursor) {
  if (p_cursor == nullptr) return;
  if (p_cursor->kind == kKyCursorKindCustom && p_cursor->handle != 0 && m_display != nullptr)
    XFreeCursor(m_display, static_cast<Cursor>(p_cursor->handle));
  // What createcursor made ends here.
  delete p_cursor;
}

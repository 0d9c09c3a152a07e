// The engine's cursors on X: system cursor ids become cursors of the X
// cursor font (made once and kept while the connection is open), image
// cursors are ARGB cursors through Xcursor, or two-colour pixmap cursors
// where Xcursor has no ARGB cursors (an old server, or XCURSOR_CORE set),
// no larger than the server's best cursor size; and "no cursor" is an
// empty cursor, so the pointer hides over the window as it does for a null
// cursor elsewhere.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <memory>
#include <new>

#include "core/cursors.h"
#include "core/memory.h"
#include "graphics/bitmap.h"
#include "objects/dispatcher.h"
#include "platform/windows/windows_screen.h"

namespace {

// The largest cursor image made, and the size asked of the server.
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

bool HasArgbCursors(Display *p_display) { return XcursorSupportsARGB(p_display) != False; }

// The largest side the server shows a cursor at, at least 16.
uint16_t BestCursorSide(Display *p_display) {
  unsigned int t_width = 0, t_height = 0;
  if (!XQueryBestCursor(p_display, DefaultRootWindow(p_display), kMostCursorSide, kMostCursorSide, &t_width,
                        &t_height))
    return 32;
  const unsigned int t_side = t_width < t_height ? t_width : t_height;
  return static_cast<uint16_t>(t_side < 16 ? 16 : t_side > kMostCursorSide ? kMostCursorSide : t_side);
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

// An ARGB cursor of the bitmap (premultiplied ARGB words, as Xcursor has
// them) at its size; 0 when the server cannot make it.
Cursor MakeArgbCursor(Display *p_display, const KyBitmap &p_bitmap, int32_t p_hot_x, int32_t p_hot_y) {
  XcursorImage *t_image = XcursorImageCreate(static_cast<int>(p_bitmap.width), static_cast<int>(p_bitmap.height));
  if (t_image == nullptr) return 0;
  t_image->xhot = static_cast<XcursorDim>(ClampHotSpot(p_hot_x, p_bitmap.width));
  t_image->yhot = static_cast<XcursorDim>(ClampHotSpot(p_hot_y, p_bitmap.height));
  for (uint32_t y = 0; y < p_bitmap.height; y++) {
    const uint32_t *t_row = KyBitmapRow(&p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap.width; x++) t_image->pixels[y * p_bitmap.width + x] = t_row[x];
  }
  Cursor t_cursor = XcursorImageLoadCursor(p_display, t_image);
  XcursorImageDestroy(t_image);
  return t_cursor;
}

// A two-colour cursor: pixels of alpha 128 or more show, black where they
// are darker than mid grey, else white.
Cursor MakeTwoColourCursor(Display *p_display, const KyBitmap &p_bitmap, int32_t p_hot_x, int32_t p_hot_y) {
  const uint32_t t_row_bytes = (p_bitmap.width + 7) / 8;
  std::unique_ptr<char[]> t_bits(new (std::nothrow) char[static_cast<size_t>(t_row_bytes) * p_bitmap.height * 2]());
  if (t_bits == nullptr) return 0;
  char *t_shape = t_bits.get();
  char *t_mask = t_shape + static_cast<size_t>(t_row_bytes) * p_bitmap.height;
  for (uint32_t y = 0; y < p_bitmap.height; y++) {
    const uint32_t *t_row = KyBitmapRow(&p_bitmap, y);
    for (uint32_t x = 0; x < p_bitmap.width; x++) {
      const uint32_t t_pixel = t_row[x];
      const uint32_t t_light = ((t_pixel >> 16) & 0xFF) * 3 + ((t_pixel >> 8) & 0xFF) * 6 + (t_pixel & 0xFF);
      const size_t t_at = static_cast<size_t>(y) * t_row_bytes + x / 8;
      // XBM bit order: the lowest bit is the leftmost pixel.
      if ((t_pixel >> 24) >= 128) t_mask[t_at] = static_cast<char>(t_mask[t_at] | (1 << (x % 8)));
      if (t_light < 128 * 10) t_shape[t_at] = static_cast<char>(t_shape[t_at] | (1 << (x % 8)));
    }
  }
  const Window t_root = DefaultRootWindow(p_display);
  Pixmap t_source = XCreateBitmapFromData(p_display, t_root, t_shape, p_bitmap.width, p_bitmap.height);
  Pixmap t_shown = XCreateBitmapFromData(p_display, t_root, t_mask, p_bitmap.width, p_bitmap.height);
  Cursor t_cursor = 0;
  if (t_source != 0 && t_shown != 0) {
    XColor t_black = {};
    XColor t_white = {};
    t_white.red = t_white.green = t_white.blue = 0xFFFF;
    t_white.flags = t_black.flags = DoRed | DoGreen | DoBlue;
    t_cursor = XCreatePixmapCursor(p_display, t_source, t_shown, &t_black, &t_white,
                                   static_cast<unsigned int>(ClampHotSpot(p_hot_x, p_bitmap.width)),
                                   static_cast<unsigned int>(ClampHotSpot(p_hot_y, p_bitmap.height)));
  }
  if (t_source != 0) XFreePixmap(p_display, t_source);
  if (t_shown != 0) XFreePixmap(p_display, t_shown);
  return t_cursor;
}

}  // namespace

// The engine's table goes with the connection its cursors belong to.
void KyWindowsReleaseCursors(KyWindowsServices &x_services, Display *p_display) {
  if (Kydispatcher != nullptr) Kydispatcher->clearcursors();
  for (KyCursor **t_made : {&Kyscriptimagecursor, &Kydefaultimagecursor}) {
    if (*t_made != nullptr && (*t_made)->kind == kKyCursorKindCustom && (*t_made)->handle != 0)
      XFreeCursor(p_display, static_cast<Cursor>((*t_made)->handle));
    delete *t_made;
    *t_made = nullptr;
  }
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
  const bool t_argb = m_display != nullptr && HasArgbCursors(m_display);
  Kycursorsize = m_display != nullptr ? BestCursorSide(m_display) : 32;
  Kycolorcursors = t_argb && getdepth() > 23;
  Kyalphacursors = t_argb;
  Kymonochromecursors = !t_argb;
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
      p_image->stride < p_image->width * 4)
    return nullptr;
  std::unique_ptr<KyCursor> t_cursor = KyMakeOwned<KyCursor>();
  if (t_cursor == nullptr) return nullptr;
  Cursor t_made = HasArgbCursors(m_display) ? MakeArgbCursor(m_display, *p_image, p_hot_x, p_hot_y)
                                            : MakeTwoColourCursor(m_display, *p_image, p_hot_x, p_hot_y);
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

/*
 * Keeps one icon in the X11 system tray and runs its popup menu. Showing an icon copies the
 * bitmap, tooltip and menu into the shared s_icon, then either redraws the docked window or asks
 * the owner of the tray selection to take one. X events come in through KyWindowsStatusIconEvent,
 * which ignores them until a first show has interned the atoms; it docks a waiting icon when a
 * tray appears, redraws on exposure and turns presses and releases into messages. A right press
 * runs the popup in an event loop of its own, with the open menu levels held as a stack in s_icon.
 */
#include "platform/windows/status_icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>

#include "core/charsets.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_pixels.h"
#include "platform/windows/desktop_services.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/status_menu_text.h"
#include "platform/windows/windows_screen.h"
#include "platform/windows/x11_pixels.h"
#include "script/global_properties.h"

namespace {

enum : uint32_t {
  kIconSize = 22,
  // Counted in bytes without the terminator. SetTooltip sizes its UTF-8 buffer from this, so every
  // path that stores a tooltip has to cut it to this length.
  kTooltipLimit = 63,
  // Separators take a full row too, which lets HitTest turn a pointer position into a row by plain
  // division.
  kRowHeight = 18,
  kMenuPadding = 8,
  kSubmenuRoom = 16,
  kMostLevels = 16,
  kSystemTrayRequestDock = 0,
  kXEmbedMapped = 1,
};

// One open menu level of the popup.
struct MenuLevel {
  // Owned by the level: CloseLevelsFrom destroys it before the slot is cleared.
  Window window;
  int32_t parent;  // the item whose submenu it is, -1 for the top
  // Indexes into s_icon.menu, one for each row; they hold only as long as that menu is not parsed
  // again.
  std::unique_ptr<uint32_t[]> items;
  uint32_t count;
  int32_t highlight;  // a row, -1 none
  // The outer corner in root coordinates. The window's one-pixel border lies inside this corner
  // but is not part of width and height.
  int x, y;
  unsigned int width, height;
};

// All the state of the icon and its popup. It has static storage and so starts zeroed: a zero
// window or a null pointer means that the resource has not been made.
struct StatusIcon {
  KyWindowsStatusIconState state;
  // An owned copy, destroyed when a new icon replaces it, when the icon is removed and at close.
  KyBitmap *icon;
  KyOwnedBlock<char> tooltip;
  KyStatusMenu menu;
  Window window;
  GC gc;
  // The selection owner that accepted the dock request, 0 when there is none; its DestroyNotify is
  // matched against this.
  Window tray;
  uint32_t last_press_time;
  // Set to 0 after a double click. No accepted button has that number, so a third quick press
  // counts as a first one again.
  unsigned int last_press_button;
  // Makes the next release send no click message. Set by a double click and also after the popup
  // has run.
  bool double_noted;
  bool atoms_made;
  Atom selection, opcode, manager, xembed_info, net_wm_name, utf8_string;
  // The popup while it shows.
  MenuLevel levels[kMostLevels];
  // Levels 0 to level_count - 1 are open, each one the submenu of the level before it.
  uint32_t level_count;
  GC menu_gc;
  XFontStruct *font;
};

StatusIcon s_icon;

void MakeAtoms(Display *p_display) {
  if (s_icon.atoms_made) return;
  char t_name[40];
  // Each X screen has its own tray selection; on screen 0 the name becomes _NET_SYSTEM_TRAY_S0.
  snprintf(t_name, sizeof(t_name), "_NET_SYSTEM_TRAY_S%d", DefaultScreen(p_display));
  s_icon.selection = XInternAtom(p_display, t_name, False);
  s_icon.opcode = XInternAtom(p_display, "_NET_SYSTEM_TRAY_OPCODE", False);
  s_icon.manager = XInternAtom(p_display, "MANAGER", False);
  s_icon.xembed_info = XInternAtom(p_display, "_XEMBED_INFO", False);
  s_icon.net_wm_name = XInternAtom(p_display, "_NET_WM_NAME", False);
  s_icon.utf8_string = XInternAtom(p_display, "UTF8_STRING", False);
  s_icon.atoms_made = true;
}

// Engine buttons: 1 left, 2 right, 3 middle.
const char *EngineButton(unsigned int p_x_button) { return p_x_button == 1 ? "1" : p_x_button == 3 ? "2" : "3"; }

void DestroyIconWindow(Display *p_display) {
  if (s_icon.gc != nullptr) XFreeGC(p_display, s_icon.gc);
  s_icon.gc = nullptr;
  if (s_icon.window != 0) {
    // A tray that goes away can take the embedded window with it before the DestroyNotify has been
    // read, so destroying it here may raise an X error.
    KyX11ErrorTrap t_trap(p_display);
    XDestroyWindow(p_display, s_icon.window);
  }
  s_icon.window = 0;
  s_icon.tray = 0;
}

// Sets both the plain window name and its UTF-8 form. Without a window it does nothing;
// CreateIconWindow calls it again once there is one.
void SetTooltip(Display *p_display) {
  if (s_icon.window == 0) return;
  const char *t_tip = s_icon.tooltip ? s_icon.tooltip.get() : "";
  XStoreName(p_display, s_icon.window, t_tip);
  // The tip as UTF-8 for trays that show _NET_WM_NAME.
  uint32_t t_count = static_cast<uint32_t>(strlen(t_tip));
  // One tooltip byte grows to at most three bytes of UTF-8, so 63 bytes need up to 189.
  char t_utf8[kTooltipLimit * 3 + 1];
  uint32_t t_length = 0;
  for (uint32_t i = 0; i < t_count; i++) {
    // The byte becomes a code point and is then encoded by size: 0xE9 gives C3 A9, and 0x20AC
    // gives E2 82 AC.
    uint32_t t_unit = KyWindows1252Char(static_cast<uint8_t>(t_tip[i]));
    if (t_unit < 0x80) {
      t_utf8[t_length++] = static_cast<char>(t_unit);
    } else if (t_unit < 0x800) {
      t_utf8[t_length++] = static_cast<char>(0xC0 | (t_unit >> 6));
      t_utf8[t_length++] = static_cast<char>(0x80 | (t_unit & 0x3F));
    } else {
      t_utf8[t_length++] = static_cast<char>(0xE0 | (t_unit >> 12));
      t_utf8[t_length++] = static_cast<char>(0x80 | ((t_unit >> 6) & 0x3F));
      t_utf8[t_length++] = static_cast<char>(0x80 | (t_unit & 0x3F));
    }
  }
  // The property carries its own length, so the buffer needs no terminator.
  XChangeProperty(p_display, s_icon.window, s_icon.net_wm_name, s_icon.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<unsigned char *>(t_utf8), static_cast<int>(t_length));
}

// Makes the window unmapped, as a child of the root, and leaves it to the tray to embed it. A
// window that already exists is kept, so docking again can reuse it.
bool CreateIconWindow(KyWindowsScreen *p_screen) {
  if (s_icon.window != 0) return true;
  Display *t_display = p_screen->getxdisplay();
  XSetWindowAttributes t_attributes;
  // The tray's own background shows through where the icon is clear.
  t_attributes.background_pixmap = ParentRelative;
  // StructureNotifyMask brings the DestroyNotify by which the event handler learns that the window
  // is gone.
  t_attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  s_icon.window = XCreateWindow(t_display, DefaultRootWindow(t_display), 0, 0, kIconSize, kIconSize, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask,
                                &t_attributes);
  if (s_icon.window == 0) return false;
  XClassHint t_class = {const_cast<char *>("KyStatusIcon"), const_cast<char *>("KyStatusIcon")};
  XSetClassHint(t_display, s_icon.window, &t_class);
  // Protocol version 0, then the flag that asks the embedder to map the window. Xlib takes format
  // 32 data as an array of long, even where long has 64 bits, so the element type must stay long.
  long t_info[2] = {0, kXEmbedMapped};
  XChangeProperty(t_display, s_icon.window, s_icon.xembed_info, s_icon.xembed_info, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(t_info), 2);
  SetTooltip(t_display);
  s_icon.gc = XCreateGC(t_display, s_icon.window, 0, nullptr);
  return s_icon.gc != nullptr;
}

// Asks the tray, when one runs, to take the icon window.
void Dock(KyWindowsScreen *p_screen) {
  Display *t_display = p_screen->getxdisplay();
  Window t_owner = XGetSelectionOwner(t_display, s_icon.selection);
  // With no tray running the icon is left waiting, and the tray's announcement on the root window
  // leads back here.
  if (t_owner == None || !CreateIconWindow(p_screen)) {
    s_icon.state = kKyWindowsStatusIconWaiting;
    return;
  }
  // The tray may exit between the owner query and the request; the trap turns that into a waiting
  // state instead of a fatal X error.
  KyX11ErrorTrap t_trap(t_display);
  // To hear when the tray goes away.
  XSelectInput(t_display, t_owner, StructureNotifyMask);
  XEvent t_event;
  memset(&t_event, 0, sizeof(t_event));
  t_event.xclient.type = ClientMessage;
  t_event.xclient.window = t_owner;
  t_event.xclient.message_type = s_icon.opcode;
  t_event.xclient.format = 32;
  // The layout of a tray request: timestamp, opcode, then the window to dock.
  t_event.xclient.data.l[0] = CurrentTime;
  t_event.xclient.data.l[1] = kSystemTrayRequestDock;
  t_event.xclient.data.l[2] = static_cast<long>(s_icon.window);
  XSendEvent(t_display, t_owner, False, NoEventMask, &t_event);
  if (t_trap.failed()) {
    s_icon.state = kKyWindowsStatusIconWaiting;
    return;
  }
  // Recorded only after the request went through without an X error. The first drawing then comes
  // from the Expose event that follows mapping.
  s_icon.tray = t_owner;
  s_icon.state = kKyWindowsStatusIconDocked;
}

// The icon scaled into the window over what the tray shows behind it.
void DrawIcon(KyWindowsScreen *p_screen) {
  if (s_icon.window == 0 || s_icon.icon == nullptr) return;
  Display *t_display = p_screen->getxdisplay();
  XWindowAttributes t_attributes;
  {
    KyX11ErrorTrap t_trap(t_display);
    // The size is asked from the server each time because the tray may have resized the window
    // from the 22 by 22 it was made with.
    if (XGetWindowAttributes(t_display, s_icon.window, &t_attributes) == 0 || t_trap.failed()) return;
  }
  uint32_t t_width = static_cast<uint32_t>(t_attributes.width), t_height = static_cast<uint32_t>(t_attributes.height);
  KyBitmap *t_canvas = nullptr;
  if (t_width == 0 || t_height == 0 || !KyBitmapCreate(t_width, t_height, t_canvas)) return;
  // Clearing comes before reading: it repaints the tray's background and removes the previous
  // icon, which would otherwise be blended under the new one.
  XClearWindow(t_display, s_icon.window);
  if (!KyX11ReadPixels(t_display, s_icon.window, 0, 0, t_width, t_height, t_canvas, 0, 0))
    KyBitmapSetAllAlpha(t_canvas, 255);
  KyGfxContext *t_context = nullptr;
  // The context draws straight into the canvas pixels, so the canvas must outlive it and is
  // destroyed only after the upload.
  if (KyGfxContextCreateWithPixels(t_width, t_height, t_canvas->stride, t_canvas->pixels, true, t_context)) {
    KyGfxRaster t_raster = KyBitmapGetRaster(s_icon.icon, true);
    KyGfxContextDrawPixels(t_context, t_raster,
                           KyGfxRectangle{0.0f, 0.0f, static_cast<float>(t_width), static_cast<float>(t_height)}, 2);
    KyGfxContextRelease(t_context);
    KyX11PutPixels(t_display, s_icon.window, s_icon.gc, t_canvas, 0, 0, t_width, t_height, 0, 0);
  }
  KyBitmapDestroy(t_canvas);
  XFlush(t_display);
}

// The popup menu.

bool ItemSelectable(int32_t p_item) {
  // An item with a submenu counts as selectable, so callers that want a final pick test
  // has_submenu themselves. The index must not be negative.
  const KyStatusMenuItem &t_item = s_icon.menu.item(static_cast<uint32_t>(p_item));
  return t_item.enabled && !t_item.separator;
}

// Maps a row to its index in the menu, or -1 for no highlight or a row past the end. With items
// {4, 7, 9}, row 1 gives 7 and row 3 gives -1.
int32_t LevelItem(const MenuLevel &p_level, int32_t p_row) {
  return p_row < 0 || static_cast<uint32_t>(p_row) >= p_level.count ? -1 : static_cast<int32_t>(p_level.items[p_row]);
}

// Repaints the whole level from its items and highlight, so the same call serves exposure and a
// moved highlight. It needs menu_gc, which TrackMenu makes before it opens a level.
void DrawLevel(Display *p_display, const MenuLevel &p_level) {
  GC t_gc = s_icon.menu_gc;
  unsigned long t_white = WhitePixel(p_display, DefaultScreen(p_display));
  unsigned long t_black = BlackPixel(p_display, DefaultScreen(p_display));
  XSetForeground(p_display, t_gc, t_white);
  XFillRectangle(p_display, p_level.window, t_gc, 0, 0, p_level.width, p_level.height);
  int t_ascent = s_icon.font != nullptr ? s_icon.font->ascent : 10;
  for (uint32_t t_row = 0; t_row < p_level.count; t_row++) {
    const KyStatusMenuItem &t_item = s_icon.menu.item(p_level.items[t_row]);
    int t_top = static_cast<int>(t_row * kRowHeight);
    if (t_item.separator) {
      XSetForeground(p_display, t_gc, t_black);
      XDrawLine(p_display, p_level.window, t_gc, 2, t_top + kRowHeight / 2,
                static_cast<int>(p_level.width) - 3, t_top + kRowHeight / 2);
      continue;
    }
    // A disabled row can hold the highlight but is not shown lit; separators have already been
    // dealt with above.
    bool t_lit = static_cast<int32_t>(t_row) == p_level.highlight && t_item.enabled;
    if (t_lit) {
      XSetForeground(p_display, t_gc, t_black);
      XFillRectangle(p_display, p_level.window, t_gc, 0, t_top, p_level.width, kRowHeight);
    }
    // Disabled items are drawn dotted grey: the default visual may have no
    // grey to allocate, so a stipple of the black.
    XSetForeground(p_display, t_gc, t_lit ? t_white : t_black);
    // Centres the text roughly in its row: with a row of 18 and an ascent of 10 the baseline is 13
    // pixels below the top.
    int t_baseline = t_top + (kRowHeight + t_ascent) / 2 - 1;
    const char *t_label = t_item.label.get();
    XDrawString(p_display, p_level.window, t_gc, kMenuPadding, t_baseline, t_label,
                static_cast<int>(strlen(t_label)));
    if (!t_item.enabled) {
      XSetForeground(p_display, t_gc, t_white);
      // White lines over every second pixel row thin out the black label, so this must come after
      // the text and before the submenu mark, which stays solid.
      for (int y = t_top + 1; y < t_top + static_cast<int>(kRowHeight); y += 2)
        XDrawLine(p_display, p_level.window, t_gc, 0, y, static_cast<int>(p_level.width), y);
    }
    if (t_item.has_submenu) {
      XSetForeground(p_display, t_gc, t_lit ? t_white : t_black);
      XDrawString(p_display, p_level.window, t_gc, static_cast<int>(p_level.width) - kSubmenuRoom + 4, t_baseline,
                  ">", 1);
    }
  }
  XFlush(p_display);
}

// Closes the levels from p_first up, deepest first, and keeps those below; 0 closes them all.
// Clearing a slot also frees its item array, so references into closed levels must not be used
// afterwards.
void CloseLevelsFrom(Display *p_display, uint32_t p_first) {
  while (s_icon.level_count > p_first) {
    MenuLevel &t_level = s_icon.levels[--s_icon.level_count];
    XDestroyWindow(p_display, t_level.window);
    t_level = MenuLevel{};
  }
}

// Opens the children of p_parent as the new deepest level, with -1 for the top of the menu. It
// answers false and leaves the stack as it was when all 16 levels are open, memory runs out or
// there are no children.
bool OpenLevel(Display *p_display, int32_t p_parent, int p_x, int p_y) {
  if (s_icon.level_count == kMostLevels) return false;
  MenuLevel t_level = {0, p_parent, nullptr, 0, -1, p_x, p_y, 0, 0};
  // Room for the whole menu, since the number of children is known only after the call below; the
  // extra element keeps the size above zero.
  t_level.items.reset(KyNewArray<uint32_t>(s_icon.menu.count() + 1));
  if (t_level.items == nullptr) return false;
  t_level.count = s_icon.menu.children(p_parent, t_level.items.get());
  if (t_level.count == 0) return false;
  int t_widest = 40;
  for (uint32_t i = 0; i < t_level.count; i++) {
    const char *t_label = s_icon.menu.item(t_level.items[i]).label.get();
    int t_width = s_icon.font != nullptr ? XTextWidth(s_icon.font, t_label, static_cast<int>(strlen(t_label)))
                                         : static_cast<int>(strlen(t_label)) * 6;
    if (t_width > t_widest) t_widest = t_width;
  }
  // Padding on both sides plus room for the submenu mark: the narrowest menu is 40 + 16 + 16 = 72
  // pixels wide.
  t_level.width = static_cast<unsigned int>(t_widest + 2 * kMenuPadding + kSubmenuRoom);
  t_level.height = t_level.count * kRowHeight;
  // Kept on the screen.
  int t_screen = DefaultScreen(p_display);
  int t_right = DisplayWidth(p_display, t_screen), t_bottom = DisplayHeight(p_display, t_screen);
  // On a screen 1920 wide, a 72-pixel menu asked for at 1900 moves to 1848. The checks against 0
  // come last, so a menu larger than the screen still shows its top left corner.
  if (t_level.x + static_cast<int>(t_level.width) > t_right) t_level.x = t_right - static_cast<int>(t_level.width);
  if (t_level.y + static_cast<int>(t_level.height) > t_bottom)
    t_level.y = t_bottom - static_cast<int>(t_level.height);
  if (t_level.x < 0) t_level.x = 0;
  if (t_level.y < 0) t_level.y = 0;
  XSetWindowAttributes t_attributes;
  // Keeps the window manager from moving or framing the popup, so that x and y stay true for
  // HitTest.
  t_attributes.override_redirect = True;
  t_attributes.background_pixel = WhitePixel(p_display, t_screen);
  t_attributes.border_pixel = BlackPixel(p_display, t_screen);
  t_attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
  t_level.window = XCreateWindow(p_display, DefaultRootWindow(p_display), t_level.x, t_level.y, t_level.width,
                                 t_level.height, 1, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &t_attributes);
  XClassHint t_class = {const_cast<char *>("KyMenuWinClass"), const_cast<char *>("KyMenuWinClass")};
  XSetClassHint(p_display, t_level.window, &t_class);
  XMapRaised(p_display, t_level.window);
  // The slot takes over the item array and the window. The count rises only here, after every
  // check that can fail.
  s_icon.levels[s_icon.level_count++] = std::move(t_level);
  return true;
}

// The level and row under a root point; false outside every level.
bool HitTest(int p_x, int p_y, uint32_t &r_level, int32_t &r_row) {
  // Searched from the deepest level, because a submenu may lie over its parents and was raised
  // last.
  for (uint32_t i = s_icon.level_count; i-- > 0;) {
    const MenuLevel &t_level = s_icon.levels[i];
    // The 2 adds the one-pixel border on both sides, so the border belongs to its menu.
    if (p_x < t_level.x || p_y < t_level.y || p_x >= t_level.x + static_cast<int>(t_level.width) + 2 ||
        p_y >= t_level.y + static_cast<int>(t_level.height) + 2)
      continue;
    r_level = i;
    // The 1 takes off the top border: with the level at y 100, a pointer at 137 is in row 36 / 18
    // = 2. On the bottom border the division gives one row too many, which the check below pulls
    // back to the last row.
    r_row = (p_y - t_level.y - 1) / static_cast<int>(kRowHeight);
    if (r_row < 0) r_row = 0;
    if (static_cast<uint32_t>(r_row) >= t_level.count) r_row = static_cast<int32_t>(t_level.count) - 1;
    return true;
  }
  return false;
}

void Highlight(Display *p_display, uint32_t p_level, int32_t p_row) {
  MenuLevel &t_level = s_icon.levels[p_level];
  // Motion events arrive for nearly every pixel, so an unchanged row is not repainted.
  if (t_level.highlight == p_row) return;
  t_level.highlight = p_row;
  DrawLevel(p_display, t_level);
}

// Opens the highlighted item's submenu beside its row.
void OpenSubmenu(Display *p_display, uint32_t p_level) {
  // Deeper levels go first, even when the new row has no submenu, so the open levels always form
  // one path down from the top.
  CloseLevelsFrom(p_display, p_level + 1);
  const MenuLevel &t_level = s_icon.levels[p_level];
  int32_t t_item = LevelItem(t_level, t_level.highlight);
  if (t_item < 0 || !s_icon.menu.item(static_cast<uint32_t>(t_item)).has_submenu || !ItemSelectable(t_item)) return;
  // The level was opened with its parent's item index, and its top is put level with the
  // highlighted row.
  OpenLevel(p_display, t_item, t_level.x + static_cast<int>(t_level.width),
            t_level.y + t_level.highlight * static_cast<int>(kRowHeight));
}

// Moves within the deepest open level and needs at least one to be open. It passes over separators
// but stops on disabled items, and it gives up after one full round.
void MoveHighlight(Display *p_display, int32_t p_step) {
  MenuLevel &t_level = s_icon.levels[s_icon.level_count - 1];
  int32_t t_row = t_level.highlight;
  for (uint32_t t_tries = 0; t_tries < t_level.count; t_tries++) {
    // With no highlight, down starts at the first row and up at the last. Adding the count keeps
    // the remainder from going negative: in four rows, up from row 0 gives (0 - 1 + 4) % 4 = 3.
    t_row = t_row < 0 ? (p_step > 0 ? 0 : static_cast<int32_t>(t_level.count) - 1)
                      : (t_row + p_step + static_cast<int32_t>(t_level.count)) % static_cast<int32_t>(t_level.count);
    if (!s_icon.menu.item(t_level.items[t_row]).separator) break;
  }
  Highlight(p_display, s_icon.level_count - 1, t_row);
}

// One input event of the popup; sets the pick (an item) or the end.
void MenuInput(Display *p_display, XEvent &p_event, int32_t &r_pick, bool &r_done) {
  switch (p_event.type) {
    case MotionNotify: {
      uint32_t t_level;
      int32_t t_row;
      // Leaving the menus keeps the highlight and the open submenus as they are.
      if (!HitTest(p_event.xmotion.x_root, p_event.xmotion.y_root, t_level, t_row)) break;
      Highlight(p_display, t_level, t_row);
      OpenSubmenu(p_display, t_level);
      break;
    }
    case ButtonPress: {
      uint32_t t_level;
      int32_t t_row;
      // A press outside every level dismisses the menu; a press inside does nothing, since picking
      // happens on release.
      if (!HitTest(p_event.xbutton.x_root, p_event.xbutton.y_root, t_level, t_row)) r_done = true;
      break;
    }
    case ButtonRelease: {
      uint32_t t_level;
      int32_t t_row;
      if (!HitTest(p_event.xbutton.x_root, p_event.xbutton.y_root, t_level, t_row)) break;
      int32_t t_item = LevelItem(s_icon.levels[t_level], t_row);
      // Releasing on a separator, a disabled item or an item with a submenu leaves the popup open.
      if (t_item >= 0 && ItemSelectable(t_item) && !s_icon.menu.item(static_cast<uint32_t>(t_item)).has_submenu) {
        r_pick = t_item;
        r_done = true;
      }
      break;
    }
    case KeyPress: {
      KeySym t_key = XLookupKeysym(&p_event.xkey, 0);
      uint32_t t_deepest = s_icon.level_count - 1;
      int32_t t_item = LevelItem(s_icon.levels[t_deepest], s_icon.levels[t_deepest].highlight);
      if (t_key == XK_Escape || t_key == XK_Left) {
        // Escape ends the popup only at the top level and Left does nothing there; in a submenu
        // both go back one level.
        if (t_deepest == 0)
          r_done = t_key == XK_Escape;
        else
          CloseLevelsFrom(p_display, t_deepest);
      } else if (t_key == XK_Down || t_key == XK_Up) {
        MoveHighlight(p_display, t_key == XK_Down ? 1 : -1);
      } else if (t_key == XK_Right || t_key == XK_Return || t_key == XK_KP_Enter) {
        if (t_item < 0 || !ItemSelectable(t_item)) break;
        if (s_icon.menu.item(static_cast<uint32_t>(t_item)).has_submenu) {
          OpenSubmenu(p_display, t_deepest);
          // The level count shows whether the submenu really opened. If so, its first row that is
          // not a separator is lit, so the keyboard can carry on from there.
          if (s_icon.level_count > t_deepest + 1) MoveHighlight(p_display, 1);
        } else if (t_key != XK_Right) {
          // Return and the keypad Enter pick a plain item; Right only opens submenus.
          r_pick = t_item;
          r_done = true;
        }
      }
      break;
    }
    default:
      break;
  }
}

// Tells the popup's own events from all others in TrackMenu's loop.
bool IsMenuWindow(Window p_window) {
  for (uint32_t i = 0; i < s_icon.level_count; i++)
    if (s_icon.levels[i].window == p_window) return true;
  return false;
}

// Shows the popup at the root point until an item is picked or the menu
// is dismissed; answers the item, -1 for none.
int32_t TrackMenu(KyWindowsScreen *p_screen, int p_x, int p_y) {
  Display *t_display = p_screen->getxdisplay();
  // The font and the graphics context are made at the first popup and kept until
  // KyWindowsStatusIconClose. Without the font, drawing and measuring use fixed estimates.
  if (s_icon.font == nullptr) s_icon.font = XLoadQueryFont(t_display, "fixed");
  if (s_icon.menu_gc == nullptr) s_icon.menu_gc = XCreateGC(t_display, DefaultRootWindow(t_display), 0, nullptr);
  if (s_icon.font != nullptr) XSetFont(t_display, s_icon.menu_gc, s_icon.font->fid);
  if (!OpenLevel(t_display, -1, p_x, p_y)) return -1;
  Window t_top = s_icon.levels[0].window;
  // Sends the map request before the grab, because X refuses to grab on a window that is not yet
  // viewable.
  XSync(t_display, False);
  bool t_grabbed = false;
  for (int t_try = 0; t_try < 50 && !t_grabbed; t_try++) {
    // With owner_events True, events over this program's windows go to those windows, which lets
    // submenus get their own. Events elsewhere are reported to the top menu, so a press on another
    // program's window reaches MenuInput and dismisses the popup.
    t_grabbed = XGrabPointer(t_display, t_top, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!t_grabbed) p_screen->block(0.01);
  }
  if (t_grabbed) XGrabKeyboard(t_display, t_top, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  int32_t t_pick = -1;
  // If 50 tries bring no grab, the loop is skipped and the menu closes with -1, as it could not
  // notice presses outside.
  bool t_done = !t_grabbed;
  KyScopedRestore<KyEventState> t_saved(Kyeventstate);
  // While this is off, IconButton queues presses and releases on the icon instead of handling them
  // inside this loop.
  Kyeventstate.dispatch = false;
  while (!t_done) {
    if (XPending(t_display) == 0) {
      p_screen->block(0.25);
      continue;
    }
    XEvent t_event;
    XNextEvent(t_display, &t_event);
    if (IsMenuWindow(t_event.xany.window)) {
      if (t_event.type == Expose) {
        for (uint32_t i = 0; i < s_icon.level_count; i++)
          if (s_icon.levels[i].window == t_event.xany.window) DrawLevel(t_display, s_icon.levels[i]);
      } else {
        MenuInput(t_display, t_event, t_pick, t_done);
      }
    } else {
      // Events for other windows still go through the normal handler, so those windows keep being
      // served while the menu is up.
      KyWindowProc(p_screen, t_event, nullptr);
    }
  }
  XUngrabKeyboard(t_display, CurrentTime);
  XUngrabPointer(t_display, CurrentTime);
  CloseLevelsFrom(t_display, 0);
  XFlush(t_display);
  return t_pick;
}

// Handles a double click, or a first press that may open the menu. TrackMenu runs inside this
// call, so for a right press it returns only when the popup has closed.
void Press(KyWindowsScreen *p_screen, XButtonEvent &p_event) {
  // Unsigned subtraction stays right when the 32-bit server time wraps: from 0xFFFFFF00 to 0x20
  // gives 0x120, or 288 milliseconds.
  bool t_double = p_event.button == s_icon.last_press_button &&
                  static_cast<uint32_t>(p_event.time) - s_icon.last_press_time < Kydoubleclickinterval;
  if (t_double) {
    s_icon.last_press_button = 0;
    s_icon.double_noted = true;
    KyWindowsSendToDefaultCard(Kyname_statusIconDoubleClick, EngineButton(p_event.button));
    return;
  }
  s_icon.last_press_button = p_event.button;
  s_icon.last_press_time = static_cast<uint32_t>(p_event.time);
  if (p_event.button != Button3 || s_icon.menu.count() == 0) return;
  KyWindowsSendToDefaultCard(Kyname_statusIconMenuOpening, nullptr);
  // A handler may have removed the icon or changed the menu.
  if (s_icon.menu.count() == 0) return;
  int32_t t_pick = TrackMenu(p_screen, p_event.x_root, p_event.y_root);
  // The release went to the menu.
  s_icon.double_noted = true;
  if (t_pick < 0) return;
  // The pick is an index into the menu and is turned into a path before the message is sent, so
  // the handler gets text that does not depend on the menu.
  KyOwnedBlock<char> t_path = s_icon.menu.pickpath(static_cast<uint32_t>(t_pick));
  if (t_path) KyWindowsSendToDefaultCard(Kyname_statusIconMenuPick, t_path.get());
}

// A plain click is reported on release. A double click therefore sends one click message for its
// first half and none for its second.
void Release(XButtonEvent &p_event) {
  if (s_icon.double_noted) {
    s_icon.double_noted = false;
    return;
  }
  KyWindowsSendToDefaultCard(Kyname_statusIconClick, EngineButton(p_event.button));
}

void IconButton(KyWindowsScreen *p_screen, XButtonEvent &p_event) {
  // Leaves out wheel and extra buttons, which start at 4; EngineButton would report them as the
  // middle button.
  if (p_event.button < 1 || p_event.button > 3) return;
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  Kyeventstate.handled = true;
  if (p_event.type == ButtonPress)
    Press(p_screen, p_event);
  else
    Release(p_event);
}

}  // namespace

// A null icon removes the tray window. Otherwise the icon, menu and tooltip are copied, so the
// caller keeps its own. The answer is the state right after the call: waiting means that no tray
// has taken the icon yet.
KyWindowsStatusIconState KyWindowsStatusIconShow(KyWindowsScreen *p_screen, const KyBitmap *p_icon,
                                                 const char *p_menu, const char *p_tooltip) {
  Display *t_display = p_screen->getxdisplay();
  if (t_display == nullptr) return kKyWindowsStatusIconNone;
  MakeAtoms(t_display);
  // The old menu goes on every call, so null or empty menu text leaves the icon without a popup.
  s_icon.menu.parse(nullptr);
  if (p_icon == nullptr) {
    DestroyIconWindow(t_display);
    KyBitmapDestroy(s_icon.icon);
    s_icon.icon = nullptr;
    s_icon.state = kKyWindowsStatusIconNone;
    return s_icon.state;
  }
  KyBitmap *t_copy = nullptr;
  // If the copy cannot be made, the previous icon and state remain.
  if (!KyBitmapCreate(p_icon->width, p_icon->height, t_copy)) return s_icon.state;
  // Copied row by row, four bytes to a pixel, so the two bitmaps need not have the same stride.
  for (uint32_t y = 0; y < p_icon->height; y++)
    memcpy(KyBitmapRow(t_copy, y), KyBitmapRow(p_icon, y), static_cast<size_t>(p_icon->width) * 4u);
  KyBitmapDestroy(s_icon.icon);
  s_icon.icon = t_copy;
  size_t t_tip_length = p_tooltip != nullptr ? strlen(p_tooltip) : 0;
  // A longer tooltip is cut: of 70 bytes the first 63 are kept.
  if (t_tip_length > kTooltipLimit) t_tip_length = kTooltipLimit;
  char *t_tip;
  if (KyMemoryNewArray(t_tip_length + 1, t_tip)) {
    if (t_tip_length != 0) memcpy(t_tip, p_tooltip, t_tip_length);
    t_tip[t_tip_length] = '\0';
    s_icon.tooltip.reset(t_tip);
  }
  if (p_menu != nullptr && *p_menu != '\0') s_icon.menu.parse(p_menu);
  // An icon already in the tray is updated in place, without a new dock request.
  if (s_icon.state == kKyWindowsStatusIconDocked && s_icon.window != 0) {
    SetTooltip(t_display);
    DrawIcon(p_screen);
  } else {
    Dock(p_screen);
  }
  XFlush(t_display);
  return s_icon.state;
}

KyWindowsStatusIconState KyWindowsStatusIconGetState() { return s_icon.state; }
Window KyWindowsStatusIconWindow() { return s_icon.window; }
// The top level's window while the popup is open, otherwise 0.
Window KyWindowsStatusIconMenuWindow() { return s_icon.level_count != 0 ? s_icon.levels[0].window : 0; }

void KyWindowsScreen::setstatusicon(uint32_t p_image_id, const char *p_menu, const char *p_tooltip) {
  // The icon comes from an image object of the open stacks. Image objects
  // are not built into this runtime yet, so no id finds one and, as for any
  // image that cannot be found, the icon is removed.
  const KyBitmap *t_icon = nullptr;
  KyWindowsStatusIconState t_state = KyWindowsStatusIconShow(this, t_icon, p_menu, p_tooltip);
  // An id of 0 asks for removal, so ending up without a docked icon is then no error to report.
  if (p_image_id != 0 && t_state != kKyWindowsStatusIconDocked) KyResultSetText("status icon not available");
}

// Frees everything tied to the display connection, then resets the state so that a later show
// starts afresh. It has to run while the connection is still open for the X resources to be
// released.
void KyWindowsStatusIconClose(KyWindowsScreen *p_screen) {
  Display *t_display = p_screen->getxdisplay();
  if (t_display != nullptr) {
    CloseLevelsFrom(t_display, 0);
    DestroyIconWindow(t_display);
    if (s_icon.menu_gc != nullptr) XFreeGC(t_display, s_icon.menu_gc);
    if (s_icon.font != nullptr) XFreeFont(t_display, s_icon.font);
  }
  s_icon.menu_gc = nullptr;
  s_icon.font = nullptr;
  KyBitmapDestroy(s_icon.icon);
  s_icon.icon = nullptr;
  s_icon.tooltip.reset();
  s_icon.menu.parse(nullptr);
  s_icon.state = kKyWindowsStatusIconNone;
  // Atoms belong to the connection that made them.
  s_icon.atoms_made = false;
}

// Answers true when the event was for the icon or its tray and needs no further handling.
bool KyWindowsStatusIconEvent(KyWindowsScreen *p_screen, XEvent &p_event) {
  if (!s_icon.atoms_made) return false;
  Display *t_display = p_screen->getxdisplay();
  // A tray that starts later announces itself on the root.
  if (p_event.type == ClientMessage && p_event.xclient.window == DefaultRootWindow(t_display) &&
      p_event.xclient.message_type == s_icon.manager &&
      static_cast<Atom>(p_event.xclient.data.l[1]) == s_icon.selection) {
    // An icon that is docked or was removed is left alone; only a waiting one takes up the new
    // tray.
    if (s_icon.state == kKyWindowsStatusIconWaiting) Dock(p_screen);
    return true;
  }
  // Arrives because Dock selected structure events on the tray's window. The state falls back to
  // waiting, so the next tray to announce itself gets the icon.
  if (p_event.type == DestroyNotify && s_icon.tray != 0 && p_event.xdestroywindow.window == s_icon.tray) {
    s_icon.tray = 0;
    if (s_icon.state == kKyWindowsStatusIconDocked) s_icon.state = kKyWindowsStatusIconWaiting;
    return true;
  }
  if (s_icon.window == 0 || p_event.xany.window != s_icon.window) return false;
  switch (p_event.type) {
    case Expose:
      // Exposures come in runs that count down to 0; drawing at the last one paints the whole icon
      // once.
      if (p_event.xexpose.count == 0) DrawIcon(p_screen);
      break;
    case ButtonPress:
    case ButtonRelease:
      IconButton(p_screen, p_event.xbutton);
      break;
    case DestroyNotify:
      // The server has already destroyed the window, so its id is only forgotten. The graphics
      // context is a separate resource and still has to be freed; the next Dock makes both anew.
      s_icon.window = 0;
      if (s_icon.gc != nullptr) XFreeGC(t_display, s_icon.gc);
      s_icon.gc = nullptr;
      if (s_icon.state == kKyWindowsStatusIconDocked) s_icon.state = kKyWindowsStatusIconWaiting;
      break;
    default:
      break;
  }
  return true;
}

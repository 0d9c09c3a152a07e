// KyWindowsScreen: the screen of a run with a user interface, over an X11
// display connection (Xlib). Engine initialisation makes it through
// KyScreenCreate and opens it; when no display can be opened the start
// fails with "window system not available" in the result, and a run with
// -ui keeps the windowless base screen.
//
// What it owns: the display connection, the hidden 8 by 8 window "Kydummy"
// (property reads and the focus of last resort), the input method, the
// table of windows whose events it serves, the ring of input that arrived
// while the engine was not dispatching (event_pump.h) and the relaunch
// listener when one is opened (relaunch.h).
//
// The wait (windows_screen.cpp) blocks in poll on the X connection, the
// notification queue's wake descriptor (set by queuemessage and wakewait
// from any thread), the signal pipe, the relaunch sockets and, through the
// socket hook, the open sockets, for exactly the time to the next due
// message: an idle engine takes no processor time.
//
// Main thread only, except queuemessage and wakewait.
#ifndef KY_PLATFORM_WINDOWS_WINDOWS_SCREEN_H
#define KY_PLATFORM_WINDOWS_WINDOWS_SCREEN_H

#include <X11/Xlib.h>

#include "core/ring.h"
#include "core/screen.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/window_services.h"

struct KyWindowsPendingEvent;
class KyRelaunchListener;

// Modifier bits beyond the object model's shift, control and alt.
enum : uint32_t { kKyModifierStateCapsLock = 0x80 };

class KyWindowsScreen : public KyScreen {
 public:
  KyWindowsScreen();
  // Closes when open, frees queued input, then the base destructor.
  ~KyWindowsScreen() override;

  bool hasfeature(KyScreenFeature p_feature) override;
  // Opens the display named by -display (else DISPLAY); false with the
  // reason in the result when it cannot.
  bool open() override;
  bool close(bool p_force) override;
  const char *getdisplayname() override;
  uint16_t getwidthmm() override;
  uint16_t getheightmm() override;
  uint16_t getmaxpoints() override;
  uint16_t getvisualclass() override;
  uint16_t getdepth() override;

  // Displays and pixel scale (displays.cpp).
  KyPoint logicaltoscreenpoint(const KyPoint &p_point) override;
  KyPoint screentologicalpoint(const KyPoint &p_point) override;
  KyRectangle logicaltoscreenrect(const KyRectangle &p_rect) override;
  KyRectangle screentologicalrect(const KyRectangle &p_rect) override;
  uint16_t getwidth() override;
  uint16_t getheight() override;
  bool fetchdisplays(bool p_effective, KyDisplayInfo *&r_displays, uint32_t &r_count) override;
  bool getwindowgeometry(KyWindow p_window, KyRectangle &r_rect) override;
  void fitrecttodisplay(KyRectangle &x_rect, bool p_title_margin, uint32_t p_window_mode) override;
  KyStack *getstackatpoint(int16_t p_x, int16_t p_y) override;

  // Input queries (input_queries.cpp).
  void querymouse(int16_t &r_x, int16_t &r_y) override;
  void setmouse(int16_t p_x, int16_t p_y) override;
  uint16_t querymodifiers() override;
  bool querymousebutton(uint16_t p_button, bool &r_abort) override;
  bool getmouseclick(uint16_t p_button, bool &r_abort) override;
  bool checkabortkey() override;
  void flushevents(uint16_t p_kind) override;
  bool istripleclick() override;
  void getkeysdown(KyEvalContext &r_value) override;

  void sync(KyWindow p_window) override;
  void setinputfocus(KyWindow p_window) override;

  // Window services (window_services.cpp): showing, hiding, raising,
  // titles, the pointer grab, the beep and the input method.
  void openwindow(KyWindow p_window, bool p_activate) override;
  void closewindow(KyWindow p_window) override;
  // Destroys the X window, clears the stack's pointer to the record and
  // frees the record (made by createwindowrecord).
  void destroywindow(KyWindow p_window) override;
  void raisewindow(KyWindow p_window) override;
  void iconifywindow(KyWindow p_window) override;
  void uniconifywindow(KyWindow p_window) override;
  void setwindowtitle(KyWindow p_window, const char *p_title) override;
  void grabpointer(KyWindow p_window) override;
  void ungrabpointer() override;
  bool ispointergrabbed() const { return m_services.pointer_grabbed; }
  void beep() override;
  void getbeepproperty(int32_t p_which, KyEvalContext &r_value) override;
  void setbeepproperty(int32_t p_which, KyEvalContext &p_value) override;
  void clearime(KyWindow p_window) override;
  // Cursors (cursors.cpp).
  void resetcursors() override;
  void setcursor(KyWindow p_window, KyCursor *p_cursor) override;
  KyCursor *createcursor(KyBitmap *p_image, int32_t p_hot_x, int32_t p_hot_y) override;
  void freecursor(KyCursor *p_cursor) override;
  // The X cursor a record stands for (0: none could be made).
  Cursor getxcursor(const KyCursor *p_cursor);
  // Fonts by character set and fonts loaded from files (screen_fonts.cpp).
  uint8_t getfontcharset(const char *p_face) override;
  char *getfontforcharset(uint8_t p_charset, const char *p_face) override;
  bool loadfont(const char *p_path, bool p_globally, void *&r_handle) override;
  bool unloadfont(const char *p_path, bool p_globally, void *p_handle) override;
  // Printers (printers.cpp).
  void listprinters(KyEvalContext &r_value) override;
  // Colour management (color_management.cpp).
  KyColorTransform *createcolortransform(const KyColorTransformDescription *p_description) override;
  void destroycolortransform(KyColorTransform *p_transform) override;
  bool transformimagecolors(KyColorTransform *p_transform, KyBitmap *p_bitmap) override;
  KyNativeWindow getnativewindow(KyWindow p_window) override;
  // The record is the caller's (delete it).
  bool createwindowrecord(KyNativeWindow p_handle, KyWindow &r_window) override;
  void getvendor(KyEvalContext &r_value) override;
  uint16_t getpixelbits() override;
  KyWindow getrootwindow() override;
  void expose() override;

  // Snapshots, the backdrop, the taskbar flag and the status icon
  // (snapshot.cpp, backdrop.cpp, status_icon.cpp).
  KyBitmap *snapshot(const KyRectangle &p_rect, KyWindow p_window, const char *p_display,
                     const KyPoint *p_size) override;
  void enablebackdrop(bool p_hard) override;
  void disablebackdrop(bool p_hard) override;
  void configurebackdrop(const KyColor &p_colour, KyGfxPattern *p_pattern, KyImage *p_image) override;
  void hidetaskbar() override;
  void showtaskbar() override;
  void setstatusicon(uint32_t p_image_id, const char *p_menu, const char *p_tooltip) override;

  // Inserts under the message lock, then wakes a blocked wait.
  uint32_t queuemessage(KyObject *p_target, KyName *p_name, double p_due, KyParameter *p_parameters) override;
  bool wait(double p_seconds, bool p_dispatch, bool p_any_event) override;

  // The X side, for the window procedure, stack windows and tests.
  Display *getxdisplay() const { return m_display; }
  Window gethiddenwindow() const { return m_hidden_window; }
  // Serves the window's events from now on (selects its input, asks for
  // close requests, makes its input context). False when out of memory.
  bool adoptwindow(Window p_window);
  void forgetwindow(Window p_window);
  bool isownwindow(Window p_window) const;
  // The window's input-method context, or null (keys then go through the
  // plain keyboard mapping).
  XIC getinputcontext(Window p_window) const;
  // Records the size of an adopted window; answers whether it changed.
  bool notewindowsize(Window p_window, int p_width, int p_height);

  // The pending-input ring (event_pump.cpp).
  KyWindowsPendingEvent *getpendinginput() const { return m_pending_input.head(); }
  KyRing<KyWindowsPendingEvent> &pendinginput() { return m_pending_input; }

  // The system pixel scale: the X resource Xft.dpi / 96 while pixel
  // scaling is on, else 1 (displays.cpp).
  double getsystempixelscale();
  // Reads Xft.dpi again (after the root's resources changed).
  void refreshresources();

  // Listens for second instances on a Unix socket at the path (relaunch.h).
  bool listenforrelaunch(const char *p_path);

  // One wait for input or wake-ups, at most p_timeout seconds; answers
  // whether anything became ready.
  bool block(double p_timeout);

  // The clipboard and the primary selection (clipboard.cpp), drag and drop
  // (xdnd.cpp).
  bool ownsselection() override;
  bool setselection(KyPasteboard *p_pasteboard) override;
  KyPasteboard *getselection() override;
  void flushclipboard() override;
  bool ownsclipboard() override;
  bool setclipboard(KyPasteboard *p_pasteboard) override;
  KyPasteboard *getclipboard() override;
  KyDragAction dodragdrop(KyPasteboard *p_pasteboard, KyDragAction p_allowed, KyBitmap *p_image,
                          const KyPoint *p_offset) override;

 private:
  struct AdoptedWindow {
    Window window;
    XIC input_context;
    int width;
    int height;
  };

  void freependinginput();
  const AdoptedWindow *findwindow(Window p_window) const;

  Display *m_display;
  Window m_hidden_window;
  XIM m_input_method;
  Atom m_wm_protocols;
  Atom m_wm_delete_window;
  KyOwnedBlock<AdoptedWindow[]> m_windows;
  uint32_t m_window_count;
  uint32_t m_window_capacity;
  KyRing<KyWindowsPendingEvent> m_pending_input;
  KyRelaunchListener *m_relaunch;
  KyWindowRecord m_root_record;
  double m_resource_dpi;
  KyOwnedBlock<char> m_display_name;
  uint16_t m_open_count;
  KyWindowsServices m_services;
};

// A new screen, not yet opened; null when out of memory.
KyScreen *KyScreenCreate();
// Decides whether pixel scaling is in effect; once, after the dispatcher.
void KyPixelScaleInit();
// Neither can change while running on this platform.
bool KyPixelScaleCanSetScale();
bool KyPixelScaleCanSetUsePixelScaling();

// The opened screen, or null without a user interface.
KyWindowsScreen *KyWindowsScreenGet();

#endif

// KyScreen: the engine's one interface to the windowing system, held in
// Kyscreen for the whole run.
//
// The class is concrete: every operation has a neutral answer, and the base
// class itself is the screen of a run without a user interface. A windowing
// screen derives from it and overrides what it can do. Callers treat null
// windows, bitmaps, cursors and pasteboards as not available and false as
// not done.
//
// Besides the windowing operations the screen owns the engine-side state that
// every screen shares: the pending-message queue, the ring of moving objects
// and the process-signal delivery (core/pending.h), the wait callbacks, the
// beep sound, the lockMoves state and the display cache.
//
// Main thread only, except wakewait (any thread; it only sets the
// notification queue's wake event) and queuemessage (any thread). The
// message lock guards the pending-message array: every read and change of
// it, on any thread, holds the lock; delivery runs outside it.
#ifndef KY_CORE_SCREEN_H
#define KY_CORE_SCREEN_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/pending.h"
#include "core/ring.h"
#include "core/screen_types.h"
#include "core/string_slice.h"
#include "platform/host/sync.h"

class KyObject;
class KyStack;
class KyImage;
class KyEvalContext;
class KyParameter;
class KyPrinter;
class KyPasteboard;
class KyScriptEnvironment;
struct KyName;
struct KyBitmap;
struct KyGfxPattern;
struct KyColorTransform;
struct KyColorTransformDescription;

// Features a screen may offer (hasfeature).
enum KyScreenFeature : uint32_t {
  kKyScreenFeatureFileDialogs = 1,
  kKyScreenFeatureColorDialog = 2,
  kKyScreenFeaturePrintDialogs = 3,
};

// Drag-and-drop actions (dodragdrop); the answer 0 is none.
typedef uint32_t KyDragAction;
enum : KyDragAction {
  kKyDragActionNone = 0,
  kKyDragActionCopy = 1,
  kKyDragActionMove = 2,
  kKyDragActionLink = 4,
};

typedef void (*KyWaitCallbackFunction)(void *p_context);
struct KyWaitCallback {
  std::unique_ptr<KyWaitCallback> next;
  KyWaitCallbackFunction callback;
  void *context;
};

class KyScreen {
 public:
  KyScreen();

  // Virtual operations, in slot order.

  // Removes every pending message (freeing its parameters and name) and every
  // move, frees the wait callbacks and the display cache.
  virtual ~KyScreen();

  // "internal" or "system" (caseless) is kept; anything else answers false.
  virtual bool setbeepsound(const char *p_name);
  // The stored name, "system" when none was set.
  virtual const char *getbeepsound();
  virtual bool hasfeature(KyScreenFeature p_feature);
  virtual bool open();
  virtual bool close(bool p_force);
  virtual const char *getdisplayname();
  virtual void resetcursors();
  virtual void setcursor(KyWindow p_window, KyCursor *p_cursor);
  virtual void grabpointer(KyWindow p_window);
  virtual void ungrabpointer();
  virtual uint16_t getwidthmm();
  virtual uint16_t getheightmm();
  virtual uint16_t getmaxpoints();
  virtual uint16_t getvisualclass();
  virtual uint16_t getdepth();
  virtual KyPoint logicaltoscreenpoint(const KyPoint &p_point);
  virtual KyPoint screentologicalpoint(const KyPoint &p_point);
  virtual KyRectangle logicaltoscreenrect(const KyRectangle &p_rect);
  virtual KyRectangle screentologicalrect(const KyRectangle &p_rect);
  virtual uint16_t getwidth();
  virtual uint16_t getheight();
  // A new list (KyMemoryFree it) and its count; false when there are no
  // displays.
  virtual bool fetchdisplays(bool p_effective, KyDisplayInfo *&r_displays, uint32_t &r_count);
  virtual bool getwindowgeometry(KyWindow p_window, KyRectangle &r_rect);
  // Moves the rectangle onto the nearest display, keeping room for a title
  // bar when asked, as the window mode places it.
  virtual void fitrecttodisplay(KyRectangle &x_rect, bool p_title_margin, uint32_t p_window_mode);
  // The pointer position; the windowless screen leaves the outputs untouched.
  virtual void querymouse(int16_t &r_x, int16_t &r_y);
  virtual void setmouse(int16_t p_x, int16_t p_y);
  virtual KyStack *getstackatpoint(int16_t p_x, int16_t p_y);
  virtual bool isfullscreenonly();
  // The display's viewport.
  virtual KyRectangle getfullscreenrect(const KyDisplayInfo *p_display);
  virtual void openwindow(KyWindow p_window, bool p_activate);
  virtual void closewindow(KyWindow p_window);
  virtual void destroywindow(KyWindow p_window);
  virtual void raisewindow(KyWindow p_window);
  virtual void iconifywindow(KyWindow p_window);
  virtual void uniconifywindow(KyWindow p_window);
  virtual void setwindowtitle(KyWindow p_window, const char *p_title);
  virtual void notifystack(KyStack *p_stack);
  virtual void sync(KyWindow p_window);
  // Called with the target stack's window before every message is sent.
  virtual void preparemessagewindow(KyWindow p_window);
  virtual void beep();
  virtual void setinputfocus(KyWindow p_window);
  virtual void setcopyinvalidates(bool p_invalidates);
  virtual void copyarea(KyWindow p_source, KyWindow p_destination, uint32_t p_ink, const KyRectangle &p_source_rect,
                        int16_t p_destination_x, int16_t p_destination_y);
  virtual KyColorTransform *createcolortransform(const KyColorTransformDescription *p_description);
  virtual void destroycolortransform(KyColorTransform *p_transform);
  virtual bool transformimagecolors(KyColorTransform *p_transform, KyBitmap *p_bitmap);
  virtual KyCursor *createcursor(KyBitmap *p_image, int32_t p_hot_x, int32_t p_hot_y);
  virtual void freecursor(KyCursor *p_cursor);
  virtual KyNativeWindow getnativewindow(KyWindow p_window);
  virtual bool createwindowrecord(KyNativeWindow p_handle, KyWindow &r_window);
  virtual void getbeepproperty(int32_t p_which, KyEvalContext &r_value);
  virtual void setbeepproperty(int32_t p_which, KyEvalContext &p_value);
  virtual void getvendor(KyEvalContext &r_value);
  virtual uint16_t getpixelbits();
  virtual KyWindow getrootwindow();
  // A new bitmap of the area, or null.
  virtual KyBitmap *snapshot(const KyRectangle &p_rect, KyWindow p_window, const char *p_display,
                             const KyPoint *p_size);
  virtual void enablebackdrop(bool p_hard);
  virtual void disablebackdrop(bool p_hard);
  virtual void configurebackdrop(const KyColor &p_colour, KyGfxPattern *p_pattern, KyImage *p_image);
  virtual void hidemenubar();
  virtual void hidetaskbar();
  virtual void showmenubar();
  virtual void showtaskbar();
  // The default colour of each object colour slot, or null.
  virtual const KyColor *getdefaultcolors();
  virtual void expose();
  virtual bool checkabortkey();
  virtual void notifywindowraised(KyWindow p_window);
  virtual void notifywindowopened(KyWindow p_window);
  virtual void notifyfocuschanged();
  virtual uint16_t querymodifiers();
  virtual bool querymousebutton(uint16_t p_button, bool &r_down);
  virtual bool getmouseclick(uint16_t p_button, bool &r_clicked);
  // Takes a new id and inserts the message by due time; answers the id, 0
  // when out of memory or when the message lock could not be had within a
  // second (the parameters are freed then; nothing is ever inserted
  // without the lock).
  virtual uint32_t queuemessage(KyObject *p_target, KyName *p_name, double p_due, KyParameter *p_parameters);
  // Runs rounds of callbacks, due messages, signals and sleeping for up to
  // p_seconds; with p_any_event, returns after the first round in which
  // something happened. True when quitting.
  virtual bool wait(double p_seconds, bool p_dispatch, bool p_any_event);
  // Ends a wait in progress; any thread.
  virtual void wakewait();
  virtual void flushevents(uint16_t p_kind);
  virtual void updatemenubar(bool p_flag);
  virtual bool istripleclick();
  virtual void getkeysdown(KyEvalContext &r_value);
  virtual uint8_t getfontcharset(const char *p_face);
  // A new C string (KyMemoryFree it), or null when out of memory.
  virtual char *getfontforcharset(uint8_t p_charset, const char *p_face);
  virtual void clearime(KyWindow p_window);
  virtual void activateime(KyWindow p_window);
  virtual void seticon(uint32_t p_image_id);
  virtual void seticonmenu(const char *p_menu);
  virtual void setstatusicon(uint32_t p_image_id, const char *p_menu, const char *p_tooltip);
  virtual void enactraisewindows();
  // A new printer (delete it), or null when out of memory.
  virtual KyPrinter *createprinter();
  virtual void listprinters(KyEvalContext &r_value);
  virtual bool ownsselection();
  virtual bool setselection(KyPasteboard *p_pasteboard);
  virtual KyPasteboard *getselection();
  virtual void flushclipboard();
  virtual bool ownsclipboard();
  virtual bool setclipboard(KyPasteboard *p_pasteboard);
  virtual KyPasteboard *getclipboard();
  virtual KyDragAction dodragdrop(KyPasteboard *p_pasteboard, KyDragAction p_allowed, KyBitmap *p_image,
                                  const KyPoint *p_offset);
  virtual KyScriptEnvironment *createscriptenvironment(const char *p_language);
  virtual bool loadfont(const char *p_path, bool p_globally, void *&r_handle);
  virtual bool unloadfont(const char *p_path, bool p_globally, void *p_handle);
  virtual void notifycontrolfocused(KyStack *p_stack, uint32_t p_control_id);
  virtual void notifycontrolunfocused(KyStack *p_stack, uint32_t p_control_id);
  virtual void notifytextinput();

  // Non-virtual operations, the same on every screen.

  // The mouse and click position: kept in stack coordinates, given and taken
  // in that stack's window coordinates (kept as given without a stack).
  void setmouseloc(KyStack *p_stack, KyPoint p_point);
  void getmouseloc(KyStack *&r_stack, KyPoint &r_point);
  void setclickloc(KyStack *p_stack, KyPoint p_point);
  void getclickloc(KyStack *&r_stack, KyPoint &r_point);

  // The cached display list while it is valid for the same effective flag,
  // else fetched anew. The list belongs to the screen; the answer is its
  // count (0 with r_displays null when there are none).
  uint32_t getdisplays(const KyDisplayInfo *&r_displays, bool p_effective);
  // Fetches the list anew, compares it bytewise with the cached one and
  // replaces the cache.
  void getdisplayschanged(bool &r_changed);
  // The display overlapping the rectangle most, else the one whose centre is
  // nearest; null without displays.
  const KyDisplayInfo *getnearestdisplay(const KyRectangle &p_rect);
  // The largest pixel scale of all displays, 1 without displays.
  float getmaxpixelscale();

  // Wait callbacks, run front to back in every wait round.
  bool addwaitcallback(KyWaitCallbackFunction p_callback, void *p_context, KyWaitCallback *&r_node);
  void removewaitcallback(KyWaitCallback *p_node);
  void runcallbacks();

  // The pixel from the high bytes of the components, and the reverse.
  void alloccolor(KyColor &x_colour);
  void querycolor(KyColor &x_colour);

  // Colour texts (core/color_names.cpp). parsecolor takes three numbers
  // separated by commas, one palette number, "#" with hexadecimal digits or a
  // name; with a name slot, its old text is freed and it receives a copy of a
  // name as written (null for other forms). The pixel is not computed.
  static bool parsecolor(const KyStringSlice &p_text, KyColor &r_colour, char **x_name);
  // One colour a line for the first p_count lines; empty and missing lines
  // give unset colours (flags 0, no name). A bad line frees the names made
  // so far and answers false.
  static bool parsecolors(const KyStringSlice &p_text, KyColor *r_colours, char **r_names, uint16_t p_count);
  // Every colour name, one a line; false when out of memory.
  static bool listcolornames(KyEvalContext &r_context);
  // The colour of the screen pixel at (x, y). False when the screen could
  // not be read; the colour is then the screen's background colour.
  bool getpixelcolor(int16_t p_x, int16_t p_y, KyColor &r_colour);

  // Pending messages (core/pending.cpp). Ids are 1, 2, 3 ... for the whole
  // run; engine timers carry 0. Every operation that queues takes the
  // parameters, also when it fails (they are freed then), and holds its own
  // reference to the name.
  uint32_t insertmessage(KyObject *p_target, KyName *p_name, double p_due, uint32_t p_id,
                         KyParameter *p_parameters);
  // The send-in-time path: false (nothing queued) when more than 65535
  // messages are pending; otherwise the result becomes the new id.
  bool delaymessage(KyObject *p_target, KyName *p_name, double p_due, KyParameter *p_parameters);
  // Due now, with up to two texts as parameters (the second only with the
  // first); answers the id, 0 when nothing could be queued.
  uint32_t postmessage(KyObject *p_target, KyName *p_name, const char *p_first, const char *p_second);
  // Replaces every pending message of that object and name (caseless) by one
  // engine timer due in p_milliseconds.
  void addtimer(KyObject *p_target, KyName *p_name, uint32_t p_milliseconds);
  void removemessage(uint32_t p_index, bool p_free);
  void cancelmessage(uint32_t p_id);
  void cancelmessages(KyObject *p_target, KyName *p_name);
  uint32_t reschedulemessage(uint32_t p_index, double p_due);
  // The pendingMessages text into the context; false when out of memory or
  // when long ids cannot be made.
  bool listmessages(KyEvalContext &r_context);
  // Delivers at most one due message; may lower x_next to the time the next
  // round is wanted. Answers whether a message was delivered.
  bool handlemessages(double &x_now, double &x_next, bool p_dispatch);
  uint32_t getmessagecount() const;
  const KyPendingMessage *getmessages() const { return m_messages.get(); }

  // The message lock (recursive); the timed form answers false when it
  // could not be had in time.
  bool entermessagelock(uint32_t p_milliseconds);
  void entermessagelock() const;
  void leavemessagelock() const;

  // Moving objects. The record takes the points (allocated with the core
  // memory helpers). x_duration 0 means at moveSpeed, and then receives the
  // duration.
  void addmove(KyObject *p_object, KyPoint *p_points, uint16_t p_count, double &x_duration, bool p_waiting);
  void handlemoves(double p_now, double &x_next);
  void stopmove(KyObject *p_object, bool p_finish);
  void setlockmoves(bool p_flag);
  bool getlockmoves() const { return m_lock_moves; }
  bool listmoves(KyEvalContext &r_context);
  bool hasmoves() const { return !m_moving_objects.empty(); }
  KyMovingObject *getmovingobjects() const { return m_moving_objects.head(); }

  // Sends "signal" for each process signal counted since the last call;
  // answers whether any was sent.
  bool handlesignals();

 private:
  void resetdisplays();
  KyOwnedBlock<KyDisplayInfo> fetchowneddisplays(bool p_effective, uint32_t &r_count);
  double gettime();
  KyMovingObject *findmove(KyObject *p_object);
  void finishmove(KyMovingObject *p_move, bool p_notify);

  KyRing<KyMovingObject> m_moving_objects;
  bool m_lock_moves;
  double m_lock_time;
  uint32_t m_last_message_id;
  KyOwnedBlock<KyPendingMessage[]> m_messages;
  uint32_t m_message_count;
  uint32_t m_message_capacity;
  const char *m_beep_sound;
  std::unique_ptr<KyWaitCallback> m_wait_callbacks;
  mutable KyHostCriticalSection m_message_lock;

  KyOwnedBlock<KyDisplayInfo> m_displays;
  uint32_t m_display_count;
  bool m_displays_effective;
  bool m_displays_cached;
};

extern KyScreen *Kyscreen;

// The mouse and click state of the screen's non-virtual operations.
extern KyStack *Kymousestack;
extern KyPoint Kymouseloc;
extern KyStack *Kyclickstack;
extern KyPoint Kyclickloc;

// When a redraw is pending, redraws.
void KyScreenUpdateIfNeeded();

// Puts the text into msg: mode 2 appends, 1, 3 and 4 replace; other modes
// answer false. The answer is whether the store succeeded.
bool KyMsgVariablePut(KyEvalContext &p_context, uint32_t p_mode, const KyStringSlice &p_text);

// Global properties that have no effect in this runtime.
enum KyScreenFixedProperty : uint32_t {
  kKyScreenFixedPropertyColorMap,
  kKyScreenFixedPropertyErrorMode,
  kKyScreenFixedPropertyOutputTextEncoding,
  kKyScreenFixedPropertyOutputLineEndings,
  kKyScreenFixedPropertySessionSavePath,
  kKyScreenFixedPropertySessionCookieName,
  kKyScreenFixedPropertySessionId,
  kKyScreenFixedPropertySessionLifetime,
};
// The constant answer: a text ("fixed", "") or, with r_is_number, a number
// (errorMode 0, sessionLifetime 0, and the codes 1 of outputTextEncoding and
// 2 of outputLineEndings, which the property getter turns into their text).
void KyScreenGetFixedProperty(KyScreenFixedProperty p_property, const char *&r_text, double &r_number,
                              bool &r_is_number);
// Whether setting is accepted: every one but colorMap, with no effect.
bool KyScreenSetFixedProperty(KyScreenFixedProperty p_property);

#endif

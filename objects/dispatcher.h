// KyDispatcher: the one root object above every stack (held in
// Kydispatcher). It owns the main stacks and the two side rings of stacks
// that are no main stacks (menus and engine stacks), answers the inherited
// defaults every object falls back to, and ends the message path: the stacks
// in use from the newest, then the back scripts, then message watching.
//
// Rules kept here:
// - the first main stack is the head of the main-stack ring; the home stack
//   falls back to it when the home stack goes;
// - a property set on the dispatcher is accepted and changes nothing;
// - a read that fails leaves no stack behind and the main-stack list as it
//   was; a binary save that fails leaves the old file under its own name.
//
// Main thread, script fiber only; nothing here is locked.
#ifndef KY_OBJECTS_DISPATCHER_H
#define KY_OBJECTS_DISPATCHER_H

#include <cstdint>

#include "core/ring.h"
#include "core/screen.h"
#include "core/screen_types.h"
#include "objects/object.h"

class KyPasteboard;
class KyStack;
struct KyFontList;
struct KyStream;

// Codes of the dispatcher's stack-file operations; the reason of a failure
// is in the result.
enum KyDispatcherFileStatus : uint32_t {
  kKyDispatcherFileDone = 0,
  kKyDispatcherFileFailed = 2,
  kKyDispatcherFileUnavailable = 2,
};

// The newest stack-file version this runtime reads (the version function's
// answer); version texts compare byte by byte.
inline constexpr char kKyStackFileNewestVersion[] = "6.7.5";
// Room for a version text and its NUL.
enum : uint32_t { kKyStackFileVersionSize = 9 };

class KyExternalHandlerList;

class KyDispatcher : public KyObject {
 public:
  KyDispatcher();
  // Deletes every main stack, side stack and URL image.
  ~KyDispatcher() override;

  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override;
  KyExecStatus handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                      KyObject *p_pass_from) override;
  // True when asked with true or when there is no user interface.
  virtual bool allowsediting(bool p_flag);

  // Main stacks and side rings. The dispatcher owns what is in them.
  void appendstack(KyStack *p_stack);
  void removestack(KyStack *p_stack);
  KyStack *getstacks() const { return firststack(); }
  bool ismainstack(KyStack *p_stack) const;
  bool isenginestack(KyStack *p_stack) const;
  void appendmenu(KyStack *p_stack);
  void removemenu(KyStack *p_stack);
  KyStack *getmenus() const { return firstmenu(); }
  void appendenginestack(KyStack *p_stack);
  void removeenginestack(KyStack *p_stack);
  KyStack *getenginestacks() const { return firstenginestack(); }
  void destroystack(KyStack *p_stack, bool p_remove);
  bool getmainstacknames(KyEvalContext &r_context);

  // Lookups.
  KyStack *findstackbywindow(KyNativeWindow p_window);
  KyStack *findstackbyplatformwindow(KyWindow p_window);
  // Open stacks first, then stack files by that name (objects/stack_file.cpp).
  KyStack *findstackbyname(KyName *p_name);
  KyStack *findstackbyaltid(uint16_t p_alt_id);
  KyObject *findobjectbyid(uint32_t p_type, uint32_t p_id);
  KyObject *getobjectbyname(uint32_t p_type, KyName *p_name);
  // For each main stack, each of its substacks whose owner is that main
  // stack; stops at the first false answer.
  bool visitstacks(bool (*p_callback)(KyStack *p_stack, void *p_data), void *p_data);

  // The inherited defaults; setting is accepted and changes nothing.
  KyExecStatus getdefaultprop(uint32_t p_parent_id, KyPropertyCode p_which, KyEvalContext &r_value,
                              bool p_effective);
  KyExecStatus setdefaultprop(uint32_t p_parent_id, KyPropertyCode p_which, KyEvalContext &p_value,
                              bool p_effective);

  // Stack files (objects/stack_file.cpp). On failure r_stack is null.
  // The header: the stream is left after it and the version text filled in.
  KyDispatcherFileStatus readheader(KyStream *p_stream, char r_version[kKyStackFileVersionSize]);
  // A binary stack file, a script-only stack file, a HyperCard stack or (as
  // the first stack) a plain script. p_name is the name the caller asked for.
  KyDispatcherFileStatus readfile(const char *p_path, const char *p_name, KyStream *p_stream, KyStack *&r_stack);
  KyDispatcherFileStatus loadfile(const char *p_path, const char *p_name, KyStream *p_stream, KyStack *&r_stack);
  // Opens the file at the path and loads it.
  KyDispatcherFileStatus loadfile(const char *p_path, KyStack *&r_stack);
  // The capsule's stack, which becomes the only main stack.
  KyDispatcherFileStatus readstartup(KyStream *p_stream, KyStack *&r_stack);
  // Saves in the stack's own form. A null or empty path means its file name.
  KyDispatcherFileStatus savestackfile(KyStack *p_stack, const char *p_path);
  KyDispatcherFileStatus savestack(KyStack *p_stack, const char *p_path);
  KyDispatcherFileStatus savescriptonly(KyStack *p_stack, const char *p_path);
  // Searches the disk for a stack file by name or path and reads it.
  KyDispatcherFileStatus findstackfile(const char *p_name, KyStack *&r_stack);
  // The component in each folder of the variable's list; the first file
  // that opens gives the path and stream.
  bool findinpathlist(const char *p_component, const char *p_variable, KyOwnedBlock<char> &r_path,
                      KyStream *&r_stream);

  // Fonts come from the platform font list, which is not there yet: null.
  KyFont *getfont(KyName *p_face, uint16_t p_size, uint16_t p_style, uint32_t p_flags);
  void flushfonts();

  // Pastes the clipboard; false when nothing could be pasted. The object's
  // own paste (of a pasted object) stays reachable beside it.
  using KyObject::paste;
  bool paste(KyObject **r_object, bool p_explicit);
  // Forgets the cursors of every main stack.
  void clearcursors();

  KyObject *gettrackedmenu() const { return m_tracked_menu; }
  void settrackedmenu(KyObject *p_object) { m_tracked_menu = p_object; }
  bool isdragging() const { return m_drag_over; }
  bool islocaldrag() const { return m_local_drag; }

  // The window entries (objects/dispatcher_window.cpp): each finds the
  // stack of the window and hands the event to it, or to the object that
  // tracks a menu. Points are window coordinates.
  void windowclose(KyWindow p_window);
  void windowfocusin(KyWindow p_window);
  void windowfocusout(KyWindow p_window);
  // Answers whether the key was used.
  bool windowkeydown(KyWindow p_window, const char *p_text, uint32_t p_keysym);
  void windowkeyup(KyWindow p_window, const char *p_text, uint32_t p_keysym);
  void windowmousemove(KyWindow p_window, int16_t p_x, int16_t p_y);
  void windowmousedown(KyWindow p_window, uint16_t p_button);
  void windowmouseup(KyWindow p_window, uint16_t p_button);
  void windowdoubledown(KyWindow p_window, uint16_t p_button);
  void windowdoubleup(KyWindow p_window, uint16_t p_button);
  // The window moved or changed size.
  void windowmoved(KyWindow p_window);
  void windowdragstart(KyWindow p_window);
  // The mouse entries of a stack (none: only a tracked menu hears them).
  void stackmousemove(KyStack *p_stack, int16_t p_x, int16_t p_y);
  void stackmousedown(KyStack *p_stack, uint16_t p_button);
  void stackmouseup(KyStack *p_stack, uint16_t p_button);
  void trackmenu(KyObject *p_object);
  void untrackmenu();
  void closetrackedmenu();
  // A drag over one of the runtime's windows; the pasteboard is borrowed
  // for the drag.
  void dragenter(KyWindow p_window, KyPasteboard *p_pasteboard);
  KyDragAction dragmove(KyWindow p_window, int16_t p_x, int16_t p_y);
  void dragleave(KyWindow p_window);
  KyDragAction dragdrop(KyWindow p_window);
  void enddrag(bool p_local_end);

  // Object editing (objects/stack_file.cpp): reads back the stack file bytes
  // that KyStack::clonestack wrote into memory, into a new stack of no list.
  KyDispatcherFileStatus readstackcopy(KyStream *p_stream, KyStack *&r_stack);

  // The global set of plug-ins (objects/dispatcher_externals.cpp): loads one
  // library into it (made on first use, dropped while it has no handler);
  // false when the library gave no plug-in or plug-ins are not allowed.
  bool loadexternal(const char *p_name);
  KyExternalHandlerList *getexternalhandlers() const { return m_externals; }

 private:
  // The kinds of input readfile takes (objects/stack_file.cpp).
  KyDispatcherFileStatus readstackrecords(const char *p_path, KyStream *p_stream, const char *p_version,
                                          KyStack *&r_stack);
  // p_script lies in the text the caller keeps, after the first line.
  KyDispatcherFileStatus readscriptonlystack(const char *p_path, const char *p_name,
                                             const KyStringSlice &p_script, KyStack *&r_stack);
  KyDispatcherFileStatus importstack(const char *p_name, KyStream *p_stream, KyStack *&r_stack);
  KyDispatcherFileStatus runplainscript(KyOwnedBlock<char> p_text, uint32_t p_length, KyStack *&r_stack);
  KyDispatcherFileStatus addreadstack(const char *p_path, KyStack *p_stack, KyStack *&r_stack);

  // The rings own their stacks (all of them KyStacks, which this header
  // knows only by name); the remove calls hand a stack back to the caller.
  KyStack *firststack() const;
  KyStack *firstmenu() const;
  KyStack *firstenginestack() const;
  KyRing<KyObject> m_stacks;
  KyFontList *m_fonts;
  KyObject *m_tracked_menu;
  KyRing<KyObject> m_menus;
  bool m_local_drag;
  bool m_drag_over;
  bool m_drag_end_sent;
  KyPasteboard *m_drop_pasteboard = nullptr;
  KyRing<KyObject> m_engine_stacks;
  KyExternalHandlerList *m_externals = nullptr;
};

// Sends "startUp" to the current card of the default stack. With the
// relaunch check, a start that an instance already running took over
// (KyStartupHandover) sends nothing and ends the run with exit code 0.
void KyDispatcherStartup(bool p_relaunch_check);

// KyStartupHandover: the single-instance hand-over, which the program
// owns. Main thread, during start-up.
// - handover: true when an instance already running took this start over.
class KyStartupHandover {
 public:
  virtual ~KyStartupHandover() = default;
  virtual bool handover() = 0;
};

// The home stack: the default stack returns to it after every event.
extern KyStack *Kyhomestack;
// The library stacks in use, in the order they were started.
extern KyStack **Kystacksinuse;
extern uint16_t Kystacksinusecount;
// Appends the stack (or moves it to the end); false when out of memory.
bool KyStacksInUseAdd(KyStack *p_stack);
void KyStacksInUseRemove(KyStack *p_stack);
void KyStacksInUseFree();

// The modifier bits at the last drag move.
extern uint32_t Kydragmodifiers;

#endif

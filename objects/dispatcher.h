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
// - stack files are read and written elsewhere: until that exists, loading
//   and finding stack files fail plainly.
//
// Main thread, script fiber only; nothing here is locked.
#ifndef KY_OBJECTS_DISPATCHER_H
#define KY_OBJECTS_DISPATCHER_H

#include <cstdint>

#include "core/screen_types.h"
#include "objects/object.h"

class KyStack;
struct KyFontList;

// Codes of the dispatcher's file operations while stack files cannot be
// read.
enum KyDispatcherFileStatus : uint32_t {
  kKyDispatcherFileDone = 0,
  kKyDispatcherFileUnavailable = 2,
};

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
  KyStack *getstacks() const { return m_stacks; }
  bool ismainstack(KyStack *p_stack) const;
  bool isenginestack(KyStack *p_stack) const;
  void appendmenu(KyStack *p_stack);
  void removemenu(KyStack *p_stack);
  KyStack *getmenus() const { return m_menus; }
  void appendenginestack(KyStack *p_stack);
  void removeenginestack(KyStack *p_stack);
  KyStack *getenginestacks() const { return m_engine_stacks; }
  void destroystack(KyStack *p_stack, bool p_remove);
  bool getmainstacknames(KyEvalContext &r_context);

  // Lookups.
  KyStack *findstackbywindow(KyNativeWindow p_window);
  KyStack *findstackbyplatformwindow(KyWindow p_window);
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

  // Stack files. Until they can be read every one of these fails: the
  // result says "can't read stack files", and r_stack stays null.
  KyDispatcherFileStatus loadfile(const char *p_path, KyStack *&r_stack);
  char *findstackfile(KyName *p_name);

  // Fonts come from the platform font list, which is not there yet: null.
  KyFont *getfont(KyName *p_face, uint16_t p_size, uint16_t p_style, uint32_t p_flags);
  void flushfonts();

  // Pastes the clipboard; false when nothing could be pasted.
  bool paste(KyObject **r_object, bool p_explicit);
  // Forgets the cursors of every main stack.
  void clearcursors();

  KyObject *gettrackedmenu() const { return m_tracked_menu; }
  void settrackedmenu(KyObject *p_object) { m_tracked_menu = p_object; }
  bool isdragging() const { return m_drag_over; }

 private:
  KyStack *m_stacks;
  KyFontList *m_fonts;
  KyObject *m_tracked_menu;
  KyStack *m_menus;
  bool m_local_drag;
  bool m_drag_over;
  bool m_drag_end_sent;
  KyStack *m_engine_stacks;
};

// Sends "startUp" to the current card of the default stack. The relaunch
// check hands the start over to a running instance where the build mode has
// one; none exists in this build, so the check never ends the process.
void KyDispatcherStartup(bool p_relaunch_check);

// The home stack: the default stack returns to it after every event.
extern KyStack *Kyhomestack;
// The library stacks in use, in the order they were started.
extern KyStack **Kystacksinuse;
extern uint16_t Kystacksinusecount;
// Appends the stack (or moves it to the end); false when out of memory.
bool KyStacksInUseAdd(KyStack *p_stack);
void KyStacksInUseRemove(KyStack *p_stack);
void KyStacksInUseFree();

#endif

// The dispatcher: the main stacks and side rings, the inherited defaults,
// the end of the message path, stack lookups and the start-up message.
#include "objects/dispatcher.h"
#include "objects/externals.h"

#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/variable.h"
#include "core/seam.h"
#include "objects/control.h"
#include "objects/message_path.h"
#include "objects/object_pickle.h"
#include "objects/stack.h"
#include "objects/paint_editing.h"
#include "script/global_settings.h"
#include "script/transfer.h"

KyStack *Kyhomestack = nullptr;
KyStack **Kystacksinuse = nullptr;
uint16_t Kystacksinusecount = 0;

namespace {

enum : uint16_t {
  kKyErrorRecursionLimit = 2,
  kKyErrorUnknownProperty = 348,
};

KyStack *NextStack(KyStack *p_stack) { return static_cast<KyStack *>(p_stack->next()); }

// The window of an open stack, iconic ones included: a restore comes to
// an iconic window.
KyWindow OpenWindowOf(KyStack *p_stack) { return p_stack->isopen() ? p_stack->getwindowrecord() : nullptr; }

// The stack and then its substacks whose window has that handle.
KyStack *FindInFamily(KyStack *p_stack, KyNativeWindow p_window) {
  KyWindow t_window = OpenWindowOf(p_stack);
  if (t_window != nullptr && t_window != kKyWindowlessWindow && t_window->handle == p_window) return p_stack;
  KyStack *t_substacks = p_stack->getsubstacks();
  if (t_substacks == nullptr) return nullptr;
  KyStack *t_substack = t_substacks;
  do {
    KyWindow t_sub_window = OpenWindowOf(t_substack);
    if (t_sub_window != nullptr && t_sub_window != kKyWindowlessWindow && t_sub_window->handle == p_window)
      return t_substack;
    t_substack = NextStack(t_substack);
  } while (t_substack != t_substacks);
  return nullptr;
}

KyStack *FindInRing(KyStack *p_head, KyNativeWindow p_window) {
  if (p_head == nullptr) return nullptr;
  KyStack *t_stack = p_head;
  do {
    KyStack *t_found = FindInFamily(t_stack, p_window);
    if (t_found != nullptr) return t_found;
    t_stack = NextStack(t_stack);
  } while (t_stack != p_head);
  return nullptr;
}

// One step of the path's end: 8 marks the pass, 10 goes on, anything else
// answers.
bool TakeAnswer(KyExecStatus p_answer, bool &x_passed, KyExecStatus &r_final) {
  if (p_answer == kKyExecStatusPass) {
    x_passed = true;
    return false;
  }
  if (p_answer == kKyExecStatusNotHandled) return false;
  r_final = p_answer;
  return true;
}

// The screen's colour for a default pixel. The screen keeps no black,
// white or background colour records of its own yet: black and white are
// fixed, the background is the screen's default back colour when it has
// one, else white.
uint32_t DefaultPixel(KyPropertyCode p_which) {
  switch (p_which) {
    case kKyPropertyTopPixel: return 0xFFFFFF;
    case kKyPropertyBackPixel: {
      const KyColor *t_defaults = Kyscreen != nullptr ? Kyscreen->getdefaultcolors() : nullptr;
      if (t_defaults != nullptr) return t_defaults[1].pixel & 0xFFFFFF;
      return 0xFFFFFF;
    }
    default: return 0x000000;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

KyDispatcher::KyDispatcher()
    : m_fonts(nullptr),
      m_tracked_menu(nullptr),
      m_local_drag(false),
      m_drag_over(false),
      m_drag_end_sent(false) {
  m_flags = 0;
  setname("dispatch");
}

KyDispatcher::~KyDispatcher() {
  while (!m_stacks.empty()) {
    std::unique_ptr<KyObject> t_stack = m_stacks.take(m_stacks.head());
    if (Kyhomestack == t_stack.get()) Kyhomestack = firststack();
    if (Kydefaultstack == t_stack.get()) Kydefaultstack = Kyhomestack;
  }
  m_menus.clear();
  m_engine_stacks.clear();
  flushfonts();
  KyStacksInUseFree();
  delete m_externals;
  m_externals = nullptr;
  if (Kydispatcher == this) Kydispatcher = nullptr;
}

// ---------------------------------------------------------------------------
// Object operations

KyExecStatus KyDispatcher::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                   bool p_effective) {
  return getdefaultprop(p_part_id, p_which, r_value, p_effective);
}

KyExecStatus KyDispatcher::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                   bool p_effective) {
  return setdefaultprop(p_part_id, p_which, p_value, p_effective);
}

KyExecStatus KyDispatcher::handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                                  KyObject *) {
  if (KyStackDepthExceeded()) {
    KyExecErrorAdd(kKyErrorRecursionLimit, 0, 0);
    Kyerrorobject = firststack();
    return kKyExecStatusError;
  }

  KyExecStatus t_status = kKyExecStatusNotHandled;
  bool t_passed = false;
  KyExecStatus t_final;

  // A handler may start or stop library stacks: the count is read anew.
  for (uint32_t i = Kystacksinusecount; i > 0; i--) {
    if (i > Kystacksinusecount) continue;
    KyExecStatus t_answer = Kystacksinuse[i - 1]->handle(p_kind, p_message, p_parameters, nullptr);
    if (TakeAnswer(t_answer, t_passed, t_final)) return t_final;
  }
  if (t_passed) t_status = kKyExecStatusPass;

  // Entries are only disabled while the path runs, never unlinked.
  if (!Kybackscripts.empty()) {
    KyScriptListEntry *t_entry = Kybackscripts.head();
    do {
      if (t_entry->disabled == 0 && t_entry->object != nullptr) {
        KyExecStatus t_answer = t_entry->object->handle(p_kind, p_message, p_parameters, nullptr);
        if (TakeAnswer(t_answer, t_passed, t_final)) return t_final;
      }
      t_entry = static_cast<KyScriptListEntry *>(t_entry->next());
    } while (!Kybackscripts.empty() && t_entry != Kybackscripts.head());
  }

  if (m_externals != nullptr) {
    KyExecStatus t_answer = m_externals->handle(this, p_kind, p_message, p_parameters);
    if (TakeAnswer(t_answer, t_passed, t_final)) return t_final;
  }

  if (Kymessagemessages && !t_passed && Kytarget != nullptr)
    Kytarget->notifymessagewatch(p_kind, p_message, false);

  return t_passed ? kKyExecStatusPass : t_status;
}

bool KyDispatcher::allowsediting(bool p_flag) { return p_flag || Kynoui; }

// ---------------------------------------------------------------------------
// Main stacks and side rings

KyStack *KyDispatcher::firststack() const { return static_cast<KyStack *>(m_stacks.head()); }

KyStack *KyDispatcher::firstmenu() const { return static_cast<KyStack *>(m_menus.head()); }

KyStack *KyDispatcher::firstenginestack() const { return static_cast<KyStack *>(m_engine_stacks.head()); }

void KyDispatcher::appendstack(KyStack *p_stack) { m_stacks.append(std::unique_ptr<KyObject>(p_stack)); }

void KyDispatcher::removestack(KyStack *p_stack) {
  if (m_stacks.contains(p_stack)) m_stacks.take(p_stack).release();
}

bool KyDispatcher::ismainstack(KyStack *p_stack) const { return m_stacks.contains(p_stack); }

bool KyDispatcher::isenginestack(KyStack *p_stack) const { return m_engine_stacks.contains(p_stack); }

void KyDispatcher::appendmenu(KyStack *p_stack) { m_menus.append(std::unique_ptr<KyObject>(p_stack)); }

void KyDispatcher::removemenu(KyStack *p_stack) {
  if (m_menus.contains(p_stack)) m_menus.take(p_stack).release();
}

void KyDispatcher::appendenginestack(KyStack *p_stack) { m_engine_stacks.append(std::unique_ptr<KyObject>(p_stack)); }

void KyDispatcher::removeenginestack(KyStack *p_stack) {
  if (m_engine_stacks.contains(p_stack)) m_engine_stacks.take(p_stack).release();
}

// Sounds remember no stack yet, so there is none to forget.
void KyDispatcher::destroystack(KyStack *p_stack, bool p_remove) {
  if (p_remove) removestack(p_stack);
  if (Kyhomestack == p_stack) Kyhomestack = firststack();
  if (Kydefaultstack == p_stack) Kydefaultstack = Kyhomestack;
  KyScopedRestore<bool> t_locked(Kylockmessages, true);
  // Handed over by the caller; goes while messages are still locked.
  std::unique_ptr<KyStack> t_stack(p_stack);
}

bool KyDispatcher::getmainstacknames(KyEvalContext &r_context) {
  r_context.clear();
  if (m_stacks.empty()) return true;
  KyStack *t_stack = firststack();
  bool t_first = true;
  do {
    if (!r_context.concatname(t_stack->getname(), kKyConcatDelimiterLineFeed, t_first)) return false;
    t_first = false;
    t_stack = NextStack(t_stack);
  } while (t_stack != firststack());
  return true;
}

// ---------------------------------------------------------------------------
// Lookups

KyStack *KyDispatcher::findstackbywindow(KyNativeWindow p_window) {
  if (p_window == 0) return nullptr;
  KyStack *t_found = FindInRing(firststack(), p_window);
  if (t_found == nullptr) t_found = FindInRing(firstmenu(), p_window);
  if (t_found == nullptr) t_found = FindInRing(firstenginestack(), p_window);
  return t_found;
}

KyStack *KyDispatcher::findstackbyplatformwindow(KyWindow p_window) {
  if (p_window == nullptr || Kyscreen == nullptr) return nullptr;
  return findstackbywindow(Kyscreen->getnativewindow(p_window));
}

KyStack *KyDispatcher::findstackbyaltid(uint16_t p_alt_id) {
  if (p_alt_id == 0 || m_stacks.empty()) return nullptr;
  KyStack *t_stack = firststack();
  do {
    if (t_stack->getaltid() == p_alt_id) return t_stack;
    KyStack *t_substacks = t_stack->getsubstacks();
    if (t_substacks != nullptr) {
      KyStack *t_substack = t_substacks;
      do {
        if (t_substack->getaltid() == p_alt_id) return t_substack;
        t_substack = NextStack(t_substack);
      } while (t_substack != t_substacks);
    }
    t_stack = NextStack(t_stack);
  } while (t_stack != firststack());
  return nullptr;
}

KyObject *KyDispatcher::findobjectbyid(uint32_t p_type, uint32_t p_id) {
  if (m_stacks.empty()) return nullptr;
  KyStack *t_stack = firststack();
  do {
    KyObject *t_found = t_stack->getcontrolbyid(p_type, p_id, false);
    if (t_found != nullptr) return t_found;
    t_stack = NextStack(t_stack);
  } while (t_stack != firststack());
  return nullptr;
}

// Images named by URL need the image class and URL fetching; until they
// exist a URL name finds nothing.
KyObject *KyDispatcher::getobjectbyname(uint32_t p_type, KyName *p_name) {
  if (m_stacks.empty() || p_name == nullptr) return nullptr;
  KyStack *t_stack = firststack();
  do {
    KyObject *t_found = t_stack->getcontrolbyname(p_type, p_name);
    if (t_found != nullptr) return t_found;
    t_stack = NextStack(t_stack);
  } while (t_stack != firststack());
  return nullptr;
}

// Owners of windows come with the window layer: a substack counts as owned
// by its main stack until then.
bool KyDispatcher::visitstacks(bool (*p_callback)(KyStack *p_stack, void *p_data), void *p_data) {
  if (m_stacks.empty()) return true;
  KyStack *t_stack = firststack();
  do {
    KyStack *t_substacks = t_stack->getsubstacks();
    if (t_substacks != nullptr) {
      KyStack *t_substack = t_substacks;
      do {
        if (!p_callback(t_substack, p_data)) return false;
        t_substack = NextStack(t_substack);
      } while (t_substack != t_substacks);
    }
    t_stack = NextStack(t_stack);
  } while (t_stack != firststack());
  return true;
}

// ---------------------------------------------------------------------------
// Inherited defaults

KyExecStatus KyDispatcher::getdefaultprop(uint32_t, KyPropertyCode p_which, KyEvalContext &r_value, bool) {
  switch (p_which) {
    case kKyPropertyForePixel:
    case kKyPropertyBackPixel:
    case kKyPropertyHilitePixel:
    case kKyPropertyBorderPixel:
    case kKyPropertyTopPixel:
    case kKyPropertyBottomPixel:
    case kKyPropertyShadowPixel:
    case kKyPropertyFocusPixel: r_value.setuintnumber(DefaultPixel(p_which)); return kKyExecStatusNormal;
    case kKyPropertyForeColor:
    case kKyPropertyBorderColor:
    case kKyPropertyTopColor:
    case kKyPropertyBottomColor:
    case kKyPropertyShadowColor:
    case kKyPropertyFocusColor: r_value.setstaticcstring("black"); return kKyExecStatusNormal;
    case kKyPropertyBackColor:
    case kKyPropertyHiliteColor: r_value.setstaticcstring("white"); return kKyExecStatusNormal;
    case kKyPropertyForePattern:
    case kKyPropertyBackPattern:
    case kKyPropertyHilitePattern:
    case kKyPropertyBorderPattern:
    case kKyPropertyTopPattern:
    case kKyPropertyBottomPattern:
    case kKyPropertyShadowPattern:
    case kKyPropertyFocusPattern: r_value.clear(); return kKyExecStatusNormal;
    case kKyPropertyTextAlign: r_value.setstaticcstring("left"); return kKyExecStatusNormal;
    case kKyPropertyTextFont: r_value.setstaticcstring("Helvetica"); return kKyExecStatusNormal;
    case kKyPropertyTextHeight: r_value.setnumber(18); return kKyExecStatusNormal;
    case kKyPropertyTextSize: r_value.setnumber(14); return kKyExecStatusNormal;
    case kKyPropertyTextStyle: r_value.setstaticcstring("plain"); return kKyExecStatusNormal;
    default:
      KyExecErrorAdd(kKyErrorUnknownProperty, 0, 0);
      return kKyExecStatusError;
  }
}

KyExecStatus KyDispatcher::setdefaultprop(uint32_t, KyPropertyCode, KyEvalContext &, bool) {
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// Fonts, the clipboard and cursors

KyFont *KyDispatcher::getfont(KyName *, uint16_t, uint16_t, uint32_t) { return nullptr; }

void KyDispatcher::flushfonts() { m_fonts = nullptr; }

// Objects on the clipboard become new objects of the default stack's
// current card. A pickle may come from another program: it is read with
// every check of the stack-file loader, and nothing of it runs before the
// objects are attached here, as any paste would. Pasting into a field or a
// painted image belongs to those classes (the paste command refuses it
// before coming here).
bool KyDispatcher::paste(KyObject **r_object, bool p_explicit) {
  if (r_object != nullptr) *r_object = nullptr;
  KyStack *t_stack = Kydefaultstack;
  if (Kyclipboarddata == nullptr) return false;
  if (KySeam<KyPaintEditing>().pasteclipboard()) return true;
  if (t_stack == nullptr) return false;
  if (!p_explicit && Kytool != kKyToolPointer) return false;
  if (!Kyclipboarddata->lock()) return false;
  KyUnpickledObjects t_objects;
  bool t_made = false;
  if (Kyclipboarddata->contains(kKyTransferTypeObjects, false)) {
    KySharedData *t_pickle = Kyclipboarddata->fetch(kKyTransferTypeObjects);
    t_made = t_pickle != nullptr && KyObjectUnpickle(t_pickle, t_stack, t_objects);
    KySharedDataRelease(t_pickle);
  }
  Kyclipboarddata->unlock();
  if (!t_made) return false;
  // Pasted is what found a place: a stack that takes none pasted nothing.
  bool t_pasted = false;
  for (uint32_t i = 0; i < t_objects.count(); i++) {
    std::unique_ptr<KyObject> t_object(t_objects.take(i));
    // Cards and controls find a place of their own; stacks do not.
    bool t_placed = t_object->gettype() >= kKyObjectTypeCard;
    t_object->setparent(nullptr);
    if (t_placed) {
      t_object->paste();
      if (t_object->getparent() != nullptr) t_object->resolveparentscript();
    }
    // One that found no place goes with this step.
    if (t_object->getparent() == nullptr) continue;
    t_pasted = true;
    // Its place owns it now.
    KyObject *t_pasted_object = t_object.release();
    if (r_object != nullptr) *r_object = t_pasted_object;
  }
  return t_pasted;
}

// The screen's cursor table comes with the window layer; stacks hold no
// cursor until then.
void KyDispatcher::clearcursors() {}

// A stack without cards takes the message itself.
void KyDispatcherStartup(bool p_relaunch_check) {
  if (Kydefaultstack == nullptr || Kyname_startUp == nullptr) return;
  if (p_relaunch_check && KySeam<KyStartupHandover>().handover()) {
    Kyexitcode = 0;
    Kyquit = 1;
    return;
  }
  KyObject *t_target = Kydefaultstack->getcurrentcard();
  if (t_target == nullptr) t_target = Kydefaultstack;
  t_target->message(Kyname_startUp, nullptr, true, false, false);
}

// ---------------------------------------------------------------------------
// The stacks in use

bool KyStacksInUseAdd(KyStack *p_stack) {
  KyStacksInUseRemove(p_stack);
  if (Kystacksinusecount == UINT16_MAX) return false;
  size_t t_capacity = Kystacksinusecount;
  if (!KyMemoryResizeArray(Kystacksinusecount + 1u, Kystacksinuse, t_capacity)) return false;
  Kystacksinuse[Kystacksinusecount++] = p_stack;
  return true;
}

void KyStacksInUseRemove(KyStack *p_stack) {
  for (uint16_t i = 0; i < Kystacksinusecount; i++) {
    if (Kystacksinuse[i] != p_stack) continue;
    for (uint16_t j = i + 1; j < Kystacksinusecount; j++) Kystacksinuse[j - 1] = Kystacksinuse[j];
    Kystacksinusecount--;
    return;
  }
}

void KyStacksInUseFree() {
  KyMemoryFree(Kystacksinuse);
  Kystacksinuse = nullptr;
  Kystacksinusecount = 0;
}

// The stack class: its record, life cycle, ownership of cards, controls,
// clips and substacks, its step of the message path, input forwarding to
// the current card, relative paths, stack files and plug-ins.
#include "objects/stack.h"
#include "objects/templates.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/externals.h"
#include "objects/interface_state.h"
#include "objects/menu_stack.h"
#include "objects/message_path.h"
#include "objects/object_record.h"
#include "objects/parent_script.h"
#include "objects/stack_list.h"
#include "objects/undo_list.h"
#include "script/global_properties.h"
#include "services/files.h"
#include "services/security.h"
#include "services/system.h"


namespace {

// Typed walks over rings of objects, which the list node keeps untyped.
KyObject *NextObject(KyObject *p_object) { return static_cast<KyObject *>(p_object->next()); }
KyStack *NextStack(KyStack *p_stack) { return static_cast<KyStack *>(p_stack->next()); }

// The stack's own step asks a main stack's parent in place of the first
// main stack when the build mode says the first main stack owns nothing.
bool ProjectStackOwnsStacks() { return false; }

// The copies named in one second are told apart by a counter.
long g_last_copy_second = -1;
int g_copy_counter = 1;

bool CloneText(const char *p_source, char *&r_copy) {
  r_copy = nullptr;
  return p_source == nullptr || KyCStringClone(p_source, r_copy);
}

bool CloneText(const char *p_source, KyOwnedBlock<char> &r_copy) {
  char *t_copy = nullptr;
  const bool t_done = CloneText(p_source, t_copy);
  r_copy.reset(t_copy);
  return t_done;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

KyStack::KyStack() {
  initfields();
  m_id = 1001;
  m_rect = KyRectangle{0, 0, 256, 256};
  m_flags = kKyStackFlagsNew;
  m_state = 0;
  KyNameRetain(Kyemptyname, m_menu_bar);
  m_id_cache.createlock();
}

// Copies keep the source's id counter, so the objects copied with it keep
// their ids. Cards and controls are copied by their own classes, which the
// stack cannot reach yet: a copy holds the stack's own fields only, and
// callers that need the contents must refuse a source that has any
// (KyStack::cancopy).
KyStack::KyStack(const KyStack &p_source) : KyObject(p_source) {
  initfields();
  copyview(p_source);
  m_window_shape_id = p_source.m_window_shape_id;
  m_min_width = p_source.m_min_width;
  m_min_height = p_source.m_min_height;
  m_max_width = p_source.m_max_width;
  m_max_height = p_source.m_max_height;
  m_decorations = p_source.m_decorations;
  m_option_menu_offset = p_source.m_option_menu_offset;
  m_applied_opacity = p_source.m_opacity;
  m_kind_bits = static_cast<uint8_t>(p_source.m_kind_bits & kKyStackKindScriptOnly);
  m_id = p_source.m_id;
  m_id_cache.createlock();
  m_rect.height = static_cast<uint16_t>(m_rect.height + p_source.m_vertical_scroll);

  if (m_name == nullptr || m_name == Kyemptyname || KyNameGetCString(m_name)[0] == '\0') {
    long t_second = static_cast<long>(KySystemGetTime());
    char *t_text = nullptr;
    bool t_made;
    if (t_second == g_last_copy_second) {
      g_copy_counter++;
      t_made = KyCStringFormat(t_text, "Stack %ld.%d", t_second, g_copy_counter);
    } else {
      g_last_copy_second = t_second;
      g_copy_counter = 1;
      t_made = KyCStringFormat(t_text, "Stack %ld", t_second);
    }
    KyOwnedBlock<char> t_owned(t_text);
    if (t_made) setname(t_text);
  }

  // Out of memory leaves the part empty: a constructor cannot fail.
  CloneText(p_source.m_title.get(), m_title);
  CloneText(p_source.m_externals.get(), m_externals);
  if (p_source.m_stack_file_count != 0)
    m_stack_files.reset(KyNewArray<KyStackFileEntry>(p_source.m_stack_file_count));
  if (m_stack_files != nullptr) {
    for (uint16_t i = 0; i < p_source.m_stack_file_count; i++) {
      if (!CloneText(p_source.m_stack_files[i].stack_name.get(), m_stack_files[i].stack_name) ||
          !CloneText(p_source.m_stack_files[i].file_path.get(), m_stack_files[i].file_path)) {
        m_stack_files[i].stack_name.reset();
        break;
      }
      m_stack_file_count++;
    }
  }
  if (p_source.m_link_colors != nullptr) m_link_colors = KyMakeOwned<KyStackLinkColors>();
  if (m_link_colors != nullptr) {
    const KyStackLinkColors &t_source = *p_source.m_link_colors;
    m_link_colors->underline = t_source.underline;
    for (KyStackLinkColor KyStackLinkColors::*t_part :
         {&KyStackLinkColors::link, &KyStackLinkColors::hilite, &KyStackLinkColors::visited}) {
      KyStackLinkColor &t_copy = (*m_link_colors).*t_part;
      t_copy.color = (t_source.*t_part).color;
      CloneText((t_source.*t_part).name.get(), t_copy.name);
    }
  }
  KyNameRetain(p_source.m_menu_bar != nullptr ? p_source.m_menu_bar : Kyemptyname, m_menu_bar);
}

void KyStack::initfields() {
  m_window = nullptr;
  m_cursor = nullptr;
  m_current_card = nullptr;
  m_edited_background = nullptr;
  m_saved_current_card = nullptr;
  m_background_filter = 0;
  m_mode = kKyStackModeClosed;
  m_drawer_edge = 0;
  m_drawer_alignment = 0;
  m_menu_owners = nullptr;
  m_menu_owner_count = 0;
  m_title.reset();
  m_shown_title.reset();
  m_icon_id = 0;
  m_window_shape_id = 0;
  m_min_width = kKyStackDefaultMinSize;
  m_min_height = kKyStackDefaultMinSize;
  m_max_width = kKyStackNoSizeLimit;
  m_max_height = kKyStackNoSizeLimit;
  m_decorations = kKyStackDefaultDecorations;
  m_option_menu_offset = 0;
  m_applied_opacity = 100;
  m_stack_files = nullptr;
  m_stack_file_count = 0;
  m_link_colors = nullptr;
  m_externals.reset();
  m_file_name.reset();
  m_menu_bar = nullptr;
  m_idle_callback = nullptr;
  m_idle_data = nullptr;
  m_flags2 = 0;
  m_owner = nullptr;
  m_externals_list = nullptr;
  m_vertical_scroll = 0;
  m_old_rect = KyRectangle{0, 0, 0, 0};
  m_kind_bits = 0;
  m_arrow_over_selection = false;
}

bool KyStack::cancopy(const KyStack &p_source) {
  return p_source.m_cards.empty() && p_source.m_controls.empty() && p_source.m_audio_clips.empty() &&
         p_source.m_video_clips.empty();
}

KyStack *KyStackNew() {
  std::unique_ptr<KyStack> t_stack = KyMakeOwned<KyStack>();
  if (t_stack != nullptr && !t_stack->getidcache().haslock()) return nullptr;
  return t_stack.release();
}

KyStack::~KyStack() {
  // The open menu's owner stops tracking a menu that goes.
  if (Kymenustack == this && Kymenuobject != nullptr) Kymenuobject->closemenu(false, true);
  if (Kymenustack == this) Kymenustack = nullptr;
  m_flags &= ~kKyStackFlagDestroyStack;
  m_state |= kKyStackStateBeingDestroyed;
  // Controls the undo list alone keeps point at this stack.
  if (Kyundos != nullptr) Kyundos->removestack(this);
  KyUngroupedGroupsDestroy(this);
  while (m_open_count != 0) close();
  if (!m_substacks.empty()) closeforsubstacks(false);
  // No list may keep a stack that is gone.
  if (Kystacks != nullptr) Kystacks->remove(this);
  if (Kystackstodelete != nullptr) Kystackstodelete->remove(this);

  // Menu owners forget the stack, the last first.
  for (uint16_t i = m_menu_owner_count; i > 0; i--) m_menu_owners[i - 1]->forgetobject(this);
  m_menu_owners.reset();
  m_menu_owner_count = 0;

  m_substacks.clear();

  KyObjectHandleRelease(m_owner);
  m_owner = nullptr;
  m_title.reset();
  m_shown_title.reset();
  // The window goes with the stack: its platform parts, then the window.
  if (m_window != nullptr) {
    destroywindowparts();
    if (Kyscreen != nullptr) Kyscreen->destroywindow(m_window);
    m_window = nullptr;
  }

  // Controls still open (their card was never closed: a handler went on to
  // another card) close as they are deleted and take out their mnemonics,
  // so the table goes after them.
  destroycontents();
  m_mnemonics.reset();
  m_mnemonic_count = 0;

  m_externals.reset();
  KyStacksInUseRemove(this);
  if (Kyhomestack == this) Kyhomestack = Kydispatcher != nullptr ? Kydispatcher->getstacks() : nullptr;
  if (Kyhomestack == this) Kyhomestack = nullptr;
  if (Kydefaultstack == this) Kydefaultstack = Kyhomestack;
  if (Kymousestack == this) Kymousestack = nullptr;
  if (Kysoundstack == this) Kysoundstack = nullptr;

  m_stack_files.reset();
  m_stack_file_count = 0;
  m_link_colors.reset();
  m_file_name.reset();
  KyNameRelease(m_menu_bar);
  m_menu_bar = nullptr;
  freeexternals();
  // Objects still in the cache are gone already; the table goes with the
  // member.
  m_id_cache.freeidcache();
}

// Controls first: cards only refer to them.
void KyStack::destroycontents() {
  m_edited_background = nullptr;
  m_saved_controls.clear();
  m_saved_cards.clear();
  m_saved_current_card = nullptr;
  m_controls.clear();
  m_audio_clips.clear();
  m_video_clips.clear();
  m_current_card = nullptr;
  m_cards.clear();
}

// ---------------------------------------------------------------------------
// Object operations

uint32_t KyStack::gettype() { return kKyObjectTypeStack; }

const char *KyStack::gettypename() { return "stack"; }

bool KyStack::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  bool t_go_on = true;
  if (p_style == kKyVisitStyleObjectFirst && !p_visitor->onstack(this)) return false;
  if (!m_cards.empty()) {
    KyObject *t_card = m_cards.head();
    do {
      t_go_on = p_visitor->oncard(t_card);
      t_card = NextObject(t_card);
    } while (t_go_on && t_card != m_cards.head());
  }
  if (t_go_on && !m_controls.empty()) {
    KyObject *t_control = m_controls.head();
    do {
      t_go_on = t_control->visit(p_style, p_part, p_visitor);
      t_control = NextObject(t_control);
    } while (t_go_on && t_control != m_controls.head());
  }
  if (p_style == kKyVisitStyleChildrenFirst) return p_visitor->onstack(this) && t_go_on;
  return t_go_on;
}

// Resume. The open-stacks order and the recent cards are kept by lists of
// their own; the stack takes the focus and tells its current card.
void KyStack::focusin() {
  if (!isopen() || getstate(kKyStackStateClosing)) return;
  if (getstate(kKyStackStateSuspended)) {
    if (m_current_card != nullptr && Kyname_resumeStack != nullptr)
      m_current_card->message(Kyname_resumeStack, nullptr, true, false, false);
    setstate(false, kKyStackStateSuspended);
  }
  if (!getstate(kKyObjectStateFocused)) {
    setstate(true, kKyObjectStateFocused);
    if (m_current_card != nullptr && gettool(this) == kKyToolBrowse) m_current_card->focusin();
  }
}

void KyStack::focusout() {
  if (!getstate(kKyObjectStateFocused)) return;
  setstate(false, kKyObjectStateFocused);
  if (isopen() && m_current_card != nullptr && Kyname_suspendStack != nullptr)
    m_current_card->message(Kyname_suspendStack, nullptr, true, false, false);
  // The handler may have given the focus back.
  if (getstate(kKyObjectStateFocused)) return;
  setstate(true, kKyStackStateSuspended);
  if (m_current_card != nullptr) m_current_card->focusout();
}

bool KyStack::focusnext() {
  if (!isopen() || cantmodify() || m_current_card == nullptr || gettool(this) != kKyToolBrowse) return false;
  return m_current_card->focusnext();
}

bool KyStack::focusprev() {
  if (!isopen() || cantmodify() || m_current_card == nullptr || gettool(this) != kKyToolBrowse) return false;
  return m_current_card->focusprev();
}

namespace {

enum : uint32_t {
  kKeyLeft = 0xFF51,
  kKeyUp = 0xFF52,
  kKeyRight = 0xFF53,
  kKeyDown = 0xFF54,
};

// The next (or previous) card from the current one that passes the card
// filters, wrapping; with p_end the last (or first) such card.
KyObject *NeighbourCard(KyStack *p_stack, bool p_forward, bool p_end) {
  KyObject *t_cards = p_stack->getcards();
  KyObject *t_current = p_stack->getcurrentcard();
  if (t_cards == nullptr || t_current == nullptr) return nullptr;
  KyObject *t_start = p_end ? (p_forward ? t_cards : static_cast<KyObject *>(t_cards->next())) : t_current;
  KyObject *t_card = t_start;
  do {
    t_card = static_cast<KyObject *>(p_forward ? t_card->next() : t_card->previous());
    if (t_card->gettype() == kKyObjectTypeCard && p_stack->cardpassesfilters(static_cast<KyCard *>(t_card)))
      return t_card;
  } while (t_card != t_start);
  return nullptr;
}

}  // namespace

// The card takes the key first. Then the arrow keys move through the cards
// and the recent cards, in windows that are not menus. The editing keys
// (delete, copy, paste, undo) and menu mnemonics act on the selection, the
// clipboard and menu buttons, which come with their own classes; until then
// those keys are not handled.
bool KyStack::keydown(const char *p_text, uint32_t p_keysym) {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return false;
  if (m_current_card->keydown(p_text, p_keysym)) return true;
  if (p_keysym < kKeyLeft || p_keysym > kKeyDown || getmode() >= kKyStackModePulldown || !Kynavigationarrows)
    return false;
  const bool t_control = (Kymodifierstate & kKyModifierStateControl) != 0;
  if (p_keysym == kKeyLeft || p_keysym == kKeyRight) {
    KyObject *t_card = NeighbourCard(this, p_keysym == kKeyRight, t_control);
    if (t_card != nullptr && t_card != m_current_card) setcard(t_card, true, false);
    return true;
  }
  if (Kyrecentcards == nullptr) return true;
  if (t_control)
    Kyrecentcards->goend(p_keysym == kKeyUp);
  else
    Kyrecentcards->gorel(p_keysym == kKeyUp ? -1 : 1);
  return true;
}

bool KyStack::keyup(const char *p_text, uint32_t p_keysym) {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return false;
  return m_current_card->keyup(p_text, p_keysym);
}

bool KyStack::mousemove(int16_t p_x, int16_t p_y) {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return false;
  if (menuautoscroll(p_x, p_y)) return true;
  return m_current_card->mousemove(p_x, p_y);
}

void KyStack::mousefocuschild(KyControl *p_child) {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return;
  m_current_card->mousefocuschild(p_child);
}

void KyStack::mouseleave() {
  if (Kymousestack == this) Kymousestack = nullptr;
  if (Kytool != kKyToolSelect && m_current_card != nullptr) m_current_card->mouseleave();
}

void KyStack::dragstart() {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return;
  m_current_card->dragstart();
}

bool KyStack::mousedown(uint16_t p_button) {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return false;
  return m_current_card->mousedown(p_button);
}

bool KyStack::mouseup(uint16_t p_button, bool p_released) {
  if (m_current_card == nullptr) return false;
  bool t_handled = m_current_card->mouseup(p_button, p_released);
  if (isopen() && getmode() < kKyStackModePulldown && Kymousestack == this && m_current_card != nullptr)
    m_current_card->mousemove(Kymouseloc.x, Kymouseloc.y);
  return t_handled;
}

bool KyStack::mousedoubledown(uint16_t p_button) {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return false;
  return m_current_card->mousedoubledown(p_button);
}

bool KyStack::mousedoubleup(uint16_t p_button) {
  if (!isopen() || getstate(kKyStackStateClosing) || m_current_card == nullptr) return false;
  return m_current_card->mousedoubleup(p_button);
}

// "internal" is the auto-scroll of a menu taller than its window.
void KyStack::timer(KyName *p_message, KyParameter *p_parameters) {
  if (p_message != nullptr && p_message == Kyname_internal) {
    menuscrollstep();
    return;
  }
  if (p_message != nullptr && p_message == Kyname_idle) {
    if (isopen() && (m_script_bits & kKyScriptBitIdle) != 0 && getstate(kKyObjectStateFocused) &&
        gettool(this) == kKyToolBrowse) {
      if (m_idle_callback != nullptr) m_idle_callback(m_idle_data);
      if (message(Kyname_idle, nullptr, true, true, false) == kKyExecStatusError) reporterror();
      if (Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_idle, Kyidlerate);
    }
    return;
  }
  KyObject::timer(p_message, p_parameters);
}

bool KyStack::deleteobject() {
  if (m_parent == nullptr || m_handler_depth != 0 || getflag(kKyStackFlagCantDelete)) {
    KyExecErrorAdd(kKyErrorCantDeleteStack, 0, 0);
    return false;
  }
  if (Kydispatcher != nullptr && Kydispatcher->getstacks() == this) return false;

  if (isopen()) {
    setflag(true, kKyStackFlagDestroyWindow);
    while (m_open_count != 0) close();
  }
  KyObject *t_card = m_current_card != nullptr ? m_current_card : m_cards.head();
  if (t_card != nullptr && Kyname_deleteStack != nullptr) t_card->message(Kyname_deleteStack, nullptr, true, false, false);

  if (Kydispatcher != nullptr && Kydispatcher->ismainstack(this)) {
    Kydispatcher->removestack(this);
  } else if (m_parent != nullptr && m_parent->gettype() == kKyObjectTypeStack) {
    KyStack *t_main = static_cast<KyStack *>(m_parent);
    t_main->removesubstack(this);
    if (t_main->m_substacks.empty() && (t_main->m_flags2 & kKyStackFlag2OpenedForSubstacks) != 0)
      t_main->closeforsubstacks(true);
  }
  if (Kyhomestack == this) Kyhomestack = Kydispatcher != nullptr ? Kydispatcher->getstacks() : nullptr;
  if (Kydefaultstack == this) Kydefaultstack = Kyhomestack;
  // Entries bound to its buttons must not outlive it.
  if ((m_flags2 & kKyStackFlag2UnbindBehaviors) != 0) {
    KyParentScriptFlushStack(this);
    m_flags2 &= ~kKyStackFlag2UnbindBehaviors;
  }

  if (!KyObject::deleteobject()) return false;
  scheduledelete();
  return true;
}

// A pasted stack becomes a main stack under a free name and opens.
void KyStack::paste() {
  if (Kydispatcher == nullptr) return;
  if (Kydispatcher->findstackbyname(m_name) != nullptr) {
    const char *t_base = KyNameGetCString(m_name);
    if (t_base[0] == '\0') t_base = "Unnamed";
    for (uint32_t t_number = 1;; t_number++) {
      char *t_text = nullptr;
      bool t_made = t_number == 1 ? KyCStringFormat(t_text, "Copy of %s", t_base)
                                  : KyCStringFormat(t_text, "Copy (%u) of %s", t_number, t_base);
      if (!t_made) return;
      KyOwnedBlock<char> t_owned(t_text);
      KyName *t_candidate = nullptr;
      if (!KyNameCreateWithCString(t_text, t_candidate)) return;
      t_owned.reset();
      bool t_free = Kydispatcher->findstackbyname(t_candidate) == nullptr;
      if (t_free) setname(t_candidate);
      KyNameRelease(t_candidate);
      if (t_free) break;
    }
  }
  m_parent = Kydispatcher->getstacks();
  Kydispatcher->appendstack(this);
  if (Kydefaultstack != nullptr && Kydefaultstack != this)
    alignrect(Kydefaultstack->getrect(), kKyAlignCentreHorizontally, kKyAlignCentreVertically);
  open();
}

KyStack *KyStack::getstack() { return this; }

// The stack's step of the message path.
KyExecStatus KyStack::handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                             KyObject *p_pass_from) {
  if (p_message != Kyname_startUp) loadpendingexternals();

  KyExecStatus t_status = kKyExecStatusNotHandled;
  bool t_run_own = true;
  if (Kydynamicpathpending && Kydynamicpathcard != nullptr && Kydynamicpathcard->getstack() == this) {
    if (p_pass_from != nullptr) {
      Kydynamicpathpending = false;
      return Kydynamicpathcard->handle(p_kind, p_message, p_parameters, this);
    }
    t_run_own = false;
  }

  bool t_go_on = true;
  if (t_run_own) {
    t_status = handleself(p_kind, p_message, p_parameters);
    t_go_on = t_status == kKyExecStatusNotHandled || (t_status == kKyExecStatusPass && p_pass_from != nullptr);
  }

  if (t_go_on) {
    if (m_externals_list != nullptr) {
      KyExecStatus t_answer = m_externals_list->handle(this, p_kind, p_message, p_parameters);
      if (!(t_answer == kKyExecStatusNotHandled && t_status == kKyExecStatusPass)) t_status = t_answer;
    }
    if (p_pass_from != nullptr && (t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled)) {
      KyObject *t_parent = m_parent;
      if (!ProjectStackOwnsStacks() && t_parent != nullptr && Kydispatcher != nullptr &&
          t_parent == Kydispatcher->getstacks() && Kydispatcher->ismainstack(this))
        t_parent = t_parent->getparent();
      if (t_parent != nullptr) {
        KyExecStatus t_answer = t_parent->handle(p_kind, p_message, p_parameters, this);
        t_status = t_status == kKyExecStatusPass && t_answer == kKyExecStatusNotHandled ? kKyExecStatusPass : t_answer;
      }
    }
  }

  if (t_status == kKyExecStatusError && Kyerrorobject == nullptr) Kyerrorobject = this;
  return t_status;
}

void KyStack::recompute() {
  if (m_current_card != nullptr) m_current_card->recompute();
}

bool KyStack::lockshape(KyObjectShape &r_shape) {
  r_shape.kind = kKyObjectShapeBounds;
  r_shape.rectangle = KyRectangle{0, static_cast<int16_t>(m_vertical_scroll), m_rect.width, m_rect.height};
  r_shape.mask = nullptr;
  r_shape.origin = KyPoint{0, 0};
  r_shape.scale = 1.0f;
  return true;
}

void KyStack::unlockshape(KyObjectShape &) {}

// Printing fonts and fullscreen scaling belong to the view; the stack takes
// its parent's font as any object, then hands the change to what it shows.
bool KyStack::setparentfont(KyFont *p_font) {
  if (!KyObject::setparentfont(p_font)) return false;
  if (isopen() && m_current_card != nullptr) m_current_card->setparentfont(m_font);
  if (!m_substacks.empty()) {
    KyStack *t_substack = firstsubstack();
    do {
      if (t_substack->isopen()) t_substack->setparentfont(m_font);
      t_substack = NextStack(t_substack);
    } while (t_substack != firstsubstack());
  }
  return true;
}

// The effective rectangle is the part of the stack the window shows.
KyRectangle KyStack::getrectangle(bool p_effective) { return p_effective ? getwindowrectinstack() : m_rect; }

// ---------------------------------------------------------------------------
// The stack's own operations

bool KyStack::iseditable() { return true; }

void KyStack::endscriptaccess() {}

void KyStack::beginscriptaccess() {}

// ---------------------------------------------------------------------------
// Ids and ownership

uint32_t KyStack::newid() { return ++m_id; }

void KyStack::appendcard(KyObject *p_card) {
  p_card->setparent(this);
  m_cards.append(std::unique_ptr<KyObject>(p_card));
  if (m_current_card == nullptr) m_current_card = p_card;
}

void KyStack::appendcontrol(KyObject *p_control) {
  p_control->setparent(this);
  m_controls.append(std::unique_ptr<KyObject>(p_control));
}

void KyStack::removecard(KyObject *p_card) {
  if (m_current_card == p_card) m_current_card = p_card->isalone() ? nullptr : NextObject(p_card);
  if (p_card->isinidcache()) m_id_cache.uncacheobject(p_card);
  m_cards.take(p_card).release();
}

void KyStack::removecontrol(KyObject *p_control) {
  if (p_control->isinidcache()) m_id_cache.uncacheobject(p_control);
  m_controls.take(p_control).release();
}

void KyStack::appendsubstack(KyStack *p_substack) {
  p_substack->setparent(this);
  m_substacks.append(std::unique_ptr<KyObject>(p_substack));
}

void KyStack::removesubstack(KyStack *p_substack) { m_substacks.take(p_substack).release(); }

// A main stack's parent is the first main stack, so the parent alone does
// not tell: the dispatcher's ring does.
bool KyStack::ismainstack() const {
  if (m_parent == nullptr || m_parent->gettype() != kKyObjectTypeStack) return true;
  return Kydispatcher != nullptr && Kydispatcher->ismainstack(const_cast<KyStack *>(this));
}

KyStack *KyStack::getmainstack() { return ismainstack() ? this : static_cast<KyStack *>(m_parent); }

// ---------------------------------------------------------------------------
// Window and mode

uint32_t KyStack::getmode() {
  if (!isopen()) return kKyStackModeClosed;
  if (isiconic()) return kKyStackModeIconic;
  return m_mode;
}

uint32_t KyStack::getstylemode() const {
  uint32_t t_style = getstyle();
  return t_style == 0 ? kKyStackModeToplevel : t_style + 2;
}

uint32_t KyStack::gettool(KyObject *p_object) {
  if (Kytool == kKyToolHelp) return kKyToolHelp;
  if (getmode() != kKyStackModeToplevel) return kKyToolBrowse;
  if (Kytool == kKyToolPointer)
    return p_object != nullptr && p_object != this && p_object->isselectable(false) ? kKyToolPointer
                                                                                      : kKyToolBrowse;
  return Kytool;
}

KyWindow KyStack::getwindow() { return isopen() && !isiconic() ? m_window : nullptr; }

void KyStack::constrainsize(uint16_t &x_width, uint16_t &x_height) const {
  uint16_t t_width = x_width < m_max_width ? x_width : m_max_width;
  uint16_t t_height = x_height < m_max_height ? x_height : m_max_height;
  x_width = t_width > m_min_width ? t_width : m_min_width;
  x_height = t_height > m_min_height ? t_height : m_min_height;
}

void KyStack::setsizelimits(uint16_t p_min_width, uint16_t p_min_height, uint16_t p_max_width,
                            uint16_t p_max_height) {
  m_min_width = p_min_width;
  m_min_height = p_min_height;
  m_max_width = p_max_width;
  m_max_height = p_max_height;
}

bool KyStack::hasmenubar() const {
  return m_menu_bar != nullptr && KyNameGetCString(m_menu_bar)[0] != '\0';
}

void KyStack::setflag2(bool p_on, uint32_t p_mask) {
  if (p_on)
    m_flags2 |= p_mask;
  else
    m_flags2 &= ~p_mask;
}

// The open made for substacks keeps no opener of its own.
void KyStack::openforsubstacks(bool p_force) {
  if (m_substacks.empty() && !p_force) return;
  if ((m_flags2 & kKyStackFlag2OpenedForSubstacks) != 0) return;
  m_flags2 |= kKyStackFlag2OpenedForSubstacks;
  KyObject::open();
}

void KyStack::closeforsubstacks(bool p_force) {
  if (m_substacks.empty() && !p_force) return;
  if ((m_flags2 & kKyStackFlag2OpenedForSubstacks) == 0) return;
  m_flags2 &= ~kKyStackFlag2OpenedForSubstacks;
  KyObject::close();
}

bool KyStack::isprintformatting() {
  return getflag(kKyStackFlagFormatForPrinting);
}

// ---------------------------------------------------------------------------
// Texts

namespace {
bool ReplaceText(KyOwnedBlock<char> &x_field, const char *p_text) {
  char *t_copy = nullptr;
  if (p_text != nullptr && !KyCStringClone(p_text, t_copy)) return false;
  x_field.reset(t_copy);
  return true;
}
}  // namespace

bool KyStack::settitle(const char *p_title) {
  if (!ReplaceText(m_title, p_title)) return false;
  setflag(m_title != nullptr, kKyStackFlagTitle);
  // An open window shows the new title at the next update.
  invalidatetitle();
  return true;
}

bool KyStack::setexternals(const char *p_externals) {
  m_externals_tried = false;
  return ReplaceText(m_externals, p_externals);
}

// Folds "." and ".." components out of a path, keeping a leading "/" and
// any ".." that cannot be folded (a relative path above its start).
static bool FoldPath(const char *p_path, char *&r_folded) {
  uint32_t t_length = KyCStringLength(p_path);
  char *t_out;
  if (!KyMemoryAllocate(t_length + 1, t_out)) return false;
  uint32_t t_used = 0;
  uint32_t t_floor = 0;  // components before this point are ".." kept
  const char *t_read = p_path;
  if (*t_read == '/') {
    t_out[t_used++] = '/';
    t_floor = 1;
    while (*t_read == '/') t_read++;
  }
  uint32_t t_root = t_used;
  while (*t_read != '\0') {
    const char *t_end = t_read;
    while (*t_end != '\0' && *t_end != '/') t_end++;
    uint32_t t_part = static_cast<uint32_t>(t_end - t_read);
    if (t_part == 1 && t_read[0] == '.') {
      // dropped
    } else if (t_part == 2 && t_read[0] == '.' && t_read[1] == '.' && t_used > t_floor) {
      // back to the previous component
      while (t_used > t_root && t_out[t_used - 1] == '/') t_used--;
      while (t_used > t_root && t_out[t_used - 1] != '/') t_used--;
    } else if (t_part == 2 && t_read[0] == '.' && t_read[1] == '.' && t_root == 1) {
      // above the root: stays at the root
    } else if (t_part != 0) {
      if (t_used > t_root && t_out[t_used - 1] != '/') t_out[t_used++] = '/';
      for (uint32_t i = 0; i < t_part; i++) t_out[t_used++] = t_read[i];
      if (t_part == 2 && t_read[0] == '.' && t_read[1] == '.') t_floor = t_used;
    }
    t_read = t_end;
    while (*t_read == '/') t_read++;
  }
  t_out[t_used] = '\0';
  r_folded = t_out;
  return true;
}

bool KyStack::setfilename(const char *p_path) {
  char *t_folded = nullptr;
  if (p_path != nullptr && !FoldPath(p_path, t_folded)) return false;
  m_file_name.reset(t_folded);
  return true;
}

// ---------------------------------------------------------------------------
// Paths

bool KyStack::resolvepath(const char *p_relative, char *&r_path) {
  if (p_relative == nullptr || *p_relative == '\0') return false;
  const char *t_base = m_file_name.get();
  if (t_base == nullptr) {
    KyStack *t_main = getmainstack();
    if (t_main != this) t_base = t_main->m_file_name.get();
  }
  uint32_t t_slash;
  if (t_base == nullptr || !KyCStringLastIndexOfChar(t_base, '/', t_slash)) return false;
  if (p_relative[0] == '.' && (p_relative[1] == '/' || p_relative[1] == '\\')) p_relative += 2;
  return KyCStringFormat(r_path, "%.*s%s", static_cast<int>(t_slash + 1), t_base, p_relative);
}

char *KyStack::resolvefilename(const char *p_path) {
  char *t_formed = nullptr;
  if (resolvepath(p_path, t_formed)) {
    KyOwnedBlock<char> t_resolved(t_formed);
    if (KySystemFileExists(t_formed, true)) return t_resolved.release();
  }
  char *t_copy = nullptr;
  KyCStringClone(p_path != nullptr ? p_path : "", t_copy);
  return t_copy;
}

// ---------------------------------------------------------------------------
// Stack files

bool KyStack::setstackfiles(const char *p_text) {
  const char *t_text = p_text != nullptr ? p_text : "";
  // Lines with a comma are entries: counted first, then filled.
  std::unique_ptr<KyStackFileEntry[]> t_entries;
  uint16_t t_count = 0;
  for (int t_pass = 0; t_pass < 2; t_pass++) {
    uint16_t t_filled = 0;
    for (const char *t_line = t_text; *t_line != '\0';) {
      const char *t_end = t_line;
      while (*t_end != '\0' && *t_end != '\n') t_end++;
      const char *t_comma = t_line;
      while (t_comma < t_end && *t_comma != ',') t_comma++;
      if (t_comma < t_end && t_filled < UINT16_MAX) {
        if (t_pass == 1) {
          KyStackFileEntry &t_entry = t_entries[t_filled];
          if (!KyCStringCloneSubstring(t_line, static_cast<uint32_t>(t_comma - t_line), t_entry.stack_name) ||
              !KyCStringCloneSubstring(t_comma + 1, static_cast<uint32_t>(t_end - t_comma - 1), t_entry.file_path))
            return false;
        }
        t_filled++;
      }
      t_line = *t_end == '\n' ? t_end + 1 : t_end;
    }
    t_count = t_filled;
    if (t_pass == 0 && t_count != 0) {
      t_entries.reset(KyNewArray<KyStackFileEntry>(t_count));
      if (t_entries == nullptr) return false;
    }
  }
  m_stack_files = std::move(t_entries);
  m_stack_file_count = t_count;
  setflag(t_count != 0, kKyStackFlagStackFiles);
  return true;
}

bool KyStack::getstackfiles(KyEvalContext &r_context) {
  r_context.clear();
  for (uint16_t i = 0; i < m_stack_file_count; i++) {
    if (!r_context.appendformat("%s%s,%s", i == 0 ? "" : "\n", m_stack_files[i].stack_name.get(),
                                m_stack_files[i].file_path.get()))
      return false;
  }
  return true;
}

char *KyStack::findstackfile(KyName *p_stack_name) {
  if (p_stack_name == nullptr) return nullptr;
  for (uint16_t i = 0; i < m_stack_file_count; i++) {
    if (!KyCStringEqualCaseless(m_stack_files[i].stack_name.get(), KyNameGetCString(p_stack_name))) continue;
    const char *t_path = m_stack_files[i].file_path.get();
    bool t_absolute = t_path[0] == '/' || (t_path[0] != '\0' && t_path[1] == ':');
    uint32_t t_slash;
    char *t_result = nullptr;
    if (!t_absolute && m_file_name != nullptr && KyCStringLastIndexOfChar(m_file_name.get(), '/', t_slash)) {
      if (!KyCStringFormat(t_result, "%.*s%s", static_cast<int>(t_slash + 1), m_file_name.get(), t_path)) return nullptr;
    } else if (!KyCStringClone(t_path, t_result)) {
      return nullptr;
    }
    return t_result;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Plug-ins

// Each line of the externals names a plug-in library; a set that gets no
// handler is dropped again. A library that cannot be loaded, or is no
// plug-in, is named on standard error and skipped.
bool KyStack::loadexternals() {
  if (m_externals == nullptr || m_externals_list != nullptr) return m_externals_list != nullptr;
  if (!KySecureModeCanLoadExternals()) return false;
  m_externals_tried = true;
  std::unique_ptr<KyExternalHandlerList> t_list(new (std::nothrow) KyExternalHandlerList());
  if (t_list == nullptr) return false;
  const char *t_stack_name = KyNameGetCString(m_name);
  for (const char *t_line = m_externals.get(); *t_line != '\0';) {
    const char *t_end = strchr(t_line, '\n');
    if (t_end == nullptr) t_end = t_line + strlen(t_line);
    const char *t_trimmed = t_end;
    while (t_trimmed > t_line && (t_trimmed[-1] == ' ' || t_trimmed[-1] == '\t')) t_trimmed--;
    KyOwnedBlock<char> t_name;
    if (t_trimmed > t_line && KyCStringCloneSubstring(t_line, static_cast<uint32_t>(t_trimmed - t_line), t_name) &&
        !t_list->load(t_name.get()))
      fprintf(stderr, "%s: cannot load plug-in library %s\n", t_stack_name, t_name.get());
    t_line = *t_end == '\n' ? t_end + 1 : t_end;
  }
  if (t_list->isempty()) return false;
  m_externals_list = t_list.release();
  return true;
}

// A stack with plug-ins and no window to load them with loads them before
// it takes a message or lists them, once for each externals text.
void KyStack::loadpendingexternals() {
  if (m_window == nullptr && m_externals != nullptr && m_externals_list == nullptr && !m_externals_tried &&
      !getstate(kKyStackStateBeingDestroyed))
    loadexternals();
}

KyExecStatus KyStack::getexternalsprop(KyPropertyCode p_which, KyEvalContext &r_value) {
  loadpendingexternals();
  if (m_externals_list == nullptr) {
    r_value.setempty();
    return kKyExecStatusNormal;
  }
  bool t_done = p_which == kKyPropertyExternalPackages
                    ? m_externals_list->listexternals(r_value)
                    : m_externals_list->listhandlers(r_value, p_which == kKyPropertyExternalCommands
                                                                  ? kKyExternalCommand
                                                                  : kKyExternalFunction);
  return t_done ? kKyExecStatusNormal : kKyExecStatusError;
}

void KyStack::freeexternals() {
  delete m_externals_list;
  m_externals_list = nullptr;
}

void KyStack::setidlecallback(void (*p_callback)(void *), void *p_data) {
  m_idle_callback = p_callback;
  m_idle_data = p_data;
  m_script_bits |= kKyScriptBitIdle;
  if (Kyscreen != nullptr && Kyname_idle != nullptr) Kyscreen->addtimer(this, Kyname_idle, Kyidlerate);
}

// A stack without cards needs the card template to make one, which comes
// with the card class: the script is set, but such a stack has no card.
bool KyStack::setscriptonly(const KyStringSlice &p_script) {
  if (!setscript(p_script)) return false;
  m_kind_bits |= kKyStackKindScriptOnly;
  return ensurecard();
}

// A stack is named by its file where it has one, so that the text finds it
// again from anywhere; a substack by its name within its main stack.
bool KyStack::getlongnameprop(KyPropertyCode, KyEvalContext &r_value) {
  r_value.setempty();
  const bool t_substack = m_parent != nullptr && m_parent->gettype() == kKyObjectTypeStack;
  const bool t_named = m_name != nullptr && !KyNameIsEmpty(m_name);
  const char *t_quoted = nullptr;
  if (m_file_name != nullptr && *m_file_name.get() != '\0')
    t_quoted = m_file_name.get();
  else if (t_named && !t_substack)
    t_quoted = KyNameGetCString(m_name);
  else if (t_named)
    return KyObjectGetBaseNameProp(this, kKyPropertyLongName, r_value);
  else
    return true;
  return r_value.appendcstring("stack \"") && r_value.appendcstring(t_quoted) && r_value.appendcstring("\"");
}

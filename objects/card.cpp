// The card: its reference ring, the message path step that passes messages
// to background groups, opening and closing, the card record, properties,
// finding and counting controls, relayering, cloning and deleting.
//
// Rules kept here (besides those in card.h):
// - the background pass walks from the top layer down and skips the group
//   the message came from; once anything on the way passed the message, the
//   card answers passed even when nothing after the pass took it;
// - a reference is never deleted while the focused, old-focused or mouse
//   reference points at it: those are cleared or moved first;
// - the card record ends its reference list at the first byte that is not
//   tag 7, and gives that byte back to the stream.
//
// Card navigation (going to a card, with its messages), the native theme,
// rubber-band selection, the tooltip, fields and buttons come later: the
// paths that need them refuse plainly (see each).
//
// Main thread, script fiber only.
#include "objects/card.h"

#include <cstdio>
#include <cstring>

#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/numeric.h"
#include "core/object_stream.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "graphics/draw_context.h"
#include "objects/card_data.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/message_path.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "script/chunk_forms.h"
#include "core/seam.h"
#include "objects/control_classes.h"


namespace {

// The roles a reference can hold on its card.
enum : uint8_t {
  kRoleFocused = 0x1,
  kRoleOldFocused = 0x2,
  kRoleMouse = 0x4,
};

// Group flag bit 24: the group is not a background; on other controls the
// bit marks them as background controls for the qualifiers.
enum : uint32_t { kFlagNotBackground = 0x1000000 };

enum : uint32_t {
  kStackFileVersionOpaqueBefore = 2700,
  kMaxControlNumber = 65535,
};

KyObjectPointer *NextRef(KyObjectPointer *p_ref) { return static_cast<KyObjectPointer *>(p_ref->next()); }
KyObjectPointer *PreviousRef(KyObjectPointer *p_ref) { return static_cast<KyObjectPointer *>(p_ref->previous()); }

// Calls p_do on the control of each reference of the ring that has one.
template <typename Do>
void ForEachControl(KyObjectPointer *p_objects, Do p_do) {
  if (p_objects == nullptr) return;
  KyObjectPointer *t_ref = p_objects;
  do {
    KyControl *t_control = t_ref->getref();
    if (t_control != nullptr) p_do(t_control);
    t_ref = NextRef(t_ref);
  } while (t_ref != p_objects);
}

// The neighbours of p_ref in the layer ring that starts at p_first: null
// below the bottom and above the top.
KyObjectPointer *RefBelow(KyObjectPointer *p_first, KyObjectPointer *p_ref) {
  return p_ref != p_first ? PreviousRef(p_ref) : nullptr;
}
KyObjectPointer *RefAbove(KyObjectPointer *p_first, KyObjectPointer *p_ref) {
  return NextRef(p_ref) != p_first ? NextRef(p_ref) : nullptr;
}

// Which of the card's focused, old-focused and mouse references p_ref is.
uint8_t RolesOf(const KyObjectPointer *p_ref, const KyObjectPointer *p_focused, const KyObjectPointer *p_old_focused,
                const KyObjectPointer *p_mouse) {
  return static_cast<uint8_t>((p_focused == p_ref ? kRoleFocused : 0) |
                              (p_old_focused == p_ref ? kRoleOldFocused : 0) | (p_mouse == p_ref ? kRoleMouse : 0));
}
KyObject *NextObject(KyObject *p_object) { return static_cast<KyObject *>(p_object->next()); }

bool IsGroup(KyObject *p_object) { return p_object != nullptr && p_object->gettype() == kKyObjectTypeGroup; }

bool IsBackgroundGroup(KyObject *p_object) { return IsGroup(p_object) && !p_object->getflag(kFlagNotBackground); }

// The controls that keep per-card data for a control of the card: itself,
// or for a group every control in it (the group keeps none of its own).
template <typename F>
bool ForEachDataHolder(KyControl *p_control, F p_visit) {
  if (!IsGroup(p_control)) return p_visit(p_control);
  KyControl *t_first = static_cast<KyGroup *>(p_control)->peekchildren();
  if (t_first == nullptr) return true;
  KyControl *t_child = t_first;
  do {
    if (!ForEachDataHolder(t_child, p_visit)) return false;
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_first);
  return true;
}

// The first three characters of the file's version against another.
int CompareVersion(const char *p_version, const char *p_against) {
  return strncmp(p_version != nullptr ? p_version : "", p_against, 3);
}

// Whether the control is kept by the qualifier.
bool PassesQualifier(KyControl *p_control, uint32_t p_qualifier) {
  switch (p_qualifier) {
    case kKyCardQualifierBackground: return p_control->getflag(kFlagNotBackground) != IsGroup(p_control);
    case kKyCardQualifierCard: return !IsBackgroundGroup(p_control);
    default: return true;
  }
}

// The first control p_find answers for, walking the ring from its start and
// passing over controls the qualifier drops; null when none answers.
template <typename Find>
KyControl *FindInControls(KyObjectPointer *p_objects, uint32_t p_qualifier, Find p_find) {
  if (p_objects == nullptr) return nullptr;
  KyControl *t_found = nullptr;
  KyObjectPointer *t_ref = p_objects;
  do {
    KyControl *t_control = t_ref->getref();
    if (t_control != nullptr && PassesQualifier(t_control, p_qualifier)) t_found = p_find(t_control);
    t_ref = NextRef(t_ref);
  } while (t_found == nullptr && t_ref != p_objects);
  return t_found;
}

// A text of decimal digits (no sign, no point) as a number; more than ten
// digits is none, even with leading zeros.
bool ParseUnsigned(const KyStringSlice &p_text, uint32_t &r_value) {
  return p_text.length <= 10 && KyStringToUnsigned(p_text, r_value);
}

// The card an object lies on, through its groups.
KyObject *OwningCard(KyObject *p_object) {
  KyObject *t_object = p_object != nullptr ? p_object->getparent() : nullptr;
  while (t_object != nullptr && t_object->gettype() == kKyObjectTypeGroup) t_object = t_object->getparent();
  return t_object != nullptr && t_object->gettype() == kKyObjectTypeCard ? t_object : nullptr;
}

// Whether the type asked for (48 any control) is the object's.
bool TypeMatches(uint32_t p_type, KyObject *p_object) {
  return p_type == kKyObjectTypeControl ? p_object->gettype() >= kKyObjectTypeGroup : p_object->gettype() == p_type;
}

// The whole area of the card's stack is drawn again.
void RedrawStack(KyStack *p_stack, const KyRectangle &p_card_rect) {
  if (p_stack != nullptr) p_stack->dirtyrect(p_card_rect);
}

// The control's whole area, effects and focus border included.
void DirtyEffectiveRect(KyStack *p_stack, KyControl *p_control) {
  if (p_stack == nullptr) return;
  KyRectangle t_rect;
  p_control->geteffectiverect(t_rect);
  p_stack->dirtyrect(t_rect);
}

// Looks for a running handler among a card's controls.
class RunningHandlerFinder : public KyObjectVisitor {
 public:
  bool onobject(KyObject *p_object) override {
    if (p_object->gethandlerdepth() == 0) return true;
    m_found = true;
    return false;
  }
  bool oncard(KyObject *) override { return true; }
  bool found() const { return m_found; }

 private:
  bool m_found = false;
};

}  // namespace

// A walk for as long as the scope lasts.
class KyCardWalk {
 public:
  explicit KyCardWalk(KyCard *p_card) : m_card(p_card), m_began(p_card->beginwalk()) {}
  ~KyCardWalk() { m_card->endwalk(m_began); }
  KyCardWalk(const KyCardWalk &) = delete;
  KyCardWalk &operator=(const KyCardWalk &) = delete;

 private:
  KyCard *m_card;
  bool m_began;
};

// ---------------------------------------------------------------------------
// Life cycle

KyCard::KyCard() {
  m_flags &= ~kKyObjectFlagShowBorder;
}

KyCard::KyCard(const KyCard &p_source) : KyObject(p_source) {
  m_parent = Kydefaultstack;
  // What the source was doing is not the copy's.
  m_state &= ~(kKyCardStateDeleting | kKyCardStateRubberBand | kKyCardStateCopying | kKyCardStateMouseInside |
               kKyObjectStateFocused | kKyObjectStateMenuShowing);
  if (p_source.m_objects.empty()) return;
  KyObjectPointer *t_ref = p_source.m_objects.head();
  do {
    appendref(t_ref->getid());
    t_ref = NextRef(t_ref);
  } while (t_ref != p_source.m_objects.head());
}

KyCard::~KyCard() {
  // No recent or pushed entry may outlive its card.
  if (Kyrecentcards != nullptr) Kyrecentcards->removecard(this);
  if (Kypushedcards != nullptr) Kypushedcards->removecard(this);
  // A stack going away deletes its controls before its cards: an open card
  // must not reach them through what it cached.
  if (m_open_count != 0 && m_parent != nullptr && m_parent->gettype() == kKyObjectTypeStack &&
      m_parent->getstate(kKyStackStateBeingDestroyed) && !getstate(kKyCardStateCopying))
    clearobjectcache();
  while (m_open_count != 0) close();
  m_focused = m_old_focused = m_mouse = nullptr;
  // A card being copied or deleted owns the controls it is the parent of;
  // the others (shared groups) still belong to a stack.
  const bool t_owns_controls = getstate(kKyCardStateCopying);
  while (!m_objects.empty()) {
    std::unique_ptr<KyObjectPointer> t_ref = m_objects.take(m_objects.head());
    if (t_owns_controls) {
      KyObject *t_control = t_ref->getobjectref();
      if (t_control != nullptr && t_control->getparent() == this) delete t_control;
    }
  }
}

// ---------------------------------------------------------------------------
// The object operations

uint32_t KyCard::gettype() { return kKyObjectTypeCard; }

const char *KyCard::gettypename() { return "card"; }

bool KyCard::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  bool t_go_on = true;
  if (p_style == kKyVisitStyleObjectFirst) t_go_on = p_visitor->oncard(this);
  bool t_began = beginwalk();
  if (t_go_on && !m_objects.empty()) {
    KyObjectPointer *t_ref = m_objects.head();
    do {
      t_go_on = t_ref->visit(p_style, p_part, p_visitor);
      t_ref = NextRef(t_ref);
    } while (t_go_on && t_ref != m_objects.head());
  }
  endwalk(t_began);
  if (t_go_on && p_style == kKyVisitStyleChildrenFirst) t_go_on = p_visitor->oncard(this);
  return t_go_on;
}

int KyCard::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // Old readers take a card's background as opaque srcCopy: the record says
  // so, and the card in memory is left as it was.
  const uint32_t t_flags = m_flags;
  const uint8_t t_ink = m_ink;
  if (Kystackfileversion < kStackFileVersionOpaqueBefore) {
    m_flags |= kKyObjectFlagOpaque;
    m_ink = kKyObjectDefaultInk;
  }
  int t_status = KyStreamWriteUInt8(kKyCardRecordTag, p_stream);
  if (t_status == kKyStreamDone) t_status = KyObject::save(p_stream, p_no_id, p_want_extended);
  m_flags = t_flags;
  m_ink = t_ink;
  if (t_status == kKyStreamDone) t_status = KyObjectSaveCustomPropSets(this, p_stream);
  if (t_status != kKyStreamDone || m_objects.empty()) return t_status;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    t_status = t_ref->save(p_stream);
    t_ref = NextRef(t_ref);
  } while (t_status == kKyStreamDone && t_ref != m_objects.head());
  return t_status;
}

int KyCard::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  return KyObjectSaveExtendedBase(this, p_stream, p_no_id);
}

int KyCard::load(KyStream *p_stream, const char *p_version) {
  int t_status = KyObject::load(p_stream, p_version);
  if (t_status != kKyStreamDone) return t_status;
  if (CompareVersion(p_version, "2.7") < 0) {
    m_flags |= kKyObjectFlagOpaque;
    m_ink = kKyObjectDefaultInk;
  }
  t_status = KyObjectLoadCustomPropSets(this, p_stream);
  while (t_status == kKyStreamDone) {
    uint8_t t_tag = 0;
    t_status = KyStreamReadUInt8(t_tag, p_stream);
    if (t_status != kKyStreamDone) break;
    if (t_tag != kKyObjectPointerTag) {
      t_status = KyStreamSeekRelative(p_stream, -1);
      break;
    }
    std::unique_ptr<KyObjectPointer> t_ref = KyMakeOwned<KyObjectPointer>();
    if (t_ref == nullptr) {
      t_status = kKyStreamError;
      break;
    }
    t_ref->setparent(this);
    t_status = t_ref->load(p_stream);
    if (t_status != kKyStreamDone) break;
    m_objects.append(std::move(t_ref));
  }
  m_rect.y = 0;
  return t_status;
}

int KyCard::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  return KyObjectLoadExtendedSkip(this, p_stream, p_version, p_length);
}

uint32_t KyCard::open() {
  const bool t_first = !isopen();
  if (t_first) resolveobjects();
  uint32_t t_previous = KyObject::open();
  if (!m_objects.empty()) {
    KyObjectPointer *t_ref = m_objects.head();
    do {
      KyControl *t_control = t_ref->getref();
      if (t_control != nullptr) {
        t_control->setparent(this);
        t_control->open();
        // A shared group open on another card too keeps that card's font
        // until told this one's.
        if (IsGroup(t_control) && t_control->getflag(kKyGroupFlagShared) && t_control->getopencount() > 1 &&
            t_control->setparentfont(m_font))
          t_control->recompute();
      }
      t_ref = NextRef(t_ref);
    } while (t_ref != m_objects.head());
  }
  if (t_first) {
    m_old_default_button = m_default_button;
    m_pressed = 0;
    m_focused = m_old_focused = m_mouse = nullptr;
  }
  return t_previous;
}

uint32_t KyCard::close() {
  if (!isopen()) return 0;
  KyStack *t_stack = getstack();
  if (m_open_count == 1 && t_stack != nullptr && t_stack->getmode() <= kKyStackModeSheet) focusout();
  uint32_t t_left = KyObject::close();
  ForEachControl(m_objects.head(), [](KyControl *p_control) { p_control->close(); });
  if (t_left == 0) {
    if (!getstate(kKyCardStateCopying)) clearobjectcache();
    m_default_button = m_old_default_button = nullptr;
    // The tooltip window, which would forget the card here, comes later.
  }
  return t_left;
}

KyExecStatus KyCard::handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                            KyObject *p_pass_from) {
  const bool t_began = beginwalk();
  KyExecStatus t_status = handleself(p_kind, p_message, p_parameters);
  if (p_pass_from != nullptr) {
    const bool t_own_passed = t_status == kKyExecStatusPass;
    bool t_passed = false;
    if (!m_objects.empty() && (t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled)) {
      KyObjectPointer *t_top = PreviousRef(m_objects.head());
      KyObjectPointer *t_ref = t_top;
      do {
        // The previous link is taken first: a handler may change the ring
        // only by relayering, which keeps every reference in it.
        KyObjectPointer *t_below = PreviousRef(t_ref);
        KyObject *t_control = t_ref->getobjectref();
        if (IsBackgroundGroup(t_control) && t_control != p_pass_from) {
          t_status = t_control->handle(p_kind, p_message, p_parameters, nullptr);
          if (t_status == kKyExecStatusPass) t_passed = true;
        }
        t_ref = t_below;
      } while ((t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled) && t_ref != t_top);
    }
    endwalk(t_began);
    // A group that passed makes the card pass, even when a lower group then
    // handled it; a failure or an exit to top is kept, or it would be lost.
    // The card's own pass is not undone by groups that had no handler.
    if (t_passed && (t_status == kKyExecStatusNormal || t_status == kKyExecStatusPass ||
                     t_status == kKyExecStatusNotHandled))
      t_status = kKyExecStatusPass;
    if (t_own_passed && t_status == kKyExecStatusNotHandled) t_status = kKyExecStatusPass;
    if (m_parent != nullptr && (t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled)) {
      KyExecStatus t_answer = m_parent->handle(p_kind, p_message, p_parameters, this);
      t_status = t_status == kKyExecStatusPass && t_answer == kKyExecStatusNotHandled ? kKyExecStatusPass : t_answer;
    }
  } else {
    endwalk(t_began);
  }
  if (t_status == kKyExecStatusError && Kyerrorobject == nullptr) Kyerrorobject = this;
  return t_status;
}

void KyCard::recompute() {
  KyCardWalk t_walk(this);
  ForEachControl(m_objects.head(), [](KyControl *p_control) { p_control->recompute(); });
}

bool KyCard::setparentfont(KyFont *p_font) {
  bool t_changed = KyObject::setparentfont(p_font);
  const bool t_began = beginwalk();
  ForEachControl(m_objects.head(), [&](KyControl *p_control) {
    if (p_control->setparentfont(m_font)) t_changed = true;
  });
  endwalk(t_began);
  return t_changed;
}

// ---------------------------------------------------------------------------
// Layers

void KyCard::setcardbit(bool p_on, uint8_t p_mask) {
  if (p_on)
    m_card_bits |= p_mask;
  else
    m_card_bits &= static_cast<uint8_t>(~p_mask);
}

bool KyCard::appendref(uint32_t p_id) {
  std::unique_ptr<KyObjectPointer> t_ref = KyMakeOwned<KyObjectPointer>();
  if (t_ref == nullptr) return false;
  t_ref->setparent(this);
  t_ref->setid(p_id);
  m_objects.append(std::move(t_ref));
  return true;
}

void KyCard::resolveobjects() {
  if (m_objects.empty()) return;
  KyObjectPointer *t_ref = m_objects.head();
  bool t_go_on = true;
  while (t_go_on) {
    KyObjectPointer *t_next = NextRef(t_ref);
    t_go_on = t_next != m_objects.head();
    t_ref->clearref();
    if (t_ref->getobjectref() == nullptr) deletereference(t_ref);
    if (m_objects.empty()) break;
    t_ref = t_next;
  }
}

void KyCard::clearobjectcache() {
  if (m_objects.empty()) return;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    t_ref->clearref();
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
}

void KyCard::cacheallobjects() {
  if (m_objects.empty()) return;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    t_ref->clearref();
    t_ref->getobjectref();
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
}

// A closed card on a stack looks its controls up afresh for a walk; an open
// one, or one being copied, keeps what it holds, and a card on no stack has
// nowhere to look.
bool KyCard::beginwalk() {
  if (isopen() || getstate(kKyCardStateCopying) || m_parent == nullptr || m_walk_depth == UINT8_MAX) return false;
  if (m_walk_depth++ == 0) resolveobjects();
  return true;
}

void KyCard::endwalk(bool p_began) {
  if (!p_began) return;
  if (--m_walk_depth == 0 && !isopen() && !getstate(kKyCardStateCopying)) clearobjectcache();
}


KyGroup *KyCard::asgroup(KyObjectPointer *p_ref) {
  KyObject *t_control = p_ref->getobjectref();
  return IsGroup(t_control) ? static_cast<KyGroup *>(t_control) : nullptr;
}

KyGroup *KyCard::asbackground(KyObjectPointer *p_ref) {
  KyObject *t_control = p_ref->getobjectref();
  return IsBackgroundGroup(t_control) ? static_cast<KyGroup *>(t_control) : nullptr;
}

void KyCard::deletereference(KyObjectPointer *p_ref) {
  replacecontrolref(p_ref, nullptr);
  m_objects.destroy(p_ref);
}

std::unique_ptr<KyObjectPointer> KyCard::makeref(KyControl *p_control) {
  std::unique_ptr<KyObjectPointer> t_ref = KyMakeOwned<KyObjectPointer>();
  if (t_ref == nullptr) return nullptr;
  t_ref->setparent(this);
  t_ref->setref(p_control);
  return t_ref;
}

KyObjectPointer *KyCard::placeref(std::unique_ptr<KyObjectPointer> p_ref, KyObjectPointer *p_before) {
  if (p_before == nullptr) return m_objects.append(std::move(p_ref));
  return m_objects.insertbefore(p_before, std::move(p_ref));
}

void KyCard::takecarried(KyControl *p_control, KyObjectPointer *p_ref) {
  if (m_carried_control != p_control || p_control == nullptr) return;
  if ((m_carried_roles & kRoleFocused) != 0) m_focused = p_ref;
  if ((m_carried_roles & kRoleOldFocused) != 0) m_old_focused = p_ref;
  if ((m_carried_roles & kRoleMouse) != 0) m_mouse = p_ref;
  m_carried_control = nullptr;
  m_carried_roles = 0;
}

KyObjectPointer *KyCard::newcontrol(KyControl *p_control) {
  if (isopen()) {
    p_control->setparent(this);
    p_control->open();
  }
  std::unique_ptr<KyObjectPointer> t_owned = makeref(p_control);
  if (t_owned == nullptr) return nullptr;
  KyObjectPointer *t_below = m_objects.last();
  KyObjectPointer *t_ref = m_objects.append(std::move(t_owned));
  takecarried(p_control, t_ref);
  invalidateaddedcontrol(p_control, t_below, nullptr);
  return t_ref;
}

bool KyCard::removecontrol(KyControl *p_control, bool p_delete_refs) {
  KyObjectPointer *t_ref = findref(p_control);
  if (t_ref == nullptr) return false;
  if (p_delete_refs) {
    if (m_mouse == t_ref) m_pressed = 0;
    if (m_carried_control == p_control) m_carried_control = nullptr, m_carried_roles = 0;
  } else {
    m_carried_control = p_control;
    m_carried_roles = RolesOf(t_ref, m_focused, m_old_focused, m_mouse);
  }
  KyObjectPointer *t_below = RefBelow(m_objects.head(), t_ref);
  KyObjectPointer *t_above = RefAbove(m_objects.head(), t_ref);
  invalidateremovedcontrol(p_control, t_below, t_above);
  deletereference(t_ref);
  if (isopen()) {
    p_control->close();
    p_control->setparent(getstack());
  }
  return true;
}

void KyCard::replacecontrolref(KyObjectPointer *p_old, KyObjectPointer *p_new) {
  if (m_focused == p_old) m_focused = p_new;
  if (m_old_focused == p_old) m_old_focused = p_new;
  if (m_mouse == p_old) m_mouse = p_new;
}

void KyCard::forgetcontrolref(KyControl *p_control) {
  if (m_focused != nullptr && m_focused->getref() == p_control) m_focused = nullptr;
  if (m_old_focused != nullptr && m_old_focused->getref() == p_control) m_old_focused = nullptr;
  if (m_mouse != nullptr && m_mouse->getref() == p_control) m_mouse = nullptr;
  if (m_carried_control == p_control) m_carried_control = nullptr, m_carried_roles = 0;
}

void KyCard::relayercontrol(KyControl *p_control, KyControl *p_before) {
  KyObjectPointer *t_ref = findref(p_control);
  if (t_ref == nullptr) return;
  KyObjectPointer *t_before = p_before != nullptr ? findref(p_before) : nullptr;
  if (p_before != nullptr && t_before == nullptr) return;
  if (t_before == t_ref) return;
  // Already in place: directly below the other, or on top.
  if (t_before != nullptr ? NextRef(t_ref) == t_before && t_before != m_objects.head() : PreviousRef(m_objects.head()) == t_ref)
    return;

  KyObjectPointer *t_old_below = RefBelow(m_objects.head(), t_ref);
  KyObjectPointer *t_old_above = RefAbove(m_objects.head(), t_ref);
  invalidateremovedcontrol(p_control, t_old_below, t_old_above);
  placeref(m_objects.take(t_ref), t_before);
  KyObjectPointer *t_below = RefBelow(m_objects.head(), t_ref);
  KyObjectPointer *t_above = RefAbove(m_objects.head(), t_ref);
  invalidateaddedcontrol(p_control, t_below, t_above);
}

void KyCard::relayercontrolremove(KyControl *p_control) {
  KyObjectPointer *t_ref = findref(p_control);
  if (t_ref == nullptr) return;
  m_carried_control = p_control;
  m_carried_roles = RolesOf(t_ref, m_focused, m_old_focused, m_mouse);
  KyObjectPointer *t_below = RefBelow(m_objects.head(), t_ref);
  KyObjectPointer *t_above = RefAbove(m_objects.head(), t_ref);
  invalidateremovedcontrol(p_control, t_below, t_above);
  deletereference(t_ref);
  KyStack *t_stack = getstack();
  if (t_stack != nullptr) t_stack->removecontrol(p_control);
}

void KyCard::relayercontrolinsert(KyControl *p_control, KyControl *p_before) {
  KyStack *t_stack = getstack();
  if (t_stack != nullptr) t_stack->appendcontrol(p_control);
  p_control->setparent(this);
  std::unique_ptr<KyObjectPointer> t_owned = makeref(p_control);
  if (t_owned == nullptr) return;
  KyObjectPointer *t_ref = placeref(std::move(t_owned), p_before != nullptr ? findref(p_before) : nullptr);
  takecarried(p_control, t_ref);
  KyObjectPointer *t_below = RefBelow(m_objects.head(), t_ref);
  KyObjectPointer *t_above = RefAbove(m_objects.head(), t_ref);
  invalidateaddedcontrol(p_control, t_below, t_above);
}

// There is no compositor to share or release layers with: the control's
// area is redrawn and its layer forgotten.
void KyCard::invalidateaddedcontrol(KyControl *p_control, KyObjectPointer *, KyObjectPointer *) {
  if (p_control == nullptr) return;
  p_control->resetlayerattrs();
  if (isopen()) DirtyEffectiveRect(getstack(), p_control);
}

void KyCard::invalidateremovedcontrol(KyControl *p_control, KyObjectPointer *, KyObjectPointer *) {
  if (p_control == nullptr) return;
  if (isopen()) DirtyEffectiveRect(getstack(), p_control);
  p_control->resetlayerattrs();
}

void KyCard::resizeandinvalidate(uint16_t p_width, uint16_t p_height) {
  const KyRectangle t_old = m_rect;
  m_rect.width = p_width;
  m_rect.height = p_height;
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return;
  if (getflag(kKyObjectFlagShowBorder)) {
    t_stack->dirtyrect(m_rect);
    return;
  }
  if (p_width > t_old.width)
    t_stack->dirtyrect(KyRectangle{static_cast<int16_t>(t_old.width), 0,
                                   static_cast<uint16_t>(p_width - t_old.width), p_height});
  if (p_height > t_old.height)
    t_stack->dirtyrect(KyRectangle{0, static_cast<int16_t>(t_old.height), p_width,
                                   static_cast<uint16_t>(p_height - t_old.height)});
}

void KyCard::invalidatetworects(const KyRectangle &p_old, const KyRectangle &p_new) {
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return;
  t_stack->dirtyrect(p_old);
  t_stack->dirtyrect(p_new);
}

uint32_t KyCard::getlayer(KyControl *p_control) {
  KyCardWalk t_walk(this);
  if (m_objects.empty() || p_control == nullptr) return 0;
  uint32_t t_layer = 1;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    if (t_ref->getobjectref() == p_control) return t_layer;
    t_layer++;
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
  return 0;
}

bool KyCard::relayer(KyControl *p_control, uint32_t p_layer) {
  // Layers only mean something on the card being shown.
  if (!isopen() || p_control == nullptr) return true;
  KyObject *t_parent = p_control->getparent();
  KyGroup *t_old_group = IsGroup(t_parent) ? static_cast<KyGroup *>(t_parent) : nullptr;
  if (t_old_group != nullptr && !Kyrelayergroupedcontrols) return false;
  if (OwningCard(p_control) != this) return false;

  // Take it out, keeping its focus and mouse roles for its new reference.
  uint32_t t_old_number = 0;
  uint32_t t_counted = 0;
  if (count(kKyObjectTypeControl, kKyCardQualifierNone, p_control, t_counted, false)) t_old_number = t_counted;
  if (t_old_group != nullptr) {
    t_old_group->removecontrol(p_control, false);
  } else {
    KyObjectPointer *t_ref = findref(p_control);
    if (t_ref == nullptr) return false;
    m_carried_control = p_control;
    m_carried_roles = RolesOf(t_ref, m_focused, m_old_focused, m_mouse);
    KyObjectPointer *t_below = RefBelow(m_objects.head(), t_ref);
    KyObjectPointer *t_above = RefAbove(m_objects.head(), t_ref);
    invalidateremovedcontrol(p_control, t_below, t_above);
    deletereference(t_ref);
  }

  // The control now at the layer asked for ends up directly above it;
  // beyond the last there is none, and it goes on top.
  KyControl *t_target = getcontrolbynumber(p_layer < 1 ? 1 : p_layer);

  KyObject *t_target_parent = t_target != nullptr ? t_target->getparent() : nullptr;
  if (t_target != nullptr && Kyrelayergroupedcontrols && IsGroup(t_target_parent)) {
    static_cast<KyGroup *>(t_target_parent)->relayercontrolinsert(p_control, t_target);
    m_carried_control = nullptr;
    m_carried_roles = 0;
  } else {
    // The top-level control the target lies in.
    KyControl *t_top_level = t_target;
    while (t_top_level != nullptr && IsGroup(t_top_level->getparent()))
      t_top_level = static_cast<KyControl *>(t_top_level->getparent());
    KyObjectPointer *t_before = t_top_level != nullptr ? findref(t_top_level) : nullptr;
    // Coming out of a group to a higher layer: after the target's reference.
    if (t_before != nullptr && t_old_group != nullptr && p_layer > t_old_number) {
      t_before = NextRef(t_before) != m_objects.head() ? NextRef(t_before) : nullptr;
    }
    p_control->setparent(this);
    std::unique_ptr<KyObjectPointer> t_owned = makeref(p_control);
    if (t_owned == nullptr) return false;
    KyObjectPointer *t_ref = placeref(std::move(t_owned), t_before);
    takecarried(p_control, t_ref);
    KyObjectPointer *t_below = RefBelow(m_objects.head(), t_ref);
    KyObjectPointer *t_above = RefAbove(m_objects.head(), t_ref);
    invalidateaddedcontrol(p_control, t_below, t_above);
  }

  if (t_old_group != nullptr) t_old_group->computeminrect(false);
  KyStack *t_stack = getstack();
  if (t_stack != nullptr && t_stack == Kymousestack &&
      KyRectangleContainsPoint(p_control->getrect(), Kymouseloc.x, Kymouseloc.y))
    mousemove(Kymouseloc.x, Kymouseloc.y);
  return true;
}

// ---------------------------------------------------------------------------
// Finding and counting

KyObjectPointer *KyCard::findref(KyControl *p_control) {
  KyCardWalk t_walk(this);
  if (m_objects.empty() || p_control == nullptr) return nullptr;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    if (t_ref->getobjectref() == p_control) return t_ref;
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
  return nullptr;
}

bool KyCard::hasobject(uint32_t p_id) {
  if (m_objects.empty()) return false;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    if (t_ref->getid() == p_id) return true;
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
  return false;
}

void KyCard::changerefid(uint32_t p_old_id, uint32_t p_new_id) {
  if (m_objects.empty()) return;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    if (t_ref->getid() == p_old_id) {
      t_ref->setid(p_new_id);
      return;
    }
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
}

bool KyCard::matches(uint32_t p_background_id, bool p_marked_only) {
  if (p_marked_only && !getflag(kKyCardFlagMark)) return false;
  if (p_background_id == 0) return true;
  return hasobject(p_background_id);
}

bool KyCard::matchesname(uint32_t p_type, KyName *p_name) {
  // An empty name names no card, not every unnamed one.
  return p_type == kKyObjectTypeCard && p_name != nullptr && !KyNameIsEmpty(p_name) && hasname(p_name);
}

bool KyCard::matchesid(uint32_t p_type, uint32_t p_id, bool p_alt_allowed) {
  if (p_type != kKyObjectTypeCard) return false;
  return p_id == m_id || (p_alt_allowed && m_alt_id != 0 && p_id == m_alt_id);
}

void KyCard::setmark(bool p_mark) { setflag(p_mark, kKyCardFlagMark); }

bool KyCard::count(uint32_t p_type, uint32_t p_qualifier, KyControl *p_up_to, uint32_t &r_count, bool p_caching) {
  const bool t_began = p_caching ? false : beginwalk();
  if (p_caching && !isopen() && m_parent != nullptr && !getstate(kKyCardStateCopying)) resolveobjects();
  bool t_reached = false;
  if (!m_objects.empty()) {
    KyObjectPointer *t_ref = m_objects.head();
    do {
      KyControl *t_control = t_ref->getref();
      if (t_control != nullptr && PassesQualifier(t_control, p_qualifier)) {
        uint16_t t_count = 0;
        t_reached = t_control->countobjects(p_type, p_up_to, t_count);
        r_count += t_count;
      }
      t_ref = NextRef(t_ref);
    } while (!t_reached && t_ref != m_objects.head());
  }
  endwalk(t_began);
  return t_reached;
}

KyControl *KyCard::getcontrolbynumber(uint32_t p_number) {
  KyCardWalk t_walk(this);
  if (p_number == 0 || p_number > kMaxControlNumber || m_objects.empty()) return nullptr;
  uint16_t t_counter = static_cast<uint16_t>(p_number - 1);
  KyObjectPointer *t_ref = m_objects.head();
  do {
    KyControl *t_control = t_ref->getref();
    if (t_control != nullptr) {
      KyControl *t_found = t_control->findbynumber(kKyObjectTypeControl, t_counter);
      if (t_found != nullptr) return t_found;
    }
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
  return nullptr;
}

KyControl *KyCard::getchild(uint32_t p_kind, const KyStringSlice &p_text, uint32_t p_type, uint32_t p_qualifier) {
  if (p_type <= kKyObjectTypeCard) return nullptr;
  KyStack *t_stack = getstack();
  if (p_qualifier == kKyCardQualifierNone && t_stack != nullptr && t_stack->hcaddressing())
    p_qualifier = p_type == kKyObjectTypeField ? kKyCardQualifierBackground : kKyCardQualifierCard;

  const bool t_began = beginwalk();
  KyControl *t_found = nullptr;
  bool t_by_number = false;
  uint32_t t_number = 0;  // from 0
  if (KyChunkFormIsFirstToTenth(p_kind)) {
    t_by_number = true;
    t_number = p_kind - kKyChunkFormFirst;
  } else if (p_kind == kKyChunkFormLast || p_kind == kKyChunkFormMiddle || p_kind == kKyChunkFormAny) {
    uint32_t t_count = 0;
    count(p_type, p_qualifier, nullptr, t_count, true);
    if (t_count != 0) {
      t_by_number = true;
      t_number = p_kind == kKyChunkFormLast ? t_count - 1
                 : p_kind == kKyChunkFormMiddle ? t_count / 2
                                                : KyRandomInteger(t_count);
    }
  } else if (p_kind == kKyChunkFormById) {
    uint32_t t_id = 0;
    if (ParseUnsigned(p_text, t_id) && t_id != 0) {
      KyObject *t_cached = t_stack != nullptr ? t_stack->getidcache().findcachedobject(t_id) : nullptr;
      if (t_cached != nullptr && OwningCard(t_cached) == this && TypeMatches(p_type, t_cached) &&
          t_cached->gettype() >= kKyObjectTypeGroup) {
        t_found = static_cast<KyControl *>(t_cached);
      } else {
        t_found = FindInControls(m_objects.head(), p_qualifier,
                                 [&](KyControl *p_control) { return p_control->findbyid(p_type, t_id, false); });
        if (t_found != nullptr && t_stack != nullptr) t_stack->getidcache().cacheobject(t_found);
      }
    }
  } else if (p_kind == kKyChunkFormByExpression) {
    uint32_t t_value = 0;
    if (ParseUnsigned(p_text, t_value)) {
      if (t_value != 0) {
        t_by_number = true;
        t_number = t_value - 1;
      }
    } else if (!m_objects.empty()) {
      KyName *t_name = nullptr;
      if (KyNameCreateWithSlice(p_text, t_name)) {
        t_found = FindInControls(m_objects.head(), p_qualifier,
                                 [&](KyControl *p_control) { return p_control->findbyname(p_type, t_name); });
        KyNameRelease(t_name);
      }
    }
  }

  if (t_by_number && t_number <= kMaxControlNumber && !m_objects.empty()) {
    uint16_t t_counter = static_cast<uint16_t>(t_number);
    t_found = FindInControls(m_objects.head(), p_qualifier,
                             [&](KyControl *p_control) { return p_control->findbynumber(p_type, t_counter); });
  }
  endwalk(t_began);

  if (t_found != nullptr && t_stack != nullptr && t_found->getparent() == static_cast<KyObject *>(t_stack))
    t_found->setparent(this);
  return t_found;
}

// ---------------------------------------------------------------------------
// Group messages on card changes

bool KyCard::sendgroupmessages(KyGroup *p_group, bool p_open, bool p_preopen) {
  if (p_open) {
    KyName *t_message = p_preopen ? Kyname_preOpenControl : Kyname_openControl;
    uint8_t t_bit = p_preopen ? kKyScriptBitPreOpenControl : kKyScriptBitOpenControl;
    // The conditional send parses a script not parsed yet, so a group's
    // handler runs whether or not another message came first.
    if (t_message != nullptr && p_group->conditionalmessage(t_bit, t_message) == kKyExecStatusError) return false;
    return p_group->openchildren(p_preopen);
  }
  p_group->closechildren();
  if (Kyname_closeControl != nullptr &&
      p_group->conditionalmessage(kKyScriptBitCloseControl, Kyname_closeControl) == kKyExecStatusError)
    return false;
  return true;
}

bool KyCard::openbackgrounds(bool p_preopen, KyCard *p_previous) {
  KyCardWalk t_walk(this);
  if (m_objects.empty()) return true;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    KyObjectPointer *t_next = NextRef(t_ref);
    KyGroup *t_group = asbackground(t_ref);
    if (t_group != nullptr && (p_previous == nullptr || !p_previous->hasobject(t_group->getid()))) {
      KyName *t_message = p_preopen ? Kyname_preOpenBackground : Kyname_openBackground;
      if (messagewithnumber(t_message, static_cast<int32_t>(t_group->getid())) == kKyExecStatusError) return false;
      if (!sendgroupmessages(t_group, true, p_preopen)) return false;
    }
    t_ref = t_next;
  } while (!m_objects.empty() && t_ref != m_objects.head());
  return true;
}

bool KyCard::closebackgrounds(KyCard *p_next) {
  KyCardWalk t_walk(this);
  if (m_objects.empty()) return true;
  KyObjectPointer *t_top = PreviousRef(m_objects.head());
  KyObjectPointer *t_ref = t_top;
  do {
    KyObjectPointer *t_below = PreviousRef(t_ref);
    KyGroup *t_group = asbackground(t_ref);
    if (t_group != nullptr && (p_next == nullptr || !p_next->hasobject(t_group->getid()))) {
      if (!sendgroupmessages(t_group, false, false)) return false;
      if (messagewithnumber(Kyname_closeBackground, static_cast<int32_t>(t_group->getid())) == kKyExecStatusError)
        return false;
    }
    t_ref = t_below;
  } while (!m_objects.empty() && t_ref != t_top);
  return true;
}

bool KyCard::opengroups(bool p_preopen) {
  KyCardWalk t_walk(this);
  if (m_objects.empty()) return true;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    KyObjectPointer *t_next = NextRef(t_ref);
    KyGroup *t_group = asgroup(t_ref);
    if (t_group != nullptr && !t_group->isbackground() && !sendgroupmessages(t_group, true, p_preopen)) return false;
    t_ref = t_next;
  } while (!m_objects.empty() && t_ref != m_objects.head());
  return true;
}

bool KyCard::closegroups() {
  KyCardWalk t_walk(this);
  if (m_objects.empty()) return true;
  KyObjectPointer *t_top = PreviousRef(m_objects.head());
  KyObjectPointer *t_ref = t_top;
  do {
    KyObjectPointer *t_below = PreviousRef(t_ref);
    KyGroup *t_group = asgroup(t_ref);
    if (t_group != nullptr && !t_group->isbackground() && !sendgroupmessages(t_group, false, false)) return false;
    t_ref = t_below;
  } while (!m_objects.empty() && t_ref != t_top);
  return true;
}

void KyCard::installaccelerators(KyStack *p_stack) {
  KyCardWalk t_walk(this);
  ForEachControl(m_objects.head(), [&](KyControl *p_control) { p_control->installaccelerators(p_stack); });
}

void KyCard::removeaccelerators(KyStack *p_stack) {
  KyCardWalk t_walk(this);
  ForEachControl(m_objects.head(), [&](KyControl *p_control) { p_control->removeaccelerators(p_stack); });
}

// The card's fields in their numbering order, those in a dontSearch group
// passed over; on the first card of a search the fields before the one
// that holds the found text are passed over too, and the search resumes
// in it.
bool KyCard::find(uint32_t p_mode, const KyStringSlice &p_text, bool p_first_card, bool p_first_word,
                  bool p_case_sensitive) {
  if (getflag(kKyCardFlagDontSearch)) return false;
  bool t_skipping = p_first_card && Kyfoundfield != nullptr;
  for (uint32_t n = 1;; n++) {
    KyControl *t_control = getcontrolbynumber(n);
    if (t_control == nullptr) break;
    if (t_control->gettype() != kKyObjectTypeField) continue;
    if (t_skipping && t_control != Kyfoundfield) continue;
    t_skipping = false;
    bool t_searched = true;
    for (KyObject *t_up = t_control->getparent(); t_up != nullptr && t_up->gettype() == kKyObjectTypeGroup;
         t_up = t_up->getparent())
      if (t_up->getflag(kKyGroupFlagDontSearch)) t_searched = false;
    if (t_searched && KySeam<KyFieldSearch>().find(t_control, getid(), p_mode, p_text, p_first_word, p_case_sensitive))
      return true;
  }
  // The field found before is no longer on the card: every field is tried.
  if (t_skipping) return find(p_mode, p_text, false, p_first_word, p_case_sensitive);
  return false;
}

namespace {

bool SliceIs(const KyStringSlice &p_text, const char *p_word) {
  const uint32_t t_length = static_cast<uint32_t>(strlen(p_word));
  return p_text.length == t_length && KyMemoryCompareCaseless(p_text.chars, p_word, t_length) == 0;
}

}  // namespace

// The first button of the family hilited on this card, by its number among
// the card's (or the backgrounds') buttons; empty when none is. Family and
// hilite are the buttons' own properties, read as a script reads them.
bool KyCard::gethilitedbutton(uint32_t p_family, bool p_background, KyEvalContext &r_value) {
  r_value.setempty();
  const uint32_t t_qualifier = p_background ? kKyCardQualifierBackground : kKyCardQualifierCard;
  uint32_t t_count = 0;
  count(kKyObjectTypeButton, t_qualifier, nullptr, t_count, false);
  char t_family[16];
  snprintf(t_family, sizeof(t_family), "%u", p_family);
  char t_text[32];
  for (uint32_t n = 1; n <= t_count; n++) {
    snprintf(t_text, sizeof(t_text), "%u", n);
    KyControl *t_button =
        getchild(kKyChunkFormByExpression, KyStringSliceFromCString(t_text), kKyObjectTypeButton, t_qualifier);
    if (t_button == nullptr) continue;
    KyEvalContext t_value;
    if (t_button->getprop(getid(), kKyPropertyFamily, t_value, false) != kKyExecStatusNormal) return false;
    if (!SliceIs(t_value.gettextorempty(), t_family)) continue;
    if (t_button->getprop(getid(), kKyPropertyHilite, t_value, false) != kKyExecStatusNormal) return false;
    if (!SliceIs(t_value.gettextorempty(), "true")) continue;
    snprintf(t_text, sizeof(t_text), "%s button %u", p_background ? "bkgnd" : "card", n);
    return r_value.copycstring(t_text);
  }
  return true;
}

KyRectangle KyCard::getformattedrect() {
  bool t_any = false;
  KyRectangle t_rect = KyRectangle{0, 0, 0, 0};
  const bool t_began = beginwalk();
  if (!m_objects.empty()) {
    KyObjectPointer *t_ref = m_objects.head();
    do {
      KyControl *t_control = t_ref->getref();
      if (t_control != nullptr && t_control->isvisible()) {
        t_rect = t_any ? KyRectangleUnion(t_rect, t_control->getrect()) : t_control->getrect();
        t_any = true;
      }
      t_ref = NextRef(t_ref);
    } while (t_ref != m_objects.head());
  }
  endwalk(t_began);
  if (!t_any) t_rect = KyRectangle{static_cast<int16_t>(m_rect.width >> 1), static_cast<int16_t>(m_rect.height >> 1), 0, 0};
  return t_rect;
}

// ---------------------------------------------------------------------------
// Per-card data kept by the card
//
// While a card holds records of its own (it was deleted, or it is a copy),
// each is keyed by the id of the control it belongs to; handing them back
// gives each the card's id again.

bool KyCard::copycarddata(KyCard *p_from) {
  KyCardWalk t_walk(p_from);
  if (p_from == nullptr || p_from->m_objects.empty()) return true;
  if (!p_from->m_card_data.empty()) {
    for (KyCardData *t_record : p_from->m_card_data) {
      std::unique_ptr<KyCardData> t_copy = KyMakeOwned<KyCardData>(*t_record);
      if (t_copy == nullptr || !t_copy->isvalid()) return false;
      m_card_data.append(std::move(t_copy));
    }
    return true;
  }
  KyObjectPointer *t_ref = p_from->m_objects.head();
  const auto t_copy_record = [&](KyControl *p_holder) {
    KyCardData *t_record = p_holder->getcarddata(p_from->getid(), false);
    if (t_record == nullptr) return true;
    std::unique_ptr<KyCardData> t_copy = KyMakeOwned<KyCardData>(*t_record);
    if (t_copy == nullptr || !t_copy->isvalid()) return false;
    t_copy->setid(p_holder->getid());
    m_card_data.append(std::move(t_copy));
    return true;
  };
  do {
    KyControl *t_control = t_ref->getref();
    if (t_control != nullptr && !ForEachDataHolder(t_control, t_copy_record)) return false;
    t_ref = NextRef(t_ref);
  } while (t_ref != p_from->m_objects.head());
  return true;
}

void KyCard::replacecarddata(KyStack *p_stack) {
  while (!m_card_data.empty()) {
    std::unique_ptr<KyCardData> t_record = m_card_data.take(m_card_data.head());
    KyObject *t_object = p_stack != nullptr ? p_stack->getcontrolbyid(kKyObjectTypeControl, t_record->getid()) : nullptr;
    if (t_object == nullptr) continue;
    t_record->setid(m_id);
    // The control's ring takes the record.
    static_cast<KyControl *>(t_object)->replacecarddata(m_id, t_record.release());
  }
}

// ---------------------------------------------------------------------------
// Cloning, deleting and pasting

KyCard *KyCard::clonecard(bool p_copy_objects, bool p_keep_ids) {
  KyStack *t_stack = Kydefaultstack;
  KyStack *t_source_stack = getstack();
  // Resolved first, so that the copy's references match the source's.
  const bool t_began = beginwalk();
  std::unique_ptr<KyCard> t_new = KyMakeOwned<KyCard>(*this);
  if (t_new == nullptr) {
    endwalk(t_began);
    return nullptr;
  }
  t_new->setparent(t_stack);
  if (p_keep_ids) t_new->setidfield(m_id);

  // From here a stack that takes the card owns it; one that refuses it
  // leaves it to be deleted here.
  if (!p_copy_objects) {
    t_new->takebackgroundsof(t_stack);
    endwalk(t_began);
    if (t_stack == nullptr) return t_new.release();
    t_new->setidfield(t_stack->newid());
    if (!t_stack->newcard(t_new.get())) return nullptr;
    return t_new.release();
  }

  const bool t_ok = t_new->copycontrolsof(this, t_stack == t_source_stack, p_keep_ids);
  endwalk(t_began);
  if (!t_ok) return nullptr;
  if (p_keep_ids || t_stack == nullptr) return t_new.release();

  if (!t_new->joinstack(t_stack)) return nullptr;
  return t_new.release();
}

bool KyCard::joinstack(KyStack *p_stack) {
  setidfield(p_stack->newid());
  givecontrolsto(p_stack);
  setstate(false, kKyCardStateCopying);
  if (!p_stack->newcard(this)) {
    // The controls joined the stack's list and stay there; the card does
    // not.
    clearobjectcache();
    return false;
  }
  replacecarddata(p_stack);
  return true;
}

// A new card of the default stack shows the backgrounds of its current
// card, not the controls of the card it was copied from.
void KyCard::takebackgroundsof(KyStack *p_stack) {
  m_objects.clear();
  KyObject *t_current = p_stack != nullptr ? p_stack->getcurrentcard() : nullptr;
  if (t_current == nullptr || t_current->gettype() != kKyObjectTypeCard) return;
  KyCard *t_card = static_cast<KyCard *>(t_current);
  const bool t_began = t_card->beginwalk();
  if (!t_card->m_objects.empty()) {
    KyObjectPointer *t_ref = t_card->m_objects.head();
    do {
      KyGroup *t_group = asbackground(t_ref);
      if (t_group != nullptr) appendref(t_group->getid());
      t_ref = NextRef(t_ref);
    } while (t_ref != t_card->m_objects.head());
  }
  t_card->endwalk(t_began);
}

// The copy's references, made from the source's, get copies of its
// controls; backgrounds of the same stack are shared, not copied. The new
// card holds the copies (state 0x4000) until they are given to the stack.
bool KyCard::copycontrolsof(KyCard *p_source, bool p_same_stack, bool p_keep_ids) {
  setstate(true, kKyCardStateCopying);
  bool t_ok = copycarddata(p_source);
  KyObjectPointer *t_source_ref = p_source->m_objects.head();
  KyObjectPointer *t_new_ref = m_objects.head();
  while (t_ok && t_source_ref != nullptr && t_new_ref != nullptr) {
    KyControl *t_control = t_source_ref->getref();
    KyObjectPointer *t_next_new = NextRef(t_new_ref) != m_objects.head() ? NextRef(t_new_ref) : nullptr;
    if (t_control == nullptr) {
      deletereference(t_new_ref);
    } else if (IsBackgroundGroup(t_control) && p_same_stack) {
      t_new_ref->setref(t_control);
    } else {
      KyControl *t_copy = IsGroup(t_control)
                              ? static_cast<KyGroup *>(t_control)->clonegroup(false, kKyPlacementAsIs, false, p_keep_ids)
                              : t_control->clone(false, kKyPlacementAsIs, false);
      if (t_copy == nullptr) return false;
      if (p_keep_ids) t_copy->setidfield(t_control->getid());
      t_copy->setparent(this);
      t_new_ref->setref(t_copy);
    }
    t_source_ref = NextRef(t_source_ref) != p_source->m_objects.head() ? NextRef(t_source_ref) : nullptr;
    t_new_ref = t_next_new;
  }
  return t_ok;
}

// Into the stack: the card's own controls take new ids (their card data
// follows, keyed to this card) and join the stack's list.
void KyCard::givecontrolsto(KyStack *p_stack) {
  if (m_objects.empty()) return;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    KyControl *t_control = t_ref->getref();
    if (t_control != nullptr && t_control->getparent() == this) {
      uint32_t t_old_id = t_control->getid();
      t_control->setidfield(p_stack->newid());
      KyCardData *t_record = KyCardDataFind(m_card_data.head(), t_old_id);
      if (t_record != nullptr) t_record->setid(t_control->getid());
      // The texts and hilites it kept for the card copied from become this
      // card's (its id is already the new one).
      t_control->resetcarddata(this);
      p_stack->appendcontrol(t_control);
      t_ref->setref(t_control);
    }
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
}

bool KyCard::deleteobject() {
  KyStack *t_stack = m_parent != nullptr ? getstack() : nullptr;
  RunningHandlerFinder t_running;
  const bool t_began = beginwalk();
  if (!m_objects.empty()) {
    KyObjectPointer *t_ref = m_objects.head();
    do {
      if (!t_ref->visit(kKyVisitStyleObjectFirst, 0, &t_running)) break;
      t_ref = NextRef(t_ref);
    } while (t_ref != m_objects.head());
  }
  endwalk(t_began);
  if (t_stack == nullptr || m_handler_depth != 0 || t_stack->cantmodify() || t_stack->iseditingbackground() ||
      getflag(kKyCardFlagCantDelete) || t_running.found()) {
    KyExecErrorAdd(kKyErrorCantDeleteCard, 0, 0);
    return false;
  }
  deselect();
  closegroups();
  if (Kyname_closeCard != nullptr) message(Kyname_closeCard, nullptr, true, false, false);
  if (Kyname_deleteCard != nullptr) message(Kyname_deleteCard, nullptr, true, false, false);
  KyControlUndoClear();

  cacheallobjects();
  setstate(true, kKyCardStateCopying | kKyCardStateDeleting);
  // The stack goes to another card first when this one is current.
  t_stack->deletecard(this);
  setstate(false, kKyCardStateDeleting);

  if (!m_objects.empty()) {
    KyObjectPointer *t_ref = m_objects.head();
    do {
      KyControl *t_control = t_ref->getref();
      if (t_control != nullptr) {
        const bool t_shared = IsGroup(t_control) && t_control->getflag(kKyGroupFlagShared);
        if (!t_shared) {
          t_stack->removecontrol(t_control);
          t_control->setparent(this);
        } else if (!t_control->isopen() || t_control->getparent() == this) {
          t_control->setparent(t_stack);
        }
        // The card keeps each holder's record, keyed by the holder's id.
        ForEachDataHolder(t_control, [&](KyControl *p_holder) {
          KyCardData *t_record = p_holder->getcarddata(m_id, false);
          if (t_record == nullptr) return true;
          std::unique_ptr<KyCardData> t_kept = KyMakeOwned<KyCardData>(*t_record);
          if (t_kept != nullptr && t_kept->isvalid()) {
            t_kept->setid(p_holder->getid());
            m_card_data.append(std::move(t_kept));
            p_holder->replacecarddata(m_id, nullptr);
          }
          return true;
        });
      }
      t_ref = NextRef(t_ref);
    } while (t_ref != m_objects.head());
  }
  return KyObject::deleteobject();
}

// Pasting puts the card after the default stack's current card and goes to
// it, which needs card navigation; until then it is refused before anything
// changes.
// A card from the clipboard goes after the default stack's current card and
// is gone to; left without a parent when it finds no place.
void KyCard::paste() {
  KyStack *t_stack = Kydefaultstack;
  if (t_stack == nullptr || t_stack->cantmodify()) return;
  t_stack->stopediting();
  if (!joinstack(t_stack)) setparent(nullptr);
}

// ---------------------------------------------------------------------------
// Properties

namespace {

// The ids or short names of the top-level controls the filter keeps, one
// per line.
template <typename Filter>
bool ListControls(KyObjectPointer *p_objects, bool p_names, KyEvalContext &r_value, Filter p_filter) {
  r_value.setempty();
  if (p_objects == nullptr) return true;
  bool t_first = true;
  KyObjectPointer *t_ref = p_objects;
  do {
    KyControl *t_control = t_ref->getref();
    if (t_control != nullptr && p_filter(t_control)) {
      KyEvalContext t_item;
      if (!KyObjectGetNameProp(t_control, p_names ? kKyPropertyShortName : kKyPropertyShortId, t_item) ||
          !r_value.concat(t_item.getstring(), kKyConcatDelimiterLineFeed, t_first))
        return false;
      t_first = false;
    }
    t_ref = NextRef(t_ref);
  } while (t_ref != p_objects);
  return true;
}

bool IsColorPatternOrTextProperty(KyPropertyCode p_which) {
  return (p_which >= kKyPropertyForePixel && p_which <= kKyPropertyFocusPattern) ||
         (p_which >= kKyPropertyTextFont && p_which <= kKyPropertyTextSize) || p_which == kKyPropertyTextStyle;
}

bool IsGeometryOrStateProperty(KyPropertyCode p_which) {
  return (p_which >= kKyPropertyBottom && p_which <= kKyPropertyBottomRight) ||
         (p_which >= kKyPropertyHeight && p_which <= kKyPropertyEnabled) ||
         (p_which >= kKyPropertyRectangle && p_which <= kKyPropertyShadow) ||
         (p_which >= kKyPropertyTop && p_which <= kKyPropertyWidth) || p_which == kKyPropertyToolTip ||
         p_which == kKyPropertyUnicodeToolTip || p_which == kKyPropertyTraversalOn;
}

}  // namespace

KyExecStatus KyCard::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  switch (p_which) {
    case kKyPropertyNumber:
    case kKyPropertyLayer: r_value.setuintnumber(getcardnumber()); return kKyExecStatusNormal;
    case kKyPropertyLockLocation:
    case kKyPropertyDisabled:
    case kKyPropertyEnabled:
    case kKyPropertyShadow:
    case kKyPropertyInvisible:
    case kKyPropertyVisible:
    case kKyPropertyToolTip:
    case kKyPropertyUnicodeToolTip:
    case kKyPropertyTraversalOn:
      KyExecErrorAdd(kKyErrorCardBadProperty, 0, 0);
      return kKyExecStatusError;
    case kKyPropertyCantDelete: r_value.setboolean(getflag(kKyCardFlagCantDelete)); return kKyExecStatusNormal;
    case kKyPropertyMark: r_value.setboolean(getflag(kKyCardFlagMark)); return kKyExecStatusNormal;
    case kKyPropertyDontSearch: r_value.setboolean(getflag(kKyCardFlagDontSearch)); return kKyExecStatusNormal;
    case kKyPropertyShowPict: r_value.setboolean(true); return kKyExecStatusNormal;
    case kKyPropertyDefaultButton: {
      KyControl *t_button = m_default_button != nullptr ? m_default_button : m_old_default_button;
      if (t_button == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return KyObjectGetNameProp(t_button, kKyPropertyLongId, r_value) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    case kKyPropertyFormattedLeft:
    case kKyPropertyFormattedTop:
    case kKyPropertyFormattedWidth:
    case kKyPropertyFormattedHeight:
    case kKyPropertyFormattedRect: {
      KyRectangle t_rect = getformattedrect();
      switch (p_which) {
        case kKyPropertyFormattedLeft: r_value.setnumber(t_rect.x); break;
        case kKyPropertyFormattedTop: r_value.setnumber(t_rect.y); break;
        case kKyPropertyFormattedWidth: r_value.setnumber(t_rect.width); break;
        case kKyPropertyFormattedHeight: r_value.setnumber(t_rect.height); break;
        default:
          if (!r_value.setrectangle(t_rect)) return kKyExecStatusError;
          break;
      }
      return kKyExecStatusNormal;
    }
    default: {
      KyExecStatus t_status = getcontrollistprop(p_which, r_value);
      if (t_status != kKyExecStatusNotHandled) return t_status;
      return KyObject::getprop(p_part_id, p_which, r_value, p_effective);
    }
  }
}

// The card's place in its stack, from 1; 0 when it is in none.
uint32_t KyCard::getcardnumber() {
  uint32_t t_number = 0;
  KyStack *t_stack = m_parent != nullptr ? getstack() : nullptr;
  KyObject *t_cards = t_stack != nullptr ? t_stack->getcards() : nullptr;
  if (t_cards != nullptr) {
    KyObject *t_card = t_cards;
    uint32_t t_index = 1;
    do {
      if (t_card == this) t_number = t_index;
      t_index++;
      t_card = NextObject(t_card);
    } while (t_number == 0 && t_card != t_cards);
  }
  return t_number;
}

// The lists of the card's controls and groups, by id or name; the control
// lists take in what each group holds. kKyExecStatusNotHandled for any
// other code.
KyExecStatus KyCard::getcontrollistprop(KyPropertyCode p_which, KyEvalContext &r_value) {
  switch (p_which) {
    case kKyPropertyBackgroundIds:
    case kKyPropertyBackgroundNames:
    case kKyPropertyGroupIds:
    case kKyPropertyGroupNames:
    case kKyPropertySharedGroupIds:
    case kKyPropertySharedGroupNames:
    case kKyPropertyChildControlIds:
    case kKyPropertyChildControlNames: {
      const bool t_names = p_which == kKyPropertyBackgroundNames || p_which == kKyPropertyGroupNames ||
                           p_which == kKyPropertySharedGroupNames || p_which == kKyPropertyChildControlNames;
      const bool t_began = beginwalk();
      bool t_ok;
      if (p_which == kKyPropertyBackgroundIds || p_which == kKyPropertyBackgroundNames)
        t_ok = ListControls(m_objects.head(), t_names, r_value, [](KyControl *c) { return IsBackgroundGroup(c); });
      else if (p_which == kKyPropertyGroupIds || p_which == kKyPropertyGroupNames)
        t_ok = ListControls(m_objects.head(), t_names, r_value, [](KyControl *c) { return IsGroup(c); });
      else if (p_which == kKyPropertySharedGroupIds || p_which == kKyPropertySharedGroupNames)
        t_ok = ListControls(m_objects.head(), t_names, r_value,
                            [](KyControl *c) { return IsGroup(c) && c->getflag(kKyGroupFlagShared); });
      else
        t_ok = ListControls(m_objects.head(), t_names, r_value, [](KyControl *) { return true; });
      endwalk(t_began);
      return t_ok ? kKyExecStatusNormal : kKyExecStatusError;
    }
    case kKyPropertyControlIds:
    case kKyPropertyControlNames: {
      const bool t_names = p_which == kKyPropertyControlNames;
      r_value.setempty();
      const bool t_began = beginwalk();
      bool t_ok = true;
      bool t_first = true;
      KyObjectPointer *t_ref = m_objects.head();
      if (t_ref != nullptr) do {
        KyControl *t_control = t_ref->getref();
        if (t_control != nullptr) {
          KyEvalContext t_item;
          t_ok = KyObjectGetNameProp(t_control, t_names ? kKyPropertyShortName : kKyPropertyShortId, t_item) &&
                 r_value.concat(t_item.getstring(), kKyConcatDelimiterLineFeed, t_first);
          t_first = false;
          if (t_ok && IsGroup(t_control)) {
            KyEvalContext t_children;
            t_ok = t_control->getprop(0, p_which, t_children, false) == kKyExecStatusNormal &&
                   (t_children.isempty() || r_value.concat(t_children.getstring(), kKyConcatDelimiterLineFeed, false));
          }
        }
        t_ref = NextRef(t_ref);
      } while (t_ok && t_ref != m_objects.head());
      endwalk(t_began);
      return t_ok ? kKyExecStatusNormal : kKyExecStatusError;
    }
    default: return kKyExecStatusNotHandled;
  }
}

KyExecStatus KyCard::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  switch (p_which) {
    case kKyPropertyNumber:
    case kKyPropertyLayer: {
      KyStringSlice t_text = p_value.getstring();
      uint32_t t_position = 0;
      if (t_text.isequalto(KyStringSliceFromCString("top")))
        t_position = UINT32_MAX;
      else if (t_text.isequalto(KyStringSliceFromCString("bottom")))
        t_position = 1;
      else if (!ParseUnsigned(t_text, t_position)) {
        KyExecErrorAdd(kKyErrorCardBadLayer, 0, 0, t_text);
        return kKyExecStatusError;
      }
      if (m_parent != nullptr) {
        KyStack *t_stack = getstack();
        if (t_stack != nullptr) t_stack->movecard(this, t_position);
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyShowPict: return kKyExecStatusNormal;
    case kKyPropertyCantDelete:
    case kKyPropertyMark:
    case kKyPropertyDontSearch: {
      bool t_value = false;
      if (!p_value.getboolean(t_value, 0, 0, kKyErrorCardBadBoolean)) return kKyExecStatusError;
      setflag(t_value, p_which == kKyPropertyCantDelete ? kKyCardFlagCantDelete
                       : p_which == kKyPropertyMark     ? kKyCardFlagMark
                                                        : kKyCardFlagDontSearch);
      return kKyExecStatusNormal;
    }
    default: break;
  }
  if (IsGeometryOrStateProperty(p_which)) {
    KyExecErrorAdd(kKyErrorCardBadProperty, 0, 0);
    return kKyExecStatusError;
  }
  KyExecStatus t_status = KyObject::setprop(p_part_id, p_which, p_value, p_effective);
  if (t_status == kKyExecStatusNormal && IsColorPatternOrTextProperty(p_which)) RedrawStack(getstack(), m_rect);
  return t_status;
}

// ---------------------------------------------------------------------------
// Drawing

void KyCard::draw(KyDrawContext *p_context, const KyRectangle &p_dirty) {
  KyStack *t_stack = getstack();
  const uint32_t t_mode = t_stack != nullptr ? t_stack->getmode() : kKyStackModeClosed;

  // The native theme, which may draw cards of menus and metal backgrounds,
  // comes later: the card fills with its background paint.
  const bool t_opaque_check =
      Kylookandfeel == kKyLookWindows95 && (t_mode == kKyStackModeOption || t_mode == kKyStackModeComboBox);
  p_context->save();
  setforeground(p_context, kKyColorSlotBack, false, t_opaque_check);
  p_context->fillrect(p_dirty);
  p_context->restore();

  if (!m_objects.empty()) {
    KyObjectPointer *t_ref = m_objects.head();
    do {
      KyControl *t_control = t_ref->getref();
      if (t_control != nullptr) t_control->redraw(p_context, p_dirty);
      t_ref = NextRef(t_ref);
    } while (t_ref != m_objects.head());
  }

  if (!getflag(kKyObjectFlagShowBorder)) return;
  if (KyRectangleContainsRectangle(p_dirty, KyRectangleInset(m_rect, m_border_width))) return;
  if (getflag(kKyObjectFlagThreeD)) {
    draw3d(p_context, m_rect, kKyBevelRaised, m_border_width);
    return;
  }
  if (t_mode >= kKyStackModePulldown && t_mode <= kKyStackModeCascade && Kylookandfeel == kKyLookMacintosh) {
    // The menu frame: a plain border one pixel in from the right and bottom,
    // then three bevel lines.
    const int16_t w = static_cast<int16_t>(m_rect.width);
    const int16_t h = static_cast<int16_t>(m_rect.height);
    KyRectangle t_frame = m_rect;
    if (t_frame.width > 0) t_frame.width--;
    if (t_frame.height > 0) t_frame.height--;
    drawborder(p_context, t_frame, m_border_width);
    const KyPoint t_white[3] = {{1, static_cast<int16_t>(h - 2)}, {1, 1}, {static_cast<int16_t>(w - 2), 1}};
    const KyPoint t_gray[3] = {{2, static_cast<int16_t>(h - 3)},
                               {static_cast<int16_t>(w - 3), static_cast<int16_t>(h - 3)},
                               {static_cast<int16_t>(w - 3), 2}};
    const KyPoint t_dark[3] = {{2, static_cast<int16_t>(h - 1)},
                               {static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)},
                               {static_cast<int16_t>(w - 1), 2}};
    p_context->setforecolor(p_context->getwhitecolor());
    p_context->drawlines(t_white, 3, false);
    p_context->setforecolor(p_context->getgraycolor());
    p_context->drawlines(t_gray, 3, false);
    KyColor t_gray112 = KyColor{0, 112 * 257, 112 * 257, 112 * 257, 0};
    p_context->setforecolor(t_gray112);
    p_context->drawlines(t_dark, 3, false);
    return;
  }
  drawborder(p_context, m_rect, m_border_width);
  // A rubber-band selection would be drawn over everything here; selecting
  // with the pointer tool comes with the selection list.
}

KyObject *KyCard::hittest(int16_t p_x, int16_t p_y) {
  KyCardWalk t_walk(this);
  if (m_objects.empty()) return nullptr;
  KyObjectPointer *t_top = PreviousRef(m_objects.head());
  KyObjectPointer *t_ref = t_top;
  do {
    KyControl *t_control = t_ref->getref();
    KyObject *t_hit = t_control != nullptr ? t_control->hittest(p_x, p_y) : nullptr;
    if (t_hit != nullptr) return t_hit;
    t_ref = PreviousRef(t_ref);
  } while (t_ref != t_top);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Object copies

int KyCard::savewithobjects(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  KyCardWalk t_walk(this);
  int t_status = save(p_stream, p_no_id, p_want_extended);
  if (t_status != kKyStreamDone || m_objects.empty()) return t_status;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    KyControl *t_control = t_ref->getref();
    if (t_control == nullptr) return kKyStreamError;
    t_status = t_control->save(p_stream, p_no_id, p_want_extended);
    t_ref = NextRef(t_ref);
  } while (t_status == kKyStreamDone && t_ref != m_objects.head());
  return t_status;
}

int KyCard::loadwithobjects(KyStream *p_stream, const char *p_version) {
  uint8_t t_tag = 0;
  int t_status = KyStreamReadUInt8(t_tag, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  if (t_tag != kKyCardRecordTag) return kKyStreamError;
  t_status = load(p_stream, p_version);
  if (t_status != kKyStreamDone || m_objects.empty()) return t_status;
  // The controls belong to the card until they are pasted.
  setstate(true, kKyCardStateCopying);
  KyObjectPointer *t_ref = m_objects.head();
  do {
    t_status = KyStreamReadUInt8(t_tag, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    if (!KyIsControlRecordTag(t_tag)) return kKyStreamError;
    std::unique_ptr<KyControl> t_control(KyNewControlForRecordTag(t_tag, this));
    if (t_control == nullptr) {
      fprintf(stderr, "card: control records of tag %u cannot be read in this build\n", t_tag);
      return kKyStreamError;
    }
    t_control->setparent(this);
    t_status = t_control->load(p_stream, p_version);
    if (t_status != kKyStreamDone) return t_status;
    // A copying card owns the controls it is the parent of.
    t_ref->setref(t_control.release());
    t_ref = NextRef(t_ref);
  } while (t_ref != m_objects.head());
  return kKyStreamDone;
}

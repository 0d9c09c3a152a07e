// The stack's card operations: going to a card with its close and open
// messages, adding, deleting and moving cards, showing a run of cards,
// sorting them by a key, finding text on them, marking them, and editing a
// background group as if it were a card.
//
// Rules kept here:
// - a card change sends, in order: the old card's closeControl messages,
//   "closeCard", closeBackground for the backgrounds the new card does not
//   share; the new card's preOpenBackground / preOpenControl for the
//   backgrounds the old one did not have, "preOpenCard", preOpenControl for
//   its own groups; then openBackground / openControl, "openCard" and
//   openControl. Each close step needs the old card to stay current, each
//   preOpen and open step the new one, and the stack to stay open; a handler
//   that went elsewhere ends the sequence without an error;
// - the screen stays locked from the close messages to the preOpen ones, so
//   the change shows as one redraw;
// - evaluations made while sorting, finding and marking never report errors.
//
// Visual effects have no queue in this build (the visual command comes
// later), so a card change plays none and an outer screen lock has none to
// drop. A stack open without a window is the normal open state when there
// is no user interface, so there a card change sends its messages as any
// open stack does; with a user interface a windowless open stack is only a
// passing state and takes the card silently.
//
// Main thread, script fiber only.
#include <cstdio>

#include <memory>

#include "core/engine_start.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/text_utils.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"
#include "objects/stack_open.h"
#include "script/chunk.h"
#include "script/expression.h"
#include "core/seam.h"
#include "objects/control_classes.h"

namespace {

KyObject *NextObject(KyObject *p_object) { return static_cast<KyObject *>(p_object->next()); }

KyCard *AsCard(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(p_object) : nullptr;
}

constexpr const char *kBackgroundCardScript =
    "This is not the card script, and all changes to this script\n"
    "will be discarded when you stop editing this background.";

// One phase of a card's messages on a card change. Each step runs only
// while the card is still current and the stack open; false when a step
// failed with the card still in place.
class CardMessages {
 public:
  CardMessages(KyStack *p_stack, KyCard *p_card) : m_stack(p_stack), m_card(p_card) {}

  bool inplace() const { return m_stack->getcurrentcard() == m_card && m_stack->isopen(); }

  // closeControl of the card's own groups, "closeCard", closeBackground for
  // the backgrounds p_next does not share.
  bool close(KyCard *p_next) {
    if (!inplace()) return true;
    if (!m_card->closegroups()) return !inplace();
    if (!inplace()) return true;
    if (m_card->message(Kyname_closeCard, nullptr, true, false, false) == kKyExecStatusError) return !inplace();
    if (!inplace()) return true;
    if (!m_card->closebackgrounds(p_next)) return !inplace();
    return true;
  }

  // The backgrounds p_previous did not have, the card message, then the
  // card's own groups.
  bool open(bool p_preopen, KyCard *p_previous) {
    if (!inplace()) return true;
    if (!m_card->openbackgrounds(p_preopen, p_previous)) return !inplace();
    if (!inplace()) return true;
    KyName *t_message = p_preopen ? Kyname_preOpenCard : Kyname_openCard;
    if (m_card->message(t_message, nullptr, true, false, false) == kKyExecStatusError) return !inplace();
    if (!inplace()) return true;
    if (!m_card->opengroups(p_preopen)) return !inplace();
    return true;
  }

 private:
  KyStack *m_stack;
  KyCard *m_card;
};

uint32_t CountRing(KyObject *p_ring) {
  uint32_t t_count = 0;
  if (p_ring == nullptr) return 0;
  KyObject *t_object = p_ring;
  do {
    t_count++;
    t_object = NextObject(t_object);
  } while (t_object != p_ring);
  return t_count;
}

void CancelIdle(KyObject *p_card) {
  if (Kyscreen != nullptr && Kyname_idle != nullptr) Kyscreen->cancelmessages(p_card, Kyname_idle);
}

// The text split into the pieces every card must hold: words (runs of
// non-blank characters) for modes normal, words and characters; the whole
// text for whole and string.
struct FindPieces {
  enum { kMax = 64 };
  KyStringSlice pieces[kMax];
  uint32_t count = 0;

  FindPieces(uint32_t p_mode, const KyStringSlice &p_text) {
    if (p_mode == kKyFindWhole || p_mode == kKyFindString) {
      pieces[count++] = p_text;
      return;
    }
    uint32_t i = 0;
    while (i < p_text.length && count < kMax) {
      while (i < p_text.length && (p_text.chars[i] == ' ' || p_text.chars[i] == '\t' || p_text.chars[i] == '\n')) i++;
      uint32_t t_start = i;
      while (i < p_text.length && p_text.chars[i] != ' ' && p_text.chars[i] != '\t' && p_text.chars[i] != '\n') i++;
      if (i > t_start) pieces[count++] = KyStringSliceMake(p_text.chars + t_start, i - t_start);
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// New cards

KyCard *KyStack::makecardfromtemplate() {
  // A copy of the untouched card template is a new card; its id comes from
  // the counter at once, so id lookups find it.
  KyCard *t_card = KyNew<KyCard>();
  if (t_card == nullptr) return nullptr;
  t_card->setidfield(newid());
  return t_card;
}

bool KyStack::newcard(KyObject *p_card) {
  // A card made while a background is edited joins the stack's own cards,
  // not the ring of the temporary card that stopping the edit lets go.
  stopediting();
  p_card->setparent(this);
  if (m_cards.empty()) {
    m_cards.append(std::unique_ptr<KyObject>(p_card));
    m_current_card = p_card;
  } else {
    KyObject *t_after = m_current_card != nullptr ? m_current_card : m_cards.last();
    m_cards.insertafter(t_after, std::unique_ptr<KyObject>(p_card));
    setcard(p_card, true, false);
  }
  if (Kyname_newCard != nullptr) p_card->message(Kyname_newCard, nullptr, true, false, false);
  return true;
}

// ---------------------------------------------------------------------------
// Going to a card

bool KyStack::setcard(KyObject *p_card, bool p_add_to_recent, bool p_dynamic_path) {
  if (getstate(kKyStackStateClosing)) return true;
  if (iseditingbackground() && p_card != m_current_card) stopediting();

  if (!isopen()) {
    m_current_card = p_card;
    return true;
  }
  if (m_window == nullptr && !Kynoui) {
    if (m_current_card != nullptr) m_current_card->close();
    m_current_card = p_card;
    if (p_card != nullptr) p_card->open();
    return true;
  }

  KyCard *t_old = AsCard(m_current_card);
  KyCard *t_new = AsCard(p_card);
  const bool t_was_current = p_card == m_current_card;
  bool t_had_focus = false;

  KyRedrawLockScreen();
  const bool t_messages_locked = Kylockmessages;

  if (!t_was_current && t_new != nullptr) {
    // The found text's box belongs to the field, which draws it; with no
    // field class there is none to take away.
    if (Kymousestack == this && m_current_card != nullptr) m_current_card->mouseleave();
    if (getstate(kKyObjectStateFocused) && m_current_card != nullptr) {
      m_current_card->focusout();
      t_had_focus = true;
    }

    if (t_old != nullptr && !CardMessages(this, t_old).close(t_new)) {
      KyRedrawUnlockScreen();
      return !(m_current_card == t_old && isopen());
    }
    if (m_current_card != t_old || !isopen()) {
      // A close handler went elsewhere: its card change stands.
      KyRedrawUnlockScreen();
      return true;
    }
    if (p_dynamic_path && getflag(kKyStackFlagDynamicPaths)) Kydynamicpathcard = t_new;
    if (t_old != nullptr) CancelIdle(t_old);
    m_current_card = t_new;
    t_new->open();
    if (t_old != nullptr) t_old->close();
    if (m_vertical_scroll != 0 && m_window != nullptr) setwindowrect(m_rect);
    sizecardtocontent();

    if (!CardMessages(this, t_new).open(true, t_old)) {
      KyRedrawUnlockScreen();
      if (m_current_card != t_new) return true;
      dirtyall();
      setstate(true, kKyStackStateTitleStale);
      return false;
    }
    Kylockmessages = true;
    const uint32_t t_mode = getmode();
    if (t_mode == kKyStackModeToplevel || t_mode == kKyStackModeToplevelLocked) {
      setstate(true, kKyStackStateTitleStale);
      if (p_add_to_recent && (m_flags2 & kKyStackFlag2NoRecentCards) == 0 && Kyrecentcards != nullptr)
        Kyrecentcards->addcard(t_new);
    }
    dirtyall();
  }

  KyRedrawUnlockScreen();
  Kylockmessages = t_messages_locked;
  if (t_was_current || t_old == nullptr || t_new == nullptr) return true;

  // No effects are queued (see the top): the new card simply shows. Under
  // an outer lock the open messages still go now; the lock only holds the
  // redraw back.
  if (m_current_card != t_new) return true;
  if (!CardMessages(this, t_new).open(false, t_old)) return m_current_card != t_new;
  if (t_had_focus && m_current_card != nullptr) m_current_card->focusin();

  if (Kymousestack == this && !KyRedrawIsScreenLocked()) {
    if (!mousemove(Kymouseloc.x, Kymouseloc.y) && m_current_card != nullptr && Kyname_mouseEnter != nullptr)
      m_current_card->message(Kyname_mouseEnter, nullptr, true, false, false);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Deleting and moving cards

void KyStack::deletecard(KyObject *p_card) {
  if (getstate(kKyStackStateClosing)) {
    if (m_current_card == p_card) m_current_card = p_card->isalone() ? nullptr : NextObject(p_card);
    if (p_card->isinidcache()) m_id_cache.uncacheobject(p_card);
    // The card's deleter owns it from here.
    m_cards.take(p_card).release();
    if (m_cards.empty()) {
      KyCard *t_fresh = makecardfromtemplate();
      if (t_fresh != nullptr) appendcard(t_fresh);
    }
  } else {
    if (m_current_card == p_card && !p_card->isalone()) setcard(NextObject(p_card), true, false);
    if (m_current_card == p_card) {
      KyCard *t_fresh = p_card->isalone() ? makecardfromtemplate() : nullptr;
      if (t_fresh != nullptr) {
        appendcard(t_fresh);
        setcard(t_fresh, true, false);
      }
      // A close handler that failed keeps the card; it still goes, and its
      // successor becomes current without messages.
      if (m_current_card == p_card) m_current_card = p_card->isalone() ? nullptr : NextObject(p_card);
    }
    if (p_card->isinidcache()) m_id_cache.uncacheobject(p_card);
    m_cards.take(p_card).release();
    setstate(true, kKyStackStateTitleStale);
  }
  if (Kyrecentcards != nullptr) Kyrecentcards->removecard(p_card);
  if (Kypushedcards != nullptr) Kypushedcards->removecard(p_card);
}

void KyStack::movecard(KyObject *p_card, uint32_t p_position) {
  if (m_cards.empty() || p_card == nullptr) return;
  std::unique_ptr<KyObject> t_card = m_cards.take(p_card);
  if (m_cards.empty() || p_position <= 1) {
    m_cards.prepend(std::move(t_card));
  } else {
    // The card that is to stand before it: the (n - 1)-th, or the last.
    KyObject *t_before = m_cards.head();
    for (uint32_t i = 2; i < p_position; i++) {
      KyObject *t_next = NextObject(t_before);
      if (t_next == m_cards.head()) break;
      t_before = t_next;
    }
    m_cards.insertafter(t_before, std::move(t_card));
  }
  m_state |= kKyStackStateTitleStale;
  KyRedrawScheduleUpdate();
}

// ---------------------------------------------------------------------------
// Showing a run of cards

void KyStack::showcards(uint32_t p_count) {
  if (p_count == 0 || m_cards.empty()) return;
  const bool t_marked = getmarkedonly();
  clearmarkedonly();
  uint32_t t_shown = 0;
  // Cards passed since one was shown: a whole round without one (no card
  // passes the filter) ends the run instead of looping for ever.
  uint32_t t_passed = 0;
  const uint32_t t_total = CountRing(m_cards.head());
  KyObject *t_card = m_current_card != nullptr ? m_current_card : m_cards.head();
  while (t_shown < p_count && t_passed <= t_total) {
    t_card = NextObject(t_card);
    KyCard *t_as_card = AsCard(t_card);
    if (t_as_card != nullptr && (!t_marked || t_as_card->getflag(kKyCardFlagMark))) {
      setcard(t_card, true, false);
      t_card = m_current_card != nullptr ? m_current_card : t_card;
      t_shown++;
      t_passed = 0;
    } else {
      t_passed++;
    }
    if (t_shown < p_count && Kyscreen != nullptr && Kyscreen->checkabortkey()) {
      KyExecErrorAdd(kKyErrorShowCardsAborted, 0, 0);
      break;
    }
  }
  if (t_marked) setmarkedonly();
}

// ---------------------------------------------------------------------------
// Sorting

int KyStack::sortcards(KyEvalContext &p_context, bool p_descending, uint32_t p_type, KyExpression *p_key,
                       bool p_marked_only, KyStackSortKeyRule p_key_rule) {
  if (p_key == nullptr || p_key_rule == nullptr) return 0;
  stopediting();
  if (m_cards.empty()) return 1;
  const uint32_t t_count = CountRing(m_cards.head());
  std::unique_ptr<KySortRecord[]> t_records(KyNewArray<KySortRecord>(t_count));
  std::unique_ptr<char *[]> t_keys(KyNewArray<char *>(t_count));
  if (t_records == nullptr || t_keys == nullptr) return 0;

  KyScopedRestore<KyStack *> t_default(Kydefaultstack, this);
  KyObject *t_current = m_current_card;
  bool t_ok = true;
  {
    // Keys that fail are the lowest; their errors are nobody's.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    KyObject *t_card = t_current != nullptr ? t_current : m_cards.head();
    for (uint32_t i = 0; i < t_count && t_ok; i++) {
      m_current_card = t_card;
      KySortRecord &t_record = t_records[i];
      t_record = KySortRecord{"", kKySortLowestKey, t_card, 0};
      const bool t_unmarked = p_marked_only && !t_card->getflag(kKyCardFlagMark);
      if (!t_unmarked) t_ok = p_key_rule(p_context, t_record, p_type, p_key, t_keys[i]);
      if (t_record.key == nullptr) t_record.key = "";
      t_card = NextObject(t_card);
    }
  }
  m_current_card = t_current;
  t_ok = t_ok && KySortRecords(t_records.get(), t_count, p_descending ? kKySortDescending : kKySortAscending, p_type);
  if (t_ok)
    for (uint32_t i = 0; i < t_count; i++) movecard(static_cast<KyObject *>(t_records[i].payload), i + 1);
  for (uint32_t i = 0; i < t_count; i++) KyMemoryFree(t_keys[i]);
  if (!t_ok) return 0;
  setcard(m_cards.head(), false, false);
  setstate(true, kKyStackStateTitleStale);
  return 1;
}

// ---------------------------------------------------------------------------
// Finding and marking

// Whether every piece is on the card: in the field the expression names,
// else in the card's fields.
bool KyStack::cardholdstext(KyCard *p_card, uint32_t p_mode, const KyStringSlice &p_text, KyChunk *p_field,
                            bool p_continue, bool p_case_sensitive) {
  FindPieces t_pieces(p_mode, p_text);
  if (t_pieces.count == 0) return false;
  if (p_field != nullptr) {
    KyObject *t_object = nullptr;
    {
      KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
      KyEvalContext t_context(p_card, nullptr, nullptr);
      uint32_t t_part = 0;
      if (p_field->getobject(t_context, t_object, t_part, true) == 0 || t_object == nullptr ||
          t_object->gettype() != kKyObjectTypeField)
        return false;
    }
    for (uint32_t i = 0; i < t_pieces.count; i++)
      if (!KySeam<KyFieldSearch>().find(static_cast<KyControl *>(t_object), p_card->getid(), p_mode,
                                        t_pieces.pieces[i], i == 0, p_case_sensitive))
        return false;
    return true;
  }
  for (uint32_t i = 0; i < t_pieces.count; i++)
    if (!p_card->find(p_mode, t_pieces.pieces[i], p_continue, i == 0, p_case_sensitive)) return false;
  return true;
}

// A card that does not hold every piece keeps no found text.
static void ClearFound() {
  if (Kyfoundfield != nullptr) KySeam<KyFieldSearch>().clearfound(static_cast<KyControl *>(Kyfoundfield));
}

void KyStack::findtext(uint32_t p_mode, const KyStringSlice &p_text, KyChunk *p_field, bool p_case_sensitive) {
  KyObject *t_start = m_current_card != nullptr ? m_current_card : m_cards.head();
  if (t_start == nullptr) {
    KyResultSetText("not found");
    return;
  }
  KyObject *t_card = t_start;
  do {
    KyCard *t_as_card = AsCard(t_card);
    m_current_card = t_card;
    const bool t_found = t_as_card != nullptr && cardholdstext(t_as_card, p_mode, p_text, p_field,
                                                               t_card == t_start && Kyfoundfield != nullptr,
                                                               p_case_sensitive);
    if (t_found) {
      m_current_card = t_start;
      if (t_card != t_start) {
        setcard(t_card, true, false);
        // A background field opened for the card forgets what it found; on
        // its card the search finds the same text again.
        if (Kyfoundfield == nullptr && m_current_card == t_card)
          cardholdstext(t_as_card, p_mode, p_text, p_field, false, p_case_sensitive);
      }
      if (Kyfoundfield != nullptr) KySeam<KyFieldSearch>().showfound(static_cast<KyControl *>(Kyfoundfield));
      KyResultClear();
      return;
    }
    ClearFound();
    t_card = NextObject(t_card);
  } while (t_card != t_start);
  m_current_card = t_start;
  dirtyall();
  KyResultSetText("not found");
}

void KyStack::markbyfinding(uint32_t p_mode, const KyStringSlice &p_text, KyChunk *p_field, bool p_mark,
                            bool p_case_sensitive) {
  KyObject *t_start = m_current_card != nullptr ? m_current_card : m_cards.head();
  if (t_start == nullptr) return;
  KyObject *t_card = t_start;
  do {
    KyCard *t_as_card = AsCard(t_card);
    m_current_card = t_card;
    if (t_as_card != nullptr && cardholdstext(t_as_card, p_mode, p_text, p_field, false, p_case_sensitive))
      t_as_card->setmark(p_mark);
    ClearFound();
    t_card = NextObject(t_card);
  } while (t_card != t_start);
  m_current_card = t_start;
}

void KyStack::markwhere(KyEvalContext &p_context, KyExpression *p_where, bool p_mark) {
  if (m_cards.empty()) return;
  KyObject *t_current = m_current_card;
  KyObject *t_card = m_cards.head();
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
  do {
    KyCard *t_as_card = AsCard(t_card);
    bool t_true = p_where == nullptr;
    if (!t_true && t_as_card != nullptr) {
      m_current_card = t_card;
      KyEvalContext t_value(p_context.getobject(), p_context.gethandlerlist(), p_context.gethandler());
      KyEvalContextCopySettings(t_value, p_context);
      t_true = p_where->eval(t_value) && t_value.getstring().isequalto(KyStringSliceFromCString("true"));
    }
    if (t_true && t_as_card != nullptr) t_as_card->setmark(p_mark);
    t_card = NextObject(t_card);
  } while (t_card != m_cards.head());
  m_current_card = t_current;
}

// ---------------------------------------------------------------------------
// Editing a background

void KyStack::editbackground(KyGroup *p_group) {
  if (!isopen() || p_group == nullptr || p_group == m_edited_background) return;
  if (iseditingbackground()) stopediting();
  const bool t_had_focus = getstate(kKyObjectStateFocused);
  if (t_had_focus) focusout();
  KyCard *t_kept = AsCard(m_current_card);
  if (t_kept == nullptr) return;
  std::unique_ptr<KyCard> t_card = KyMakeOwned<KyCard>();
  if (t_card == nullptr || !t_card->setscript(kBackgroundCardScript)) return;
  t_kept->close();
  if (Kyscreen != nullptr) Kyscreen->cancelmessages(t_kept, nullptr);

  m_saved_cards = std::move(m_cards);
  m_saved_controls = std::move(m_controls);
  m_saved_current_card = t_kept;
  m_current_card = nullptr;
  m_edited_background = p_group;
  if (t_kept->isinidcache()) m_id_cache.uncacheobject(t_kept);

  // The group's children stand in for the stack's controls meanwhile.
  p_group->getchildren();
  KyRing<KyControl> t_children = p_group->takechildren();
  while (!t_children.empty()) appendcontrol(t_children.take(t_children.head()).release());

  t_card->setidfield(t_kept->getid());
  KyCard *t_shown = t_card.get();
  appendcard(t_card.release());
  if (!m_controls.empty()) {
    KyObject *t_control = m_controls.head();
    do {
      t_shown->newcontrol(static_cast<KyControl *>(t_control));
      t_control = NextObject(t_control);
    } while (t_control != m_controls.head());
  }
  t_shown->open();
  sizecardtocontent();
  dirtyall();
  setstate(true, kKyStackStateTitleStale);
  KyRedrawScheduleUpdate();
}

void KyStack::stopediting() {
  if (!iseditingbackground()) return;
  KyCard *t_temporary = AsCard(m_cards.head());
  KyGroup *t_group = static_cast<KyGroup *>(m_edited_background);
  if (t_temporary != nullptr) t_temporary->close();

  // The controls go back to the group in the temporary card's layer order.
  KyRing<KyControl> t_ring;
  KyObjectPointer *t_refs = t_temporary != nullptr ? t_temporary->getobjects() : nullptr;
  if (t_refs != nullptr) {
    KyObjectPointer *t_ref = t_refs;
    do {
      KyControl *t_control = t_ref->getref();
      if (t_control != nullptr && t_control->getparent() != nullptr) {
        removecontrol(t_control);
        t_ring.append(std::unique_ptr<KyControl>(t_control));
      }
      t_ref = static_cast<KyObjectPointer *>(t_ref->next());
    } while (t_ref != t_refs);
  }
  // Controls the card no longer showed still belong to the group.
  while (!m_controls.empty()) {
    KyControl *t_control = static_cast<KyControl *>(m_controls.head());
    removecontrol(t_control);
    t_ring.append(std::unique_ptr<KyControl>(t_control));
  }
  t_group->setchildren(std::move(t_ring));
  t_group->recompute();

  if (t_temporary != nullptr) {
    if (t_temporary->isinidcache()) m_id_cache.uncacheobject(t_temporary);
    // Its deleter owns it from here (below).
    m_cards.take(t_temporary).release();
  }
  KY_ASSERT(m_cards.empty());
  m_cards = std::move(m_saved_cards);
  m_controls = std::move(m_saved_controls);
  m_current_card = m_saved_current_card;
  m_saved_current_card = nullptr;
  m_edited_background = nullptr;
  if (isopen() && m_current_card != nullptr) m_current_card->open();
  sizecardtocontent();
  dirtyall();
  // The temporary card may be running a handler: it goes after this round.
  if (t_temporary != nullptr) {
    t_temporary->setparent(this);
    t_temporary->scheduledelete();
  }
  if (isopen()) focusin();
  setstate(true, kKyStackStateTitleStale);
  KyRedrawScheduleUpdate();
}

// ---------------------------------------------------------------------------
// Per-card data and behaviors

void KyStack::compactcarddata() {
  stopediting();
  if (!m_controls.empty()) {
    KyObject *t_control = m_controls.head();
    do {
      static_cast<KyControl *>(t_control)->compactcarddata();
      t_control = NextObject(t_control);
    } while (t_control != m_controls.head());
  }
  if (!m_substacks.empty()) {
    KyStack *t_substack = firstsubstack();
    do {
      t_substack->compactcarddata();
      t_substack = static_cast<KyStack *>(t_substack->next());
    } while (t_substack != firstsubstack());
  }
}

bool KyStack::resolvebehaviors() {
  if (!resolveparentscript()) return false;
  for (KyObject *t_ring : {m_cards.head(), m_controls.head()}) {
    if (t_ring == nullptr) continue;
    KyObject *t_object = t_ring;
    do {
      if (!t_object->resolveparentscript()) return false;
      t_object = NextObject(t_object);
    } while (t_object != t_ring);
  }
  if (!m_substacks.empty()) {
    KyStack *t_substack = firstsubstack();
    do {
      if (!t_substack->resolvebehaviors()) return false;
      t_substack = static_cast<KyStack *>(t_substack->next());
    } while (t_substack != firstsubstack());
  }
  return true;
}

// ---------------------------------------------------------------------------
// Cards of the recent and pushed lists

// A closed stack is opened at its rectangle in the mode its style gives
// (windowless where there is no user interface).
bool KyStackShowListedCard(KyObject *p_card) {
  KyStack *t_stack = p_card != nullptr ? p_card->getstack() : nullptr;
  if (t_stack == nullptr) return false;
  if (!t_stack->setcard(p_card, false, false)) return false;
  Kydefaultstack = t_stack;
  if (t_stack->isopen()) return true;
  return t_stack->openrect(t_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0);
}

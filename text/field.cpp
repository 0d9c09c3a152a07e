// The field object: construction, copying, per-card text, opening and
// closing on cards, relayout and the index conversions.
//
// Rules kept here:
// - the head record of cardtexts owns the live ring; m_paragraphs borrows
//   it and is null while the field is closed;
// - a copy starts closed: no live ring, no selection, offsets at the top
//   margin, no remembered scrolls;
// - relayout does nothing for a closed field; the offsets topy, focusy and
//   starty move with the vertical scroll;
// - every paragraph of the live ring names this field as its container,
//   and the top and focus paragraphs are paragraphs of that ring.
#include "text/field.h"

#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/card_data.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "text/block.h"
#include "text/font.h"
#include "text/line.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "core/seam.h"
#include "objects/control_classes.h"

namespace {

// Records link into a ring, so a walk over them ends when it comes back to its first record, not
// at null.
KyCardData *NextRecord(KyCardData *p_record) { return static_cast<KyCardData *>(p_record->next()); }

// The record's ring without making one (its data word as it is).
KyParagraph *RecordRing(KyCardData *p_record) {
  // A null answer means there is no record or that it holds no ring, for instance because its text
  // is still in the compact form that gettext hands out.
  return p_record != nullptr && p_record->hasparagraphs() ? p_record->getparagraphs(nullptr) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

KyField::KyField() : m_relayout_pending(0) {
  m_flags |= kKyObjectFlagTraversalOn | kKyFieldFlagFixedLineHeight;
  m_left_margin = m_right_margin = m_top_margin = m_bottom_margin = kKyFieldDefaultMargin;
}

// A copy starts closed: it takes the source's settings, not its layout,
// scroll or selection.
KyField::KyField(const KyField &p_source)
    : KyControl(p_source),
      KyTextContainer(),
      m_first_indent(p_source.m_first_indent),
      m_scrollbar_width(p_source.m_scrollbar_width),
      m_top_y(p_source.m_top_margin),
      m_focus_y(p_source.m_top_margin),
      m_start_y(p_source.m_top_margin),
      m_relayout_pending(0) {
  // The state bits come over from the source, but the copy does not have the focus.
  m_state &= ~kKyControlStateFocused;
  uint16_t *t_tabs = nullptr;
  if (p_source.m_tab_count != 0 && KyMemoryNewUInt16Array(p_source.m_tab_count, t_tabs)) {
    m_tabs.reset(t_tabs);
    memcpy(t_tabs, p_source.m_tabs.get(), sizeof(uint16_t) * p_source.m_tab_count);
    // The count is set only together with its array, so a failed allocation leaves the copy
    // without tab stops, and the flag below then goes too.
    m_tab_count = p_source.m_tab_count;
  }
  if (m_tab_count == 0) m_flags &= ~kKyFieldFlagTabStops;
  if (p_source.m_label != nullptr) m_label.reset(KyCStringDuplicate(p_source.m_label.get()));
  if (p_source.m_card_texts != nullptr) {
    KyCardData *t_record = p_source.m_card_texts;
    do {
      std::unique_ptr<KyCardData> t_copy = KyMakeOwned<KyCardData>(*t_record);
      // A record that could not be copied is left out and the copying goes on with the next one,
      // so a copy made when memory is short may lack the text of some cards.
      if (t_copy != nullptr && t_copy->isvalid()) {
        // The copy's paragraphs are this field's.
        KyParagraphRingForEach(RecordRing(t_copy.get()), [this](KyParagraph *p) { p->setparent(this); });
        // Appending keeps the order of the source's records. From here the copy's ring owns the
        // record.
        t_copy.release()->appendto(m_card_texts);
      }
      t_record = NextRecord(t_record);
    } while (t_record != p_source.m_card_texts);
  }
  // The copy gets scrollbars of its own; one that cannot be copied is
  // dropped with its flag.
  for (bool t_horizontal : {true, false}) {
    KyControl *t_source = t_horizontal ? p_source.m_hscrollbar : p_source.m_vscrollbar;
    if (t_source == nullptr) continue;
    const uint32_t t_linked = t_horizontal ? kKyFieldStateLinkedHScrollbar : kKyFieldStateLinkedVScrollbar;
    // A linked scrollbar is a control of the card, not the field's own.
    KyControl *t_bar = (p_source.m_state & t_linked) != 0 ? nullptr : t_source->clone(false, 0, false);
    if (t_bar == nullptr) {
      m_flags &= t_horizontal ? ~kKyFieldFlagHScrollbar : ~kKyFieldFlagVScrollbar;
      continue;
    }
    t_bar->setparent(this);
    t_bar->allowmessages(false);
    KySeam<KyScrollbarServices>().setembedded(t_bar);
    (t_horizontal ? m_hscrollbar : m_vscrollbar) = t_bar;
  }
  // These bits were copied with the source's state, but no scrollbar of the copy is linked. Left
  // set, they would keep destroyscrollbar from deleting a bar the field owns and open from opening
  // it.
  m_state &= ~(kKyFieldStateLinkedHScrollbar | kKyFieldStateLinkedVScrollbar);
}

// Closing comes before the records are freed, because close walks m_paragraphs, which the head
// record owns. It also closes the scrollbars, so their deletion comes later still. The globals are
// cleared so that none of them names a dead field.
KyField::~KyField() {
  while (m_open_count != 0) close();
  KyCardDataFreeRing(m_card_texts);
  m_card_scrolls.reset();
  destroyscrollbar(m_vscrollbar, kKyFieldStateLinkedVScrollbar);
  destroyscrollbar(m_hscrollbar, kKyFieldStateLinkedHScrollbar);
  if (Kyactivefield == this) Kyactivefield = nullptr;
  if (Kyfoundfield == this) Kyfoundfield = nullptr;
  if (Kyclickfield == this) Kyclickfield = nullptr;
  forgetclick(this);
  if (Kyfieldcaret.field == this) Kyfieldcaret.field = nullptr;
  KyFontRelease(m_text_font);
}

// The member is passed by reference and is null afterwards. For a linked bar just the pointer and
// the bit go; the control itself lives on with the card.
void KyField::destroyscrollbar(KyControl *&x_bar, uint32_t p_linked_bit) {
  if (x_bar == nullptr) return;
  if ((m_state & p_linked_bit) == 0) delete x_bar;
  m_state &= ~p_linked_bit;
  x_bar = nullptr;
}

KyControl *KyFieldNew(KyObject *p_parent) {
  KyField *t_field = KyNew<KyField>();
  if (t_field != nullptr) t_field->setparent(p_parent);
  return t_field;
}

// The placement and the invisible setting matter only with p_attach. Without it the copy belongs
// to the caller, as with the embedded scrollbars in the copy constructor. Null means no copy could
// be made.
KyControl *KyField::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  KyField *t_copy = KyNew<KyField>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

uint32_t KyField::gettype() { return kKyObjectTypeField; }

const char *KyField::gettypename() { return "field"; }

// With kKyVisitStyleObjectFirst the visitor sees the field before its paragraphs, with other
// styles after them. Part 0 means the text of every card, another value the record with that card
// id. A false answer from the visitor ends the walk and is passed on.
bool KyField::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  if (p_style == kKyVisitStyleObjectFirst && !p_visitor->onfield(this)) return false;
  if (m_card_texts != nullptr) {
    const uint32_t t_part = getflag(kKyFieldFlagSharedText) ? 0 : p_part;
    KyCardData *t_record = m_card_texts;
    do {
      if (t_part == 0 || t_record->getid() == t_part) {
        if (getflag(kKyFieldFlagSharedText) && t_record->getid() != 0) {
          // In a do-while, continue goes straight to the loop test, so the step must be made here.
          // Without it the same record would come up again or, at the head, the walk would end
          // early.
          t_record = NextRecord(t_record);
          continue;
        }
        KyParagraph *t_ring = RecordRing(t_record);
        bool t_going = true;
        KyParagraphRingForEach(t_ring, [&](KyParagraph *p) {
          // The ring walk has no way to break off, so after a false answer the remaining
          // paragraphs are passed over without being visited.
          if (t_going) t_going = p->visit(p_style, p_visitor);
        });
        if (!t_going) return false;
      }
      t_record = NextRecord(t_record);
    } while (t_record != m_card_texts);
  }
  if (p_style != kKyVisitStyleObjectFirst) return p_visitor->onfield(this);
  return true;
}

// ---------------------------------------------------------------------------
// Container answers

void KyField::gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) {
  KyObject::gettextattrs(r_face, r_size, r_style);
  if (r_face == nullptr) {
    // Only the face falls back to the container's. Its size and style go into locals and are
    // dropped, so the values KyObject gave stay.
    uint16_t t_size, t_style;
    KyTextContainer::gettextattrs(r_face, t_size, t_style);
  }
}

KyRectangle KyField::getcontentrect() {
  KyRectangle r = KyRectangleInset(m_rect, m_border_width);
  // The shadow is taken off only while it is smaller than both sides; a larger one would wrap the
  // unsigned width or height round to a huge value.
  if (getflag(kKyObjectFlagShadow) && m_shadow_offset >= 0 && m_shadow_offset < r.width &&
      m_shadow_offset < r.height) {
    r.width = static_cast<uint16_t>(r.width - m_shadow_offset);
    r.height = static_cast<uint16_t>(r.height - m_shadow_offset);
  }
  // A scrollbar overlaps the content edge by one pixel, hence the + 1: a height of 100 with a bar
  // 16 high leaves 85. The maximum with 0 keeps a bar taller than the rest from wrapping the
  // unsigned result.
  if (hasscrollbar(true) && m_scrollbar_width < r.height)
    r.height = static_cast<uint16_t>(std::max(0, r.height + 1 - getscrollbarrect(true).height));
  if (hasscrollbar(false) && m_scrollbar_width < r.width)
    r.width = static_cast<uint16_t>(std::max(0, r.width + 1 - getscrollbarrect(false).width));
  return r;
}

int32_t KyField::getwrapwidth() {
  // Computed in signed arithmetic because the margins may exceed the width: 10 less two margins of
  // 8 is -6, which is answered as 1, so wrapping has a positive width to work with.
  const int32_t t_width = int32_t{getcontentrect().width} - m_left_margin - m_right_margin;
  return t_width < 1 ? 1 : t_width;
}

uint32_t KyField::indextochar(uint32_t p_index) {
  // Start and end are equal, so the range form counts up to the index and skips its second count.
  uint32_t t_start = p_index, t_end = p_index;
  indextochar(0, t_start, t_end);
  return t_start;
}

// ---------------------------------------------------------------------------
// Per-card text

uint32_t KyField::gettextalign() { return (getflags() & kKyTextAlignMask) >> 9; }

// Answers 0 when the field is in no stack or the stack has no current card.
uint32_t KyField::currentcardid() {
  KyStack *t_stack = getstack();
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  return t_card != nullptr ? t_card->getid() : 0;
}

// Card 0 stands for whichever card is shown, and shared text is the same on every card, so both
// count as shown once the field is open. A closed field shows no card.
bool KyField::showscard(uint32_t p_card_id) {
  return isopen() && (p_card_id == 0 || getflag(kKyFieldFlagSharedText) || p_card_id == currentcardid());
}

KyCardData *KyField::findcarddata(uint32_t p_card_id, bool p_create) {
  // Shared text lives in the record with id 0, so whatever card is asked for leads there.
  if (getflag(kKyFieldFlagSharedText)) p_card_id = 0;
  return KyCardDataGet(m_card_texts, p_card_id, p_create);
}

// Card 0 asks for the text now in use. An open field answers with its live ring where it can;
// otherwise the text comes from a record, whose paragraphs get this field as their container.
KyParagraph *KyField::getparagraphs(uint32_t p_card_id) {
  if (getflag(kKyFieldFlagSharedText)) p_card_id = 0;
  if (isopen() && p_card_id == 0 && m_paragraphs != nullptr) return m_paragraphs;
  // Reached for unshared text when the field is closed or has no live ring: the head record serves
  // if the field is open, the stack's current card if not.
  if (p_card_id == 0 && !getflag(kKyFieldFlagSharedText)) {
    if (isopen() && m_card_texts != nullptr) return m_card_texts->getparagraphs(this);
    p_card_id = currentcardid();
  }
  if (isopen() && m_card_texts != nullptr && m_card_texts->getid() == p_card_id && m_paragraphs != nullptr)
    return m_paragraphs;
  // The record is made when it is missing, so merely asking for a card's text can add a record to
  // the ring.
  KyCardData *t_record = findcarddata(p_card_id, true);
  return t_record != nullptr ? t_record->getparagraphs(this) : nullptr;
}

void KyField::setlive(KyParagraph *p_first) {
  // Both pointers change together, since the head record owns the ring that m_paragraphs borrows.
  // The paragraphs themselves are neither closed nor opened here.
  m_paragraphs = p_first;
  if (m_card_texts != nullptr) m_card_texts->setparagraphs(p_first);
}

KyCardData *KyField::getcarddata(uint32_t p_card_id, bool p_create) { return findcarddata(p_card_id, p_create); }

// Replaces a card's whole text and takes over the ring given; card 0 means the current card. It
// answers false, with the old text untouched, when no record can be found or made. If the card is
// on show, the old paragraphs are closed and the new ones opened and laid out.
bool KyField::replaceparagraphs(uint32_t p_card_id, KyParagraphRing p_ring) {
  KyCardData *t_record = findcarddata(p_card_id == 0 ? currentcardid() : p_card_id, true);
  if (t_record == nullptr) return false;
  for (KyParagraph *p : p_ring) p->setparent(this);
  const bool t_live = isopen() && t_record == m_card_texts && m_paragraphs != nullptr;
  // The record hands its old text over (a ring, or the compact form) and
  // keeps the new ring by its head.
  KyParagraphRing t_old = KyParagraphRing::adopt(RecordRing(t_record));
  KyOwnedBlock<char> t_old_compact(const_cast<char *>(t_record->gettext()));
  if (t_live) {
    // The old paragraphs are closed while the ring still exists, and the pointers into it are
    // dropped before it is freed below.
    KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) { p->close(); });
    m_paragraphs = m_focus_paragraph = m_top_paragraph = m_start_paragraph = m_end_paragraph = nullptr;
  }
  KyParagraph *t_new = p_ring.release();
  t_record->setparagraphs(t_new);
  t_old.clear();
  t_old_compact.reset();
  if (t_live) {
    m_paragraphs = t_new;
    // This must come before relayout, because it points the top and focus paragraphs into the new
    // ring, and relayout asserts that they belong to it.
    openparagraphs();
    relayout(true);
    invalidateall();
  }
  return true;
}

// A null record removes the card's text. Otherwise the given record is taken over and deleted
// here, whatever the outcome; just its paragraphs live on, in the field's own record.
void KyField::replacecarddata(uint32_t p_card_id, KyCardData *p_record) {
  if (p_record == nullptr) {
    KyCardData *t_old = findcarddata(p_card_id, false);
    if (t_old == nullptr) return;
    if (isopen() && t_old == m_card_texts) {
      // The open card keeps a text: an empty one.
      std::unique_ptr<KyParagraph> t_empty = KyMakeOwned<KyParagraph>();
      if (t_empty == nullptr) return;
      KyParagraphRing t_ring;
      t_ring.append(std::move(t_empty));
      replaceparagraphs(t_old->getid(), std::move(t_ring));
      return;
    }
    // The record is unlinked before it is deleted, and the head is passed along because in a
    // closed field this may be the head record itself.
    t_old->remove(m_card_texts);
    delete t_old;
    return;
  }
  std::unique_ptr<KyCardData> t_given(p_record);
  if (getflag(kKyFieldFlagSharedText)) {
    if (t_given->getid() == 0) return;
    p_card_id = 0;
  }
  KyParagraph *t_ring = t_given->getparagraphs(this);
  // The record must let go of the ring before it is deleted on the next line, or the ring adopted
  // below would already be gone.
  if (t_ring == nullptr) return;
  // The record's ring moves into the field's own record for the card.
  t_given->setparagraphs(nullptr);
  t_given.reset();
  replaceparagraphs(p_card_id == 0 && !getflag(kKyFieldFlagSharedText) ? currentcardid() : p_card_id,
                    KyParagraphRing::adopt(t_ring));
  // The card's record leads while it is shown.
  KyCardData *t_record = findcarddata(p_card_id, false);
  // In an open field the head is the record of the live ring and must not be displaced, so the
  // move is made only while the field is closed.
  if (t_record != nullptr && t_record != m_card_texts && !isopen()) {
    t_record->remove(m_card_texts);
    t_record->insertto(m_card_texts);
  }
}

// Climbs through nested groups: a field in group 12 inside group 20 answers 20, and one in no
// group answers its own id. compactcarddata asks the stack about this outermost object.
uint32_t KyField::outermostid() {
  KyObject *t_outer = this;
  while (t_outer->getparent() != nullptr && t_outer->getparent()->gettype() == kKyObjectTypeGroup)
    t_outer = t_outer->getparent();
  return t_outer->getid();
}

void KyField::compactcarddata() {
  KyStack *t_stack = getstack();
  // The callback is a plain function with a void pointer, so what a lambda would otherwise capture
  // travels in this struct.
  struct Context {
    KyField *field;
    KyStack *stack;
    uint32_t outer;
  } t_context{this, t_stack, outermostid()};
  const bool t_shared = getflag(kKyFieldFlagSharedText);
  KyCardData *t_head = m_card_texts;
  KyCardDataCompact(
      m_card_texts,
      t_shared ? [](void *, uint32_t) { return false; }
               : [](void *p_context, uint32_t p_card_id) {
                   Context *c = static_cast<Context *>(p_context);
                   return c->stack != nullptr && c->stack->cardhasobject(p_card_id, c->outer);
                 },
      &t_context);
  // The live record is never lost under an open field.
  if (isopen() && t_head != m_card_texts) {
    // The head has changed, so the live ring may have gone with its record. The pointers into it
    // are dropped first; then the current card's record is found or made, put in front and opened
    // as the new live text.
    m_paragraphs = m_focus_paragraph = m_top_paragraph = m_start_paragraph = m_end_paragraph = nullptr;
    KyCardData *t_record = findcarddata(currentcardid(), true);
    if (t_record != nullptr && t_record != m_card_texts) {
      t_record->remove(m_card_texts);
      t_record->insertto(m_card_texts);
    }
    m_paragraphs = t_record != nullptr ? t_record->getparagraphs(this) : nullptr;
    openparagraphs();
    relayout(true);
  }
}

void KyField::resetcarddata(KyCard *p_card) {
  if (m_card_texts == nullptr) return;
  // Shared text has the one record 0; otherwise a null card means the current one.
  const uint32_t t_id =
      getflag(kKyFieldFlagSharedText) ? 0 : (p_card != nullptr ? p_card->getid() : currentcardid());
  KyCardDataReset(m_card_texts, t_id);
  KyParagraphRingForEach(RecordRing(m_card_texts), [this](KyParagraph *p) { p->setparent(this); });
  if (isopen()) {
    resetselection();
    relayout(true);
  }
}

void KyField::storescroll(uint32_t p_card_id) {
  if (!getflag(kKyFieldFlagVScrollbar)) return;
  for (size_t i = 0; i < m_card_scroll_count; i++)
    if (m_card_scrolls.get()[i].card_id == p_card_id) {
      // An entry that exists takes the new offset even when it is 0, so a card scrolled back to
      // the top does not return to its old place.
      m_card_scrolls.get()[i].offset = m_vscroll;
      return;
    }
  // No entry is made for a card at the top, since open starts at the top anyway when findscroll
  // finds nothing.
  if (m_vscroll == 0) return;
  // The resize works on locals, so when it fails the member and its count still describe the old
  // list.
  void *t_block = m_card_scrolls.get();
  size_t t_count = m_card_scroll_count;
  if (!KyMemoryResizeArray(t_count + 1, sizeof(CardScroll), t_block, t_count)) return;
  // The resize freed the old block.
  (void)m_card_scrolls.release();
  m_card_scrolls.reset(static_cast<CardScroll *>(t_block));
  m_card_scroll_count = t_count;
  m_card_scrolls.get()[t_count - 1] = CardScroll{p_card_id, m_vscroll};
}

// Answers false and leaves r_offset alone when no offset was stored for the card.
bool KyField::findscroll(uint32_t p_card_id, int32_t &r_offset) const {
  for (size_t i = 0; i < m_card_scroll_count; i++)
    if (m_card_scrolls.get()[i].card_id == p_card_id) {
      r_offset = m_card_scrolls.get()[i].offset;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------------------
// Opening and closing on cards

uint32_t KyField::open() {
  // This bit is saved and put back, so it survives whatever KyControl::open does to the state.
  const uint32_t t_menu_list = m_state & kKyFieldStateMenuList;
  const uint32_t t_before = KyControl::open();
  m_state |= t_menu_list;
  if (t_before == 0) refreshfont();
  if (m_vscrollbar != nullptr && (m_state & kKyFieldStateLinkedVScrollbar) == 0) m_vscrollbar->open();
  if (m_hscrollbar != nullptr && (m_state & kKyFieldStateLinkedHScrollbar) == 0) m_hscrollbar->open();

  if (t_before == 0) {
    m_previous_record = nullptr;
    m_previous_paragraphs = nullptr;
    setscrollbarrects();
  } else {
    // The field is already open, so this is a move to another card: the new card's text opens
    // before the old one's closes. The old record and ring are kept for the close that follows.
    m_previous_record = m_card_texts;
    m_previous_paragraphs = m_paragraphs;
    // The scroll must be stored now, because openparagraphs resets it to 0 further down.
    if (m_previous_record != nullptr) storescroll(m_previous_record->getid());
    if (Kyfoundfield == this) {
      m_found_length = 0;
      Kyfoundfield = nullptr;
    }
  }

  const uint32_t t_card_id = getflag(kKyFieldFlagSharedText) ? 0 : currentcardid();
  KyCardData *t_record = findcarddata(t_card_id, true);
  if (t_record == nullptr) return t_before;
  // The record shown has to be the head of the ring, since setlive, close and the next open take
  // the head as the owner of the live text.
  if (t_record != m_card_texts) {
    t_record->remove(m_card_texts);
    t_record->insertto(m_card_texts);
  }
  m_paragraphs = t_record->getparagraphs(this);
  // The previous ring must be forgotten here, or the close that follows would close paragraphs
  // that are still on show.
  if (m_paragraphs != nullptr && m_paragraphs == m_previous_paragraphs) {
    // The same shared text: it stays as it is.
    m_previous_paragraphs = nullptr;
    m_previous_record = nullptr;
    return t_before;
  }
  openparagraphs();
  relayout(false);

  int32_t t_offset = 0;
  if (getflag(kKyFieldFlagVScrollbar) && findscroll(t_record->getid(), t_offset)) {
    // The remembered scroll goes in after openparagraphs, which set the offsets to the top. With a
    // top margin of 8 and an offset of 40 the text starts at -32, and settoppara then finds the
    // paragraph that is now at the top.
    m_vscroll = t_offset;
    m_top_y = m_focus_y = m_top_margin - t_offset;
    settoppara();
    resetscrollbars(false);
  }
  return t_before;
}

uint32_t KyField::close() {
  // The answer is the number of opens left. If some remain, just the previous card's text is
  // closed; at 0 everything that refers to the live text is given up as well.
  const uint32_t t_left = KyControl::close();
  if (t_left != 0) {
    // The second open is undone: the previous card's text closes and stays
    // with its record.
    if (m_previous_paragraphs != nullptr) {
      KyParagraphRingForEach(m_previous_paragraphs, [](KyParagraph *p) { p->close(); });
      m_previous_paragraphs = nullptr;
      m_previous_record = nullptr;
    }
  } else {
    endtextcursor();
    if (Kyclickfield == this) Kyclickfield = nullptr;
    if (Kyactivefield == this) {
      // A composition's indices are into this text.
      stopcomposition(false, true);
      Kyactivefield = nullptr;
    }
    if (Kyfoundfield == this) {
      m_found_length = 0;
      Kyfoundfield = nullptr;
    }
    if (Kyfieldcaret.field == this) {
      Kyfieldcaret.field = nullptr;
      Kyfieldcaret.shown = false;
    }
    KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) { p->close(); });
    // The scroll is stored under the head record's id, the card that was on show, so that the next
    // open can restore it.
    if (m_card_texts != nullptr) storescroll(m_card_texts->getid());
    m_paragraphs = nullptr;
    m_top_paragraph = m_focus_paragraph = m_start_paragraph = m_end_paragraph = nullptr;
    m_previous_paragraphs = nullptr;
    m_previous_record = nullptr;
    // The font goes after the paragraphs that were opened with it have been closed.
    KyFontRelease(m_text_font);
    m_text_font = nullptr;
  }
  // m_open_count is already lowered here. A bar is closed only when it has been opened more often
  // than the field now is, which keeps the two in step even if the bar was added while the field
  // was open.
  for (KyControl *t_bar : {m_vscrollbar, m_hscrollbar})
    if (t_bar != nullptr && t_bar->getopencount() > m_open_count) t_bar->close();
  return t_left;
}

void KyField::refreshfont() {
  KyName *t_face = nullptr;
  uint16_t t_size = 0, t_style = 0;
  gettextattrs(t_face, t_size, t_style);
  KyFont *t_font = nullptr;
  if (!KyFontCreate(t_face, KyTextStyleToFontFlags(t_style), t_size, t_font)) t_font = nullptr;
  // The old font can go before the paragraphs change over, because an open run holds a font
  // reference of its own.
  KyFontRelease(m_text_font);
  m_text_font = t_font;
  KyParagraphRingForEach(m_paragraphs, [this](KyParagraph *p) { p->changefont(gettextfont()); });
}

void KyField::openparagraphs() {
  {
    // Paragraphs opening must not see an open field relay out under them.
    KyScopedRestore<uint32_t> t_closed(m_open_count, 0);
    KyParagraphRingForEach(m_paragraphs, [this](KyParagraph *p) {
      // The container is set before opening, because runs look up their images through it as they
      // open.
      p->setparent(this);
      p->open(gettextfont());
    });
  }
  m_focus_paragraph = nullptr;
  resetselection();
}

void KyField::resetselection() {
  // A list keeps which lines were hilited, by number.
  uint32_t t_hilites[64];
  uint32_t t_hilite_count = 0;
  const bool t_list = getflag(kKyFieldFlagListBehavior);
  if (t_list) {
    uint32_t t_line = 1;
    KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
      // The first pass notes hilited lines in rising order, at most 64; hilited lines beyond that
      // lose their hilite in the second pass.
      if ((p->getstate() & 3) != 0 && t_hilite_count < 64) t_hilites[t_hilite_count++] = t_line;
      t_line++;
    });
  }
  m_focus_paragraph = m_top_paragraph = m_paragraphs;
  m_start_paragraph = m_end_paragraph = nullptr;
  m_focus_y = m_top_y = m_start_y = m_top_margin;
  m_vscroll = m_hscroll = 0;
  if (!t_list || t_hilite_count == 0) return;
  uint32_t t_line = 1, t_next = 0;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    const bool t_on = t_next < t_hilite_count && t_hilites[t_next] == t_line;
    if (t_on) t_next++;
    p->setstate(3, t_on);
    p->setselectionindices(kKyParagraphNoIndex, kKyParagraphNoIndex, kKyParagraphNoIndex);
    t_line++;
  });
}

void KyField::relayout(bool p_force) {
  if (!isopen()) return;
  // Whoever changes the ring must point the top and focus paragraphs into it before calling this;
  // relayout does not repair them.
  KY_ASSERT(KyParagraphRingIsSound(m_paragraphs, this));
  KY_ASSERT(KyParagraphRingHolds(m_paragraphs, m_top_paragraph) && KyParagraphRingHolds(m_paragraphs, m_focus_paragraph));
  const uint16_t t_height = geteffectivetextheight();
  m_text_width = m_line_ascent = m_line_descent = 0;
  m_widest_count = 0;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    p->layout(p_force, false);
    int32_t t_width, t_ascent, t_descent;
    p->getextents(t_width, t_ascent, t_descent);
    // A wider paragraph starts the count again, and the test below then counts it. Widths of 50,
    // 80 and 80 give a text width of 80 and a count of 2.
    if (t_width > m_text_width) {
      m_text_width = static_cast<uint16_t>(t_width > 0xFFFF ? 0xFFFF : t_width);
      m_widest_count = 0;
    }
    if (t_width == m_text_width) m_widest_count++;
    if (t_ascent > m_line_ascent) m_line_ascent = static_cast<uint16_t>(t_ascent);
    if (t_descent > m_line_descent) m_line_descent = static_cast<uint16_t>(t_descent);
  });
  if (getflag(kKyFieldFlagFixedLineHeight)) {
    m_fixed_height = t_height;
    // With a fixed line height the ascent is what the largest descent leaves: 16 with a descent of
    // 4 gives 12.
    m_line_ascent = static_cast<uint16_t>(t_height - m_line_descent);
  } else {
    m_fixed_height = 0;
  }
  m_text_height_sum = 0;
  // Heights need a second pass, since the fixed height they are added up with is settled only
  // after the first.
  KyParagraphRingForEach(m_paragraphs,
                   [&](KyParagraph *p) { m_text_height_sum += p->getheight(m_fixed_height); });
  resetscrollbars(false);
  if (Kyclickfield == this) Kyclickfield = nullptr;
  if (Kyfieldcaret.field == this) placecaret(false, false);
}

void KyField::recompute() { relayout(false); }

void KyField::setrect(const KyRectangle &p_rect) {
  // The old width is read before KyControl::setrect replaces the rectangle. Line wrapping depends
  // on the width, so a change of height alone does not force a new layout.
  const uint16_t t_old_width = m_rect.width;
  KyControl::setrect(p_rect);
  setscrollbarrects();
  if (Kyfieldcaret.field == this) placecaret(false, false);
  if (t_old_width != p_rect.width) relayout(true);
  if ((m_state & kKyControlStateSizing) != 0) m_relayout_pending = 1;
}

bool KyField::setparentfont(KyFont *p_font) {
  if (!KyControl::setparentfont(p_font)) return false;
  bool t_changed = false;
  // The call stands before the || so that every paragraph changes its font; the other way round,
  // the first true answer would skip the rest.
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) { t_changed = p->changefont(gettextfont()) || t_changed; });
  return t_changed;
}

bool KyField::imagechanged(KyImage *p_image, bool p_deleting) {
  bool t_shows = false;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    // As with the fonts, the call comes first so that no paragraph is skipped; with p_deleting
    // each one must let go of the image.
    t_shows = p->imagechanged(reinterpret_cast<KyObject *>(p_image), p_deleting) || t_shows;
  });
  if (t_shows) {
    relayout(true);
    invalidateall();
  }
  return t_shows;
}

void KyField::textchanged() {
  // A handler of the message may change the text again. The bit is set while the message runs, so
  // such a change does not send a second one from within the first.
  if ((m_state & kKyFieldStateTextChanged) != 0) return;
  setlayerattrsdirty();
  KyScopedRestore<uint32_t> t_sending(m_state, m_state | kKyFieldStateTextChanged);
  message(Kyname_textChanged, nullptr, true, false, false);
}

// ---------------------------------------------------------------------------
// Index conversions

namespace {

// Characters of [p_from, p_to) inside one paragraph.
uint32_t CountInParagraph(KyParagraph *p_paragraph, uint32_t p_from, uint32_t p_to) {
  // Each run is clipped to the range and counted by its own unit size, so a surrogate pair counts
  // as two. For the range 2 to 8, a single-byte run from 0 to 4 gives 2 and a UTF-16 run from 4 to
  // 10 gives (8 - 4) / 2 = 2, together 4.
  uint32_t t_count = 0;
  KyBlock *t_first = p_paragraph->getruns();
  // Without runs every byte counts as one character. The subtraction is unsigned, so p_to must not
  // be below p_from.
  if (t_first == nullptr) return p_to - p_from;
  KyBlock *r = t_first;
  do {
    const uint32_t s = r->getindex() > p_from ? r->getindex() : p_from;
    const uint32_t e = r->getend() < p_to ? r->getend() : p_to;
    if (e > s) t_count += r->isunicode() ? (e - s) / 2 : e - s;
    r = r->next();
  } while (r != t_first);
  return t_count;
}

}  // namespace

// ---------------------------------------------------------------------------
// The chunk cursor

KyParagraph *KyField::seek(KyParagraph *p_ring, KyFieldSeek p_by, uint32_t p_target, KyFieldCursor &r_at) {
  // Finds the paragraph that holds a byte, character or line position and reports where it starts
  // in all three measures. The walk begins at the ring's start or at the remembered cursor, and
  // the result is remembered for the next call. A target past the end gives the last paragraph.
  r_at = KyFieldCursor();
  if (p_ring == nullptr) return nullptr;
  const uint64_t t_changes = KyParagraph::changecount();
  auto t_key = [&](const KyFieldCursor &c) {
    return p_by == KyFieldSeek::kByte ? c.byte : p_by == KyFieldSeek::kChar ? c.chars : c.line;
  };
  // What a paragraph spans in the measure sought, its line end counted.
  auto t_span = [&](KyParagraph *p) {
    if (p_by == KyFieldSeek::kLine) return 1u;
    const uint32_t t_length = p->gettextlength();
    return (p_by == KyFieldSeek::kByte ? t_length : CountInParagraph(p, 0, t_length)) + 1u;
  };
  r_at.ring = p_ring;
  r_at.paragraph = p_ring;
  r_at.changes = t_changes;
  // The remembered place counts only for the same ring and an unchanged change count; otherwise
  // its totals may no longer fit the text.
  if (m_cursor.ring == p_ring && m_cursor.changes == t_changes && m_cursor.paragraph != nullptr) {
    const uint32_t t_from = t_key(m_cursor);
    // Resumes from the remembered place only if it is nearer to the target than the start is: for
    // target 1000, a cursor at 900 is 100 away and wins, while for target 300 it is 600 away and
    // loses.
    if ((t_from > p_target ? t_from - p_target : p_target - t_from) < p_target) r_at = m_cursor;
  }
  KyParagraph *p = r_at.paragraph;
  while (p != p_ring && t_key(r_at) > p_target) {
    p = p->prev();
    const uint32_t t_chars = CountInParagraph(p, 0, p->gettextlength()) + 1u;
    // Going back takes the previous paragraph's size off all three totals, whichever is sought,
    // because the cursor may next be used for another measure.
    r_at.byte -= p->gettextlength() + 1u;
    r_at.chars -= t_chars;
    r_at.line--;
  }
  for (;;) {
    const uint32_t t_step = t_span(p);
    // The line end belongs to its paragraph. After a first paragraph of 5 bytes, target 5 still
    // stops there, as 5 < 0 + 6, while target 6 goes on to the second.
    if (p_target < t_key(r_at) + t_step || p->next() == p_ring) break;
    const uint32_t t_length = p->gettextlength();
    r_at.byte += t_length + 1u;
    r_at.chars += (p_by == KyFieldSeek::kChar ? t_step : CountInParagraph(p, 0, t_length) + 1u);
    r_at.line++;
    p = p->next();
  }
  r_at.paragraph = p;
  m_cursor = r_at;
  return p;
}

// The cursor is stamped with the present change count, so seek will accept it. The caller must
// pass totals that are right for the text as it now is.
void KyField::keepcursor(const KyFieldCursor &p_at) {
  m_cursor = p_at;
  m_cursor.changes = KyParagraph::changecount();
}

uint32_t KyField::countchars(uint32_t p_card_id, uint32_t p_start, uint32_t p_end) {
  KyParagraph *t_ring = getparagraphs(p_card_id);
  uint32_t t_count = 0, t_offset = 0;
  KyParagraphRingForEach(t_ring, [&](KyParagraph *p) {
    const uint32_t t_length = p->gettextlength();
    // t_offset is the paragraph's first byte in the whole text, so the part of the range that
    // falls inside is clipped and made local before it is counted.
    if (p_end > t_offset && p_start <= t_offset + t_length) {
      const uint32_t s = p_start > t_offset ? p_start - t_offset : 0;
      const uint32_t e = p_end < t_offset + t_length ? p_end - t_offset : t_length;
      if (e > s) t_count += CountInParagraph(p, s, e);
    }
    // The line end.
    if (p_start <= t_offset + t_length && p_end > t_offset + t_length) t_count++;
    t_offset += t_length + 1;
  });
  return t_count;
}

void KyField::indextochar(uint32_t p_card_id, uint32_t &x_start, uint32_t &x_end) {
  const uint32_t t_start = countchars(p_card_id, 0, x_start);
  // x_start still has to be the byte index here, so it is overwritten last. An end at or before
  // the start gives an empty range.
  x_end = x_end > x_start ? t_start + countchars(p_card_id, x_start, x_end) : t_start;
  x_start = t_start;
}

// Goes p_offset characters on from byte index x_start, which becomes the new start, and p_count
// more for the end. Both answers are byte indices, and a count that runs past the text is not cut
// off.
void KyField::chartoindex(uint32_t p_card_id, uint32_t &x_start, uint32_t &x_end, uint32_t p_offset,
                          uint32_t p_count) {
  KyParagraph *t_ring = getparagraphs(p_card_id);
  // Where the walk stands: the paragraph, its first byte and the index.
  KyParagraph *p = nullptr;
  uint32_t t_offset = 0, p_index = 0;
  // Moves the index forward by a number of characters; past the text every
  // character takes one byte.
  auto t_advance = [&](uint32_t p_chars) {
    while (p_chars > 0 && p != nullptr) {
      const uint32_t t_local = p_index - t_offset;
      if (t_local >= p->gettextlength()) {
        // The line end, then the next paragraph.
        p_index = t_offset + p->gettextlength() + 1;
        p_chars--;
        t_offset = p_index;
        // After the last paragraph p becomes null, which ends the loop; the characters still left
        // are added as single bytes in the return value.
        p = p->next() == t_ring ? nullptr : p->next();
        continue;
      }
      // The rest of the run in one step: its characters are all one size.
      KyBlock *t_run = p->indextorun(t_local, false);
      const uint32_t t_unit = t_run != nullptr && t_run->isunicode() ? 2 : 1;
      uint32_t t_end = t_run != nullptr ? t_run->getend() : t_local + 1;
      if (t_end > p->gettextlength()) t_end = p->gettextlength();
      // In a UTF-16 run ending at 20, from position 8 there are (20 - 8) / 2 = 6 characters. If 10
      // are wanted, this step moves 12 bytes and leaves 4 for what follows.
      uint32_t t_take = t_end > t_local ? (t_end - t_local) / t_unit : 0;
      // At least one character is taken per step, so the loop moves on even where less than a
      // whole unit is left in the run.
      if (t_take == 0) t_take = 1;
      if (t_take > p_chars) t_take = p_chars;
      p_index += t_take * t_unit;
      p_chars -= t_take;
    }
    return p_index + p_chars;
  };
  uint32_t t_chars = p_offset;
  KyFieldCursor t_at;
  if (x_start == 0) {
    // From the text's start the characters locate the paragraph.
    p = seek(t_ring, KyFieldSeek::kChar, p_offset, t_at);
    // What remains is the distance within the paragraph found, so the walk need not start from the
    // beginning of the text.
    if (p != nullptr) t_chars -= t_at.chars;
  } else {
    p = seek(t_ring, KyFieldSeek::kByte, x_start, t_at);
    // An index at the line end still belongs to the last paragraph. Beyond it there is no text to
    // walk, and null makes every character count as one byte.
    if (p != nullptr && x_start > t_at.byte + p->gettextlength()) p = nullptr;
  }
  t_offset = t_at.byte;
  p_index = p != nullptr && x_start == 0 ? t_at.byte : x_start;
  // The result goes back into p_index because, past the text, the leftover characters are in the
  // return value alone, and the count for the end has to start after them.
  x_start = p_index = t_advance(t_chars);
  // The end goes on from the start.
  x_end = t_advance(p_count);
}

// A paragraph's share of the selection, hit testing and its measures.
//
// Rules kept here:
// - both open-ended bits select the whole paragraph whatever the indices
//   hold; a caret placed by a click (start = end) is no selection;
// - a point is placed in the first line whose bottom lies below it, the
//   last line at most; lines are stacked from the space above, each as
//   high as the fixed line height when there is one;
// - an index at or past a line's end belongs to the next line while there
//   is one;
// - redraw marks need laid-out lines: while the lines are stale marking
//   does nothing.
#include <cmath>

#include "core/assert.h"
#include "core/unicode.h"
#include "objects/control.h"
#include "objects/text_styles.h"
#include "text/block.h"
#include "text/line.h"
#include "text/paragraph.h"
#include "text/text_container.h"

namespace {

// Both open-ended bits as one mask, so a single setstate can set or clear the pair and one
// comparison can tell a wholly selected paragraph.
constexpr uint8_t kBoth = kKyParagraphStateSelectionFromPrevious | kKyParagraphStateSelectionToNext;

// A fixed height of 0 means there is none, and the line's own height counts.
int32_t HeightOf(const KyLine *p_line, uint16_t p_fixed) { return p_fixed != 0 ? p_fixed : p_line->getheight(); }

// Lines form a ring: next() of the last line is the head again, not null. A forward walk has to
// test this before stepping or it would start over.
bool IsLast(const KyParagraph &p_paragraph, const KyLine *p_line) {
  return p_line->next() == p_paragraph.getlines();
}

// The end is exclusive: a line starting at 5 with 4 indices gives 9, which is already the first
// index of the line after it.
uint32_t LineEnd(const KyLine *p_line) {
  uint32_t s = 0, n = 0;
  p_line->getrange(s, n);
  return s + n;
}

// Steps and code points at paragraph indices, across runs.
struct Cursor {
  KyParagraph &paragraph;
  // Moves x_index in place and returns false at the paragraph's start, which is what ends the
  // backward walk in wordstart.
  bool back(uint32_t &x_index) const {
    if (x_index == 0) return false;
    KyBlock *r = paragraph.indextorun(x_index, false);
    return r != nullptr && r->prevchar(x_index) != nullptr;
  }
  bool forward(uint32_t &x_index) const {
    if (x_index >= paragraph.gettextlength()) return false;
    KyBlock *r = paragraph.indextorun(x_index, false);
    if (r == nullptr || r->nextchar(x_index) == nullptr) return false;
    // The step may carry the index beyond the text, so it is cut back to the length; callers
    // compare against the length and must not see a larger value.
    if (x_index > paragraph.gettextlength()) x_index = paragraph.gettextlength();
    return true;
  }
  // Gives -1 where there is no character, including at the text's end, so that callers need no
  // range check of their own.
  int32_t charat(uint32_t p_index) const {
    KyBlock *r = paragraph.getruns();
    return r != nullptr && p_index < paragraph.gettextlength() ? r->getcharat(p_index) : -1;
  }
  bool spaceat(uint32_t p_index) const {
    if (p_index >= paragraph.gettextlength()) return false;
    KyBlock *r = paragraph.indextorun(p_index, false);
    // The index is aligned first, so one that falls inside a character is judged by that whole
    // character.
    return r != nullptr && r->isspace(r->alignindex(p_index, false));
  }
  // Whether a word boundary lies just before p_index.
  bool boundarybefore(uint32_t p_index) const {
    // The boundary test needs two code points before p_index and two from it on. In "ab cd" with
    // p_index 3 they are "b", the space, "c" and "d". A neighbour that does not exist is passed as
    // -1 turned unsigned.
    uint32_t b = p_index, a = p_index, d = p_index;
    const bool t_has_b = back(b);
    a = b;
    const bool t_has_a = t_has_b && back(a);
    forward(d);
    const int32_t ca = t_has_a ? charat(a) : -1;
    const int32_t cb = t_has_b ? charat(b) : -1;
    const int32_t cd = d != p_index ? charat(d) : -1;
    return KyUnicodeIsWordBoundary(uint32_t(ca), uint32_t(cb), uint32_t(charat(p_index)), uint32_t(cd));
  }
  // The index one unit step on, unchanged at the end.
  uint32_t stepped(uint32_t p_index) const {
    forward(p_index);
    return p_index;
  }
};

}  // namespace

void KyParagraph::getselectionrange(uint32_t &r_start, uint32_t &r_end) const {
  KY_ASSERT(selectionwithintext());
  // With both bits set the stored indices are not read at all, since sethilite leaves them at
  // kKyParagraphNoIndex.
  if ((m_state & kBoth) == kBoth) {
    r_start = 0;
    r_end = m_length;
  } else if (m_start != m_end || (m_state & kBoth) != 0) {
    r_start = m_start;
    r_end = m_end;
  } else {
    // Without a selection both results are the focus, so a caller gets the caret's place as an
    // empty range.
    r_start = r_end = m_focused;
  }
}

void KyParagraph::setselectionrange(uint32_t p_start, uint32_t p_end, bool p_from_previous, bool p_to_next) {
  // The old range has to be marked before the fields change, the new one after; otherwise lines
  // that lose their selection would keep showing it.
  markdirty(m_start, m_end);
  m_start = m_anchor = static_cast<uint16_t>(p_start);
  m_end = static_cast<uint16_t>(p_end);
  KY_ASSERT(selectionwithintext());
  // kKyParagraphNoIndex as the end takes the selection away but leaves the caret where it was.
  if (p_end != kKyParagraphNoIndex) m_focused = static_cast<uint16_t>(p_end);
  setstate(kKyParagraphStateSelectionFromPrevious, p_from_previous);
  setstate(kKyParagraphStateSelectionToNext, p_to_next);
  markdirty(m_start, m_end);
}

bool KyParagraph::isselected() const { return m_start != m_end || (m_state & kBoth) != 0; }

void KyParagraph::sethilite(bool p_on) {
  const uint8_t t_old = m_state & kBoth;
  setstate(kBoth, p_on);
  // The indices are dropped either way: when switching on, the two bits alone describe the
  // selection, and when switching off there is none.
  m_start = m_end = kKyParagraphNoIndex;
  if (t_old != (m_state & kBoth) && !m_lines.empty()) m_lines.head()->setdirty();
}

// One bit is enough, so a paragraph selected only from its middle to the next one counts too.
bool KyParagraph::gethilite() const { return (m_state & kBoth) != 0; }

// An anchor at the start goes to the end, any other goes to the start. For 2 to 7 anchored at 2
// the calls give 7, then 2 again.
void KyParagraph::swapanchor() { m_anchor = m_anchor == m_start ? m_end : m_start; }

uint32_t KyParagraph::wordstart(uint32_t p_index) {
  const Cursor c{*this};
  if (p_index > m_length) p_index = m_length;
  // Steps back a character at a time until a boundary lies just before the index. An index already
  // on a boundary is returned as it is, and at 0 the failing step ends the loop.
  while (!c.boundarybefore(p_index)) {
    if (!c.back(p_index)) break;
  }
  return p_index;
}

// Returns the index of the word's last character, not the one past it, because it looks one step
// ahead before moving. In "ab cd" index 0 gives 1; callers that need an exclusive end step once
// more.
uint32_t KyParagraph::wordend(uint32_t p_index) {
  const Cursor c{*this};
  for (;;) {
    uint32_t n = p_index;
    if (!c.forward(n) || n >= m_length || c.boundarybefore(n)) break;
    p_index = n;
  }
  return p_index;
}

namespace {
// Past the word of an index: its last character, and one step more when
// that is not white space.
uint32_t PastWord(KyParagraph &p_paragraph, uint32_t p_index) {
  const Cursor c{p_paragraph};
  const uint32_t w = p_paragraph.wordend(p_index);
  return w < p_paragraph.gettextlength() && !c.spaceat(w) ? c.stepped(w) : w;
}
}  // namespace

// Places the caret or extends the selection for a point given relative to the paragraph's top. The
// result is -1 to go on above, 1 to go on below and 0 to stay. Without p_extend the first
// paragraph takes points above it and the last takes points below it.
int32_t KyParagraph::setfocus(int32_t p_x, int32_t p_y, uint16_t p_fixed_height, bool p_extend, bool p_words,
                              bool p_lines, int32_t p_direction, bool p_first, bool p_last, bool p_set_mode) {
  const Cursor c{*this};
  const uint16_t t_none = kKyParagraphNoIndex;
  const uint16_t t_length = m_length;
  auto drop = [&]() {
    setstate(kBoth, false);
    // Marking reads the old indices, so it has to come before they are reset on the next line.
    markdirty(m_start, m_end);
    m_start = m_end = m_anchor = t_none;
  };
  // This height includes the space above and below. A hidden paragraph has height 0, so a point at
  // 0 or lower down counts as below it.
  const int32_t h = getheight(p_fixed_height);
  if (p_y < 0) {
    if (!p_extend) {
      if (p_set_mode) {
        setstate(kBoth, false);
        if (m_start != m_end) markdirty(m_start, m_end);
        m_start = m_end = m_anchor = t_none;
      }
      if (!p_first) return -1;
      m_focused = 0;
      return 0;
    }
    // The selection came in from the previous paragraph and the point has gone back above this
    // one, so nothing here stays selected.
    if ((m_state & kKyParagraphStateSelectionFromPrevious) != 0) {
      if (p_first) return 0;
      drop();
      return -1;
    }
    // No anchor means the selection began in another paragraph and now crosses this one. The
    // anchor goes to the far end, and with the other bit set below the whole paragraph is covered.
    if (m_anchor == t_none) {
      m_anchor = t_length;
      setstate(kKyParagraphStateSelectionToNext, true);
    } else if (m_anchor != t_length) {
      setstate(kKyParagraphStateSelectionToNext, false);
      // The anchor's own line or word must stay selected when the direction turns. In "ab cd" with
      // anchor 0 and focus 2, going up by words moves the anchor to 2, so "ab" stays covered.
      if (p_lines)
        m_anchor = t_length;
      else if (p_words && m_focused >= m_anchor && !c.spaceat(m_anchor))
        m_anchor = static_cast<uint16_t>(c.stepped(wordend(m_anchor)));
    }
    setstate(kKyParagraphStateSelectionFromPrevious, true);
    m_start = m_focused = 0;
    m_end = m_anchor;
    markdirty(0, m_anchor);
    return -1;
  }
  if (p_y >= h) {
    if (!p_extend) {
      if (!p_set_mode) return p_last ? 0 : 1;
      setstate(kBoth, false);
      if (m_start != m_end) markdirty(m_start, m_end);
      if (p_last) {
        m_focused = m_start = m_end = m_anchor = t_length;
        return 0;
      }
      m_start = m_end = m_anchor = t_none;
      return 1;
    }
    // The mirror image of the case above: the selection ran on into the next paragraph and the
    // point has returned below this one.
    if ((m_state & kKyParagraphStateSelectionToNext) != 0) {
      if (p_last) return 0;
      drop();
      return 1;
    }
    // A paragraph crossed downwards is anchored at 0, again ending with both bits set.
    if (m_anchor == t_none) {
      m_anchor = 0;
      setstate(kKyParagraphStateSelectionFromPrevious, true);
    } else if (m_anchor != 0) {
      setstate(kKyParagraphStateSelectionFromPrevious, false);
      if (p_lines)
        m_anchor = 0;
      else if (p_words && m_focused < m_anchor)
        m_anchor = static_cast<uint16_t>(wordstart(m_anchor));
    }
    setstate(kKyParagraphStateSelectionToNext, true);
    m_start = m_anchor;
    m_end = m_focused = t_length;
    markdirty(m_anchor, t_length);
    return 1;
  }

  // Inside: the line whose bottom lies below the point.
  if (m_lines.empty()) return 0;
  KyLine *l = m_lines.head();
  int32_t t_bottom = gettopspace(firstparagraph());
  for (;;) {
    t_bottom += HeightOf(l, p_fixed_height);
    if (t_bottom > p_y || IsLast(*this, l)) break;
    l = l->next();
  }
  const uint16_t t_caret = static_cast<uint16_t>(l->xtoindex(float(p_x - lineleft(l)), false));
  if (!p_extend) {
    // The former selection is marked while its indices are still there, as the next line collapses
    // them all onto the caret.
    if (m_start != m_end) markdirty(m_start, m_end);
    m_focused = m_start = m_end = m_anchor = t_caret;
    setstate(kBoth, false);
    if (p_lines) {
      m_start = m_anchor = 0;
      m_end = t_length;
    } else if (p_words) {
      uint32_t s = t_caret;
      // At the text's end or on white space the word before the caret is meant. In "ab cd" a caret
      // at 5 steps back to 4, wordstart gives 3, and the selection becomes 3 to 5.
      if (s != 0 && (s == t_length || c.spaceat(s))) c.back(s);
      s = wordstart(s);
      // If the search ended on white space, the start moves over it; the check further down then
      // keeps the start from passing the end.
      if (s < t_length && c.spaceat(s)) c.forward(s);
      m_start = m_anchor = static_cast<uint16_t>(s);
      m_focused = m_end = static_cast<uint16_t>(PastWord(*this, t_caret));
      if (m_start > m_end) m_start = m_end;
      if (m_start != m_end) markdirty(m_start, m_end);
    }
    return 0;
  }
  // The selection enters from another paragraph. A negative direction selects from the caret to
  // the text's end, a positive one from 0 to the caret, and 0 moves only the focus.
  if (m_anchor == t_none) {
    if (p_direction < 0) {
      setstate(kKyParagraphStateSelectionToNext, true);
      m_start = t_caret;
      m_end = m_anchor = t_length;
    } else if (p_direction > 0) {
      setstate(kKyParagraphStateSelectionFromPrevious, true);
      m_start = m_anchor = 0;
      m_end = t_caret;
    }
    m_focused = t_caret;
    if (p_direction != 0) markdirty(m_start, m_end);
    return 0;
  }
  const bool t_shift = (Kymodifierstate & kKyModifierStateShift) != 0;
  markdirty(m_start, m_end);
  uint32_t t_focus = t_caret;
  // The focus lies before the anchor, so the start follows the point and the anchor becomes the
  // end.
  if (t_focus < m_anchor) {
    if (p_words) {
      // The anchor moves past its word so that word stays whole. In "ab cd" with anchor 3 and the
      // point at 1 the range becomes 0 to 5.
      m_anchor = static_cast<uint16_t>(PastWord(*this, m_anchor));
      t_focus = wordstart(t_focus);
    }
    if (p_direction > 0 || p_first) setstate(kKyParagraphStateSelectionFromPrevious, false);
    if (p_lines) {
      t_focus = 0;
      m_start = 0;
      m_end = m_anchor = t_length;
    } else {
      m_start = static_cast<uint16_t>(t_focus);
      // With shift held the far end stays. For 2 to 8 anchored at 2 and a point at 1, shift gives
      // 1 to 8; without it the range is 1 to 2.
      if (!(t_shift && m_anchor <= m_end)) m_end = m_anchor;
    }
    // The bit is only kept here, never newly set: the selection must still reach the text's end
    // and the direction must not be negative.
    setstate(kKyParagraphStateSelectionToNext,
             m_end == t_length && p_direction >= 0 && (m_state & kKyParagraphStateSelectionToNext) != 0);
  } else {
    if (p_words) {
      t_focus = PastWord(*this, t_focus);
      // An anchor away from the start may sit just past its word, left there by extending
      // backwards. Going back one character first finds that word: in "ab cd" anchor 5 becomes 4,
      // then 3.
      if (m_anchor != m_start) {
        uint32_t a = m_anchor;
        // The run is looked up at a - 1 because the character before a may belong to an earlier
        // run than a itself.
        KyBlock *r = a > 0 ? indextorun(a - 1, false) : nullptr;
        if (r != nullptr) a -= r->prevcharsize(a);
        m_anchor = static_cast<uint16_t>(wordstart(a));
      } else {
        m_anchor = static_cast<uint16_t>(wordstart(m_anchor));
      }
    }
    if (p_direction < 0 || p_last) setstate(kKyParagraphStateSelectionToNext, false);
    if (p_lines) {
      t_focus = 0;
      m_start = 0;
      m_end = t_length;
    } else {
      // Shift keeps a start that lies at or before the anchor. For 2 to 8 anchored at 8 and a
      // point at 10, shift gives 2 to 10; without it the range is 8 to 10.
      if (m_anchor < m_start || !t_shift) {
        m_start = m_anchor;
        if (p_words && (m_state & kKyParagraphStateSelectionToNext) != 0) m_anchor = m_end;
      }
      m_end = static_cast<uint16_t>(t_focus);
    }
    // Keeps the start at or before the end, which selectionwithintext and the line walk in
    // markdirty build on.
    if (m_start > m_end) m_start = m_end;
    setstate(kKyParagraphStateSelectionFromPrevious,
             m_start == 0 && p_direction <= 0 && (m_state & kKyParagraphStateSelectionFromPrevious) != 0);
  }
  m_focused = static_cast<uint16_t>(t_focus);
  markdirty(m_start, m_end);
  return 0;
}

// Null only when there are no lines. An index that no earlier line holds, such as the text's
// length, gives the last line.
KyLine *KyParagraph::indextoline(uint32_t p_index) const {
  if (m_lines.empty()) return nullptr;
  KyLine *l = m_lines.head();
  while (!IsLast(*this, l)) {
    uint32_t s = 0, n = 0;
    l->getrange(s, n);
    if (p_index >= s && p_index < s + n) break;
    l = l->next();
  }
  return l;
}

void KyParagraph::indextoloc(uint32_t p_index, uint16_t p_fixed_height, int32_t &r_x, int32_t &r_y) const {
  r_x = r_y = 0;
  if (m_lines.empty()) return;
  int32_t y = gettopspace(firstparagraph());
  KyLine *l = m_lines.head();
  while (!IsLast(*this, l) && p_index >= LineEnd(l)) {
    y += HeightOf(l, p_fixed_height);
    l = l->next();
  }
  r_y = y;
  r_x = static_cast<int32_t>(l->indextox(p_index) + float(lineleft(l)));
}

int32_t KyParagraph::indextobottom(uint32_t p_index, uint16_t p_fixed_height) const {
  if (m_lines.empty()) return 0;
  int32_t y = gettopspace(firstparagraph());
  KyLine *l = m_lines.head();
  for (;;) {
    y += HeightOf(l, p_fixed_height);
    if (LineEnd(l) >= p_index || IsLast(*this, l)) break;
    l = l->next();
  }
  // The loop leaves an index beyond its line's end only on the last line, so only then is the
  // space below counted.
  if (p_index > LineEnd(l)) y += getbottomspace(firstparagraph());
  return y;
}

// Finds the stretch under a point as r_index up to r_extent, exclusive: one character, or with
// p_words a word or a whole link. Equal results mean that no text was hit.
void KyParagraph::loctoindex(int32_t p_x, int32_t p_y, uint16_t p_fixed_height, uint32_t &r_index,
                             uint32_t &r_extent, bool p_words, bool p_inside_only) {
  r_index = r_extent = 0;
  if (m_lines.empty()) return;
  KyLine *l = m_lines.head();
  int32_t t_bottom = gettopspace(firstparagraph());
  for (;;) {
    t_bottom += HeightOf(l, p_fixed_height);
    if (t_bottom >= p_y || IsLast(*this, l)) break;
    l = l->next();
  }
  const int32_t d = p_x - lineleft(l);
  r_index = l->xtoindex(float(d), p_inside_only);
  if (d >= 0 && d < l->getwidth()) {
    KyBlock *r = indextorun(r_index, false);
    if (r == nullptr) return;
    if (!p_words) {
      // The extent adds the character's own size, so a character of several units is covered
      // whole.
      r_extent = r_index + r->nextcharsize(r_index);
      return;
    }
    uint16_t t_style = 0;
    if (r->getstyle(t_style) && (t_style & kKyTextStyleLink) != 0) {
      uint32_t a = r_index, b = r_index;
      // A link may be split over several runs, for instance by a change of style, so both ends are
      // sought across neighbours with the same link text.
      linkstart(r, a);
      linkend(r, b);
      r_index = a;
      r_extent = b;
      return;
    }
    const Cursor c{*this};
    if (c.spaceat(r_index)) {
      r_extent = r_index;
      return;
    }
    r_index = wordstart(r_index);
    // wordend stops on the last character, hence the extra step to an exclusive end.
    r_extent = c.stepped(wordend(r_index));
    return;
  }
  if (p_inside_only) {
    r_index = r_extent = 0;
    return;
  }
  if (d < 0) {
    // Left of a wrapped line is that line's start, not the paragraph's.
    uint32_t t_start = 0, t_length = 0;
    l->getrange(t_start, t_length);
    r_index = r_extent = t_start;
    return;
  }
  r_extent = LineEnd(l);
}

uint32_t KyParagraph::caretlinestart(uint32_t p_index) {
  if (m_lines.empty()) noflow();
  // Tested again because there may be no lines even after noflow(); the walk below needs a head.
  if (m_lines.empty()) return 0;
  KyLine *l = m_lines.head();
  while (p_index >= LineEnd(l) && !IsLast(*this, l)) l = l->next();
  uint32_t t_start = 0, t_length = 0;
  l->getrange(t_start, t_length);
  return t_start < p_index ? t_start : p_index;
}

// A negative index stands for the focus. The rectangle is inset by one above and below: a line
// from 24 with height 20 gives y 25 and height 18.
KyRectangle32 KyParagraph::getcursorrect(int32_t p_index, uint16_t p_fixed_height, bool p_extend) {
  KyRectangle32 t_rect{0, 0, container().getcaretwidth(), 0};
  if (m_lines.empty()) noflow();
  if (m_lines.empty()) return t_rect;
  const uint32_t t_index = p_index < 0 ? m_focused : uint32_t(p_index);
  const KyParagraph *t_first = firstparagraph();
  int32_t y = gettopspace(t_first) + 1;
  KyLine *l = m_lines.head();
  while (t_index >= LineEnd(l) && !IsLast(*this, l)) {
    y += HeightOf(l, p_fixed_height);
    l = l->next();
  }
  t_rect.y = y;
  t_rect.height = HeightOf(l, p_fixed_height) - 2;
  t_rect.x = static_cast<int32_t>(l->indextox(t_index)) + lineleft(l);
  if (p_extend) {
    if (l == m_lines.head()) {
      const int32_t t_above = gettopspace(t_first);
      // The top moves up and the height grows by the same amount, so the bottom stays. With 4
      // above, y 5 and height 18 become 1 and 22.
      t_rect.y -= t_above;
      t_rect.height += t_above;
    }
    if (IsLast(*this, l)) t_rect.height += getbottomspace(t_first);
  }
  return t_rect;
}

// Widens x_left and x_right over the lines the range touches. The indices are signed and relative
// to this paragraph, so a negative start means the range began earlier.
void KyParagraph::getxextents(int32_t &x_start, int32_t &x_end, int32_t &x_left, int32_t &x_right) const {
  if (m_lines.empty()) {
    x_left = x_right = 0;
    return;
  }
  const bool t_list = getliststyle() != kKyListStyleNone;
  const Cursor c{const_cast<KyParagraph &>(*this)};
  KyLine *l = m_lines.head();
  for (;;) {
    uint32_t s = 0, n = 0;
    l->getrange(s, n);
    const int32_t t_end = int32_t(s + n);
    if (x_start < t_end) {
      const int32_t t_left = lineleft(l);
      const int32_t t_label = t_list ? getlabelindent() : 0;
      if (x_start < int32_t(s)) {
        // The list label stands beside the first line only, so only there does it push the left
        // edge out.
        const int32_t t_line_x = t_left - (l == m_lines.head() ? t_label : 0);
        if (t_line_x < x_left) x_left = t_line_x;
      } else {
        // The range starts inside this line, so the extents begin afresh here and whatever the
        // caller passed in is replaced.
        x_left = x_right = t_left + static_cast<int32_t>(l->indextox(uint32_t(x_start)));
        if (x_start == 0) x_left -= t_label;
      }
      uint32_t e = uint32_t(x_end);
      if (x_end > t_end) {
        e = uint32_t(t_end);
        // White space at the end of a line the range runs beyond is left out, so it does not widen
        // the right edge.
        while (e > s) {
          uint32_t b = e;
          if (!c.back(b) || !c.spaceat(b)) break;
          e = b;
        }
      }
      const int32_t t_right = t_left + static_cast<int32_t>(l->indextox(e));
      if (t_right > x_right) x_right = t_right;
    }
    if (x_end <= t_end || IsLast(*this, l)) break;
    l = l->next();
  }
  // Rebases the range for the paragraph after this one, with one more index for the paragraph's
  // end. At length 10 a range of 4 to 25 becomes -7 to 14.
  x_start -= int32_t(m_length) + 1;
  x_end -= int32_t(m_length) + 1;
}

void KyParagraph::markdirty(uint32_t p_start, uint32_t p_end) {
  // A dropped selection has no index, so callers may mark it without checking first.
  if (p_start == kKyParagraphNoIndex || p_end == kKyParagraphNoIndex) return;
  if (m_lines.empty() || (m_state & kKyParagraphStateStale) != 0) return;
  KyLine *t_last = indextoline(p_end);
  for (KyLine *l = indextoline(p_start);; l = l->next()) {
    l->setdirty();
    // The test for the last line also ends the walk when the start's line lies after the end's.
    if (l == t_last || IsLast(*this, l)) break;
  }
}

void KyParagraph::cleardirty() {
  if (m_lines.empty()) return;
  KyLine *l = m_lines.head();
  do {
    l->cleardirty();
    l = l->next();
  } while (l != m_lines.head());
}

KyRectangle KyParagraph::getdirtyrect(uint16_t p_fixed_height) const {
  KyRectangle t_rect{0, 0, 0, 0};
  if (m_lines.empty()) return t_rect;
  const KyParagraph *t_first = firstparagraph();
  // The left and right edges start inside out, so the first dirty line replaces both.
  int32_t t_left = 0x7FFF, t_right = -0x8000, t_top = gettopspace(t_first), t_bottom = 0;
  int32_t y = t_top;
  bool t_any = false;
  const KyLine *l = m_lines.head();
  do {
    y += HeightOf(l, p_fixed_height);
    if (l->getdirtywidth() != 0) {
      const int32_t x = lineleft(l);
      if (x < t_left) t_left = x;
      if (x + l->getdirtywidth() > t_right) t_right = x + l->getdirtywidth();
      if (l == m_lines.head()) t_top = 0;
      if (p_fixed_height != 0 && l->getheight() > p_fixed_height) t_top -= l->getheight() - p_fixed_height;
      t_bottom = y + (IsLast(*this, l) ? getbottomspace(t_first) : 0);
      t_any = true;
    }
    l = l->next();
  } while (l != m_lines.head());
  // With no dirty line the starting values must not get out, so an empty rectangle is returned.
  if (!t_any) return t_rect;
  t_rect.x = static_cast<int16_t>(t_left);
  t_rect.y = static_cast<int16_t>(t_top);
  t_rect.width = static_cast<uint16_t>(t_right - t_left);
  t_rect.height = static_cast<uint16_t>(t_bottom - t_top);
  return t_rect;
}

int32_t KyParagraph::getwidth() const {
  int32_t t_width = 0;
  if (!m_lines.empty()) {
    const int32_t t_indent = getfirstindent();
    const KyLine *l = m_lines.head();
    do {
      int32_t w = l->getwidth();
      // A positive indent widens the first line, a negative one all the others. With -20, a first
      // line of 100 and a second of 90, the width is 110.
      if (l == m_lines.head() && t_indent > 0) w += t_indent;
      if (l != m_lines.head() && t_indent < 0) w -= t_indent;
      if (w > t_width) t_width = w;
      l = l->next();
    } while (l != m_lines.head());
  }
  return t_width + getleftinset() + getrightinset();
}

void KyParagraph::getextents(int32_t &r_width, int32_t &r_ascent, int32_t &r_descent) const {
  r_width = getwidth();
  r_ascent = r_descent = 0;
  if (m_lines.empty()) return;
  const KyLine *l = m_lines.head();
  do {
    // Ascent and descent are each the largest of any line, possibly from two different lines, so
    // their sum can exceed every single line's.
    if (l->getascent() > r_ascent) r_ascent = l->getascent();
    if (l->getdescent() > r_descent) r_descent = l->getdescent();
    l = l->next();
  } while (l != m_lines.head());
}

int32_t KyParagraph::getheight(uint16_t p_fixed_height) const {
  if (gethidden()) return 0;
  const KyParagraph *t_first = firstparagraph();
  int32_t h = gettopspace(t_first) + getbottomspace(t_first);
  if (!m_lines.empty()) {
    const KyLine *l = m_lines.head();
    do {
      h += HeightOf(l, p_fixed_height);
      l = l->next();
    } while (l != m_lines.head());
  }
  return h;
}

bool KyParagraph::fitpage(uint16_t p_fixed_height, int32_t &x_height, KyLine *&x_line) const {
  uint32_t t_count = 0;
  return fitpagerange(p_fixed_height, x_height, t_count, x_line);
}

bool KyParagraph::fitpagerange(uint16_t p_fixed_height, int32_t &x_height, uint32_t &x_count,
                               KyLine *&x_line) const {
  if (gethidden()) return true;
  const KyParagraph *t_first = firstparagraph();
  // Taking off space stops at 0, so the space above or below never makes the paragraph fail by
  // itself; only a line can.
  auto lose = [&x_height](int32_t p_amount) { x_height = x_height > p_amount ? x_height - p_amount : 0; };
  if (m_attrs) lose(gettopspace(t_first));
  if (!m_lines.empty()) {
    KyLine *l = x_line != nullptr ? x_line : m_lines.head();
    for (;;) {
      const int32_t t_line_height = HeightOf(l, p_fixed_height);
      if (x_height < t_line_height) {
        x_line = l;
        return false;
      }
      x_height -= t_line_height;
      uint32_t s = 0, n = 0;
      l->getrange(s, n);
      x_count += n;
      if (IsLast(*this, l)) break;
      l = l->next();
    }
  }
  x_line = nullptr;
  if (m_attrs) lose(getbottomspace(t_first));
  return true;
}

// The keyboard in a list field: the caret-move keys move the hilite
// instead, as a click at the left of the text would, to the line at an
// offset from the focused line; shift in a multipleHilites field stretches
// the hilited run from the line it began at.
//
// Rules kept here:
// - the offsets are the field's vertical text offsets (those paragraphy
//   gives), so a move lands in the line at focusy plus or minus a little,
//   and the page and visible-end moves use the line and content heights;
// - an offset above the first or below the last line takes that line: a
//   list keeps one line hilited however far the keys push;
// - the hilited line is brought into view, so paging through a long list
//   keeps the hilite on screen.
#include "core/names.h"
#include "objects/interface_state.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

// The line where a shift-extended run of hilites began and the line the
// keys last moved to, by number from 0. It holds only while the field's
// hilites are still exactly that run (a click or a script may have set
// others since).
struct ListAnchor {
  KyField *field;
  uint32_t line;
  uint32_t moved;
};
ListAnchor s_anchor{};

}  // namespace

void KyField::movelisthilite(uint32_t p_function) {
  if (!isopen() || m_paragraphs == nullptr) return;
  hidecaret();
  // Hilites set by a script leave the focus where it was: the keys then
  // move from the first hilited line.
  KyParagraph *t_focus = m_focus_paragraph != nullptr ? m_focus_paragraph : m_paragraphs;
  if (!t_focus->gethilite()) {
    KyParagraph *t_hilited = nullptr;
    KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
      if (t_hilited == nullptr && p->gethilite()) t_hilited = p;
    });
    if (t_hilited != nullptr) t_focus = t_hilited;
  }
  int32_t y = t_focus == m_focus_paragraph ? m_focus_y : paragraphy(t_focus);
  const int32_t h = geteffectivetextheight(), c = getcontentheight();
  switch (p_function) {
    case 22:
    case 28: y -= 8; break;
    case 25:
    case 29: y += t_focus->getheight(m_fixed_height) + 4; break;
    case 30: y += h - c; break;
    case 31: y += c - h; break;
    case 32: y = h; break;
    case 33: y = c - h; break;
    default: return;
  }

  // The line at the offset, counted from the top paragraph.
  KyParagraph *t_target = m_top_paragraph != nullptr ? m_top_paragraph : m_paragraphs;
  int32_t t_top = paragraphy(t_target);
  while (y < t_top && t_target != m_paragraphs) {
    t_target = t_target->prev();
    t_top -= t_target->getheight(m_fixed_height);
  }
  while (y >= t_top + t_target->getheight(m_fixed_height) && t_target->next() != m_paragraphs) {
    t_top += t_target->getheight(m_fixed_height);
    t_target = t_target->next();
  }

  uint32_t t_line = 0, t_focus_line = 0, t_index = 0, t_count = 0;
  const uint32_t t_run_low = s_anchor.line < s_anchor.moved ? s_anchor.line : s_anchor.moved;
  const uint32_t t_run_high = s_anchor.line < s_anchor.moved ? s_anchor.moved : s_anchor.line;
  bool t_run_holds = s_anchor.field == this;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    if (p == t_target) t_line = t_count;
    if (p == t_focus) t_focus_line = t_count;
    if (p->gethilite() != (t_count >= t_run_low && t_count <= t_run_high)) t_run_holds = false;
    t_count++;
  });
  for (KyParagraph *p = m_paragraphs; p != t_target; p = p->next()) t_index += p->gettextlength() + 1u;

  const bool t_extend = (Kymodifierstate & kKyModifierStateShift) != 0 && getflag(kKyFieldFlagMultipleHilites);
  if (!t_extend || !t_run_holds) s_anchor = ListAnchor{this, t_extend ? t_focus_line : t_line, 0};
  s_anchor.moved = t_line;
  const uint32_t t_low = s_anchor.line < t_line ? s_anchor.line : t_line;
  const uint32_t t_high = s_anchor.line < t_line ? t_line : s_anchor.line;
  uint32_t n = 0;
  KyParagraphRingForEach(m_paragraphs, [&](KyParagraph *p) {
    p->sethilite(n >= t_low && n <= t_high);
    n++;
  });
  m_start_paragraph = m_end_paragraph = nullptr;

  m_focus_paragraph = t_target;
  t_target->setfocusedindex(0);
  scrolltoindex(t_index);
  m_focus_y = paragraphy(t_target);
  invalidateall();
  placecaret(false, false);
  if (Kyname_selectionChanged != nullptr) message(Kyname_selectionChanged, nullptr, true, false, false);
}

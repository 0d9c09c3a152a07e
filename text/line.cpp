// Lines and laying a paragraph out into them.
//
// Rules kept here:
// - a line breaks before white space, after tabs, between ideographs and
//   after a vertical tab; white space at a break stays on the line, also
//   when it runs on into the next runs;
// - a word wider than the line is not cut: it runs on until a break;
// - re-layout reuses the old line objects and marks for redraw only lines
//   whose runs or width changed, by the larger of the two widths.
#include "text/line.h"

#include <cmath>

#include "core/assert.h"
#include "core/memory.h"
#include "text/block.h"
#include "text/paragraph.h"

namespace {

// The runs form a ring, so reaching p_end, the paragraph's first run, means that no run with text
// is left.
KyBlock *NextNonEmpty(KyBlock *p_run, KyBlock *p_end) {
  KyBlock *r = p_run->next();
  while (r != p_end && r->getsize() == 0) r = r->next();
  return r;
}

}  // namespace

// Finds the last break that fits, moves it on over white space, pulls it back to a vertical tab
// and splits the run there. Width and heights are added up at the end, so the line must start at
// zero.
KyBlock *KyLine::fit(KyBlock *p_first, KyBlock *p_end, float p_width) {
  float x = 0;
  KyBlock *t_break = nullptr;
  uint32_t b = 0;
  for (KyBlock *r = p_first;; r = r->next()) {
    r->forgetwidth();
    // Once x is past the width, say 120 of 100, the next run is offered 0 and not -20.
    const float t_avail = x > p_width ? 0 : p_width - x;
    uint32_t i = 0;
    bool t_fits = false;
    const bool t_ended = r->fit(x, t_avail, i, t_fits);
    if (t_ended) {
      if (i > r->getindex() || (r->getsize() == 0 && t_fits)) {
        t_break = r;
        b = i;
      }
    } else if (i > r->getindex()) {
      // A break beyond the width is taken only when no earlier one was found, which is how an
      // overlong word runs on.
      if (t_fits || t_break == nullptr) {
        t_break = r;
        b = i;
      }
      break;
    } else if (t_break != nullptr) {
      break;
    }
    x += r->getwidth(x);
    if (r->next() == p_end) {
      if (t_break == nullptr) {
        t_break = r;
        b = r->getend();
      }
      break;
    }
  }
  // Trailing white space joins the line.
  for (;;) {
    while (b < t_break->getend() && t_break->isspace(b)) b += t_break->nextcharsize(b);
    if (b < t_break->getend()) break;
    KyBlock *n = NextNonEmpty(t_break, p_end);
    if (n == p_end || !n->isspace(n->getindex())) break;
    t_break = n;
    b = n->getindex();
  }
  // A vertical tab ends the line after it.
  bool t_vertical_tab = false;
  for (KyBlock *r = p_first;; r = r->next()) {
    uint32_t t_after = 0;
    if (r->findverticaltab(t_after)) {
      if (t_after <= b) {
        t_break = r;
        b = t_after;
        t_vertical_tab = true;
      }
      break;
    }
    if (r == t_break) break;
  }
  // After a vertical tab the split is made even at the run's end: the empty run it leaves gives
  // the next line something to start with, also at the end of the paragraph.
  if ((b > t_break->getindex() && b < t_break->getend()) || (t_vertical_tab && b == t_break->getend()))
    t_break->split(static_cast<uint16_t>(b));
  m_first = p_first;
  m_last = t_break;
  for (KyBlock *r = p_first;; r = r->next()) {
    if (r->getascent() > m_ascent) m_ascent = r->getascent();
    if (r->getdescent() > m_descent) m_descent = r->getdescent();
    m_width += r->getwidth(m_width);
    if (r == t_break) break;
  }
  m_dirty = m_width;
  return t_break->next();
}

// Puts the whole ring on this line. The redraw width is the larger of old and new, so a line that
// shrinks from 120 to 80 still repaints 120.
void KyLine::fitall(KyBlock *p_first) {
  const float t_old = m_width;
  m_first = p_first;
  m_last = p_first->prev();
  m_width = 0;
  m_ascent = m_descent = 0;
  KyBlock *r = p_first;
  do {
    if (r->getascent() > m_ascent) m_ascent = r->getascent();
    if (r->getdescent() > m_descent) m_descent = r->getdescent();
    r->forgetwidth();
    m_width += r->getwidth(m_width);
    r = r->next();
  } while (r != p_first);
  m_dirty = t_old > m_width ? t_old : m_width;
}

// The comparison has to come before the copying. A line that did not change keeps the redraw width
// it already had.
void KyLine::takeover(KyLine &x_fresh) {
  if (m_first != x_fresh.m_first || m_last != x_fresh.m_last || m_width != x_fresh.m_width)
    m_dirty = m_width > x_fresh.m_width ? m_width : x_fresh.m_width;
  m_first = x_fresh.m_first;
  m_last = x_fresh.m_last;
  m_width = x_fresh.m_width;
  m_ascent = x_fresh.m_ascent;
  m_descent = x_fresh.m_descent;
  // Emptied so that flow can fit the next line into the same object.
  x_fresh.m_first = x_fresh.m_last = nullptr;
  x_fresh.m_width = x_fresh.m_dirty = 0;
  x_fresh.m_ascent = x_fresh.m_descent = 0;
}

void KyLine::getrange(uint32_t &r_start, uint32_t &r_length) const {
  r_start = m_first != nullptr ? m_first->getindex() : 0;
  r_length = m_last != nullptr ? m_last->getend() - r_start : 0;
}

int32_t KyLine::getwidth() const { return static_cast<int32_t>(std::ceil(m_width)); }

// An index on a run boundary is measured at the end of the earlier run, because the walk moves on
// only past a smaller end.
float KyLine::indextox(uint32_t p_index) const {
  float x = 0;
  KyBlock *r = m_first;
  while (r != m_last && r->getend() < p_index) {
    x += r->getwidth(x);
    r = r->next();
  }
  return x + r->getsubwidth(x, p_index);
}

uint32_t KyLine::xtoindex(float p_x, bool p_exact) const {
  float t_run_x = 0;
  KyBlock *r = m_first;
  // p_x becomes relative to the run, while t_run_x stays relative to the line, since runs are
  // measured at the x where they start.
  while (r != m_last && p_x > r->getwidth(t_run_x)) {
    const float t_width = r->getwidth(t_run_x);
    p_x -= t_width;
    t_run_x += t_width;
    r = r->next();
  }
  return r->xtoindex(t_run_x, p_x, p_exact, r == m_last);
}

bool KyParagraph::layout(bool p_force, bool p_count_lines) {
  if (!getchanged() && !p_force) return false;
  const uint32_t t_before = countlines();
  if (getdontwrap())
    noflow();
  else
    flow();
  m_changed &= ~kKyParagraphChanged;
  KY_ASSERT(linescoverruns());
  return p_count_lines && t_before != countlines();
}

// Runs split by the last layout are joined first. Each pass then hands a finished line to the next
// old line, or appends it, and fits another; the last line is still in t_fresh when the loop ends.
void KyParagraph::flow() {
  joinruns();
  int32_t t_first_width = 0, t_other_width = 0;
  getflowwidths(t_first_width, t_other_width);
  KyBlock *t_end = getruns();
  std::unique_ptr<KyLine> t_fresh = KyMakeOwned<KyLine>(this);
  if (t_end == nullptr || t_fresh == nullptr) return;
  KyLine *t_old = m_lines.head();
  KyBlock *r = t_fresh->fit(t_end, t_end, float(t_first_width));
  while (r != t_end) {
    if (t_old != nullptr) {
      t_old->takeover(*t_fresh);
      t_old = t_old->next() != m_lines.head() ? t_old->next() : nullptr;
    } else {
      m_lines.append(std::move(t_fresh));
      t_fresh = KyMakeOwned<KyLine>(this);
      if (t_fresh == nullptr) return;
    }
    r = t_fresh->fit(r, t_end, float(t_other_width));
  }
  if (t_old != nullptr) {
    t_old->takeover(*t_fresh);
    t_fresh.reset();
    while (t_old->next() != m_lines.head()) m_lines.destroy(t_old->next());
  } else {
    // A new line gets a redraw width of at least 1, so that an empty one does not count as clean.
    t_fresh->setdirty();
    m_lines.append(std::move(t_fresh));
  }
  m_state &= ~kKyParagraphStateStale;
}

void KyParagraph::noflow() {
  joinruns();
  KyBlock *t_first = getruns();
  if (t_first == nullptr) return;
  if (m_lines.empty()) {
    std::unique_ptr<KyLine> t_line = KyMakeOwned<KyLine>(this);
    if (t_line == nullptr) return;
    m_lines.append(std::move(t_line));
  }
  while (m_lines.head()->next() != m_lines.head()) m_lines.destroy(m_lines.head()->next());
  m_lines.head()->fitall(t_first);
  const int32_t t_cell = getcellwidth();
  // A grid cell has a fixed width that replaces the measured one, and alignment then works with
  // the cell.
  if (t_cell != 0) m_lines.head()->setwidth(float(t_cell));
  m_state &= ~kKyParagraphStateStale;
}

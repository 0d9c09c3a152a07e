// KyLine: one laid-out line of a paragraph, a stretch of consecutive runs
// that fits the wrap width, with its width, ascent and descent and the width
// to repaint at the next update. Lines also map byte indices to x positions
// and back.
//
// Invariants:
// - A paragraph's lines cover its runs in order without gaps: each line's
//   first run follows the previous line's last.
// - Fitting starts from a fresh line (all zero): ascent and descent only
//   grow while runs are added.
// - A redraw width of 0 means clean.
//
// Main thread only.
#ifndef KY_TEXT_LINE_H
#define KY_TEXT_LINE_H

#include <cstdint>

#include "core/list_node.h"

class KyBlock;
class KyParagraph;
struct KyDrawContext;

class KyLine : public KyListNode {
 public:
  explicit KyLine(KyParagraph *p_parent) : m_parent(p_parent) {}

  KyLine *next() const { return static_cast<KyLine *>(KyListNode::next()); }

  // Fills the line from p_first; answers the first run of the next line,
  // p_end (the paragraph's first run) when the paragraph is done.
  KyBlock *fit(KyBlock *p_first, KyBlock *p_end, float p_width);
  void fitall(KyBlock *p_first);
  // This line takes the fresh line's runs and metrics; the fresh line is
  // left empty. The redraw width notes what changed.
  void takeover(KyLine &x_fresh);

  KyBlock *getfirst() const { return m_first; }
  KyBlock *getlast() const { return m_last; }
  void getrange(uint32_t &r_start, uint32_t &r_length) const;
  int32_t getwidth() const;
  float getexactwidth() const { return m_width; }
  void setwidth(float p_width) { m_width = p_width; }
  uint16_t getheight() const { return static_cast<uint16_t>(m_ascent + m_descent); }
  uint16_t getascent() const { return m_ascent; }
  uint16_t getdescent() const { return m_descent; }
  void setdirty() { m_dirty = m_width < 1 ? 1 : m_width; }
  void cleardirty() { m_dirty = 0; }
  int32_t getdirtywidth() const { return static_cast<int32_t>(m_dirty); }

  float indextox(uint32_t p_index) const;
  // The runs from left to right at (x, baseline), the selection [start, end)
  // in the selected-text colour; runs without a style of their own take the
  // default style.
  void draw(KyDrawContext *p_context, int32_t p_x, int32_t p_baseline, uint32_t p_selection_start,
            uint32_t p_selection_end, uint16_t p_default_style);
  uint32_t xtoindex(float p_x, bool p_exact) const;

 private:
  KyParagraph *m_parent;
  KyBlock *m_first = nullptr;
  KyBlock *m_last = nullptr;
  float m_width = 0;
  uint16_t m_ascent = 0;
  uint16_t m_descent = 0;
  float m_dirty = 0;
};

#endif

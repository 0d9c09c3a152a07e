// What the runs of a paragraph range say: character attributes with what
// differs inside the range, flag states and flagged stretches, the run at
// an index, links, visited marks, and the notices of a font or an image
// that changed.
//
// Rules kept here:
// - a range query looks at the run holding its start through the first run
//   that ends at or past its end; an empty range at the start of a run
//   (other than the first) asks the run before it, whose attributes the
//   caret carries on;
// - the first run's own value replaces the container's; font, size and
//   style compare each run's value in force (own, else the container's),
//   colours and the shift compare whether a run has the value at all too.
#include <cstdio>
#include <cstring>

#include "core/eval_context.h"
#include "core/names.h"
#include "objects/text_styles.h"
#include "text/block.h"
#include "text/paragraph.h"
#include "text/text_container.h"

namespace {

// Calls p_do for each run the range query over [start, end) looks at.
template <typename F>
void ForRangeRuns(KyParagraph &p_paragraph, uint32_t p_start, uint32_t p_end, F p_do) {
  KyBlock *t_first = p_paragraph.getruns();
  if (t_first == nullptr) return;
  const uint32_t t_length = p_paragraph.gettextlength();
  const uint32_t t_stop = p_end < t_length ? p_end : t_length;
  KyBlock *r = p_paragraph.indextorun(p_start, false);
  // Only an empty range steps back, and only from a run that holds text. With runs 0 to 4 and 4 to
  // 9, asking 4 to 4 looks at the first, while 4 to 5 looks at the second.
  if (t_stop <= p_start && r != t_first && r->getindex() == p_start && r->getsize() != 0) {
    p_do(r->prev());
    return;
  }
  for (;;) {
    p_do(r);
    // A run that ends exactly at the stop is the last one looked at, so its neighbour cannot make
    // the range look mixed. The ring's head ends the walk as well.
    if (r->getend() >= t_stop || r->next() == t_first) return;
    r = r->next();
  }
}

bool SameColor(const KyColor &a, const KyColor &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool IsLinkRun(const KyBlock *r) {
  const KyBlockAttrs *a = r->getatts();
  // The flag says whether the run has a style of its own, so it is tested before font_style is
  // read.
  return a != nullptr && r->getflag(kKyBlockFlagFontStyle) && (a->font_style & kKyTextStyleLink) != 0;
}

bool SameLinkText(KyName *a, KyName *b) {
  // Two missing texts count as equal, so neighbouring link runs without a text join into one link.
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(KyNameGetCString(a), KyNameGetCString(b)) == 0;
}

// The first run's presence and value against which later runs compare.
template <typename T>
struct Agreement {
  bool started = false;
  // Kept apart from the value because a run without one is given a zero value, which must not pass
  // for a run that really has zero.
  bool had = false;
  T value{};
};

}  // namespace

// x_atts comes in with the container's values and leaves with those of the first run. Mixed bits
// are only added, never cleared, so the caller has to start them off. The result says whether any
// run looked at has a value of its own.
bool KyParagraph::getatts(uint32_t p_start, uint32_t p_end, uint16_t p_property, uint32_t p_kind,
                          KyTextRangeAtts &x_atts) {
  bool t_any = false;
  bool t_first = true;
  // Copied because the first run overwrites x_atts. With container size 12, a first run of 18 and
  // a second without its own, 12 is compared with 18 and the size is mixed.
  KyName *const t_font = x_atts.font;
  const uint16_t t_size = x_atts.size, t_style = x_atts.style;
  bool t_first_kind = false;
  Agreement<KyColor> t_color;
  Agreement<int16_t> t_shift;
  ForRangeRuns(*this, p_start, p_end, [&](KyBlock *r) {
    const KyBlockAttrs *a = r->getatts();
    switch (p_property) {
      case kKyPropertyTextFont: {
        const bool t_own = r->getflag(kKyBlockFlagFontName);
        KyName *t_value = t_own ? a->font_name : t_font;
        if (t_first)
          x_atts.font = t_value;
        else if (!KyNameIsEqualTo(t_value, x_atts.font, true))
          x_atts.mixed |= kKyTextMixedFont;
        t_any |= t_own;
        break;
      }
      case kKyPropertyTextSize: {
        const bool t_own = r->getflag(kKyBlockFlagFontSize);
        const uint16_t t_value = t_own ? a->font_size : t_size;
        if (t_first)
          x_atts.size = t_value;
        else if (t_value != x_atts.size)
          x_atts.mixed |= kKyTextMixedSize;
        t_any |= t_own;
        break;
      }
      case kKyPropertyTextStyle: {
        const bool t_own = r->getflag(kKyBlockFlagFontStyle);
        const uint16_t t_value = t_own ? a->font_style : t_style;
        const bool t_kind = p_kind != kKyTextStyleKindNone && KyTextStyleHasKind(t_value, p_kind);
        if (t_first) {
          x_atts.style = t_value;
          t_first_kind = t_kind;
        } else {
          if (t_value != x_atts.style) x_atts.mixed |= kKyTextMixedStyle;
          // Tracked apart from the whole style: two runs can differ in style and still agree on
          // the one kind asked about.
          if (t_kind != t_first_kind) x_atts.mixed |= kKyTextMixedStyleKind;
        }
        t_any |= t_own;
        break;
      }
      case kKyPropertyForeColor:
      case kKyPropertyBackColor: {
        const bool t_fore = p_property == kKyPropertyForeColor;
        const bool t_own = r->getflag(t_fore ? kKyBlockFlagForeColor : kKyBlockFlagBackColor);
        // The colour pointer is followed only when the run's flag is set; otherwise a default
        // value fills the place.
        const KyColor t_value = t_own ? *(t_fore ? a->fore_color : a->back_color) : KyColor{};
        if (!t_color.started) {
          t_color = {true, t_own, t_value};
          // If the first run has no colour, the container's stays in x_atts, even when later runs
          // have their own.
          if (t_own) (t_fore ? x_atts.fore_color : x_atts.back_color) = t_value;
        } else if (t_own != t_color.had || (t_own && !SameColor(t_value, t_color.value))) {
          x_atts.mixed |= kKyTextMixedColor;
        }
        t_any |= t_own;
        break;
      }
      case kKyPropertyTextShift: {
        const bool t_own = r->getflag(kKyBlockFlagShift);
        const int16_t t_value = t_own ? a->shift : 0;
        if (!t_shift.started) {
          t_shift = {true, t_own, t_value};
          // A run's own shift of 0 and no shift at all are different, so a range holding both is
          // reported as mixed.
          if (t_own) x_atts.shift = t_value;
        } else if (t_own != t_shift.had || (t_own && t_value != t_shift.value)) {
          x_atts.mixed |= kKyTextMixedShift;
        }
        t_any |= t_own;
        break;
      }
      default: break;
    }
    t_first = false;
  });
  x_atts.has_kind = p_kind != kKyTextStyleKindNone && KyTextStyleHasKind(x_atts.style, p_kind);
  return t_any;
}

// A run counts as set when any bit of the mask is. Later empty runs are ignored, and without runs
// the answer is an agreed false. On disagreement r_value is left alone.
bool KyParagraph::getflagstate(uint32_t p_mask, uint32_t p_start, uint32_t p_end, bool &r_value) {
  bool t_first = true, t_state = false, t_agree = true;
  ForRangeRuns(*this, p_start, p_end, [&](KyBlock *r) {
    const bool t_set = (r->getflags() & p_mask) != 0;
    if (t_first)
      t_state = t_set;
    else if (r->getsize() != 0 && t_set != t_state)
      t_agree = false;
    t_first = false;
  });
  if (t_agree) r_value = t_state;
  return t_agree;
}

// Appends one "first,last" line for each flagged stretch inside the range and returns false as
// soon as appending fails. p_offset turns paragraph indices into the container's.
bool KyParagraph::getflaggedranges(KyEvalContext &x_result, uint32_t p_start, uint32_t p_end, uint32_t p_offset) {
  KyBlock *t_first = getruns();
  if (t_first == nullptr) return true;
  KyTextContainer t_defaults;
  KyTextContainer &t_container = m_parent != nullptr ? *m_parent : t_defaults;
  const uint32_t t_end = p_end < m_length ? p_end : m_length;
  auto emit = [&](uint32_t p_from, uint32_t p_to) {
    char t_line[32];
    // Character numbers count from 1 and include the last one, so only the start gets + 1: with no
    // offset and one unit per character, 0 to 3 is written as "1,3".
    snprintf(t_line, sizeof(t_line), "%u,%u", t_container.indextochar(p_offset + p_from) + 1,
             t_container.indextochar(p_offset + p_to));
    return x_result.concatcstring(t_line, kKyConcatDelimiterLineFeed, x_result.isempty());
  };
  bool t_open = false;
  uint32_t t_from = 0, t_to = 0;
  KyBlock *r = t_first;
  do {
    const uint32_t s = r->getindex() > p_start ? r->getindex() : p_start;
    const uint32_t e = r->getend() < t_end ? r->getend() : t_end;
    // A run outside the range, or an empty one, neither opens nor closes a stretch.
    if (s < e) {
      if (r->getflag(kKyBlockFlagFlagged)) {
        // Only the first run of a stretch sets its start, so flagged runs 0 to 3 and 3 to 5 come
        // out as one line.
        if (!t_open) t_from = s;
        t_open = true;
        t_to = e;
      } else if (t_open) {
        if (!emit(t_from, t_to)) return false;
        t_open = false;
      }
    }
    r = r->next();
  } while (r != t_first);
  // A stretch still open after the last run has had nothing to close it, so it is written here.
  return !t_open || emit(t_from, t_to);
}

bool KyParagraph::getrunvisited(uint32_t p_index) {
  KyBlock *r = indextorun(p_index, false);
  return r != nullptr && r->getflag(kKyBlockFlagVisited);
}

KyName *KyParagraph::getrunlinktext(uint32_t p_index) {
  KyBlock *r = indextorun(p_index, false);
  return r != nullptr ? r->getlinktext() : nullptr;
}

KyName *KyParagraph::getrunimagesource(uint32_t p_index) {
  KyBlock *r = indextorun(p_index, false);
  return r != nullptr ? r->getimagesource() : nullptr;
}

KyName *KyParagraph::getrunmetadata(uint32_t p_index) {
  KyBlock *r = indextorun(p_index, false);
  return r != nullptr ? r->getmetadata() : nullptr;
}

// Neighbours are compared with p_run's link text. p_run itself is not tested, so the caller makes
// sure that it is a link. Stopping at the head keeps the walk from wrapping to the paragraph's
// end.
KyBlock *KyParagraph::linkstart(KyBlock *p_run, uint32_t &r_index) {
  KyBlock *r = p_run;
  while (r != m_runs.head() && IsLinkRun(r->prev()) && SameLinkText(r->prev()->getlinktext(), p_run->getlinktext()))
    r = r->prev();
  r_index = r->getindex();
  return r;
}

KyBlock *KyParagraph::linkend(KyBlock *p_run, uint32_t &r_index) {
  KyBlock *r = p_run;
  while (r->next() != m_runs.head() && IsLinkRun(r->next()) &&
         SameLinkText(r->next()->getlinktext(), p_run->getlinktext()))
    r = r->next();
  // The end is exclusive, so together with linkstart it forms a range that loctoindex can hand out
  // directly.
  r_index = r->getend();
  return r;
}

// Marks whole runs and splits none. With runs 0 to 4 and 4 to 9, the range 2 to 5 marks both
// completely.
void KyParagraph::setvisited(uint32_t p_start, uint32_t p_end, bool p_visited) {
  KyBlock *r = indextorun(p_start, false);
  if (r == nullptr) return;
  while (r->getindex() < p_end) {
    r->setflag(kKyBlockFlagVisited, p_visited);
    r = r->next();
    if (r == m_runs.head()) break;
  }
}

bool KyParagraph::changefont(KyFont *p_font) {
  bool t_changed = false;
  KyBlock *r = m_runs.head();
  if (r == nullptr) return false;
  do {
    // The |= does not short-circuit, so each run hears of the font even after one has reported a
    // change.
    t_changed |= r->changefont(p_font);
    r = r->next();
  } while (r != m_runs.head());
  if (t_changed) setchanged();
  return t_changed;
}

// Tells each run and reports whether any answered true. Unlike changefont it does not call
// setchanged, so acting on the answer is up to the caller.
bool KyParagraph::imagechanged(KyObject *p_image, bool p_forget) {
  bool t_shown = false;
  KyBlock *r = m_runs.head();
  if (r == nullptr) return false;
  do {
    t_shown |= r->imagechanged(p_image, p_forget);
    r = r->next();
  } while (r != m_runs.head());
  return t_shown;
}

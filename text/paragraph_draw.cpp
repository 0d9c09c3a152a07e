// How a paragraph draws: background, each visible line with its selection
// band, list marker, runs, found frame and composition underline, then its
// borders and grid lines.
//
// Rules kept here:
// - a hidden paragraph, or one without lines, draws nothing at all;
// - lines outside the clip are skipped;
// - selected text takes the field's background colour unless its run has
//   a colour of its own (under the "Macintosh" look it keeps its colour
//   unless the field's text colour is its hilite colour or it autoArms);
// - neighbouring runs with the same box kind share one frame;
// - after every coloured part the fill returns to the field's text colour.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/assert.h"
#include "core/engine_init.h"
#include "core/names.h"
#include "graphics/draw_context.h"
#include "objects/object.h"
#include "objects/text_styles.h"
#include "text/block.h"
#include "text/font.h"
#include "text/line.h"
#include "text/paragraph.h"
#include "text/text_container.h"

namespace {

// Either bit means the selection crosses an edge of the paragraph. draw tests them beside the
// index range, so a paragraph whose own range is empty still gets its hilite band inside a longer
// selection.
constexpr uint8_t kBoth = kKyParagraphStateSelectionFromPrevious | kKyParagraphStateSelectionToNext;
constexpr uint16_t kBoxKinds = kKyTextStyleBox | kKyTextStyleThreeDBox;
constexpr uint32_t kTab = 9;
constexpr uint32_t kVerticalTab = 11;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and
// throw a far-off line to the opposite side of the field.
int16_t Clamp16(int32_t p_value) { return static_cast<int16_t>(std::max(-32768, std::min(32767, p_value))); }

// A negative width or height becomes 0, so callers can pass a difference such as right minus left
// without testing it first. Position and size are clamped separately; moving x into range does not
// shorten the width.
KyRectangle Rect(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  return {Clamp16(p_x), Clamp16(p_y), static_cast<uint16_t>(std::max(0, std::min(65535, p_width))),
          static_cast<uint16_t>(std::max(0, std::min(65535, p_height)))};
}

KyTextContainer &ContainerOfRun(const KyBlock &p_run);

// The style in force for a run: its own, else the default.
uint16_t StyleOf(const KyBlock &p_run, uint16_t p_default) {
  uint16_t t_style = 0;
  return p_run.getstyle(t_style) ? t_style : p_default;
}

int32_t FontAscent(const KyBlock &p_run) { return p_run.getascent(); }
int32_t FontDescent(const KyBlock &p_run) { return p_run.getdescent(); }

// Puts the context back to the colour that uncoloured runs, markers and labels rely on: they set
// none themselves and draw with whatever is current.
void RestoreTextColor(KyDrawContext *p_context, KyTextContainer &p_container) {
  p_container.setslotcolor(p_context, kKyTextSlotText);
}

// Brightness from 0 to 255. The weights add up to 1000, so white gives 255 and pure red gives 299
// * 255 / 1000 = 76.
int32_t Luma(uint32_t p_pixel) {
  return (299 * int32_t(p_pixel >> 16 & 0xFF) + 587 * int32_t(p_pixel >> 8 & 0xFF) + 114 * int32_t(p_pixel & 0xFF)) /
         1000;
}

// Whether selected text without its own colour takes the field's
// background colour: so in every look but the Macintosh one, where the
// text keeps its colour; either way, when that colour hardly differs from
// the hilite the other one is taken if it differs more.
bool SelectedTakesBackground(KyTextContainer &p_container) {
  const uint32_t t_text = p_container.getslotpixel(kKyTextSlotText);
  const uint32_t t_hilite = p_container.getslotpixel(kKyTextSlotHilite);
  const bool t_background = Kylookandfeel != 4 || t_text == t_hilite || p_container.getautoarm();
  const int32_t t_text_contrast = std::abs(Luma(t_text) - Luma(t_hilite));
  const int32_t t_back_contrast = std::abs(Luma(p_container.getslotpixel(kKyTextSlotBackground)) - Luma(t_hilite));
  const int32_t t_chosen = t_background ? t_back_contrast : t_text_contrast;
  const int32_t t_other = t_background ? t_text_contrast : t_back_contrast;
  // Both conditions are needed: a poor contrast is kept when the alternative is no better. With
  // black text, a white background and a yellow hilite (0xFFFF00, luma 225), the background
  // differs by 30 and the text by 225, so a first choice of background flips and the text keeps
  // its colour.
  return t_chosen < 96 && t_other > t_chosen ? !t_background : t_background;
}

}  // namespace

namespace {
// Runs draw only as part of their paragraph.
KyTextContainer &ContainerOfRun(const KyBlock &p_run) {
  KY_ASSERT(p_run.getparent() != nullptr);
  return p_run.getparent()->container();
}
}  // namespace

// p_x is where the text is drawn, p_line_x the same point measured from the line's start; tabs are
// resolved with line positions and drawn with drawing positions. Text and decorations use the fore
// colour the caller has set. The paragraph decides between running text, where tabs add width, and
// table mode, where they end cells.
void KyBlock::drawtext(KyDrawContext *p_context, float p_x, float p_line_x, int32_t p_baseline, uint32_t p_start,
                       uint32_t p_size, bool p_opaque, uint32_t p_decorations) {
  const char *t_text = text();
  if (t_text == nullptr || p_size == 0) return;
  const uint32_t t_unit = unitsize();
  const bool t_unicode = isunicode();
  // A vertical tab at the end of the range is cut off so that it is not drawn as a glyph. The size
  // test comes first because a range shorter than one unit would make the unsigned index
  // arithmetic wrap.
  if (p_size >= t_unit && unitat(p_start + p_size - t_unit) == kVerticalTab) p_size -= t_unit;
  KyTextContainer &t_container = ContainerOfRun(*this);
  uint16_t t_count = 0;
  bool t_table = false;
  if (m_parent != nullptr) m_parent->gettabstops(t_count, t_table);
  // Draws in the current colour, the underline one row below the baseline and the strikeout half
  // the ascent above it: with an ascent of 12, 6 rows up.
  auto decorate = [&](float x, float w) {
    if ((p_decorations & kKyTextStyleUnderline) != 0)
      p_context->drawline(Clamp16(int32_t(x)), Clamp16(p_baseline + 1), Clamp16(int32_t(x + w)), Clamp16(p_baseline + 1));
    if ((p_decorations & kKyTextStyleStrikeout) != 0) {
      const int32_t t_y = p_baseline - FontAscent(*this) / 2;
      p_context->drawline(Clamp16(int32_t(x)), Clamp16(t_y), Clamp16(int32_t(x + w)), Clamp16(t_y));
    }
  };
  if (!t_table) {
    // Measured from p_line_x so that the tabs inside the range count with their real widths.
    // Without a decoration the width is not used, and the measuring is saved.
    const float t_width = (p_decorations & (kKyTextStyleUnderline | kKyTextStyleStrikeout)) != 0
                              ? measure(p_line_x, p_start, p_size)
                              : 0;
    float x = p_x, lx = p_line_x;
    uint32_t t_piece = p_start;
    // Each tab sends out the text before it and moves the pen on; the tab itself is not drawn.
    // Whatever follows the last tab, or the whole range when the run has no tab, is drawn by the
    // call after the loop.
    if (getflag(kKyBlockFlagHasTab))
      for (uint32_t i = p_start; i + t_unit <= p_start + p_size; i += t_unit) {
        if (unitat(i) != kTab) continue;
        p_context->drawtext(Clamp16(int32_t(x)), Clamp16(p_baseline), t_text + t_piece, i - t_piece, m_font,
                            p_opaque, t_unicode);
        const float w = textwidth(t_text + t_piece, i - t_piece);
        // The tab's width depends on where the piece before it ends within the line. With lx 10, a
        // piece 30 wide and a tab width of 24, x and lx both advance by 54, which keeps their
        // distance constant.
        const float t_tab = gettabwidth(lx + w, i);
        x += w + t_tab;
        lx += w + t_tab;
        t_piece = i + t_unit;
      }
    p_context->drawtext(Clamp16(int32_t(x)), Clamp16(p_baseline), t_text + t_piece, p_start + p_size - t_piece,
                        m_font, p_opaque, t_unicode);
    decorate(p_x, t_width);
    return;
  }
  // Table mode: one cell per tab, each clipped to its column.
  const int32_t t_padding = m_parent != nullptr ? m_parent->geteffectivepadding() : 0;
  float x = p_x;
  const float t_offset = p_x - p_line_x;  // line to drawing coordinates
  uint32_t t_cell = p_start;
  const uint32_t t_end = p_start + p_size;
  // Each pass handles the text up to the next tab or the end of the range. A range that ends in a
  // tab gets one more pass with an empty cell, which draws no decoration or box, and then the loop
  // stops.
  for (;;) {
    uint32_t i = t_cell;
    while (i + t_unit <= t_end && unitat(i) != kTab) i += t_unit;
    // The scan stops either on a tab or because no whole unit is left; this tells the two apart
    // and decides below whether another cell follows.
    const bool t_at_tab = i + t_unit <= t_end;
    const float t_cell_width = textwidth(t_text + t_cell, i - t_cell);
    // Here the result serves as the column's right edge measured from the line's start, not as an
    // advance: x is set from it rather than increased by it. With an edge of 100, an offset of 40
    // and a padding of 4, the clip ends at 132 and the next cell starts at 140.
    const float t_column = gettabwidth(0, i);
    const int32_t t_left = int32_t(x) - 1;
    const int32_t t_right = int32_t(t_column + t_offset) - 2 * t_padding;
    // The clip is saved for each cell, because the next one lies to the right of this column and
    // would be cut away if the narrowed clip stayed in force.
    p_context->save();
    const KyRectangle t_clip = p_context->getclip();
    p_context->cliprect(Rect(t_left, t_clip.y, std::max(0, t_right - t_left), t_clip.height));
    p_context->drawtext(Clamp16(int32_t(x)), Clamp16(p_baseline), t_text + t_cell, i - t_cell, m_font, p_opaque,
                        t_unicode);
    if (i > t_cell) {
      decorate(x, t_cell_width);
      // Boxes are framed cell by cell here, around the text and not the column; draw leaves out
      // its run-wide box when the paragraph has a vertical grid. A cell text 20 wide gets a plain
      // box of 23 or a 3D box of 22.
      if ((p_decorations & kBoxKinds) != 0) {
        const KyRectangle t_box = Rect(int32_t(x) - 1, p_baseline - FontAscent(*this),
                                       int32_t(t_cell_width) + ((p_decorations & kKyTextStyleBox) != 0 ? 3 : 2),
                                       FontAscent(*this) + FontDescent(*this));
        if ((p_decorations & kKyTextStyleBox) != 0) {
          t_container.setslotcolor(p_context, kKyTextSlotBorder);
          p_context->drawrect(t_box, false);
          RestoreTextColor(p_context, t_container);
        } else {
          t_container.draw3dbox(p_context, t_box);
        }
      }
    }
    p_context->restore();
    if (!t_at_tab) break;
    x = t_column + t_offset;
    t_cell = i + t_unit;
  }
}

// An image run is drawn and left at once. A text run settles its colours, draws its text in up to
// three clipped passes around the selection, adds its box and then puts the colours back for the
// next run. In p_edges, bit 1 says that the run closes a shared box on the left, bit 2 on the
// right.
void KyBlock::draw(KyDrawContext *p_context, float p_x, float p_line_x, int32_t p_baseline,
                   uint32_t p_selection_start, uint32_t p_selection_end, uint16_t p_default_style,
                   uint32_t p_edges) {
  KyTextContainer &t_container = ContainerOfRun(*this);
  // y grows downwards, so a positive shift lowers the run. The text, its decorations, its box and
  // its link point all use the shifted baseline.
  const int32_t y = p_baseline + (m_atts && getflag(kKyBlockFlagShift) ? m_atts->shift : 0);
  const float t_width = getwidth(p_line_x);
  if (KyObject *t_image = getimage()) {
    m_atts->image_x = Clamp16(int32_t(p_x));
    m_atts->image_y = Clamp16(y);
    const KyRectangle &t_rect = t_image->getrect();
    // The image is placed by its centre, standing on the baseline: one of 20 by 10 at x 100 and
    // baseline 50 is centred on 110, 45. The return below skips selection colours, boxes and
    // links.
    t_container.drawimageicon(p_context, t_image,
                              {Clamp16(int32_t(p_x + t_rect.width / 2)), Clamp16(y - t_rect.height / 2)});
    return;
  }
  const uint16_t t_style = StyleOf(*this, p_default_style);
  const bool t_link = (t_style & kKyTextStyleLink) != 0;
  KyTextLinkColors t_links{};
  if (t_link) t_container.getlinkcolors(t_links);
  const KyColor *t_own = nullptr;
  getforecolor(t_own);
  const KyColor *t_back = nullptr;
  getbackcolor(t_back);
  const KyColor *t_color = nullptr;
  if (t_link)
    t_color = getflag(kKyBlockFlagLinkHilite) ? &t_links.hilite
              : getflag(kKyBlockFlagVisited)  ? &t_links.visited
                                              : &t_links.link;
  // The run's own colour wins over the link colours, among which hilite comes before visited and
  // visited before the plain link colour.
  if (t_own != nullptr) t_color = t_own;
  if (t_back != nullptr) p_context->setbackcolor(*t_back);
  if (t_color != nullptr) {
    p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
    p_context->setforecolor(*t_color);
  }
  // The box bits go along because drawtext needs them in table mode; outside it, drawtext ignores
  // them and the box is drawn further down.
  uint32_t t_decorations = t_style & (kKyTextStyleStrikeout | kBoxKinds);
  if ((t_style & kKyTextStyleUnderline) != 0 || (t_link && t_links.underline)) t_decorations |= kKyTextStyleUnderline;
  const bool t_opaque = t_back != nullptr;

  // Run and selection are half-open ranges, so touching is not overlapping. For a run from 10 to
  // 20, selections 20 to 25 and 5 to 10 both take the plain path, as does an empty one.
  if (p_selection_start >= getend() || p_selection_end <= m_index || p_selection_start == p_selection_end) {
    drawtext(p_context, p_x, p_line_x, y, m_index, m_size, t_opaque, t_decorations);
  } else {
    // The full run is drawn from the same p_x in each pass and only the clip changes, so glyphs
    // and tabs land in the same place whatever is selected. For a run from 10 to 20 with 12 to 15
    // selected, the passes show the part left of 12, the part right of 15 and the part between.
    const KyRectangle t_clip = p_context->getclip();
    const int32_t t_clip_left = t_clip.x, t_clip_right = t_clip.x + t_clip.width;
    // Where the selection covers an end of the run, the selected pass reaches to the clip's edge
    // on that side, so glyph parts that overhang the run's measured width are not cut off.
    int32_t t_sel_left = t_clip_left, t_sel_right = t_clip_right;
    if (p_selection_start > m_index) {
      t_sel_left = int32_t(p_x + measure(p_line_x, m_index, p_selection_start - m_index));
      p_context->save();
      p_context->cliprect(Rect(t_clip_left, t_clip.y, t_sel_left - t_clip_left, t_clip.height));
      drawtext(p_context, p_x, p_line_x, y, m_index, m_size, t_opaque, t_decorations);
      p_context->restore();
    }
    if (p_selection_end < getend()) {
      t_sel_right = int32_t(p_x + measure(p_line_x, m_index, p_selection_end - m_index));
      p_context->save();
      p_context->cliprect(Rect(t_sel_right, t_clip.y, t_clip_right - t_sel_right, t_clip.height));
      drawtext(p_context, p_x, p_line_x, y, m_index, m_size, t_opaque, t_decorations);
      p_context->restore();
    }
    p_context->save();
    p_context->cliprect(Rect(t_sel_left, t_clip.y, t_sel_right - t_sel_left, t_clip.height));
    // The test looks at the run's own colour alone, so a link without one also gives up its link
    // colour while selected.
    if (t_own == nullptr && SelectedTakesBackground(t_container))
      t_container.setslotcolor(p_context, kKyTextSlotBackground);
    drawtext(p_context, p_x, p_line_x, y, m_index, m_size, t_opaque, t_decorations);
    if (t_own == nullptr) RestoreTextColor(p_context, t_container);
    p_context->restore();
  }

  const bool t_table = m_parent != nullptr && m_parent->getvgrid();
  if ((t_style & kBoxKinds) != 0 && !t_table) {
    p_context->save();
    const KyRectangle t_clip = p_context->getclip();
    int32_t t_left = t_clip.x, t_right = t_clip.x + t_clip.width;
    // On a side that the box shares with a neighbour the clip ends at the run itself, which cuts
    // off the frame's side. A run at 100 with width 40 has a box covering columns 99 to 140;
    // without bit 1 the clip starts at 100, without bit 2 it stops before 140.
    if ((p_edges & 1) == 0) t_left = std::max(t_left, int32_t(p_x));
    if ((p_edges & 2) == 0) t_right = std::min(t_right, int32_t(p_x + t_width));
    p_context->cliprect(Rect(t_left, t_clip.y, t_right - t_left, t_clip.height));
    const KyRectangle t_box = Rect(int32_t(p_x - 1), y - FontAscent(*this), int32_t(t_width) + 2,
                                   FontAscent(*this) + FontDescent(*this));
    if ((t_style & kKyTextStyleBox) != 0) {
      t_container.setslotcolor(p_context, kKyTextSlotBorder);
      p_context->setstrokestyle(1, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
      p_context->drawrect(t_box, true);
      // Width 0 with a bevel join is the stroke state that KyLine::draw and drawcomposition also
      // leave behind; a width that stayed at 1 would carry over into later lines.
      p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
    } else {
      t_container.draw3dbox(p_context, t_box);
    }
    RestoreTextColor(p_context, t_container);
    p_context->restore();
  }
  if (t_back != nullptr) p_context->setbackcolor(KyColor{});
  // The next run may have no colour and would inherit this one's, so a run that changed the fore
  // colour has to undo it before returning.
  if (t_own != nullptr || t_link) RestoreTextColor(p_context, t_container);
  if (t_link && getlinktext() != nullptr) {
    const KyPoint t_point = {Clamp16(int32_t(p_x - 1)), Clamp16(y - FontAscent(*this))};
    p_context->addnamedpoint(KyNameGetCString(getlinktext()), t_point);
  }
}

// Walks the runs from m_first to m_last, the end being found by comparing with m_last since a
// run's next may belong to the following line. x and lx advance by the same widths; lx starts at 0
// because tab positions count from the line's start.
void KyLine::draw(KyDrawContext *p_context, int32_t p_x, int32_t p_baseline, uint32_t p_selection_start,
                  uint32_t p_selection_end, uint16_t p_default_style) {
  if (m_first == nullptr) return;
  KyTextContainer &t_container = ContainerOfRun(*m_first);
  float x = float(p_x), lx = 0;
  float t_flag_start = 0;
  bool t_in_flag = false;
  for (KyBlock *r = m_first;; r = r->next()) {
    const uint16_t t_style = StyleOf(*r, p_default_style) & kBoxKinds;
    uint32_t t_edges = 0;
    if (t_style != 0) {
      // An edge is closed where the line ends or the neighbour lacks this box kind. For box, box,
      // plain the first run gets 1 and the second 2; a boxed run on its own gets 3. A box that
      // wraps is thus closed at the end of each line.
      if (r == m_first || (StyleOf(*r->prev(), p_default_style) & t_style) == 0) t_edges |= 1;
      if (r == m_last || (StyleOf(*r->next(), p_default_style) & t_style) == 0) t_edges |= 2;
    }
    r->draw(p_context, x, lx, p_baseline, p_selection_start, p_selection_end, p_default_style, t_edges);
    const float w = r->getwidth(lx);
    // Neighbouring flagged runs are gathered and underlined once, from the first one's start to
    // the last one's end, so the dash pattern does not begin anew at each run.
    if (r->getflag(kKyBlockFlagFlagged)) {
      if (!t_in_flag) t_flag_start = x;
      t_in_flag = true;
    }
    const bool t_last = r == m_last;
    // t_last is tested before the next run is looked at, so a group ends with its line even when
    // the flagged text goes on in the line below.
    if (t_in_flag && (t_last || !r->next()->getflag(kKyBlockFlagFlagged))) {
      const float t_flag_end = x + w;
      p_context->setforecolor(KyTextColorFromPixel(0xFF0000));
      p_context->setantialiased(true);
      p_context->setstrokestyle(2, kKyLineStyleDashed, kKyLineCapButt, kKyLineJoinRound);
      const uint8_t t_dashes[2] = {3, 2};
      p_context->setdashes(0, t_dashes, 2);
      p_context->drawline(Clamp16(int32_t(t_flag_start)), Clamp16(p_baseline + 1), Clamp16(int32_t(t_flag_end)),
                          Clamp16(p_baseline + 1));
      p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
      p_context->setantialiased(false);
      RestoreTextColor(p_context, t_container);
      t_in_flag = false;
    }
    x += w;
    lx += w;
    if (t_last) break;
  }
}

// Paints the hilite band of one line. draw calls it before the line's text, which then lies on
// top. The band runs between the selected indexes, or out to the content box's side where the
// selection crosses into a neighbouring paragraph.
void KyParagraph::drawselection(KyDrawContext *p_context, KyLine *p_line, int32_t p_x, int32_t p_y,
                                int32_t p_height, int32_t p_content_left, int32_t p_content_width) {
  KyTextContainer &t_container = container();
  const KyParagraph *t_first = firstparagraph();
  const bool t_field_first = this == t_first;
  // The paragraphs form a ring, so the field's last one is the one whose next is the first.
  const bool t_field_last = next() == t_first;
  const bool t_list = t_container.getlistbehavior();
  uint32_t s = 0, n = 0;
  p_line->getrange(s, n);
  const bool t_first_line = p_line == m_lines.head();
  const bool t_last_line = p_line->next() == m_lines.head();
  const bool t_from_previous = (m_state & kKyParagraphStateSelectionFromPrevious) != 0;
  const bool t_to_next = (m_state & kKyParagraphStateSelectionToNext) != 0;
  uint32_t t_start = 0, t_end = 0;
  getselectionrange(t_start, t_end);
  if (!((t_from_previous && t_first_line) || (t_to_next && t_last_line) || (t_start < s + n && t_end >= s))) return;
  bool t_left_edge = false, t_right_edge = false;
  int32_t t_left, t_right;
  // A selection coming from the previous paragraph fills from the content's left side. The
  // exception is the field's first line, which has nothing above it: there the band starts at the
  // text, unless the field behaves as a list and hilites whole rows. The right side below mirrors
  // this for the last line.
  if (t_from_previous && !(!t_list && t_first_line && t_field_first)) {
    t_left = p_content_left;
    t_left_edge = true;
  } else {
    t_left = p_x;
    if (t_start > s) t_left += int32_t(p_line->indextox(std::min<uint32_t>(t_start, m_length)));
  }
  if (t_to_next && !(!t_list && t_last_line && t_field_last)) {
    t_right = p_content_left + p_content_width;
    t_right_edge = true;
  } else {
    t_right = p_x + int32_t(p_line->indextox(std::min<uint32_t>(t_end, m_length)));
  }
  if (t_right <= t_left) return;
  const int32_t t_padding = m_attrs ? m_attrs->padding : 0;
  int32_t t_top = p_y, t_band = p_height;
  // The band grows into the padding where the selection crosses the paragraph's edge. With a
  // padding of 4, a line at y 20 and 14 high gives a band from 16 with height 18, or 22 when the
  // line is also the last and the selection goes on.
  if (t_left_edge && t_first_line) {
    t_top -= t_padding;
    t_band += t_padding;
  }
  if (t_right_edge && t_last_line) t_band += t_padding;
  t_container.setslotcolor(p_context, kKyTextSlotHilite);
  if (t_left_edge && t_first_line) {
    // Fills the spacing above the padding as well, so that the hilite does not break between
    // paragraphs: a top space of 10 with a padding of 4 leaves a strip 6 high above the band.
    const int32_t t_space = gettopspace(t_first) - t_padding;
    if (t_space > 0) p_context->fillrect(Rect(p_content_left, t_top - t_space, p_content_width, t_space));
    // Without a border the horizontal grid line takes the topmost row, so the band starts one row
    // lower. Top and height change by one in opposite ways, which leaves the bottom used below
    // where it was.
    if ((m_attrs == nullptr || m_attrs->border_width == 0) && gethgrid()) {
      t_top += 1;
      t_band -= 1;
    }
  }
  if (t_right_edge && t_last_line) {
    const int32_t t_space = getbottomspace(t_first) - t_padding;
    if (t_space > 0) p_context->fillrect(Rect(p_content_left, t_top + t_band, p_content_width, t_space));
  }
  const KyRectangle t_rect = Rect(t_left, t_top, t_right - t_left, t_band);
  p_context->fillrect(t_rect);
  RestoreTextColor(p_context, t_container);
  t_container.drawhilite3d(p_context, t_rect);
}

// Frames the part of the found range that lies on this line. A range within the line gets a closed
// rectangle; one that spans lines gets top and bottom rules and a side only where it starts or
// ends. For a line from 10 to 20 and a range from 15 to 25, that is the left side alone.
void KyParagraph::drawfound(KyDrawContext *p_context, KyLine *p_line, int32_t p_x, int32_t p_y, int32_t p_height,
                            uint32_t p_start, uint32_t p_end) {
  uint32_t s = 0, n = 0;
  p_line->getrange(s, n);
  if (!(p_start < s + n && p_end > s)) return;
  const int32_t t_left = p_start > s ? p_x + int32_t(p_line->indextox(p_start)) : p_x;
  const int32_t t_right = p_end <= s + n ? p_x + int32_t(p_line->indextox(p_end)) : p_x + p_line->getwidth();
  container().setslotcolor(p_context, kKyTextSlotText);
  const bool t_starts = p_start >= s, t_ends = p_end <= s + n;
  if (t_starts && t_ends) {
    p_context->drawrect(Rect(t_left, p_y, t_right - t_left, p_height), true);
    return;
  }
  const int32_t t_bottom = p_y + p_height - 1;
  p_context->drawline(Clamp16(t_left), Clamp16(p_y), Clamp16(t_right - 1), Clamp16(p_y));
  p_context->drawline(Clamp16(t_left), Clamp16(t_bottom), Clamp16(t_right - 1), Clamp16(t_bottom));
  if (t_starts) p_context->drawline(Clamp16(t_left), Clamp16(p_y), Clamp16(t_left), Clamp16(t_bottom));
  if (t_ends) p_context->drawline(Clamp16(t_right - 1), Clamp16(p_y), Clamp16(t_right - 1), Clamp16(t_bottom));
}

// Marks text being composed by an input method: a thin gray line under the whole range, then a
// thicker black one over the converted part, which must come second to stay visible.
void KyParagraph::drawcomposition(KyDrawContext *p_context, KyLine *p_line, int32_t p_x, int32_t p_y,
                                  int32_t p_height, uint32_t p_start, uint32_t p_end, uint32_t p_converted_start,
                                  uint32_t p_converted_end) {
  uint32_t s = 0, n = 0;
  p_line->getrange(s, n);
  if (p_start < s && p_end < s) return;
  // An index on this line gives its own x; one outside gives the line's left or right side, as the
  // caller asks. A range that comes from the line above and goes on below therefore underlines the
  // full width.
  auto xof = [&](uint32_t p_index, bool p_right) {
    if (p_index >= s && p_index <= s + n) return p_x + int32_t(p_line->indextox(p_index));
    return p_right ? p_x + p_line->getwidth() : p_x;
  };
  const int32_t y = p_y + p_height - 1;
  p_context->setforecolor(p_context->getgraycolor());
  p_context->drawline(Clamp16(xof(p_start, false)), Clamp16(y), Clamp16(xof(p_end, true)), Clamp16(y));
  p_context->setforecolor(p_context->getblackcolor());
  p_context->setstrokestyle(2, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  if (p_converted_start != p_converted_end) {
    // The converted range counts from the start of the composition: with p_start 5, offsets 2 to 4
    // mean indexes 7 to 9.
    const uint32_t a = uint16_t(p_start + p_converted_start), b = uint16_t(p_start + p_converted_end);
    if (!(a < s && b < s) && a <= s + n)
      p_context->drawline(Clamp16(xof(a, false)), Clamp16(y), Clamp16(xof(b, true)), Clamp16(y));
  }
  p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  container().setslotcolor(p_context, kKyTextSlotText);
}

// The background comes first, then line by line the band, marker, text, found frame and
// composition, and last the borders and grid, which so lie over the hilite. A nonzero
// p_fixed_ascent gives all lines the same height.
void KyParagraph::draw(KyDrawContext *p_context, int32_t p_x, int32_t p_y, uint16_t p_fixed_ascent,
                       uint16_t p_fixed_descent, uint32_t p_found_start, uint32_t p_found_end,
                       uint32_t p_composition_start, uint32_t p_composition_end, uint32_t p_converted_start,
                       uint32_t p_converted_end, int32_t p_content_width, int32_t p_height, int32_t p_clip_top,
                       int32_t p_clip_height, uint16_t p_field_style) {
  // Returns before the context is saved, so save and restore stay paired. The line loop below
  // tests for its end after the first line and needs at least one.
  if (m_lines.empty() || gethidden()) return;
  KyTextContainer &t_container = container();
  const KyParagraph *t_first = firstparagraph();
  const KyRectangle t_clip = p_context->getclip();
  p_context->save();

  // Boxes.
  const int32_t t_width = getwidth();
  int32_t t_x = p_x + getalignshift(t_width);
  int32_t t_available = std::max(t_width, p_content_width);
  // A list's boxes span the field's whole text width for its hilite bands;
  // its lines stay at the text origin, where hit testing finds them.
  int32_t t_list_shift = 0, t_list_widening = 0;
  if (t_container.getlistbehavior()) {
    const int32_t t_border = t_container.getborderwidth();
    // With a border of 1 and margins of 8 the shift is -9 and the widening 18, so a text area from
    // 10 to 210 becomes a box from 1 to 219. getlinex is later given a box with both taken back
    // out.
    t_list_shift = t_border - t_container.getleftmargin() - 2;
    t_list_widening = t_container.getleftmargin() + t_container.getrightmargin() + 2 * (2 - t_border);
    t_x += t_list_shift;
    t_available += t_list_widening;
  }
  KyRectangle32 t_content{}, t_border{};
  getboxes(t_x, p_y, t_available, t_available, p_height, t_first, t_content, t_border);
  const int32_t t_side = geteffectivepadding();
  const int32_t t_pad = m_attrs ? m_attrs->padding : 0;
  // The sides use the effective padding, top and bottom the paragraph's own, which is 0 without a
  // record.
  KyRectangle32 t_padding = {t_content.x - t_side, t_content.y - t_pad, t_content.width + 2 * t_side,
                             t_content.height + 2 * t_pad};
  fitcellboxes(t_padding, t_border);

  if (m_attrs && m_attrs->has(kKyParagraphHasBackColor)) {
    p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
    p_context->setforecolor(KyTextColorFromPixel(m_attrs->background_color));
    p_context->fillrect(Rect(t_padding.x, t_padding.y, t_padding.width, t_padding.height));
    RestoreTextColor(p_context, t_container);
  }

  uint32_t t_sel_start = 0, t_sel_end = 0;
  getselectionrange(t_sel_start, t_sel_end);
  const bool t_selected = t_sel_start != t_sel_end || (m_state & kBoth) != 0;
  const uint32_t t_list_style = getliststyle();
  int32_t y = t_content.y;
  // Lines outside both the context's clip and the caller's band are skipped.
  const int32_t t_clip_top = std::max<int32_t>(t_clip.y, p_clip_top);
  const int32_t t_clip_bottom = std::min<int32_t>(t_clip.y + t_clip.height, p_clip_top + p_clip_height);
  for (KyLine *l = m_lines.head();; l = l->next()) {
    const int32_t t_ascent = p_fixed_ascent != 0 ? p_fixed_ascent : l->getascent();
    // Tests the fixed ascent, not the fixed descent, so a fixed descent of 0 is honoured once an
    // ascent is given.
    const int32_t t_descent = p_fixed_ascent != 0 ? p_fixed_descent : l->getdescent();
    const int32_t t_height = t_ascent + t_descent;
    // A line that merely touches the clip is skipped: one at y 80 and 20 high does not show under
    // a clip top of 100. y still advances for skipped lines, which keeps the later ones in place.
    if (y < t_clip_bottom && y + t_height > t_clip_top) {
      // Aligned lines are placed within the text width, not the band's.
      const KyRectangle32 t_text_box{t_content.x - t_list_shift, t_content.y, t_content.width - t_list_widening,
                                     t_content.height};
      const int32_t t_line_x = getlinex(l, t_text_box);
      const int32_t t_baseline = y + t_ascent - 1;
      if (t_selected)
        drawselection(p_context, l, t_line_x, y, t_height, t_content.x, t_content.width);
      // The marker belongs to the first line alone. The range leaves out both the style for no
      // list and the skip style, so neither draws a marker.
      if (l == m_lines.head() && t_list_style >= kKyListStyleDisc && t_list_style <= kKyListStyleUpperRoman) {
        // The field's first paragraph is excluded because its band normally starts at the text and
        // does not reach the marker.
        const bool t_marker_selected =
            (m_state & kKyParagraphStateSelectionFromPrevious) != 0 && this != t_first;
        if (t_marker_selected && SelectedTakesBackground(t_container))
          t_container.setslotcolor(p_context, kKyTextSlotBackground);
        const int32_t t_marker_x = t_line_x - getlabelindent();
        if (t_list_style <= kKyListStyleSquare) {
          const uint16_t t_bullet = KyListBulletChar(t_list_style, true);
          p_context->drawtext(Clamp16(t_marker_x), Clamp16(t_baseline), reinterpret_cast<const char *>(&t_bullet),
                              2, t_container.gettextfont(), false, true);
        } else {
          char t_label[24];
          // The first paragraph's prev is the field's last one, as the paragraphs form a ring.
          getlistlabel(t_first->prev(), t_label);
          p_context->drawtext(Clamp16(t_marker_x), Clamp16(t_baseline), t_label, uint32_t(strlen(t_label)),
                              t_container.gettextfont(), false, false);
        }
        if (t_marker_selected) RestoreTextColor(p_context, t_container);
      }
      // Passing 0 and 0 for no selection makes each run take its plain, single-pass path.
      l->draw(p_context, t_line_x, t_baseline, t_selected ? t_sel_start : 0, t_selected ? t_sel_end : 0,
              p_field_style);
      if (p_found_start != p_found_end)
        drawfound(p_context, l, t_line_x, y, t_height, p_found_start, p_found_end);
      if (p_composition_start != p_composition_end)
        drawcomposition(p_context, l, t_line_x, y, t_height, p_composition_start, p_composition_end,
                        p_converted_start, p_converted_end);
    }
    y += t_height;
    if (l->next() == m_lines.head()) break;
  }
  p_context->restore();

  // Borders and grid.
  const bool t_hgrid = gethgrid(), t_vgrid = getvgrid();
  // The boxes are equal when there is no border, so any difference means there is a frame to fill.
  // Without frame or grid the function can leave here, the text colour being already in force.
  const bool t_framed = t_border.x != t_padding.x || t_border.y != t_padding.y ||
                        t_border.width != t_padding.width || t_border.height != t_padding.height;
  if (!t_framed && !t_hgrid && !t_vgrid) return;
  if (m_attrs && m_attrs->has(kKyParagraphHasBorderColor)) {
    p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
    p_context->setforecolor(KyTextColorFromPixel(m_attrs->border_color));
  } else {
    t_container.setslotcolor(p_context, kKyTextSlotBorder);
  }
  const KyRectangle t_field = t_container.getfieldrect();
  const int32_t t_padding_bottom = t_padding.y + t_padding.height;
  const int32_t t_border_right = t_border.x + t_border.width;
  const int32_t t_padding_right = t_padding.x + t_padding.width;
  // The sides.
  p_context->fillrect(Rect(t_border.x, t_padding.y, t_padding.x - t_border.x, t_padding.height));
  // The sides cover the padding's height only; the corners belong to the top and bottom strips,
  // which span the border's width. Without a border the width is 0 and nothing is filled.
  p_context->fillrect(Rect(t_padding_right, t_padding.y, t_border_right - t_padding_right, t_padding.height));
  const bool t_own_hgrid = m_attrs && m_attrs->has(kKyParagraphHasHGrid);
  const bool t_border_width = m_attrs && m_attrs->border_width != 0;
  // A grid that comes from the field, on a paragraph without a border, is a single line below it
  // across the whole field. A paragraph with its own setting or a border draws within its own
  // boxes instead.
  if (!t_own_hgrid && t_container.gethgrid() && !t_border_width) {
    p_context->fillrect(Rect(t_field.x, t_padding_bottom, t_field.width, 1));
  } else {
    int32_t t_top_height = t_padding.y - t_border.y;
    if (t_hgrid && joinsborderabove(t_first) && this != t_first) {
      const KyParagraph *t_previous = prev();
      KyRectangle32 t_pc{}, t_pb{};
      // Only the previous paragraph's horizontal extent matters, hence the zero y and height. The
      // shared line spans both boxes: with 10 to 110 here and 0 to 90 above, it runs from 0 to
      // 110.
      t_previous->getboxes(t_x, 0, t_available, t_available, 0, t_first, t_pc, t_pb);
      const int32_t t_left = std::min(t_border.x, t_pb.x);
      const int32_t t_right = std::max(t_border_right, t_pb.x + t_pb.width);
      p_context->fillrect(Rect(t_left, t_border.y, t_right - t_left, std::max(1, gettopborder(t_first))));
    } else {
      if (t_hgrid && t_top_height < 1) t_top_height = 1;
      p_context->fillrect(Rect(t_border.x, t_border.y, t_border.width, t_top_height));
    }
    int32_t t_bottom_height = t_border.y + t_border.height - t_padding_bottom;
    // When the next paragraph joins, it draws the shared line as its top, and a line here would
    // double it.
    if (t_hgrid && t_bottom_height == 0 && !joinsborderbelow(t_first)) t_bottom_height = 1;
    p_context->fillrect(Rect(t_border.x, t_padding_bottom, t_border.width, t_bottom_height));
  }
  if (t_vgrid) {
    uint16_t t_count = 0;
    bool t_table = false;
    const uint16_t *t_stops = gettabstops(t_count, t_table);
    if (t_count != 0) {
      const int32_t t_origin = t_padding.x + getlineoffset(t_content.width, m_lines.head()) - 1;
      // Past the last stop the columns repeat at the distance of the last two: 50 and 120 go on
      // with 190 and 260. A single stop repeats its own distance, 72 giving 144 and 216.
      const int32_t t_step = t_count == 1 ? t_stops[0] : t_stops[t_count - 1] - t_stops[t_count - 2];
      const int32_t t_right_edge = t_field.x + t_field.width;
      int32_t t_stop = t_stops[0];
      for (uint32_t k = 1;; k++) {
        const int32_t t_line_x = t_origin + t_stop;
        if (t_line_x >= t_right_edge) break;
        p_context->fillrect(Rect(t_line_x, t_padding.y, 1, t_padding.height));
        if (k < t_count) {
          t_stop = t_stops[k];
        } else {
          // Equal neighbouring stops are allowed, so the step can be 0; the position would then
          // stay put and the loop would not reach the right edge.
          if (t_step <= 0) break;
          t_stop += t_step;
        }
      }
    }
  }
  RestoreTextColor(p_context, t_container);
}

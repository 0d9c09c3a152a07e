// The scrollbar's drawing: plain bars, scales and progress bars in the
// Motif, Macintosh and Windows 95 looks. Drawing reads the bar; it writes
// nothing shared, so it may run on the tile worker.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/scrollbar.h"
#include "core/engine_init.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/string_slice.h"
#include "graphics/draw_context.h"
#include "graphics/native_theme.h"

namespace {

// Paints the bar through the native theme when that succeeds, and otherwise by hand in one of
// three looks. The entry point settles the orientation first, because the trough, arrow, thumb and
// text code all read it. The hand-drawn path goes back to front: trough, arrows, then progress
// fill or thumb, then ticks or value, then border, so each step may paint over the one before. The
// thumb rectangle is worked out once from the current position and handed to the thumb, tick and
// text steps, which place themselves by it. The global look picks the shapes, and the global
// pressed part picks which arrow looks pushed in.
constexpr KyColor Rgb(uint8_t p_red, uint8_t p_green, uint8_t p_blue) {
  return KyColor{0xFF000000u | uint32_t{p_red} << 16 | uint32_t{p_green} << 8 | p_blue,
                 static_cast<uint16_t>(p_red * 257), static_cast<uint16_t>(p_green * 257),
                 static_cast<uint16_t>(p_blue * 257), 0};
}

// Multiplying by 257 repeats the byte in both halves of a 16-bit channel, so 0xE8 becomes 0xE8E8
// and 0xFF becomes 0xFFFF.
const KyColor kMacTrough = Rgb(0xE8, 0xE8, 0xE8);
// The blue-gray ramp, lightest first, and the dark gray.
const KyColor kMacRamp[5] = {Rgb(0xCC, 0xCC, 0xFF), Rgb(0x99, 0x99, 0xFF), Rgb(0x66, 0x66, 0xCC),
                             Rgb(0x33, 0x33, 0x99), Rgb(0, 0, 0x55)};
const KyColor kMacDarkGray = Rgb(0x70, 0x70, 0x70);
// A Motif trough is a shade darker than the face.
const KyColor kMotifTrough = Rgb(0xA0, 0xA0, 0xA0);

KyRectangle Inset(const KyRectangle &p_rect, int32_t p_amount) { return KyRectangleInset(p_rect, p_amount); }

}  // namespace

// The flag must be set before anything else here, as both drawing paths depend on it. A square
// object, say 20 by 20, counts as vertical.
void KyScrollbar::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) {
  // Orientation is the shape's: horizontal only when wider than high.
  setflag(m_rect.width > m_rect.height, kKyScrollbarFlagHorizontal);
  // When the layer can't be started nothing is drawn, and end() is not called for it. An isolated
  // draw opens no layer, so it closes none and draws no selection either.
  if (!p_isolated && !beginlayer(p_context, p_sprite, m_rect)) return;
  p_context->save();
  // Both paths start from solid fill; the classic one changes the mode for a single trough and
  // then puts it back.
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  if (!drawthemed(p_context)) drawclassic(p_context, p_dirty);
  p_context->restore();
  if (!p_isolated) {
    // The layer is closed before the selection is drawn, so the selection goes on top of the
    // finished bar and outside its layer.
    p_context->end();
    if (getstate(kKyControlStateSelected)) drawselection(p_context);
  }
}

// Returns false both when no theme applies and when the theme declines the widget, and draw() then
// falls back to drawclassic. The value text is added only after the theme has succeeded, since
// drawclassic draws its own and it would otherwise appear twice.
bool KyScrollbar::drawthemed(KyDrawContext *p_context) {
  if (!usestheme()) return false;
  KyWidgetInfo t_info{};
  getwidgetinfo(t_info);
  if (!Kytheme->drawwidget(p_context, t_info, m_rect)) return false;
  if (getflag(kKyScrollbarFlagShowValue)) drawvaluetext(p_context, computeparts(m_thumb_position));
  return true;
}

// Any look that is neither Motif nor Macintosh takes the Windows branches, so a new look value
// would be drawn that way by default.
void KyScrollbar::drawclassic(KyDrawContext *p_context, const KyRectangle &p_dirty) {
  const bool t_horizontal = ishorizontal();
  const uint16_t t_look = Kylookandfeel;
  const bool t_motif = t_look == kKyLookMotif;
  const bool t_mac = t_look == kKyLookMacintosh;
  const bool t_win = !t_motif && !t_mac;

  const KyRectangle r = getbarrect();
  if (t_motif && getstate(kKyControlStateFocused) && (m_display_bits & kKyDisplayBitNoFocusBorder) == 0)
    drawfocusborder(p_context, p_dirty);
  // The Macintosh look always insets by 1, whatever m_border_width holds, to match the one-pixel
  // frame it draws at the end. The inset applies even when no border is shown.
  const KyRectangle i = Inset(r, t_mac ? 1 : m_border_width);
  const bool t_inactive = isinactive();
  const bool t_plain = !isscale() && !isprogress();

  // Trough.
  if (t_mac && t_inactive && !isscale()) {
    // An inactive Macintosh plain or progress bar gets this flat fill without regard to the opaque
    // flag.
    p_context->setforecolor(kMacTrough);
    p_context->fillrect(i);
  } else if (t_win && t_plain) {
    // Gray and white are set together as foreground and background for this one fill, which runs
    // under a different fill mode from the rest.
    p_context->setforecolor(p_context->getgraycolor());
    p_context->setbackcolor(p_context->getwhitecolor());
    p_context->setfillmode(kKyFillModeNone, nullptr, 0, 0);
    p_context->fillrect(i);
    // The background colour and solid mode have to be put back here, because the arrows and thumb
    // are drawn next in the same saved context.
    p_context->setbackcolor(p_context->getbackgroundcolor());
    p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  } else if (!t_inactive && getflag(kKyObjectFlagOpaque) && (t_motif || isprogress() || !t_horizontal || t_mac)) {
    // The shadow colour where one is set, else the look's trough.
    setlookforeground(p_context, kKyColorSlotShadow,
                      t_motif ? kMotifTrough : t_mac ? kMacTrough : p_context->getbackgroundcolor());
    // Not reached for a horizontal scale in the Windows look: drawthumb gives that one a groove
    // instead of a trough. Inactive bars don't get here either.
    p_context->fillrect(i);
    if (t_mac && t_plain && !KyRectangleIsEmpty(i)) {
      // Each arrow box is a square whose side is the bar's thickness, and a black line divides it
      // from the track. With i.x = 1, i.width = 98 and i.height = 14 the boxes cover 1 to 14 and
      // 85 to 98, and the lines fall at 15 and 84.
      const int32_t t_arrow = t_horizontal ? i.height : i.width;
      p_context->setforecolor(p_context->getblackcolor());
      if (t_horizontal) {
        p_context->drawline(static_cast<int16_t>(i.x + t_arrow), i.y, static_cast<int16_t>(i.x + t_arrow),
                            static_cast<int16_t>(i.y + i.height - 1));
        p_context->drawline(static_cast<int16_t>(i.x + i.width - t_arrow - 1), i.y,
                            static_cast<int16_t>(i.x + i.width - t_arrow - 1), static_cast<int16_t>(i.y + i.height - 1));
      } else {
        p_context->drawline(i.x, static_cast<int16_t>(i.y + t_arrow), static_cast<int16_t>(i.x + i.width - 1),
                            static_cast<int16_t>(i.y + t_arrow));
        p_context->drawline(i.x, static_cast<int16_t>(i.y + i.height - t_arrow - 1),
                            static_cast<int16_t>(i.x + i.width - 1), static_cast<int16_t>(i.y + i.height - t_arrow - 1));
      }
    }
  }

  // Arrows.
  if (t_plain && !KyRectangleIsEmpty(i)) {
    const bool t_active = !(t_mac && t_inactive);
    // The pressed part is one global for all scrollbars, so this bar's own pressed state must be
    // tested with it. Without that test, pressing an arrow on one bar would show it pressed on the
    // others as well.
    const bool t_pressed = getstate(kKyControlStatePressed);
    if (t_horizontal) {
      drawarrow(p_context, i.x, i.y, i.height, kKyArrowLeft, t_active,
                t_pressed && Kyscrollbarpart == kKyScrollbarPartLineDec);
      drawarrow(p_context, static_cast<int16_t>(i.x + i.width - i.height), i.y, i.height, kKyArrowRight, t_active,
                t_pressed && Kyscrollbarpart == kKyScrollbarPartLineInc);
    } else {
      drawarrow(p_context, i.x, i.y, i.width, kKyArrowUp, t_active,
                t_pressed && Kyscrollbarpart == kKyScrollbarPartLineDec);
      drawarrow(p_context, i.x, static_cast<int16_t>(i.y + i.height - i.width), i.width, kKyArrowDown, t_active,
                t_pressed && Kyscrollbarpart == kKyScrollbarPartLineInc);
    }
  }

  if (isprogress()) {
    drawprogress(p_context, i);
  } else {
    // The rectangle may come back empty when the bar has no thumb, so the drawing below has to
    // allow for that.
    const KyRectangle t = computeparts(m_thumb_position);
    if (isscale() && t_horizontal && !t_motif) {
      // Called for an inactive scale too, with the flag only changing the fill, because the groove
      // is drawn inside drawthumb and would vanish with it.
      drawthumb(p_context, t, !t_inactive);
      // The value and the ticks exclude each other: a scale that shows its value has no tick
      // marks.
      if (getflag(kKyScrollbarFlagShowValue))
        drawvaluetext(p_context, t);
      else
        drawscaleticks(p_context, t);
    } else {
      // An inactive bar loses its thumb here but keeps its value text, which is tested separately.
      if (!t_inactive && !KyRectangleIsEmpty(t)) drawthumb(p_context, t, true);
      if (getflag(kKyScrollbarFlagShowValue)) drawvaluetext(p_context, t);
    }
  }

  // Border.
  if (getflag(kKyObjectFlagShowBorder)) {
    if (t_mac) {
      if (isprogress()) {
        // When inactive, the frame takes the trough colour and so blends into the track.
        p_context->setforecolor(t_inactive ? kMacTrough : kMacDarkGray);
        p_context->drawrect(r, true);
      } else if (!(isscale() && t_horizontal)) {
        drawborder(p_context, r, 1);
      }
    } else if (!(t_win && isscale() && t_horizontal)) {
      // The track is sunken where the thumb is raised. The Windows horizontal scale is left out
      // above, since its groove stands in for a frame.
      if (getflag(kKyObjectFlagThreeD))
        draw3d(p_context, r, kKyBevelSunken, m_border_width);
      else
        drawborder(p_context, r, m_border_width);
    }
  }
}

void KyScrollbar::drawprogress(KyDrawContext *p_context, const KyRectangle &p_inner) {
  const KyRectangle f = Inset(p_inner, 1);
  if (KyRectangleIsEmpty(f)) return;
  const double t_range = m_end_value - m_start_value;
  // The fill measures from the start of the range; an empty range has no
  // fill at all.
  double t_fraction = t_range == 0.0 ? 0.0 : (m_thumb_position - m_start_value) / t_range;
  // The clamp is needed because setthumb stores a position without limiting it. A descending range
  // works unchanged: from 100 to 0 at position 75, -25 / -100 gives 0.25.
  t_fraction = std::max(0.0, std::min(1.0, t_fraction));
  // The product is truncated to whole pixels: with f.x = 10, f.width = 200 and a fraction of 0.25,
  // the fill ends at 60.
  const int32_t t_fill_end = f.x + static_cast<int32_t>(t_fraction * f.width);
  if (Kylookandfeel == kKyLookMacintosh && ishorizontal()) {
    const bool t_inactive = isinactive();
    if (t_inactive)
      p_context->setforecolor(kMacTrough);
    else
      setlookforeground(p_context, kKyColorSlotShadow, kMacRamp[0]);
    p_context->fillrect(f);
    // The test keeps a zero fill from being drawn, so the width cast to 16 bits below is positive.
    if (t_fill_end > f.x) {
      KyRectangle t_filled = f;
      t_filled.width = static_cast<uint16_t>(t_fill_end - f.x);
      // Shaded: the middle band in the mid tone, darker toward the edges.
      p_context->setforecolor(t_inactive ? kMacDarkGray : kMacRamp[2]);
      p_context->fillrect(t_filled);
      // Fills of 4 rows or fewer stay flat. At a height of 12, the light band covers rows 1 to 4
      // and the dark line is row 10, while rows 0 and 11 keep the mid tone.
      if (!t_inactive && t_filled.height > 4) {
        KyRectangle t_band = Inset(t_filled, 0);
        t_band.y = static_cast<int16_t>(t_band.y + 1);
        t_band.height = static_cast<uint16_t>(t_filled.height / 3);
        p_context->setforecolor(kMacRamp[1]);
        p_context->fillrect(t_band);
        t_band.y = static_cast<int16_t>(t_filled.y + t_filled.height - 2);
        t_band.height = 1;
        p_context->setforecolor(kMacRamp[3]);
        p_context->fillrect(t_band);
      }
    }
    return;
  }
  setforeground(p_context, kKyColorSlotHilite, false, false);
  // Blocks are two thirds as wide as the bar is high, with a gap of 2: a height of 12 gives blocks
  // of 8 at a pitch of 10. A height of 1 rounds to 0, and nothing is drawn.
  const int32_t t_block = 2 * f.height / 3;
  if (t_block <= 0) return;
  for (int32_t x = f.x; x < t_fill_end; x += t_block + 2) {
    // The last block is cut at the end of the fill. From 0 to 25 with blocks of 8, the widths are
    // 8, 8 and 5.
    const int32_t t_width = std::min(t_block, t_fill_end - x);
    p_context->fillrect(KyRectangle{static_cast<int16_t>(x), f.y, static_cast<uint16_t>(t_width), f.height});
  }
}

// Draws one of three forms: a flat box for a horizontal Macintosh scale, a groove with a pointed
// thumb for a horizontal Windows scale, and a filled box with an edge for the rest. An empty
// rectangle returns before any of it, so the groove is skipped as well.
void KyScrollbar::drawthumb(KyDrawContext *p_context, const KyRectangle &t, bool p_active) {
  if (KyRectangleIsEmpty(t)) return;
  const bool t_mac = Kylookandfeel == kKyLookMacintosh;
  const bool t_motif = Kylookandfeel == kKyLookMotif;
  const bool t_dragging = getstate(kKyScrollbarStateDragging);
  if (isscale() && ishorizontal() && !t_motif) {
    if (t_mac) {
      p_context->setforecolor(kMacRamp[t_dragging ? 2 : 1]);
      p_context->fillrect(t);
      p_context->setforecolor(kMacRamp[4]);
      p_context->drawrect(t, true);
      return;
    }
    // The groove, then a pentagon pointing down.
    const int32_t k = m_rect.height / 4 * std::min<int32_t>(t.height, 26) / 26;
    const int16_t t_groove = static_cast<int16_t>(m_rect.y + (k < 7 ? k + 1 : 8));
    const int16_t t_left = m_rect.x, t_right = static_cast<int16_t>(m_rect.x + m_rect.width - 1);
    p_context->setforecolor(p_context->getgraycolor());
    p_context->drawline(t_left, t_groove, t_right, t_groove);
    p_context->setforecolor(p_context->getblackcolor());
    p_context->drawline(t_left, static_cast<int16_t>(t_groove + 1), t_right, static_cast<int16_t>(t_groove + 1));
    setforeground(p_context, kKyColorSlotTop, false, false);
    p_context->drawline(t_left, static_cast<int16_t>(t_groove + 2), t_right, static_cast<int16_t>(t_groove + 2));
    p_context->drawline(t_left, static_cast<int16_t>(t_groove + 3), t_right, static_cast<int16_t>(t_groove + 3));
    const int16_t m = static_cast<int16_t>(t.x + t.width / 2);
    // The row where the straight sides end and the point begins. It lies half the width above the
    // tip, which makes the slopes 45 degrees: for a thumb at 0,0 sized 11 by 20, m is 5 and q is
    // 14, and the dark edge runs from 10,14 to 5,19.
    const int16_t q = static_cast<int16_t>(t.y + t.height - t.width / 2 - 1);
    const int16_t x0 = t.x, y0 = t.y, x1 = static_cast<int16_t>(t.x + t.width), y1 = static_cast<int16_t>(t.y + t.height);
    // The fill stays 2 pixels inside the left and top edges, leaving room for the outlines drawn
    // after it, the inner pair first and then the outer pair.
    const KyPoint t_fill[5] = {{static_cast<int16_t>(x0 + 2), static_cast<int16_t>(y0 + 2)},
                               {static_cast<int16_t>(x1 - 2), static_cast<int16_t>(y0 + 2)},
                               {static_cast<int16_t>(x1 - 2), q},
                               {m, static_cast<int16_t>(y1 - 2)},
                               {static_cast<int16_t>(x0 + 2), q}};
    setforeground(p_context, p_active ? kKyColorSlotShadow : kKyColorSlotBack, false, false);
    p_context->fillpolygon(t_fill, 5);
    const KyPoint t_light[4] = {{static_cast<int16_t>(x1 - 2), static_cast<int16_t>(y0 + 1)},
                                {static_cast<int16_t>(x0 + 1), static_cast<int16_t>(y0 + 1)},
                                {static_cast<int16_t>(x0 + 1), q},
                                {static_cast<int16_t>(m - 1), static_cast<int16_t>(y1 - 3)}};
    setforeground(p_context, kKyColorSlotBack, false, false);
    p_context->drawlines(t_light, 4, false);
    const KyPoint t_gray[3] = {{static_cast<int16_t>(x1 - 2), static_cast<int16_t>(y0 + 1)},
                               {static_cast<int16_t>(x1 - 2), q},
                               {m, static_cast<int16_t>(y1 - 2)}};
    p_context->setforecolor(p_context->getgraycolor());
    p_context->drawlines(t_gray, 3, false);
    const KyPoint t_dark[3] = {{static_cast<int16_t>(x1 - 1), y0}, {static_cast<int16_t>(x1 - 1), q},
                               {m, static_cast<int16_t>(y1 - 1)}};
    p_context->setforecolor(p_context->getblackcolor());
    p_context->drawlines(t_dark, 3, false);
    const KyPoint t_top[4] = {
        {static_cast<int16_t>(x1 - 2), y0}, {x0, y0}, {x0, q}, {static_cast<int16_t>(m - 1), static_cast<int16_t>(y1 - 2)}};
    setforeground(p_context, kKyColorSlotTop, false, false);
    p_context->drawlines(t_top, 4, false);
    return;
  }
  if (t_mac) {
    p_context->setforecolor(kMacRamp[t_dragging ? 2 : 1]);
  } else {
    uint16_t t_slot = kKyColorSlotBack;
    // An embedded bar may take its thumb colour from its parent, but only if that parent is a
    // field, the bar is opaque and the look isn't Motif. Otherwise the bar's own colour is used.
    KyObject *t_owner = m_embedded ? getparent() : nullptr;
    if (!t_motif && getflag(kKyObjectFlagOpaque) && t_owner != nullptr && t_owner->gettype() == kKyObjectTypeField)
      t_owner->setforeground(p_context, t_slot, false, false);
    else
      setforeground(p_context, t_slot, false, false);
  }
  p_context->fillrect(t);
  // On a one-bit context the thumb stays a plain fill, with no grip, bevel or border.
  if (p_context->getdepth() != 1) {
    if (t_mac && !isscale()) {
      // A grip of parallel lines in two ramp shades, in a dark outline.
      p_context->setforecolor(kMacRamp[4]);
      p_context->drawrect(t, true);
      const bool t_horizontal = ishorizontal();
      const int32_t t_mid = t_horizontal ? t.x + t.width / 2 : t.y + t.height / 2;
      // Three pairs of lines around the middle: with t_mid at 50, the light ones fall at 48, 50
      // and 52 and the dark ones at 49, 51 and 53.
      for (int32_t n = -2; n <= 2; n += 2) {
        p_context->setforecolor(kMacRamp[0]);
        if (t_horizontal)
          p_context->drawline(static_cast<int16_t>(t_mid + n), static_cast<int16_t>(t.y + 3),
                              static_cast<int16_t>(t_mid + n), static_cast<int16_t>(t.y + t.height - 4));
        else
          p_context->drawline(static_cast<int16_t>(t.x + 3), static_cast<int16_t>(t_mid + n),
                              static_cast<int16_t>(t.x + t.width - 4), static_cast<int16_t>(t_mid + n));
        p_context->setforecolor(kMacRamp[3]);
        if (t_horizontal)
          p_context->drawline(static_cast<int16_t>(t_mid + n + 1), static_cast<int16_t>(t.y + 3),
                              static_cast<int16_t>(t_mid + n + 1), static_cast<int16_t>(t.y + t.height - 4));
        else
          p_context->drawline(static_cast<int16_t>(t.x + 3), static_cast<int16_t>(t_mid + n + 1),
                              static_cast<int16_t>(t.x + t.width - 4), static_cast<int16_t>(t_mid + n + 1));
      }
    } else if (getflag(kKyObjectFlagThreeD)) {
      draw3d(p_context, t, kKyBevelRaised, 2);
    } else {
      drawborder(p_context, t, 2);
    }
  }
  // A two-tone line across the middle marks the exact position on vertical scales in every look
  // and on horizontal Motif scales. The inset of 2 matches the width of the edge drawn above.
  if (isscale() && (t_motif || !ishorizontal())) {
    const KyRectangle c = Inset(t, 2);
    if (ishorizontal()) {
      const int16_t x = static_cast<int16_t>(c.x + c.width / 2);
      setforeground(p_context, kKyColorSlotTop, false, false);
      p_context->drawline(x, static_cast<int16_t>(c.y - 1), x, static_cast<int16_t>(c.y + c.height - 1));
      setforeground(p_context, kKyColorSlotBottom, false, false);
      p_context->drawline(static_cast<int16_t>(x - 1), static_cast<int16_t>(c.y - 1), static_cast<int16_t>(x - 1),
                          static_cast<int16_t>(c.y + c.height - 1));
    } else {
      const int16_t y = static_cast<int16_t>(c.y + c.height / 2);
      setforeground(p_context, kKyColorSlotTop, false, false);
      p_context->drawline(c.x, y, static_cast<int16_t>(c.x + c.width - 1), y);
      setforeground(p_context, kKyColorSlotBottom, false, false);
      p_context->drawline(c.x, static_cast<int16_t>(y - 1), static_cast<int16_t>(c.x + c.width - 1),
                          static_cast<int16_t>(y - 1));
    }
  }
}

// The end ticks sit half a thumb in from each side of the object, and the inner ones are spread
// between them. The Macintosh look uses a fixed width of 27 here instead of the thumb's own.
void KyScrollbar::drawscaleticks(KyDrawContext *p_context, const KyRectangle &t) {
  const bool t_mac = Kylookandfeel == kKyLookMacintosh;
  const int32_t t_width = t_mac ? 27 : t.width;
  const int32_t t_x = m_rect.x + (t_mac ? 1 : 0);
  const int16_t t_top = static_cast<int16_t>(t.y + t.height + 2);
  p_context->setforecolor(p_context->getblackcolor());
  const int32_t t_first = t_x + t_width / 2;
  const int32_t t_last = t_x + m_rect.width - t_width / 2;
  p_context->drawline(static_cast<int16_t>(t_first), t_top, static_cast<int16_t>(t_first),
                      static_cast<int16_t>(t_top + 4));
  p_context->drawline(static_cast<int16_t>(t_last), t_top, static_cast<int16_t>(t_last),
                      static_cast<int16_t>(t_top + 4));
  const double t_divisor = m_page_increment - m_line_increment;
  // Equal page and line increments would divide by zero, so only the two end ticks are left.
  if (t_divisor == 0.0) return;
  // The count is a tick count, not a 16-bit quantity: it never wraps, and a
  // count beyond the pixels there are to draw it in draws none.
  const double t_count = std::trunc(std::fabs(m_end_value - m_start_value) / std::fabs(t_divisor));
  const int32_t t_span = m_rect.width - t_width + 1;
  // Written as a negated comparison so that a NaN count is refused too. Both tests must come
  // before the cast, because converting a double that is out of range to int32_t is undefined.
  if (!(t_count >= 1.0) || t_count > t_span) return;
  const int32_t n = static_cast<int32_t>(t_count);
  for (int32_t k = 1; k <= n; k++) {
    // n ticks make n + 1 gaps, and multiplying before dividing keeps rounding from adding up. With
    // t_first at 10, a span of 181 and n = 5, the ticks fall at 40, 70, 100, 130 and 160.
    const int16_t x = static_cast<int16_t>(t_first + k * t_span / (n + 1));
    p_context->drawline(x, t_top, x, static_cast<int16_t>(t_top + 3));
  }
}

void KyScrollbar::drawvaluetext(KyDrawContext *p_context, const KyRectangle &t) {
  // Owns the formatted text; t_buffer and the slice point into this block, so it has to live until
  // drawtext has run. If formatting fails, no value is shown.
  KyOwnedBlock<char> t_owned;
  uint32_t t_length = 0;
  if (!formatvalue(m_thumb_position, t_owned, t_length)) return;
  const char *t_buffer = t_owned.get();
  KyRectangle t_bounds = {};
  const KyStringSlice t_text = KyStringSliceMake(t_buffer, t_length);
  if (measuretext(t_text, false, t_bounds)) {
    // The bounds are relative to the baseline, with y negative above it: y = -11 and height 14
    // give an ascent of 11 and a descent of 3.
    const int32_t t_ascent = -t_bounds.y;
    const int32_t t_descent = t_bounds.height - t_ascent;
    const int32_t t_thumb_height = ishorizontal() ? t.height : 0;
    // A horizontal bar needs room for the ascent beyond the thumb's height, or the text is left
    // out. A vertical bar has its text beside the thumb, so only the object's height counts.
    if (t_ascent < m_rect.height - t_thumb_height) {
      int32_t x = 0, y = 0;
      if (ishorizontal()) {
        x = t.x + (t.width - t_bounds.width) / 2;
        x = std::max<int32_t>(x, m_rect.x);
        // The text is centred on the thumb and then kept inside the object. The right limit is
        // applied last, so text wider than the object sticks out on the left: 40 pixels in a width
        // of 30 start at -10.
        x = std::min<int32_t>(x, m_rect.x + m_rect.width - t_bounds.width);
        y = Kylookandfeel == kKyLookMotif ? m_rect.y + t_ascent : m_rect.y + m_rect.height - t_descent;
      } else {
        // Centres the text in the space to the right of the thumb. The baseline below centres the
        // ascent on the thumb: a height of 20 and an ascent of 10 put it 15 rows down, with the
        // text spanning rows 5 to 15.
        x = t.x + t.width + (m_rect.width - t.width - t_bounds.width) / 2;
        y = t.y + (t_ascent + t.height) / 2;
      }
      setforeground(p_context, kKyColorSlotFore, false, false);
      p_context->drawtext(static_cast<int16_t>(x), static_cast<int16_t>(y), t_buffer, t_length, getfont(), false,
                          false);
    }
  }
}

// The properties a graphic answers itself; the rest go to the control base.
//
// Rules kept here:
// - a refused value adds its numbered error and leaves the field as it was
//   ("style" never fails);
// - a change that can move the outline's reach refits the rectangle to the
//   points, and anything that shapes the regular polygon rebuilds its
//   vertices;
// - setting a colour or pattern over a gradient removes the gradient, and a
//   gradient removes the colour and pattern of its slot.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/gradient_fill.h"
#include "controls/graphic.h"
#include "controls/graphic_tools.h"
#include "core/charsets.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/rows.h"
#include "core/text_utils.h"

namespace {

// The largest label the record's 16-bit length (which counts a closing NUL)
// holds.
constexpr uint32_t kMaxLabelBytes = 0xFFFE;

// Returns the error status so that a setter can report and leave in one statement. Call it before
// any field is changed, since nothing is rolled back.
KyExecStatus Refuse(uint16_t p_code, KyEvalContext &p_value) {
  KyExecErrorAdd(p_code, 0, 0, p_value.gettextorempty());
  return kKyExecStatusError;
}

// Compares without regard to case. The lengths are checked first, so a prefix does not match, and
// the slice needs no closing NUL.
bool SliceIs(const KyStringSlice &p_text, const char *p_word) {
  return strlen(p_word) == p_text.length && KyMemoryCompareCaseless(p_text.chars, p_word, p_text.length) == 0;
}

// A whole number within the signed 16-bit range.
bool ReadInt16(KyEvalContext &p_value, int32_t &r_number) {
  if (!p_value.ensurenumber()) return false;
  const double t_number = p_value.getnumber();
  // The range test is written as a negation so that a NaN, for which both comparisons are false,
  // is refused too. 2.5 and 40000 are also refused, and r_number is then left untouched.
  if (!(t_number >= -32768.0 && t_number <= 32767.0) || std::floor(t_number) != t_number) return false;
  r_number = static_cast<int32_t>(t_number);
  return true;
}

// Brings an angle into 0 to 359. The C++ remainder keeps the sign of its left side, hence the
// correction: -90 gives -90 and then 270, while 450 gives 90.
uint16_t NormaliseAngle(int32_t p_angle) {
  int32_t t_angle = p_angle % 360;
  if (t_angle < 0) t_angle += 360;
  return static_cast<uint16_t>(t_angle);
}

// One on-or-off property and the flag bits behind it. Reading and setting both go through this
// table, so a new flag property needs just a row here.
struct FlagRow {
  KyPropertyCode code;
  uint32_t mask;
  // True when the flag can alter how far the drawing reaches, so that setting it refits the
  // rectangle to the points.
  bool refit;
};

const FlagRow kFlagRows[] = {
    {kKyPropertyStartArrow, kKyGraphicFlagStartArrow, true},
    {kKyPropertyEndArrow, kKyGraphicFlagEndArrow, true},
    {kKyPropertyRoundEnds, kKyGraphicFlagRoundCap, false},
    {kKyPropertyAntialiased, kKyGraphicFlagAntialiased, false},
    {kKyPropertyDontResize, kKyGraphicFlagDontResize, false},
    {kKyPropertyMarkerDrawn, kKyGraphicFlagMarkerDrawn, true},
    {kKyPropertyMarkerFilled, kKyGraphicFlagMarkerFilled, false},
    {kKyPropertyShowName, kKyGraphicFlagShowName, false},
};

// A word a script may use and the bits it stands for within its group's mask. A row with zero bits
// is the state with the whole group cleared.
struct WordRow {
  const char *word;
  uint32_t bits;
};

const WordRow kCapRows[] = {{"butt", 0}, {"round", kKyGraphicFlagRoundCap}, {"square", kKyGraphicFlagSquareCap}};
// Bevel takes the whole join mask and miter a part of it, so the old bits have to be cleared
// before new ones are put in.
const WordRow kJoinRows[] = {{"round", 0}, {"miter", kKyGraphicFlagJoinHigh}, {"bevel", kKyGraphicFlagJoinMask}};
// The empty word is accepted as another way to say none.
const WordRow kFillRuleRows[] = {{"none", 0},
                                 {"", 0},
                                 {"nonzero", kKyGraphicFlagFillRuleNonZero},
                                 {"evenodd", kKyGraphicFlagFillRuleEvenOdd}};
// Indexed by the style constants for reading and searched by index for setting, so the order has
// to follow those constants and "line" has to stay last.
const char *const kStyleNames[] = {"rectangle", "roundrect", "polygon", "curve", "oval", "regular", "line"};
// Indexed by the edit tool's type, with "none" at 0 for a graphic that has no tool.
const char *const kEditModeNames[] = {"none", "fillgradient", "strokegradient", "polygon"};

// Returns null when no row matches, which the caller turns into the error for its property.
template <size_t N>
const WordRow *FindWord(const WordRow (&p_rows)[N], const KyStringSlice &p_text) {
  for (const WordRow &t_row : p_rows)
    if (SliceIs(p_text, t_row.word)) return &t_row;
  return nullptr;
}

// Native text and UTF-16 text into a value, converted when they differ.
bool SetText(KyEvalContext &r_value, const char *p_chars, uint32_t p_length, bool p_stored_wide, bool p_want_wide) {
  // Lengths are in bytes for both forms. When stored and wanted forms agree, the bytes are copied
  // as they are.
  if (p_stored_wide == p_want_wide) return r_value.copychars(p_chars, p_length);
  if (p_want_wide) {
    // Each native byte becomes one 16-bit unit, so three bytes need six, plus two to spare for an
    // end mark.
    char *t_buffer = r_value.getbuffer(p_length * 2 + 2);
    if (t_buffer == nullptr) return false;
    KyWindows1252ToWide(p_chars, p_length, reinterpret_cast<uint16_t *>(t_buffer), p_length * 2);
    return r_value.copychars(t_buffer, p_length * 2);
  }
  // Two bytes make a unit and an odd last byte is dropped. The extra unit in the array keeps the
  // request above zero for empty text.
  const uint32_t t_units = p_length / 2;
  KyOwnedBlock<uint16_t> t_wide;
  uint16_t *t_copy = nullptr;
  if (!KyMemoryNewUInt16Array(t_units + 1, t_copy)) return false;
  t_wide.reset(t_copy);
  // The units are copied into a 16-bit array first because the source is a char pointer, which
  // need not be aligned for 16-bit reads.
  memcpy(t_copy, p_chars, t_units * 2);
  char *t_buffer = r_value.getbuffer(t_units + 1);
  if (t_buffer == nullptr) return false;
  KyWideToWindows1252(t_copy, t_units * 2, t_buffer, t_units);
  return r_value.copychars(t_buffer, t_units);
}

KyExecStatus Done(bool p_ok) { return p_ok ? kKyExecStatusNormal : kKyExecStatusError; }

}  // namespace

// ---------------------------------------------------------------------------
// Reading

KyExecStatus KyGraphic::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                bool p_effective) {
  // The flag table is tried first, so a property listed there never reaches the switch.
  if (const FlagRow *t_flag = KyFindRow(kFlagRows, p_which)) {
    r_value.setboolean(getflag(t_flag->mask));
    return kKyExecStatusNormal;
  }
  switch (p_which) {
    case kKyPropertyLineSize:
    case kKyPropertyPenWidth:
    case kKyPropertyPenHeight: r_value.setuintnumber(m_line_size); return kKyExecStatusNormal;
    case kKyPropertyStyle:
      // "text" is not a stored style: it is a rectangle with no line that shows its name, the same
      // state that setting the style to "text" leaves behind. "arc" has no such reading and comes
      // back as "oval".
      if (getstyle() == kKyGraphicStyleRectangle && m_line_size == 0 && getflag(kKyGraphicFlagShowName))
        r_value.setstaticcstring("text");
      else
        r_value.setstaticcstring(kStyleNames[getstyle() <= kKyGraphicStyleLine ? getstyle() : 0]);
      return kKyExecStatusNormal;
    case kKyPropertyPoints: return getpointsprop(r_value, false, p_effective);
    case kKyPropertyRelativePoints: return getpointsprop(r_value, true, p_effective);
    case kKyPropertyMarkerPoints: return Done(KyPointListFormat(m_marker_points.get(), m_marker_points.count, r_value));
    case kKyPropertyStartAngle: r_value.setuintnumber(m_start_angle); return kKyExecStatusNormal;
    case kKyPropertyArcAngle: r_value.setuintnumber(m_arc_angle); return kKyExecStatusNormal;
    case kKyPropertyAngle:
      // An oval has no rotation of its own, so its angle is the start of its arc. The setter makes
      // the same choice.
      r_value.setuintnumber(getstyle() == kKyGraphicStyleOval ? m_start_angle : m_angle);
      return kKyExecStatusNormal;
    case kKyPropertyRoundRadius: r_value.setuintnumber(m_round_radius); return kKyExecStatusNormal;
    case kKyPropertyArrowSize: r_value.setuintnumber(m_arrow_size); return kKyExecStatusNormal;
    case kKyPropertyPolySides: r_value.setuintnumber(m_poly_sides); return kKyExecStatusNormal;
    case kKyPropertyMarkerLineSize: r_value.setuintnumber(m_marker_line_size); return kKyExecStatusNormal;
    case kKyPropertyCapStyle:
      r_value.setstaticcstring(getcapstyle() == kKyLineCapRound ? "round"
                               : getcapstyle() == kKyLineCapSquare ? "square"
                                                                   : "butt");
      return kKyExecStatusNormal;
    case kKyPropertyJoinStyle:
      r_value.setstaticcstring(getjoinstyle() == kKyLineJoinMiter ? "miter"
                               : getjoinstyle() == kKyLineJoinBevel ? "bevel"
                                                                    : "round");
      return kKyExecStatusNormal;
    case kKyPropertyMiterLimit: r_value.setnumber(m_miter_limit); return kKyExecStatusNormal;
    case kKyPropertyFillRule:
      r_value.setstaticcstring(getfillrule() == kKyGraphicFillRuleNonZero ? "nonzero"
                               : getfillrule() == kKyGraphicFillRuleEvenOdd ? "evenodd"
                                                                            : "none");
      return kKyExecStatusNormal;
    // Builds the list as text, such as "4,2". The item buffer is large enough, since a dash is a
    // byte and needs at most a comma, three digits and the NUL.
    case kKyPropertyDashes: {
      KyGrowableBytes t_text;
      for (uint32_t i = 0; i < m_dash_count; i++) {
        char t_item[8];
        const int t_length = snprintf(t_item, sizeof(t_item), i == 0 ? "%u" : ",%u", m_dashes.get()[i]);
        if (!t_text.append(t_item, static_cast<size_t>(t_length))) return kKyExecStatusError;
      }
      // With no dashes the value is set to empty directly, without copying from a buffer that
      // holds nothing.
      if (t_text.length() == 0) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return Done(r_value.copychars(reinterpret_cast<const char *>(t_text.data()),
                                    static_cast<uint32_t>(t_text.length())));
    }
    case kKyPropertyLabel:
    case kKyPropertyText: return getlabelprop(r_value, false, p_effective);
    case kKyPropertyUnicodeLabel:
    case kKyPropertyUnicodeText: return getlabelprop(r_value, true, p_effective);
    case kKyPropertyEditMode:
      // With no edit tool, index 0 reads as "none". That is also the answer after a gradient mode
      // was set while its gradient was absent.
      r_value.setstaticcstring(kEditModeNames[m_edit_tool != nullptr ? m_edit_tool->gettype() : 0]);
      return kKyExecStatusNormal;
    case kKyPropertyFillGradient: return KyGradientFillGetProp(m_fill_gradient, nullptr, r_value);
    case kKyPropertyStrokeGradient: return KyGradientFillGetProp(m_stroke_gradient, nullptr, r_value);
    default: return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

// Handles the keyed form of the two gradients; getprop passes a null key for the same records.
KyExecStatus KyGraphic::getarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                     KyName *p_key, bool p_effective) {
  if (p_which == kKyPropertyFillGradient) return KyGradientFillGetProp(m_fill_gradient, p_key, r_value);
  if (p_which == kKyPropertyStrokeGradient) return KyGradientFillGetProp(m_stroke_gradient, p_key, r_value);
  return KyControl::getarrayprop(p_part_id, p_which, r_value, p_key, p_effective);
}

// Formats a working copy, so that the shift to relative coordinates leaves the graphic's own
// points alone. A style without a point list gives an outline computed from the rectangle when the
// effective value is asked for, and otherwise an empty list.
KyExecStatus KyGraphic::getpointsprop(KyEvalContext &r_value, bool p_relative, bool p_effective) {
  const uint32_t t_style = getstyle();
  KyGraphicPoints t_list;
  if (KyGraphicStyleHasPoints(t_style)) {
    if (!t_list.assign(m_points.get(), m_points.count)) return kKyExecStatusError;
  } else if (p_effective) {
    const KyRectangle &r = m_rect;
    switch (t_style) {
      case kKyGraphicStyleRectangle: {
        // The four corners run clockwise from the top left and the first is not repeated at the
        // end.
        const KyPoint t_corners[4] = {{r.x, r.y},
                                      {static_cast<int16_t>(r.x + r.width), r.y},
                                      {static_cast<int16_t>(r.x + r.width), static_cast<int16_t>(r.y + r.height)},
                                      {r.x, static_cast<int16_t>(r.y + r.height)}};
        if (!t_list.assign(t_corners, 4)) return kKyExecStatusError;
        break;
      }
      case kKyGraphicStyleRoundRect:
      case kKyGraphicStyleOval: {
        KyPoint *t_outline = nullptr;
        uint32_t t_count = 0;
        const bool t_oval = t_style == kKyGraphicStyleOval;
        // For an oval the radius is half the longer side, so a 40 by 20 rectangle passes 20. The
        // two arc angles are passed on for ovals alone; a round rectangle sends zeros.
        const uint16_t t_radius = t_oval ? static_cast<uint16_t>(std::max(r.width, r.height) / 2) : m_round_radius;
        if (!KyOvalOutline(t_outline, t_count, r, t_radius, t_oval ? m_start_angle : 0, t_oval ? m_arc_angle : 0))
          return kKyExecStatusError;
        t_list.points.reset(t_outline);
        t_list.count = t_count;
        break;
      }
      case kKyGraphicStyleRegular: {
        void *t_block = nullptr;
        // The list has one entry more than the polygon has sides, and the count set below has to
        // agree with the size allocated here.
        if (!KyMemoryNewArray(polysides() + 1u, sizeof(KyPoint), t_block)) return kKyExecStatusError;
        t_list.points.reset(static_cast<KyPoint *>(t_block));
        t_list.count = polysides() + 1u;
        getregularpoints(m_rect, t_list.get());
        break;
      }
      default: break;
    }
  }
  if (p_relative && t_list.count != 0) {
    // Relative points are measured from the corner of the inner rectangle. setpointsprop adds the
    // same offset, so with that corner at (10,20) a stored (15,25) is read as (5,5) and goes back
    // to (15,25).
    const KyRectangle t_inner = innerrect(m_rect);
    KyPointListOffset(t_list.get(), t_list.count, -t_inner.x, -t_inner.y);
  }
  return Done(KyPointListFormat(t_list.get(), t_list.count, r_value));
}

// Without a label the effective value falls back to the graphic's name, which is native text, and
// the plain value is empty.
KyExecStatus KyGraphic::getlabelprop(KyEvalContext &r_value, bool p_unicode, bool p_effective) {
  if (m_label == nullptr) {
    if (p_effective && getname() != nullptr && !KyNameIsEmpty(getname())) {
      const KyStringSlice t_name = KyNameGetSlice(getname());
      return Done(SetText(r_value, t_name.chars, t_name.length, false, p_unicode));
    }
    r_value.setempty();
    return kKyExecStatusNormal;
  }
  // The label's bytes do not tell their own form; the Unicode font bit does. setlabelprop
  // therefore keeps the two in step.
  const bool t_wide = (m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0;
  return Done(SetText(r_value, m_label.get(), m_label_length, t_wide, p_unicode));
}

// ---------------------------------------------------------------------------
// Setting

KyExecStatus KyGraphic::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                bool p_effective) {
  // The rectangle is saved before any setter runs, as afterchange needs it to see whether the
  // graphic moved and to redraw its old place.
  const KyRectangle t_old_rect = m_rect;
  bool t_changed = true;
  bool t_handled = true;
  const KyExecStatus t_status = setgraphicprop(p_which, p_value, t_changed, t_handled);
  if (!t_handled) {
    switch (p_which) {
      case kKyPropertyForeColor:
      case kKyPropertyForePattern:
      case kKyPropertyBackColor:
      case kKyPropertyBackPattern: {
        // A colour or pattern takes the place of the slot's gradient.
        const bool t_fore = p_which == kKyPropertyForeColor || p_which == kKyPropertyForePattern;
        // A reference to the field itself, so that setting it to null below clears the graphic's
        // pointer and not a copy. Fore goes with the stroke gradient and back with the fill
        // gradient.
        KyGradientFill *&t_gradient = t_fore ? m_stroke_gradient : m_fill_gradient;
        // An empty value leaves the gradient in place, as it names no colour or pattern to put
        // there.
        if (t_gradient != nullptr && p_value.ensurestring() && p_value.getstring().length != 0) {
          KyRectangle t_old_effective;
          // Measured before the gradient is freed, because afterwards the extent of its handles
          // could no longer be found.
          geteffectiverect(t_old_effective);
          KyGradientFillFree(t_gradient);
          t_gradient = nullptr;
          // A gradient tool's handles, which may lie outside the rectangle,
          // go with the gradient.
          if (m_edit_tool != nullptr && isopen()) invalidateeffectivechanged(t_old_effective);
        }
        return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      }
      case kKyPropertyOpaque:
      case kKyPropertyFilled: {
        const bool t_was = getflag(kKyObjectFlagOpaque);
        const KyExecStatus t_base = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
        // A polygon turned from open to filled needs closed outlines. The base has to set the flag
        // first, and the refit and redraw follow only if closepolygons reports a change.
        if (t_base == kKyExecStatusNormal && !t_was && getflag(kKyObjectFlagOpaque) && closepolygons(m_points)) {
          fitrecttopoints();
          afterchange(t_old_rect);
        }
        return t_base;
      }
      default: return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
    }
  }
  // A refused value or one that changes nothing causes no redraw.
  if (t_status == kKyExecStatusNormal && t_changed) afterchange(t_old_rect);
  return t_status;
}

KyExecStatus KyGraphic::setarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                     KyName *p_key, bool p_effective) {
  if (p_which == kKyPropertyFillGradient || p_which == kKyPropertyStrokeGradient)
    return setgradientprop(p_which, p_value, p_key);
  return KyControl::setarrayprop(p_part_id, p_which, p_value, p_key, p_effective);
}

// Call after the fields are set. When the rectangle has moved and resizeparent answers true, the
// graphic's own redraw is left out; a graphic that is not open is not redrawn at all.
void KyGraphic::afterchange(const KyRectangle &p_old_rect) {
  const bool t_moved = p_old_rect.x != m_rect.x || p_old_rect.y != m_rect.y || p_old_rect.width != m_rect.width ||
                       p_old_rect.height != m_rect.height;
  if (t_moved && resizeparent()) return;
  if (isopen()) invalidatemoved(p_old_rect, true);
}

// Sets the properties the graphic keeps itself. The caller starts both out-values as true:
// r_changed is cleared when the new value equals the old or the redraw has been done already, and
// r_handled when the property belongs to the control base.
KyExecStatus KyGraphic::setgraphicprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed,
                                       bool &r_handled) {
  if (const FlagRow *t_flag = KyFindRow(kFlagRows, p_which)) {
    bool t_on = false;
    if (!(p_value.ensurestring() && KyStringToBoolean(p_value.getstring(), t_on)))
      return Refuse(kKyErrorGraphicNotBoolean, p_value);
    r_changed = getflag(t_flag->mask) != t_on;
    setflag(t_on, t_flag->mask);
    // Markers that become filled need closed outlines. This comes before the refit, which then
    // sees the final points.
    if (p_which == kKyPropertyMarkerFilled && r_changed && t_on) closepolygons(m_marker_points);
    if (t_flag->refit) fitrecttopoints();
    return kKyExecStatusNormal;
  }
  int32_t t_number = 0;
  // All whole-number properties are read and checked here, so the second switch can use t_number
  // freely. A new one has to be added to both switches, or it would be set to 0.
  switch (p_which) {
    case kKyPropertyLineSize:
    case kKyPropertyPenWidth:
    case kKyPropertyPenHeight:
    case kKyPropertyStartAngle:
    case kKyPropertyArcAngle:
    case kKyPropertyAngle:
    case kKyPropertyRoundRadius:
    case kKyPropertyArrowSize:
    case kKyPropertyPolySides:
    case kKyPropertyMarkerLineSize:
      if (!ReadInt16(p_value, t_number)) return Refuse(kKyErrorGraphicNotNumber, p_value);
      break;
    default: break;
  }
  switch (p_which) {
    case kKyPropertyLineSize:
    case kKyPropertyPenWidth:
    case kKyPropertyPenHeight:
      m_line_size = static_cast<uint16_t>(t_number);
      fitrecttopoints();
      // The regular polygon's vertices depend on the line size, so they are rebuilt along with the
      // refit.
      flushregularpoints();
      return kKyExecStatusNormal;
    // The start angle wraps round, so 400 becomes 40.
    case kKyPropertyStartAngle: m_start_angle = NormaliseAngle(t_number); return kKyExecStatusNormal;
    case kKyPropertyArcAngle:
      // The arc angle is clamped instead of wrapped: -20 becomes 0 and 400 becomes 360. Wrapping
      // would turn a full 360 into 0.
      m_arc_angle = static_cast<uint16_t>(t_number < 0 ? 0 : t_number > 360 ? 360 : t_number);
      return kKyExecStatusNormal;
    case kKyPropertyAngle:
      if (getstyle() == kKyGraphicStyleOval)
        m_start_angle = NormaliseAngle(t_number);
      else
        m_angle = NormaliseAngle(t_number);
      flushregularpoints();
      return kKyExecStatusNormal;
    case kKyPropertyRoundRadius: m_round_radius = static_cast<uint16_t>(t_number); return kKyExecStatusNormal;
    case kKyPropertyArrowSize:
      m_arrow_size = static_cast<uint16_t>(t_number);
      fitrecttopoints();
      return kKyExecStatusNormal;
    case kKyPropertyPolySides:
      // A polygon needs three sides, so 2 or a negative number is raised to 3 and not refused.
      m_poly_sides = static_cast<uint16_t>(t_number < 3 ? 3 : t_number);
      flushregularpoints();
      return kKyExecStatusNormal;
    case kKyPropertyMarkerLineSize:
      m_marker_line_size = static_cast<uint16_t>(t_number);
      fitrecttopoints();
      return kKyExecStatusNormal;
    case kKyPropertyStyle: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_word = p_value.getstring();
      // The old style's bits have to go first, as the new ones are merged in with an or.
      m_flags &= ~kKyGraphicFlagStyleMask;
      // Rectangle stands unless a word matches, so an unknown word gives a rectangle and no error.
      uint32_t t_style = kKyGraphicStyleRectangle;
      for (uint32_t i = 0; i <= kKyGraphicStyleLine; i++)
        if (SliceIs(t_word, kStyleNames[i])) t_style = i;
      // Two words beyond the table set other fields as well: "arc" is an oval with a quarter turn,
      // and "text" gives the borderless named rectangle that getprop recognises.
      if (SliceIs(t_word, "arc")) {
        t_style = kKyGraphicStyleOval;
        m_arc_angle = 90;
      } else if (SliceIs(t_word, "text")) {
        m_flags |= kKyGraphicFlagShowName;
        m_line_size = 0;
      }
      m_flags |= t_style;
      // The refit comes after the style bits and the line size are set, since both bear on how the
      // outline is measured.
      fitrecttopoints();
      flushregularpoints();
      return kKyExecStatusNormal;
    }
    case kKyPropertyCapStyle:
    case kKyPropertyJoinStyle:
    case kKyPropertyFillRule: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const bool t_cap = p_which == kKyPropertyCapStyle, t_join = p_which == kKyPropertyJoinStyle;
      const WordRow *t_row = t_cap    ? FindWord(kCapRows, p_value.getstring())
                             : t_join ? FindWord(kJoinRows, p_value.getstring())
                                      : FindWord(kFillRuleRows, p_value.getstring());
      if (t_row == nullptr)
        return Refuse(t_cap    ? kKyErrorGraphicBadCapStyle
                      : t_join ? kKyErrorGraphicBadJoinStyle
                               : kKyErrorGraphicBadFillRule,
                      p_value);
      // The mask covers every bit of the group. Going from "round" to "square" without clearing it
      // would leave both cap bits set.
      const uint32_t t_mask = t_cap    ? (kKyGraphicFlagRoundCap | kKyGraphicFlagSquareCap)
                              : t_join ? kKyGraphicFlagJoinMask
                                       : kKyGraphicFlagFillRuleMask;
      const uint32_t t_flags = (m_flags & ~t_mask) | t_row->bits;
      r_changed = t_flags != m_flags;
      m_flags = t_flags;
      // Caps and joins can move the outline's reach; the fill rule affects just the inside, so it
      // needs no refit.
      if (r_changed && p_which != kKyPropertyFillRule) fitrecttopoints();
      return kKyExecStatusNormal;
    }
    case kKyPropertyMiterLimit: {
      if (!p_value.ensurenumber()) return Refuse(kKyErrorGraphicNotNumber, p_value);
      // Values below 1 are raised to 1. The comparison that follows is made in float, the form the
      // field is kept in.
      const float t_limit = static_cast<float>(p_value.getnumber() < 1 ? 1.0 : p_value.getnumber());
      r_changed = t_limit != m_miter_limit;
      m_miter_limit = t_limit;
      if (r_changed) fitrecttopoints();
      return kKyExecStatusNormal;
    }
    case kKyPropertyPoints: return setpointsprop(p_value, false, false);
    case kKyPropertyRelativePoints: return setpointsprop(p_value, true, false);
    case kKyPropertyMarkerPoints: return setpointsprop(p_value, false, true);
    case kKyPropertyDashes: return setdashesprop(p_value);
    case kKyPropertyLabel: return setlabelprop(p_value, false);
    case kKyPropertyUnicodeLabel: return setlabelprop(p_value, true);
    case kKyPropertyEditMode: return seteditmode(p_value);
    case kKyPropertyFillGradient:
    // setgradientprop does its own redraw, so the caller is told that nothing changed.
    case kKyPropertyStrokeGradient: r_changed = false; return setgradientprop(p_which, p_value, nullptr);
    default: r_handled = false; return kKyExecStatusNormal;
  }
}

// Replaces the graphic's points or its markers from text. The new list is built in full before the
// old one is touched, so a parse failure or a list that is too long leaves both as they were.
KyExecStatus KyGraphic::setpointsprop(KyEvalContext &p_value, bool p_relative, bool p_markers) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  // Empty text for the markers removes them and turns their drawing off. For the graphic's own
  // points, empty text passes through the parser.
  if (p_markers && t_text.length == 0) {
    m_marker_points.clear();
    m_flags &= ~kKyGraphicFlagMarkerDrawn;
    fitrecttopoints();
    return kKyExecStatusNormal;
  }
  KyPoint *t_points = nullptr;
  uint32_t t_count = 0;
  KyPointListParse(t_points, t_count, t_text);
  // Taking ownership at once means that each return below frees the parsed block.
  KyOwnedBlock<KyPoint> t_owned(t_points);
  // A count without a block is how a failed allocation shows; a count of zero with no block is a
  // valid empty list.
  if (t_count != 0 && t_points == nullptr) return kKyExecStatusError;
  // The record counts points in 16 bits.
  if (t_count > 0xFFFF) return Refuse(kKyErrorGraphicTooLong, p_value);
  if (p_relative && t_count != 0) {
    const KyRectangle t_inner = innerrect(m_rect);
    // Separators are passed over, because shifting their x would turn the mark into an ordinary
    // point and join two polygons.
    for (uint32_t i = 0; i < t_count; i++)
      if (t_points[i].x != kKyPointSeparator)
        t_points[i] = KyPoint{static_cast<int16_t>(t_points[i].x + t_inner.x),
                              static_cast<int16_t>(t_points[i].y + t_inner.y)};
  }
  KyGraphicPoints &t_list = p_markers ? m_marker_points : m_points;
  t_list.points = std::move(t_owned);
  t_list.count = t_count;
  if (p_markers) {
    // Setting markers also turns their drawing on, the reverse of the empty case above.
    m_flags |= kKyGraphicFlagMarkerDrawn;
    if (getflag(kKyGraphicFlagMarkerFilled)) closepolygons(m_marker_points);
  } else {
    dropresizebase();
    // Closing follows the store, as it works on the graphic's own list, and precedes the refit, so
    // that the rectangle covers the final points.
    if (getflag(kKyObjectFlagOpaque)) closepolygons(m_points);
  }
  fitrecttopoints();
  return kKyExecStatusNormal;
}

// Reads whole numbers from 0 to 255 parted by commas. They gather in a separate buffer, so a bad
// item refuses the whole value and keeps the old dashes.
KyExecStatus KyGraphic::setdashesprop(KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  KyGrowableBytes t_dashes;
  uint32_t t_sum = 0;
  uint32_t t_at = 0;
  // Stopping at 0xFFFF items keeps the count within its 16-bit field; further items are ignored.
  while (t_at < t_text.length && t_dashes.length() < 0xFFFF) {
    uint32_t t_end = t_at;
    while (t_end < t_text.length && t_text.chars[t_end] != ',') t_end++;
    KyEvalContext t_item;
    t_item.setstaticchars(t_text.chars + t_at, t_end - t_at);
    if (!t_item.ensurenumber() || !(t_item.getnumber() >= 0 && t_item.getnumber() <= 255) ||
        std::floor(t_item.getnumber()) != t_item.getnumber())
      return Refuse(kKyErrorGraphicNotNumber, p_value);
    const uint8_t t_dash = static_cast<uint8_t>(t_item.getnumber());
    if (!t_dashes.append(&t_dash, 1)) return kKyExecStatusError;
    t_sum += t_dash;
    // Steps over the comma. In "4,2," this lands on the end of the text, so the trailing comma
    // adds no item.
    t_at = t_end + 1;
  }
  // A pattern that sums to zero, such as "0,0", would never advance along the line, so it is
  // stored as no dashes. The count is read before take hands the bytes over.
  m_dash_count = static_cast<uint16_t>(t_sum != 0 ? t_dashes.length() : 0);
  m_dashes = t_sum != 0 ? t_dashes.take() : KyOwnedBlock<uint8_t>();
  setflag(m_dash_count != 0, kKyGraphicFlagDashes);
  return kKyExecStatusNormal;
}

// Stores the bytes in the form they arrive in and records that form in the Unicode font bit;
// conversion waits until the label is read.
KyExecStatus KyGraphic::setlabelprop(KyEvalContext &p_value, bool p_unicode) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  const bool t_wide = (m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0;
  // The same bytes in the same form need no new copy. Equal bytes in the other form are different
  // text, so the form is compared too.
  if (m_label != nullptr && t_text.length == m_label_length && t_wide == p_unicode &&
      memcmp(t_text.chars, m_label.get(), t_text.length) == 0)
    return kKyExecStatusNormal;
  if (t_text.length > kMaxLabelBytes) return Refuse(kKyErrorGraphicTooLong, p_value);
  char *t_copy = nullptr;
  if (t_text.length != 0) {
    // Two closing zero bytes end the text in either form, as one 16-bit NUL or as a native one.
    if (!KyMemoryAllocate(t_text.length + 2, t_copy)) return kKyExecStatusError;
    memcpy(t_copy, t_text.chars, t_text.length);
    t_copy[t_text.length] = t_copy[t_text.length + 1] = '\0';
  }
  // The old label is freed only now, when the copy is complete, so a failed allocation loses
  // nothing.
  m_label.reset(t_copy);
  m_label_length = static_cast<uint16_t>(t_text.length);
  setflag(t_copy != nullptr, kKyGraphicFlagLabel);
  // An emptied label has no block, its flag is cleared, and the font bit stays as it was.
  if (t_copy != nullptr) {
    if (p_unicode)
      m_text_attribute_bits |= kKyTextAttributeUnicodeFont;
    else
      m_text_attribute_bits &= static_cast<uint8_t>(~kKyTextAttributeUnicodeFont);
  }
  return kKyExecStatusNormal;
}

// Switches the edit tool, which the graphic owns. Choosing the current mode returns early and
// keeps the tool.
KyExecStatus KyGraphic::seteditmode(KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  // UINT32_MAX marks a word that matched nothing, since 0 is itself a valid mode.
  uint32_t t_mode = UINT32_MAX;
  if (p_value.getstring().length == 0) t_mode = kKyGraphicEditNone;
  for (uint32_t i = 0; i <= kKyGraphicEditPolygon; i++)
    if (SliceIs(p_value.getstring(), kEditModeNames[i])) t_mode = i;
  if (t_mode == UINT32_MAX) return Refuse(kKyErrorGraphicBadEditMode, p_value);
  const uint32_t t_current = m_edit_tool != nullptr ? m_edit_tool->gettype() : kKyGraphicEditNone;
  if (t_mode == t_current) return kKyExecStatusNormal;
  KyRectangle t_old_effective;
  // Taken while the old tool still exists, so that the redraw also covers handles outside the
  // rectangle.
  geteffectiverect(t_old_effective);
  delete m_edit_tool;
  // Cleared at once, because no new tool may follow and the pointer would otherwise refer to the
  // deleted one.
  m_edit_tool = nullptr;
  // A gradient mode with no gradient to edit leaves the graphic without a tool and still succeeds.
  const bool t_no_gradient = (t_mode == kKyGraphicEditFillGradient && m_fill_gradient == nullptr) ||
                             (t_mode == kKyGraphicEditStrokeGradient && m_stroke_gradient == nullptr);
  if (t_mode != kKyGraphicEditNone && !t_no_gradient) m_edit_tool = KyGraphicEditToolNew(this, t_mode);
  if (isopen()) invalidateeffectivechanged(t_old_effective);
  return kKyExecStatusNormal;
}

// Sets a whole gradient when the key is null, or one entry of it. The record is passed by
// reference, so it can be created or removed in the graphic's own field.
KyExecStatus KyGraphic::setgradientprop(KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key) {
  const bool t_fill = p_which == kKyPropertyFillGradient;
  KyGradientFill *&t_record = t_fill ? m_fill_gradient : m_stroke_gradient;
  KyRectangle t_old_effective;
  geteffectiverect(t_old_effective);
  bool t_changed = false;
  const KyExecStatus t_status = KyGradientFillSetProp(t_record, p_value, p_key, t_changed, m_rect);
  // The slot is emptied whenever a record exists after the call: fill goes with the back slot and
  // stroke with the fore slot. If the gradient was removed, the colour and pattern are left alone.
  if (t_record != nullptr) {
    // The gradient takes the place of the slot's colour and pattern.
    const uint16_t t_slot = t_fill ? kKyColorSlotBack : kKyColorSlotFore;
    setcolor(t_slot, KyStringSliceMake("", 0));
    setpattern(t_slot, KyStringSliceMake("", 0));
  }
  // Redraws from the effective area measured before the change, because the gradient's handles may
  // have moved or gone.
  if (t_changed && isopen()) invalidateeffectivechanged(t_old_effective);
  return t_status;
}

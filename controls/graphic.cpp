// The graphic object: its fields and defaults, copies, and how its points
// and gradients follow the rectangle.
#include "controls/graphic.h"

#include <cstring>

#include "controls/gradient_fill.h"
#include "controls/graphic_tools.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/threads.h"

namespace {

// Keeps a graphic's points and gradients in step with its rectangle through moves, resizes, flips
// and copies. A move shifts them, while a resize scales them from a base remembered at the first
// resize, so rounding does not build up. setrect chooses between the two for the points and passes
// each gradient to scalegradient, whose base lives in the gradient record. Changing points through
// setpoints or setpoint drops the points' base, and the flips mirror both kinds of base so that a
// later resize keeps the flip.
constexpr float kDefaultMiterLimit = 10.0f;

// Points relative to box B scaled into box N; an axis B has no extent on
// keeps the points as they are, and separators stay.
void ScalePoints(const KyPoint *p_base, KyPoint *x_points, uint32_t p_count, const KyRectangle &B,
                 const KyRectangle &N) {
  // The separator test looks at x only, and a separator in x_points is left as it stands.
  for (uint32_t i = 0; i < p_count; i++) {
    if (p_base[i].x == kKyPointSeparator) continue;
    // Multiplying before dividing keeps the fraction until the end: 30 in a box 100 wide, scaled
    // to a width of 250 at x 10, gives 30 * 250 / 100 + 10 = 85.
    if (B.width != 0) x_points[i].x = static_cast<int16_t>(int32_t{p_base[i].x} * N.width / B.width + N.x);
    if (B.height != 0) x_points[i].y = static_cast<int16_t>(int32_t{p_base[i].y} * N.height / B.height + N.y);
  }
}

bool SameRectangle(const KyRectangle &a, const KyRectangle &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// The copy is made before the old points are released, so a failure leaves points and count as
// they were. A count of 0 leaves a null pointer.
bool KyGraphicPoints::assign(const KyPoint *p_points, uint32_t p_count) {
  KyPoint *t_copy = nullptr;
  if (p_count != 0) {
    void *t_block = nullptr;
    if (!KyMemoryAllocateCopy(p_points, sizeof(KyPoint) * p_count, t_block)) return false;
    t_copy = static_cast<KyPoint *>(t_block);
  }
  points.reset(t_copy);
  count = p_count;
  return true;
}

KyGraphic::KyGraphic()
    : m_line_size(1),
      m_angle(0),
      m_start_angle(0),
      m_arc_angle(360),
      m_round_radius(15),
      m_arrow_size(3),
      m_poly_sides(4),
      m_marker_line_size(1),
      m_miter_limit(kDefaultMiterLimit),
      m_dash_count(0),
      m_resize_box{0, 0, 0, 0},
      m_label_length(0),
      m_fill_gradient(nullptr),
      m_stroke_gradient(nullptr),
      m_edit_tool(nullptr) {
  setdefaults();
}

void KyGraphic::setdefaults() {
  // The multi-bit fields are cleared as a whole, so that no bit left from an earlier value can
  // combine with the defaults set next.
  m_flags &= ~(kKyObjectFlagShowBorder | kKyObjectFlagOpaque | kKyObjectFlagTraversalOn | kKyGraphicFlagStyleMask |
               kKyGraphicFlagJoinMask | kKyGraphicFlagFillRuleMask | kKyGraphicFlagTextAlignMask);
  m_flags |= kKyGraphicFlagTextAlignCentre | kKyGraphicFlagRoundCap | kKyGraphicFlagAntialiased;
}

// Dash count and label length start at 0 and are set only once their copies exist, so a failed
// allocation leaves an empty field rather than a count without data. The edit tool is not shared,
// because each graphic deletes its own. The resize base is not taken over either; the copy records
// one at its first resize.
KyGraphic::KyGraphic(const KyGraphic &p_source)
    : KyControl(p_source),
      m_line_size(p_source.m_line_size),
      m_angle(p_source.m_angle),
      m_start_angle(p_source.m_start_angle),
      m_arc_angle(p_source.m_arc_angle),
      m_round_radius(p_source.m_round_radius),
      m_arrow_size(p_source.m_arrow_size),
      m_poly_sides(p_source.m_poly_sides),
      m_marker_line_size(p_source.m_marker_line_size),
      m_miter_limit(p_source.m_miter_limit),
      m_dash_count(0),
      m_resize_box{0, 0, 0, 0},
      m_label_length(0),
      m_fill_gradient(KyGradientFillCopy(p_source.m_fill_gradient)),
      m_stroke_gradient(KyGradientFillCopy(p_source.m_stroke_gradient)),
      m_edit_tool(nullptr) {
  m_points.assign(p_source.m_points.get(), p_source.m_points.count);
  m_marker_points.assign(p_source.m_marker_points.get(), p_source.m_marker_points.count);
  if (p_source.m_dash_count != 0) {
    void *t_block = nullptr;
    if (KyMemoryAllocateCopy(p_source.m_dashes.get(), p_source.m_dash_count, t_block)) {
      m_dashes.reset(static_cast<uint8_t *>(t_block));
      m_dash_count = p_source.m_dash_count;
    }
  }
  if (p_source.m_label != nullptr) {
    char *t_copy = nullptr;
    // The two extra bytes hold zeros after the text, enough to end it in one-byte or two-byte
    // characters. They are not counted in m_label_length.
    if (KyMemoryAllocate(size_t{p_source.m_label_length} + 2, t_copy)) {
      memcpy(t_copy, p_source.m_label.get(), p_source.m_label_length);
      t_copy[p_source.m_label_length] = t_copy[p_source.m_label_length + 1] = '\0';
      m_label.reset(t_copy);
      m_label_length = p_source.m_label_length;
    }
  }
  // Both flags are set from what was really copied, so they cannot announce dashes or a label
  // whose allocation failed.
  setflag(m_dash_count != 0, kKyGraphicFlagDashes);
  setflag(m_label != nullptr, kKyGraphicFlagLabel);
  flushregularpoints();
}

// The graphic owns all three; delete and KyGradientFillFree both accept null.
KyGraphic::~KyGraphic() {
  delete m_edit_tool;
  KyGradientFillFree(m_fill_gradient);
  KyGradientFillFree(m_stroke_gradient);
}

uint32_t KyGraphic::gettype() { return kKyObjectTypeGraphic; }

const char *KyGraphic::gettypename() { return "graphic"; }

KyGraphic *KyGraphicNew(KyObject *p_parent) {
  KyGraphic *t_graphic = KyNew<KyGraphic>();
  if (t_graphic != nullptr) t_graphic->setparent(p_parent);
  return t_graphic;
}

// The type code is checked before the static_cast, so a null or a control of another type gives
// null.
KyGraphic *KyGraphicFromControl(KyControl *p_control) {
  return p_control != nullptr && p_control->gettype() == kKyObjectTypeGraphic ? static_cast<KyGraphic *>(p_control)
                                                                             : nullptr;
}

KyControl *KyGraphic::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  KyGraphic *t_copy = KyNew<KyGraphic>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

// Round is tested first and wins if both cap bits are set; with neither the cap is butt.
uint32_t KyGraphic::getcapstyle() const {
  if (getflag(kKyGraphicFlagRoundCap)) return kKyLineCapRound;
  if (getflag(kKyGraphicFlagSquareCap)) return kKyLineCapSquare;
  return kKyLineCapButt;
}

// All the mask's bits together mean bevel and the high bit alone means miter; whatever else the
// field holds is drawn as round.
uint32_t KyGraphic::getjoinstyle() const {
  switch (m_flags & kKyGraphicFlagJoinMask) {
    case kKyGraphicFlagJoinHigh: return kKyLineJoinMiter;
    case kKyGraphicFlagJoinMask: return kKyLineJoinBevel;
    default: return kKyLineJoinRound;
  }
}

uint32_t KyGraphic::getfillrule() const {
  switch (m_flags & kKyGraphicFlagFillRuleMask) {
    case kKyGraphicFlagFillRuleNonZero: return kKyGraphicFillRuleNonZero;
    case kKyGraphicFlagFillRuleEvenOdd: return kKyGraphicFillRuleEvenOdd;
    default: return kKyGraphicFillRuleNone;
  }
}

// A label that is present is used even when its length is 0; the name is only the fallback for no
// label at all. The slice points into storage it does not own, so it must not outlive the label or
// name.
KyStringSlice KyGraphic::getlabeltext(bool &r_unicode) {
  if (m_label != nullptr) {
    r_unicode = (m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0;
    return KyStringSliceMake(m_label.get(), m_label_length);
  }
  r_unicode = false;
  if (getname() == nullptr || KyNameIsEmpty(getname())) return KyStringSliceMake("", 0);
  return KyNameGetSlice(getname());
}

bool KyGraphic::setpoints(const KyPoint *p_points, uint32_t p_count) {
  if (!m_points.assign(p_points, p_count)) return false;
  // The remembered base describes the points just replaced; a later resize would bring their shape
  // back.
  dropresizebase();
  if (getflag(kKyObjectFlagOpaque)) closepolygons(m_points);
  fitrecttopoints();
  return true;
}

// ---------------------------------------------------------------------------
// Following the rectangle

void KyGraphic::setrect(const KyRectangle &p_rect) {
  if (m_points.count != 0) {
    if (p_rect.width == m_rect.width && p_rect.height == m_rect.height) {
      // The base needs no shift on a move, since it is relative to its box and the new position is
      // added when scaling.
      KyPointListOffset(m_points.get(), m_points.count, p_rect.x - m_rect.x, p_rect.y - m_rect.y);
    } else {
      const KyRectangle t_new = innerrect(p_rect);
      // Recorded once and reused by later resizes. A point at 33 in a width of 100 shrinks to 3 in
      // a width of 10; scaling that 3 back would give 30, while the base gives 33 again.
      if (m_resize_base.get() == nullptr && m_resize_base.assign(m_points.get(), m_points.count)) {
        m_resize_box = innerrect(m_rect);
        KyPoint *t_base = m_resize_base.get();
        KyPointListOffset(t_base, m_resize_base.count, -m_resize_box.x, -m_resize_box.y);
        // A straight two-point line has no extent on one axis: give it one
        // pixel so the scale divides by something.
        if (m_resize_base.count == 2 && t_base[0].x == t_base[1].x) {
          // A vertical line in a box of width 0 becomes x 0 and 1 in a width of 1, so an inner
          // width of 20 puts its ends 20 apart.
          t_base[1].x++;
          m_resize_box.width++;
        }
        if (m_resize_base.count == 2 && t_base[0].y == t_base[1].y) {
          t_base[1].y++;
          m_resize_box.height++;
        }
      }
      // Without a base, or with one of another length, the points stay where they are rather than
      // being scaled from entries that do not match them.
      if (m_resize_base.get() != nullptr && m_resize_base.count == m_points.count)
        ScalePoints(m_resize_base.get(), m_points.get(), m_points.count, m_resize_box, t_new);
    }
  }
  if (m_fill_gradient != nullptr) scalegradient(m_fill_gradient, p_rect);
  if (m_stroke_gradient != nullptr) scalegradient(m_stroke_gradient, p_rect);
  KyControl::setrect(p_rect);
  flushregularpoints();
}

// Relies on m_rect still being the old rectangle, so it has to run before KyControl::setrect.
void KyGraphic::scalegradient(KyGradientFill *x_gradient, const KyRectangle &p_rect) {
  if (p_rect.width == m_rect.width && p_rect.height == m_rect.height) {
    const int32_t dx = p_rect.x - m_rect.x, dy = p_rect.y - m_rect.y;
    KyPoint *t_points[3] = {&x_gradient->origin, &x_gradient->primary, &x_gradient->secondary};
    for (KyPoint *t_point : t_points) {
      t_point->x = static_cast<int16_t>(t_point->x + dx);
      t_point->y = static_cast<int16_t>(t_point->y + dy);
    }
    return;
  }
  const KyRectangle t_new = innerrect(p_rect);
  if (!KyGradientFillHasRelative(x_gradient)) {
    // The box is stored together with the relative points, since they only have meaning against
    // it. In a box 80 wide at x 100, a primary point at 170 is remembered as 70; at a width of 160
    // it becomes 70 * 160 / 80 + 100 = 240.
    x_gradient->box = innerrect(m_rect);
    const KyRectangle &B = x_gradient->box;
    x_gradient->relative_origin = {static_cast<int16_t>(x_gradient->origin.x - B.x),
                                   static_cast<int16_t>(x_gradient->origin.y - B.y)};
    x_gradient->relative_primary = {static_cast<int16_t>(x_gradient->primary.x - B.x),
                                    static_cast<int16_t>(x_gradient->primary.y - B.y)};
    x_gradient->relative_secondary = {static_cast<int16_t>(x_gradient->secondary.x - B.x),
                                      static_cast<int16_t>(x_gradient->secondary.y - B.y)};
  }
  const KyPoint t_base[3] = {x_gradient->relative_origin, x_gradient->relative_primary,
                             x_gradient->relative_secondary};
  // Filled with the current points first, because ScalePoints does not write an axis on which the
  // box has no extent.
  KyPoint t_points[3] = {x_gradient->origin, x_gradient->primary, x_gradient->secondary};
  ScalePoints(t_base, t_points, 3, x_gradient->box, t_new);
  x_gradient->origin = t_points[0];
  x_gradient->primary = t_points[1];
  x_gradient->secondary = t_points[2];
}

// Mirrors the remembered bases only, not the current points: in a box 100 wide, 30 becomes 70.
// Otherwise the next resize would return to the unflipped shape.
void KyGraphic::fliphorizontal() {
  if (m_resize_base.get() != nullptr) {
    KyPoint *t_base = m_resize_base.get();
    for (uint32_t i = 0; i < m_resize_base.count; i++)
      if (t_base[i].x != kKyPointSeparator) t_base[i].x = static_cast<int16_t>(m_resize_box.width - t_base[i].x);
  }
  KyGradientFill *t_gradients[2] = {m_fill_gradient, m_stroke_gradient};
  for (KyGradientFill *t_gradient : t_gradients) {
    // An unset record must be passed over: 100 - (-32768) no longer equals the marker, so the
    // record would look as if it had a base.
    if (t_gradient == nullptr || !KyGradientFillHasRelative(t_gradient)) continue;
    const int32_t w = t_gradient->box.width;
    t_gradient->relative_origin.x = static_cast<int16_t>(w - t_gradient->relative_origin.x);
    t_gradient->relative_primary.x = static_cast<int16_t>(w - t_gradient->relative_primary.x);
    t_gradient->relative_secondary.x = static_cast<int16_t>(w - t_gradient->relative_secondary.x);
  }
}

void KyGraphic::flipvertical() {
  if (m_resize_base.get() != nullptr) {
    KyPoint *t_base = m_resize_base.get();
    // Separators are recognised by x here too, although it is y that is mirrored.
    for (uint32_t i = 0; i < m_resize_base.count; i++)
      if (t_base[i].x != kKyPointSeparator) t_base[i].y = static_cast<int16_t>(m_resize_box.height - t_base[i].y);
  }
  KyGradientFill *t_gradients[2] = {m_fill_gradient, m_stroke_gradient};
  for (KyGradientFill *t_gradient : t_gradients) {
    if (t_gradient == nullptr || !KyGradientFillHasRelative(t_gradient)) continue;
    const int32_t h = t_gradient->box.height;
    t_gradient->relative_origin.y = static_cast<int16_t>(h - t_gradient->relative_origin.y);
    t_gradient->relative_primary.y = static_cast<int16_t>(h - t_gradient->relative_primary.y);
    t_gradient->relative_secondary.y = static_cast<int16_t>(h - t_gradient->relative_secondary.y);
  }
}

void KyGraphic::setpoint(uint32_t p_index, int16_t p_x, int16_t p_y, bool p_commit) {
  if (p_index >= m_points.count) return;
  KyPoint &t_point = m_points.get()[p_index];
  if (t_point.x == p_x && t_point.y == p_y) return;
  // Both rectangles are taken before the point changes; the old effective one is needed at the end
  // to redraw the area the graphic used to cover.
  const KyRectangle t_old_rect = m_rect;
  KyRectangle t_old_effective;
  geteffectiverect(t_old_effective);
  t_point = KyPoint{p_x, p_y};
  dropresizebase();
  // Without p_commit only the point is stored and the base dropped; closing polygons, refitting
  // the rectangle and redrawing are left out.
  if (!p_commit) return;
  if (getflag(kKyObjectFlagOpaque)) closepolygons(m_points);
  fitrecttopoints();
  if (!SameRectangle(t_old_rect, m_rect)) {
    if (m_fill_gradient != nullptr) KyGradientFillUnsetRelative(m_fill_gradient);
    if (resizeparent()) return;
  }
  if (isopen()) invalidateeffectivechanged(t_old_effective);
}

// Includes the edit tool's handles, so that redrawing by this rectangle also covers handles
// outside the graphic. An empty handle rectangle is left out so that its position cannot affect
// the union.
void KyGraphic::geteffectiverect(KyRectangle &r_rect) {
  KyControl::geteffectiverect(r_rect);
  if (m_edit_tool == nullptr) return;
  const KyRectangle t_handles = m_edit_tool->handlesrect();
  if (!KyRectangleIsEmpty(t_handles)) r_rect = KyRectangleUnion(r_rect, t_handles);
}

// The polygon and gradient edit tools.
#include "controls/graphic_tools.h"

#include <cstdint>

#include "controls/gradient_fill.h"
#include "controls/graphic.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "graphics/draw_context.h"
#include "objects/control.h"

namespace {

// The lowest 16-bit value, -32768. With a zero size it makes the rectangle that stands for no
// handle.
constexpr int16_t kNoHandle = static_cast<int16_t>(0x8000);

// Centres the square on the point: with a Kyhandlesize of 8, the point (100, 50) gives the corner
// (96, 46).
KyRectangle HandleSquare(const KyPoint &p_point) {
  return KyRectangle{static_cast<int16_t>(p_point.x - (Kyhandlesize >> 1)),
                     static_cast<int16_t>(p_point.y - (Kyhandlesize >> 1)), static_cast<uint16_t>(Kyhandlesize),
                     static_cast<uint16_t>(Kyhandlesize)};
}

// Sets up the context so that the handles do not depend on the ink, fill or stroke of earlier
// drawing. Both callers turn antialiasing off again when they finish.
void BeginHandles(KyDrawContext *p_context, bool p_antialiased) {
  p_context->setopacity(255);
  p_context->setink(kKyObjectDefaultInk);
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  p_context->setstrokestyle(1, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  p_context->setantialiased(p_antialiased);
}

// Drags points of the graphic's list. A press stores an index and the pointer's offset, moves go
// through setpoint, and the release clears the index. The points are fetched from the graphic
// again in each method, not held between events.
class PolygonTool : public KyGraphicEditTool {
 public:
  explicit PolygonTool(KyGraphic *p_graphic) : KyGraphicEditTool(p_graphic) {}
  uint32_t gettype() const override { return kKyGraphicEditPolygon; }

  // p_index must be below the point count. A separator entry parts two outlines and gives an empty
  // rectangle, so handle numbers stay equal to point indexes.
  KyRectangle handle(uint32_t p_index) {
    const KyPoint &t_point = m_graphic->getpoints()[p_index];
    if (t_point.x == kKyPointSeparator) return KyRectangle{kNoHandle, 0, 0, 0};
    return HandleSquare(t_point);
  }
  int32_t handleat(int16_t p_x, int16_t p_y) override {
    for (uint32_t i = 0; i < m_graphic->getpointcount(); i++)
      if (KyRectangleContainsPoint(handle(i), p_x, p_y)) return static_cast<int32_t>(i);
    return -1;
  }
  KyRectangle handlesrect() override {
    KyRectangle t_rect = {kNoHandle, kNoHandle, 0, 0};
    for (uint32_t i = 0; i < m_graphic->getpointcount(); i++) t_rect = KyRectangleUnion(t_rect, handle(i));
    return t_rect;
  }
  // handleat answers the lowest index, so a press on the joint of a closed outline finds its first
  // point, and the scan below looks for its last. With points (0,0), (50,0), (50,50), (0,0), a
  // press on (0,0) ends with m_taken 3 and m_partner 0.
  bool mousedown(int16_t p_x, int16_t p_y) override {
    m_partner = -1;
    m_taken = handleat(p_x, p_y);
    if (m_taken < 0) return false;
    const KyPoint *p = m_graphic->getpoints();
    const uint32_t n = m_graphic->getpointcount();
    const uint32_t i = static_cast<uint32_t>(m_taken);
    // Keeping the pointer's offset stops the handle from jumping on the first move: a press at
    // (103, 52) on the point (100, 50) keeps (3, 2).
    m_dx = p_x - p[i].x;
    m_dy = p_y - p[i].y;
    if (i == 0 || p[i - 1].x == kKyPointSeparator) {
      uint32_t t_last = i;
      while (t_last + 1 < n && p[t_last + 1].x != kKyPointSeparator) t_last++;
      // A closed outline: its two ends move together.
      if (t_last != i && p[t_last].x == p[i].x && p[t_last].y == p[i].y) {
        m_taken = static_cast<int32_t>(t_last);
        m_partner = static_cast<int32_t>(i);
      }
    }
    return true;
  }
  bool mousemove(int16_t p_x, int16_t p_y) override {
    if (m_taken < 0) return m_graphic->getpointcount() != 0 && handleat(p_x, p_y) >= 0;
    const int16_t x = static_cast<int16_t>(p_x - m_dx), y = static_cast<int16_t>(p_y - m_dy);
    // The last setpoint of a move is the one that passes true, so a joined pair passes it once,
    // after both ends have their new place.
    m_graphic->setpoint(static_cast<uint32_t>(m_taken), x, y, m_partner < 0);
    if (m_partner >= 0) m_graphic->setpoint(static_cast<uint32_t>(m_partner), x, y, true);
    return true;
  }
  bool mouseup() override {
    if (m_taken < 0) return false;
    // m_partner may stay set; mousedown resets it before it is used again.
    m_taken = -1;
    return true;
  }
  void drawhandles(KyDrawContext *p_context) override {
    if (m_graphic->getpointcount() == 0) return;
    BeginHandles(p_context, m_graphic->isantialiased());
    p_context->setforecolor(Kyselectionhandlecolor);
    for (uint32_t i = 0; i < m_graphic->getpointcount(); i++)
      if (m_graphic->getpoints()[i].x != kKyPointSeparator) p_context->fillsector(handle(i), 0, 360, false);
    p_context->setantialiased(false);
  }

 private:
  // An index into the graphic's points, or -1 when no drag is going on.
  int32_t m_taken = -1;
  int32_t m_partner = -1;
  int32_t m_dx = 0;
  int32_t m_dy = 0;
};

class GradientTool : public KyGraphicEditTool {
 public:
  GradientTool(KyGraphic *p_graphic, uint32_t p_mode) : KyGraphicEditTool(p_graphic), m_mode(p_mode) {}
  uint32_t gettype() const override { return m_mode; }

  // The graphic's record of this kind as it is now, or null.
  KyGradientFill *record() const {
    return m_mode == kKyGraphicEditFillGradient ? m_graphic->getfillgradient() : m_graphic->getstrokegradient();
  }
  // Numbers the handles: 0 is the origin, 1 the primary, anything else the secondary. The pointer
  // leads into the record, so it must not be kept longer than the record lives.
  static KyPoint *point(KyGradientFill *p_record, int32_t p_index) {
    return p_index == 0 ? &p_record->origin : p_index == 1 ? &p_record->primary : &p_record->secondary;
  }
  int32_t handleat(int16_t p_x, int16_t p_y) override {
    KyGradientFill *t_record = record();
    if (t_record == nullptr) return -1;
    // Counts down because drawhandles paints handle 2 last: where handles overlap, the one on top
    // is taken.
    for (int32_t i = 2; i >= 0; i--)
      if (KyRectangleContainsPoint(HandleSquare(*point(t_record, i)), p_x, p_y)) return i;
    return -1;
  }
  KyRectangle handlesrect() override {
    KyGradientFill *t_record = record();
    if (t_record == nullptr) return KyRectangle{kNoHandle, kNoHandle, 0, 0};
    KyRectangle t_rect = HandleSquare(t_record->origin);
    t_rect = KyRectangleUnion(t_rect, HandleSquare(t_record->primary));
    return KyRectangleUnion(t_rect, HandleSquare(t_record->secondary));
  }
  bool mousedown(int16_t p_x, int16_t p_y) override {
    KyGradientFill *t_record = record();
    if (t_record == nullptr) return false;
    m_taken = handleat(p_x, p_y);
    if (m_taken < 0) return false;
    // A drag of the primary works out the secondary from these press positions at each move, not
    // from the previous result, so rounding does not build up.
    if (m_taken == 1) {
      // The positions at the press, kept in the remembered-point fields.
      KyGradientFillUnsetRelative(t_record);
      t_record->relative_primary = t_record->primary;
      t_record->relative_secondary = t_record->secondary;
    }
    m_dx = p_x - point(t_record, m_taken)->x;
    m_dy = p_y - point(t_record, m_taken)->y;
    return true;
  }
  bool mousemove(int16_t p_x, int16_t p_y) override {
    KyGradientFill *t_record = record();
    // A gradient removed in the middle of a drag ends the drag.
    if (t_record == nullptr) {
      m_taken = -1;
      return false;
    }
    if (m_taken < 0) return handleat(p_x, p_y) >= 0;
    KyRectangle t_old;
    // Has to be taken before the points change, as it is the old area handed to
    // invalidateeffectivechanged.
    m_graphic->geteffectiverect(t_old);
    const KyPoint t_to = {static_cast<int16_t>(p_x - m_dx), static_cast<int16_t>(p_y - m_dy)};
    const bool t_shift = (Kymodifierstate & kKyModifierStateShift) != 0;
    KyPoint &o = t_record->origin;
    switch (m_taken) {
      case 0:
        if (!t_shift) {
          // o refers into the record, so the distance must be worked out before o is overwritten.
          // With Shift held the origin moves alone.
          const int32_t dx = t_to.x - o.x, dy = t_to.y - o.y;
          t_record->primary = {static_cast<int16_t>(t_record->primary.x + dx),
                               static_cast<int16_t>(t_record->primary.y + dy)};
          t_record->secondary = {static_cast<int16_t>(t_record->secondary.x + dx),
                                 static_cast<int16_t>(t_record->secondary.y + dy)};
        }
        o = t_to;
        break;
      case 1: {
        t_record->primary = t_to;
        // Shift moves the primary alone. Restarting the remembered pair here lets turning and
        // scaling go on from this arrangement, without a jump, once Shift is released.
        if (t_shift) {
          t_record->relative_primary = t_record->primary;
          t_record->relative_secondary = t_record->secondary;
          break;
        }
        // The secondary turns and scales with the primary about the origin:
        // s * p1 / p0 as complex numbers.
        const int64_t p0x = t_record->relative_primary.x - o.x, p0y = t_record->relative_primary.y - o.y;
        const int64_t p1x = t_to.x - o.x, p1y = t_to.y - o.y;
        const int64_t sx = t_record->relative_secondary.x - o.x, sy = t_record->relative_secondary.y - o.y;
        const int64_t n = p0x * p0x + p0y * p0y;
        // n is zero when the primary was pressed while on the origin. There is then no angle or
        // scale to divide by, and the secondary stays where it is.
        if (n > 0) {
          const int64_t t_dot = p1x * p0x + p1y * p0y, t_cross = p1y * p0x - p1x * p0y;
          t_record->secondary = {static_cast<int16_t>(o.x + (t_dot * sx - t_cross * sy) / n),
                                 static_cast<int16_t>(o.y + (t_dot * sy + t_cross * sx) / n)};
        }
        break;
      }
      default: t_record->secondary = t_to; break;
    }
    KyGradientFillUnsetRelative(t_record);
    m_graphic->invalidateeffectivechanged(t_old);
    // Sent last: t_record is not used after it, so a handler that changes the gradient does not
    // leave this method with an old pointer.
    m_graphic->messagewithtwonumbers(Kyname_mouseMove, p_x, p_y);
    return true;
  }
  bool mouseup() override {
    if (m_taken < 0) return false;
    m_taken = -1;
    return true;
  }
  void drawhandles(KyDrawContext *p_context) override {
    KyGradientFill *t_record = record();
    if (t_record == nullptr || Kyscriptdragging) return;
    BeginHandles(p_context, m_graphic->isantialiased());
    p_context->setforecolor(p_context->getblackcolor());
    const KyPoint &o = t_record->origin;
    // The lines come before the handles, so the handles cover their ends.
    p_context->drawline(o.x, o.y, t_record->primary.x, t_record->primary.y);
    p_context->drawline(o.x, o.y, t_record->secondary.x, t_record->secondary.y);
    p_context->setforecolor(Kyselectionhandlecolor);
    for (int32_t i = 0; i < 3; i++) p_context->fillsector(HandleSquare(*point(t_record, i)), 0, 360, false);
    p_context->setantialiased(false);
  }

 private:
  uint32_t m_mode;
  int32_t m_taken = -1;
  int32_t m_dx = 0;
  int32_t m_dy = 0;
};

}  // namespace

// Null also answers a mode that is none of the three, so the caller has to check the result.
KyGraphicEditTool *KyGraphicEditToolNew(KyGraphic *p_graphic, uint32_t p_mode) {
  if (p_mode == kKyGraphicEditPolygon) return KyNew<PolygonTool>(p_graphic);
  if (p_mode == kKyGraphicEditFillGradient || p_mode == kKyGraphicEditStrokeGradient)
    return KyNew<GradientTool>(p_graphic, p_mode);
  return nullptr;
}

// KyGraphic: the vector-shape control. A rectangle, rounded rectangle, oval
// or arc, regular polygon, polygon, freehand curve or line; filled with a
// colour, pattern or gradient, outlined with a line size, dashes, caps,
// joins and arrow heads, with markers at its vertices and a label.
//
// Rules kept here:
// - points are card coordinates; an x of kKyPointSeparator separates
//   polygons; for polygons, curves and lines the rectangle follows the
//   points (unless dontResize), grown by the outline's reach (outerrect,
//   whose exact inverse is innerrect);
// - a resize scales from a base copy of the points taken at the first
//   resize after the points last changed, so resizes never drift;
// - the regular polygon's vertices are rebuilt on the main thread whenever
//   what they depend on changes, under render lock 5; drawing (which may
//   run on a render worker) only reads them under that lock and never
//   writes the graphic;
// - markers are drawn from a copy moved to each vertex, so the marker
//   points never change while drawing;
// - a label longer than the record's 16-bit length is refused when set.
#ifndef KY_CONTROLS_GRAPHIC_H
#define KY_CONTROLS_GRAPHIC_H

#include <cstdint>

#include "core/memory.h"
#include "graphics/draw_context.h"
#include "graphics/gradient_fill_record.h"
#include "objects/control.h"

class KyGraphicEditTool;

enum KyGraphicStyle : uint32_t {
  kKyGraphicStyleRectangle = 0,
  kKyGraphicStyleRoundRect = 1,
  kKyGraphicStylePolygon = 2,
  kKyGraphicStyleCurve = 3,
  kKyGraphicStyleOval = 4,
  kKyGraphicStyleRegular = 5,
  kKyGraphicStyleLine = 6,
};

enum KyGraphicFillRule : uint32_t {
  kKyGraphicFillRuleNone = 0,
  kKyGraphicFillRuleNonZero = 1,
  kKyGraphicFillRuleEvenOdd = 2,
};

// The graphic's bits of the flags word.
enum : uint32_t {
  kKyGraphicFlagStyleMask = 0x7,
  kKyGraphicFlagRoundCap = 0x4000,
  kKyGraphicFlagJoinLow = 0x8000,
  kKyGraphicFlagJoinHigh = 0x10000,
  kKyGraphicFlagJoinMask = 0x18000,
  kKyGraphicFlagMarkerDrawn = 0x20000,
  kKyGraphicFlagMarkerFilled = 0x40000,
  kKyGraphicFlagDontResize = 0x80000,
  kKyGraphicFlagDashes = 0x100000,
  kKyGraphicFlagStartArrow = 0x200000,
  kKyGraphicFlagEndArrow = 0x400000,
  kKyGraphicFlagShowName = 0x800000,
  kKyGraphicFlagAntialiased = 0x1000000,
  kKyGraphicFlagLabel = 0x2000000,
  kKyGraphicFlagSquareCap = 0x4000000,
  kKyGraphicFlagFillRuleMask = 0x30000000,
  kKyGraphicFlagFillRuleNonZero = 0x20000000,
  kKyGraphicFlagFillRuleEvenOdd = 0x30000000,
  kKyGraphicFlagTextAlignCentre = 0x200,
  kKyGraphicFlagTextAlignRight = 0x400,
  kKyGraphicFlagTextAlignMask = 0x600,
};

// The state bit while points are being drawn with a graphic tool.
enum : uint32_t { kKyGraphicStateCreatingPoints = 0x2000 };

// Execution errors of graphic properties.
enum : uint16_t {
  kKyErrorGraphicNotNumber = 233,
  kKyErrorGraphicNotBoolean = 352,
  kKyErrorGraphicTooLong = 361,  // a label or point list the record cannot hold
  kKyErrorGraphicBadFillRule = 659,
  kKyErrorGraphicBadCapStyle = 665,
  kKyErrorGraphicBadJoinStyle = 666,
  kKyErrorGraphicBadEditMode = 704,
};

// Edit modes of the editMode property.
enum : uint32_t {
  kKyGraphicEditNone = 0,
  kKyGraphicEditFillGradient = 1,
  kKyGraphicEditStrokeGradient = 2,
  kKyGraphicEditPolygon = 3,
};

// The most points a line, polygon or curve being drawn may hold.
enum : uint32_t { kKyGraphicMaxDrawnPoints = 3500 };

// A point list the graphic owns.
struct KyGraphicPoints {
  KyOwnedBlock<KyPoint> points;
  uint32_t count = 0;
  void clear() {
    points.reset();
    count = 0;
  }
  // A copy of the list (false when out of memory, the list unchanged).
  bool assign(const KyPoint *p_points, uint32_t p_count);
  KyPoint *get() const { return points.get(); }
};

class KyGraphic : public KyControl {
 public:
  KyGraphic();
  KyGraphic(const KyGraphic &p_source);
  KyGraphic &operator=(const KyGraphic &) = delete;
  ~KyGraphic() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  // The tag has been read by the caller.
  int load(KyStream *p_stream, const char *p_version) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void setrect(const KyRectangle &p_rect) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus getarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, KyName *p_key,
                            bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;
  KyExecStatus setarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
                            bool p_effective) override;
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;
  bool hitrect(const KyRectangle &p_rect) override;
  void fliphorizontal() override;
  void flipvertical() override;
  void geteffectiverect(KyRectangle &r_rect) override;

  uint32_t getstyle() const { return m_flags & kKyGraphicFlagStyleMask; }
  uint32_t getcapstyle() const;
  uint32_t getjoinstyle() const;
  uint32_t getfillrule() const;
  bool isantialiased() const { return getflag(kKyGraphicFlagAntialiased); }
  uint16_t getlinesize() const { return m_line_size; }
  uint32_t getpointcount() const { return m_points.count; }
  const KyPoint *getpoints() const { return m_points.get(); }
  const KyPoint *getmarkerpoints() const { return m_marker_points.get(); }
  uint32_t getmarkerpointcount() const { return m_marker_points.count; }
  KyGradientFill *getfillgradient() const { return m_fill_gradient; }
  KyGradientFill *getstrokegradient() const { return m_stroke_gradient; }
  KyGraphicEditTool *getedittool() const { return m_edit_tool; }
  // Replaces the points (a copy), as the points property does.
  bool setpoints(const KyPoint *p_points, uint32_t p_count);
  // Moves one point (the polygon edit tool); with p_commit the rectangle
  // follows and the graphic redraws.
  void setpoint(uint32_t p_index, int16_t p_x, int16_t p_y, bool p_commit);
  // The label text: the label, else the name; empty when neither.
  KyStringSlice getlabeltext(bool &r_unicode);

  // Geometry (graphic_geometry.cpp).
  KyRectangle outerrect(const KyRectangle &p_box);
  KyRectangle innerrect(const KyRectangle &p_rect);
  void fitrecttopoints();
  // Closes each polygon run of the list that is open; answers whether any
  // point was added.
  bool closepolygons(KyGraphicPoints &x_list);
  // Rebuilds (regular style) or drops the regular polygon's vertices; main
  // thread only.
  void flushregularpoints();
  // The poly sides + 1 vertices for the rectangle into p_points.
  void getregularpoints(const KyRectangle &p_rect, KyPoint *r_points);
  uint16_t arrowlength() const;
  // The sides a regular polygon is drawn with: at least 3, whatever a file
  // held.
  uint32_t polysides() const;
  void scalegradient(KyGradientFill *x_gradient, const KyRectangle &p_rect);

  // Drawing (graphic_draw.cpp).
  void strokepointlist(KyDrawContext *p_context, const KyPoint *p_points, uint32_t p_count);
  void fillpointlist(KyDrawContext *p_context, const KyPoint *p_points, uint32_t p_count);
  void drawarrowhead(KyDrawContext *p_context, const KyPoint &p_from, const KyPoint &p_tip);

 private:
  void setdefaults();
  // What the outline reaches beyond the points on every side.
  int32_t linemargin() const;
  void dropresizebase() { m_resize_base.clear(); }
  void drawstroke(KyDrawContext *p_context, const KyRectangle &p_rect, const KyPoint *p_regular, uint32_t p_count);
  void drawfill(KyDrawContext *p_context, const KyRectangle &p_rect, const KyPoint *p_regular, uint32_t p_count);
  void drawmarkers(KyDrawContext *p_context);
  void drawlabel(KyDrawContext *p_context, const KyRectangle &p_rect);
  void drawlabelline(KyDrawContext *p_context, int16_t p_x, int16_t p_y, int32_t p_width, const KyStringSlice &p_line,
                     bool p_unicode, uint16_t p_style, int32_t p_ascent);
  bool hitshape(const KyRectangle &p_probe);
  // Drawing with the graphic tools (graphic_mouse.cpp).
  bool appendpoint(KyPoint p_point);
  bool drawingpolygon() const;

  // Properties (graphic_props.cpp).
  KyExecStatus setgraphicprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed, bool &r_handled);
  KyExecStatus setpointsprop(KyEvalContext &p_value, bool p_relative, bool p_markers);
  KyExecStatus getpointsprop(KyEvalContext &r_value, bool p_relative, bool p_effective);
  KyExecStatus setdashesprop(KyEvalContext &p_value);
  KyExecStatus setlabelprop(KyEvalContext &p_value, bool p_unicode);
  KyExecStatus getlabelprop(KyEvalContext &r_value, bool p_unicode, bool p_effective);
  KyExecStatus seteditmode(KyEvalContext &p_value);
  KyExecStatus setgradientprop(KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key);
  void afterchange(const KyRectangle &p_old_rect);

  uint16_t m_line_size;
  uint16_t m_angle;
  uint16_t m_start_angle;
  uint16_t m_arc_angle;
  uint16_t m_round_radius;
  uint16_t m_arrow_size;
  uint16_t m_poly_sides;
  uint16_t m_marker_line_size;
  float m_miter_limit;
  KyOwnedBlock<uint8_t> m_dashes;
  uint16_t m_dash_count;
  KyGraphicPoints m_points;
  KyGraphicPoints m_marker_points;
  // Written on the main thread under render lock 5; read by drawing under it.
  KyGraphicPoints m_regular_points;
  KyGraphicPoints m_resize_base;
  KyRectangle m_resize_box;
  KyOwnedBlock<char> m_label;
  uint16_t m_label_length;
  KyGradientFill *m_fill_gradient;    // owned or null
  KyGradientFill *m_stroke_gradient;  // owned or null
  KyGraphicEditTool *m_edit_tool;     // owned or null
};

// Where a point drawn with a graphic tool goes: snapped to the grid and,
// with shift, turned onto the nearest of Kyslices directions from the
// anchor (the distance kept, each component truncated).
KyPoint KyGraphicConstrainedPoint(int16_t p_x, int16_t p_y, const KyPoint &p_anchor, bool p_shift);

// A new graphic, unread, parent the given object.
KyGraphic *KyGraphicNew(KyObject *p_parent);
// The graphic a control is, or null.
KyGraphic *KyGraphicFromControl(KyControl *p_control);
inline bool KyGraphicStyleHasComputedPoints(uint32_t p_style) {
  return p_style == kKyGraphicStyleRectangle || p_style == kKyGraphicStyleRoundRect ||
         p_style == kKyGraphicStyleOval || p_style == kKyGraphicStyleRegular;
}
inline bool KyGraphicStyleHasPoints(uint32_t p_style) {
  return p_style == kKyGraphicStylePolygon || p_style == kKyGraphicStyleCurve || p_style == kKyGraphicStyleLine;
}

#endif

// KyScrollbar: the scrollbar control, in three styles: the plain scrollbar,
// the slider ("scale", optionally showing its value) and the progress bar.
// It maps a numeric range onto a track, moves its thumb with the arrows,
// the page areas, the thumb itself, the middle button and the keys, and
// sends a message for every move.
//
// Rules kept here:
// - the value block of the record holds each value scaled to 0..65535 of
//   the range; a descending range scales by its magnitude, so no negative
//   value is wrapped into 16 bits and a file reads back what it wrote;
// - increments carry the sign of endValue - startValue;
// - one scrollbar at a time is pressed (Kyscrollbarpart and
//   Kyscrollbardragvalue belong to the main thread); drawing reads the
//   scrollbar and writes nothing shared, so it may run on a worker.
#ifndef KY_CONTROLS_SCROLLBAR_H
#define KY_CONTROLS_SCROLLBAR_H

#include <cstdint>

#include "core/memory.h"
#include "objects/control.h"
#include "objects/control_classes.h"

// Style and state bits in the object flags.
enum : uint32_t {
  kKyScrollbarFlagHorizontal = 0x1,
  kKyScrollbarFlagValuesSet = 0x4000,
  kKyScrollbarFlagScale = 0x8000,
  kKyScrollbarFlagCustomRange = 0x10000,
  kKyScrollbarFlagShowValue = 0x20000,
  kKyScrollbarFlagProgress = 0x40000,
};

// The dragging state bit.
enum : uint32_t { kKyScrollbarStateDragging = 0x40 };

// The parts of a bar.
enum : uint16_t {
  kKyScrollbarPartNone = 0,  // none, or the thumb
  kKyScrollbarPartStart = 1,
  kKyScrollbarPartEnd = 2,
  kKyScrollbarPartLineDec = 3,
  kKyScrollbarPartLineInc = 4,
  kKyScrollbarPartPageDec = 5,
  kKyScrollbarPartPageInc = 6,
};

enum : uint16_t { kKyErrorScrollbarNotNumber = 354 };

extern uint16_t Kyscrollbarpart;
extern double Kyscrollbardragvalue;

class KyScrollbar : public KyControl {
 public:
  KyScrollbar();
  KyScrollbar(const KyScrollbar &p_source);
  KyScrollbar &operator=(const KyScrollbar &) = delete;
  ~KyScrollbar() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  // The tag has been read by the caller.
  int load(KyStream *p_stream, const char *p_version) override;
  uint32_t open() override;
  bool keydown(const char *p_text, uint32_t p_keysym) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  void mouseleave() override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  void setrect(const KyRectangle &p_rect) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;
  void getwidgetinfo(KyWidgetInfo &r_info) override;

  // What fields and groups use to publish their scroll state.
  void setembedded() { m_embedded = true; }
  bool isembedded() const { return m_embedded; }
  void setlinkedcontrol(KyControl *p_control) { m_linked = p_control; }
  // Position, thumb size (and page increment), line increment and end; the
  // range starts at 0. No redraw, no message.
  void setvalues(double p_position, double p_thumb_size, double p_line, double p_end);
  // No clamp, no message; redraws when it differs.
  void setthumb(double p_position);
  double getthumb() const { return m_thumb_position; }
  void setborderwidth(uint8_t p_width);
  // Clamps, stores, redraws and sends the message (then "scrollbarDrag"
  // unless handled), and tells the linked control.
  void movethumb(double p_value, KyName *p_message);
  // The thumb rectangle for a value; empty when the bar has none.
  KyRectangle computeparts(double p_value);
  // The object rectangle without the value area.
  KyRectangle getbarrect();
  bool isinactive();
  bool ishorizontal() const { return getflag(kKyScrollbarFlagHorizontal); }
  bool isscale() const { return getflag(kKyScrollbarFlagScale); }
  bool isprogress() const { return getflag(kKyScrollbarFlagProgress); }
  double getstartvalue() const { return m_start_value; }
  double getendvalue() const { return m_end_value; }
  double getthumbsize() const { return m_thumb_size; }
  double getlineincrement() const { return m_line_increment; }
  double getpageincrement() const { return m_page_increment; }
  uint16_t getbarthickness() const { return m_bar_thickness; }
  // The native widget type of the bar.
  uint32_t getwidgettype();

 private:
  void computebarthickness();
  void redrawbar();
  // The position as the numberFormat shows it, in a new block; false when
  // out of memory.
  bool formatvalue(double p_value, KyOwnedBlock<char> &r_text, uint32_t &r_length);
  uint16_t findpart(int16_t p_x, int16_t p_y);
  // Hot tracking of the themed widget's parts.
  void trackhotpart(int16_t p_x, int16_t p_y);
  void redrawdraggedthumb();
  bool setnumberprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed);
  bool setrangeprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed);
  void sendmouseupmessage(uint16_t p_button, bool p_released);
  // Whether the native theme draws this bar's widget.
  bool usestheme();
  // False when the theme did not draw the bar.
  bool drawthemed(KyDrawContext *p_context);
  void drawclassic(KyDrawContext *p_context, const KyRectangle &p_dirty);
  void drawprogress(KyDrawContext *p_context, const KyRectangle &p_inner);
  void drawthumb(KyDrawContext *p_context, const KyRectangle &p_thumb, bool p_active);
  void drawscaleticks(KyDrawContext *p_context, const KyRectangle &p_thumb);
  void drawvaluetext(KyDrawContext *p_context, const KyRectangle &p_thumb);

  double m_thumb_position;
  double m_thumb_size;
  double m_line_increment;
  double m_page_increment;
  double m_start_value;
  double m_end_value;
  KyOwnedBlock<char> m_start_text;
  KyOwnedBlock<char> m_end_text;
  uint16_t m_format_width;
  uint16_t m_format_trailing;
  uint16_t m_format_force;
  uint16_t m_bar_thickness;
  uint8_t m_hot_part;
  bool m_embedded;
  bool m_opened_before;
  KyControl *m_linked;
  // What the theme is handed: startValue, thumbPosition, endValue,
  // thumbSize, pageIncrement, lineIncrement. Each bar has its own, so a
  // draw on a worker thread writes nothing another bar reads.
  double m_theme_values[6];
};

// A new scrollbar, unread, parent the given object.
KyScrollbar *KyScrollbarNew(KyObject *p_parent);
// The scrollbars fields and groups make and drive
// (objects/control_classes.h): embedded bars and their values.
class KyScrollbarClass : public KyScrollbarServices {
 public:
  KyControl *make(KyControl *p_parent, bool p_horizontal) override;
  void setvalues(KyControl *p_scrollbar, int32_t p_position, int32_t p_page, int32_t p_line, int32_t p_maximum,
                 bool p_thumb_only) override;
  int32_t getposition(KyControl *p_scrollbar) override;
  void setembedded(KyControl *p_scrollbar) override;
};

#endif

// KyTooltip: the one engine-internal stack that shows tool tips (Kytooltip).
// A control under the resting mouse hands it its tooltip text; after the
// tooltip delay it opens a small window (mode 14, an override-redirect
// window on X) under the mouse with the text in lines, drawn through the
// stack drawing path; it closes after the display time, when the mouse
// leaves the control or a button goes down.
//
// Rules kept here:
// - the text is borrowed from the target control, which clears it (leave,
//   close, destruction) before the text can go;
// - it receives no script messages (internal) and no script sees it;
// - whether the tip shows is a field of its own: the stack's state bit 15
//   is already the opening bit of every stack.
//
// Main thread only.
#ifndef KY_OBJECTS_TOOLTIP_H
#define KY_OBJECTS_TOOLTIP_H

#include <cstdint>

#include "objects/stack.h"

struct KyFont;
struct KyName;

// KyTooltipFonts: the fonts the tip is measured and drawn with, the text
// layer's. Main thread only.
// - create: a new font record (counted), or false;
// - release: drops one count of a record create made;
// - ascent, descent: of the record's font, in pixels;
// - measure: the width of UTF-16 text in the font.
class KyTooltipFonts {
 public:
  virtual ~KyTooltipFonts() = default;
  virtual bool create(KyName *p_face, uint16_t p_size, uint16_t p_style, KyFont *&r_font) = 0;
  virtual void release(KyFont *p_font) = 0;
  virtual uint16_t ascent(KyFont *p_font) = 0;
  virtual uint16_t descent(KyFont *p_font) = 0;
  virtual int32_t measure(KyFont *p_font, const uint16_t *p_text, uint32_t p_length) = 0;
};

// KyTooltipModeListener: without a native user interface the build mode
// hears of the tips in place of drawing them. Main thread only.
// - shown: a tip at (p_x, p_y) on the screen, in the colour, font and size
//   given, with its text.
// - closed: the tip went.
class KyTooltipModeListener {
 public:
  virtual ~KyTooltipModeListener() = default;
  virtual void shown(int16_t p_x, int16_t p_y, uint16_t p_size, uint8_t p_red, uint8_t p_green, uint8_t p_blue,
                     const char *p_font, const char *p_text) = 0;
  virtual void closed() = 0;
};

class KyTooltip : public KyStack {
 public:
  KyTooltip();
  ~KyTooltip() override;

  uint32_t close() override;
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  bool draw(KyDrawContext *p_context, const KyRectangle &p_dirty) override;

  // Sets or clears the text (null: no tip wanted).
  void settip(const char *p_text);
  // The mouse rests at (x, y) of the object's stack over the object.
  void settarget(int16_t p_x, int16_t p_y, KyObject *p_object);
  void forgettarget(KyObject *p_object);
  // Drops the font, cancels pending tips and closes.
  void clear();
  // Measures, places and opens the tip.
  void layout();

  const char *gettip() const { return m_tip; }
  KyObject *gettarget() const { return m_target; }
  bool isshowing() const { return m_showing; }

 private:
  void cancel();
  void releasetipfont();

  const char *m_tip = nullptr;
  int16_t m_x = 0;
  int16_t m_y = 0;
  KyObject *m_target = nullptr;
  KyFont *m_tip_font = nullptr;
  bool m_showing = false;
};

extern KyTooltip *Kytooltip;

// The tooltip display time and colour.
enum : uint32_t { kKyTooltipDisplayTime = 5000 };
inline constexpr char kKyTooltipColor[] = "255,255,231";

// Makes the tooltip stack (engine start, after the templates) and destroys
// it (shutdown, before the dispatcher).
void KyTooltipCreate();
void KyTooltipDestroy();
// The pointer entered the control: the tooltip window shows its tip.
void KyTooltipShow(KyControl *p_control);
// The control's tooltip text changed while it is the tip's target.
void KyTooltipChanged(KyControl *p_control);
// The pointer left the control, or it goes: its tip closes. A null control
// closes whatever tip shows (a button went down).
void KyTooltipLeave(KyControl *p_control);

#endif

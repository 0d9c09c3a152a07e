// KyFieldScrollbar: the scrollbar a field draws itself while no scrollbar
// control stands in its slot (this build has no scrollbar class): the
// place the field gives it, the values the field publishes (position,
// thumb size, line increment, end of the range; the range starts at 0)
// and a plain drawing of the trough, two arrows and a proportional thumb.
// It answers no mouse; the scrollbar control replaces it whole.
//
// Main thread only.
#ifndef KY_TEXT_FIELD_SCROLLBAR_H
#define KY_TEXT_FIELD_SCROLLBAR_H

#include <cstdint>

#include "core/screen_types.h"

struct KyDrawContext;
class KyControl;

// A rectangle from wide values, clamped to the coordinate and size ranges.
KyRectangle KyFieldRectangle(int64_t p_x, int64_t p_y, int64_t p_width, int64_t p_height);

struct KyFieldScrollbar {
  KyRectangle rect = {0, 0, 0, 0};
  uint16_t border_width = 2;
  int32_t position = 0;
  int32_t thumb_size = 0;
  int32_t line_increment = 0;
  int32_t end_value = 0;

  bool ishorizontal() const { return rect.width > rect.height; }
  void setthumb(int32_t p_position) { position = p_position; }
  void setvalues(int32_t p_position, int32_t p_thumb_size, int32_t p_line_increment, int32_t p_end_value) {
    position = p_position;
    thumb_size = p_thumb_size;
    line_increment = p_line_increment;
    end_value = p_end_value;
  }
  // The trough between the two arrows, inside the frame.
  KyRectangle gettrough() const;
  // The thumb over the trough at the position: its length in proportion to
  // the thumb size over the range, at least 8 pixels; the whole trough when
  // the thumb covers the range.
  KyRectangle getthumbrect() const;
  // Drawn in the owner's colours and look, clipped by the caller.
  void draw(KyDrawContext *p_context, KyControl &p_owner) const;
};

#endif

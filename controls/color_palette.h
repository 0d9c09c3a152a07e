// KyColorPalette: a control showing the screen's standard colour table as a
// grid of cells; a click under the browse tool picks one, which scripts read
// and set as selectedColor and learn of through "mouseDown".
//
// Rules kept here:
// - the grid follows the screen's depth (1: 2x1, 2: 2x2, 4: 4x4, 6: 8x8,
//   anything else 16x16), cell n showing standard colour n;
// - a click picks on the rectangle inset by the border, the same cells the
//   palette draws, so with a border the pick is the cell under the point;
// - the selected colour is not stored: a new palette, a copy and a palette
//   read from a file all start at black.
#ifndef KY_CONTROLS_COLOR_PALETTE_H
#define KY_CONTROLS_COLOR_PALETTE_H

#include <cstdint>

#include "core/geometry.h"
#include "objects/control.h"

enum : uint16_t { kKyErrorColorPaletteBadColor = 109 };

// The grid for a screen depth.
void KyColorPaletteGetGrid(uint16_t p_depth, uint16_t &r_columns, uint16_t &r_rows);
// Cell n of a grid laid on an area: columns and rows split it by integer
// division, so cells differ by at most one pixel.
KyRectangle KyColorPaletteCellRect(const KyRectangle &p_area, uint16_t p_columns, uint16_t p_rows, uint32_t p_cell);
// The cell under a point of the area, or -1 outside it.
int32_t KyColorPaletteCellAt(const KyRectangle &p_area, uint16_t p_columns, uint16_t p_rows, int16_t p_x,
                             int16_t p_y);

class KyColorPalette : public KyControl {
 public:
  KyColorPalette();
  KyColorPalette(const KyColorPalette &p_source);
  KyColorPalette &operator=(const KyColorPalette &) = delete;
  ~KyColorPalette() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  // The tag has been read by the caller.
  int load(KyStream *p_stream, const char *p_version) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;

  // The pixel 0xRRGGBB of the picked colour.
  uint32_t getselectedcolor() const { return m_selected_color; }

 private:
  // The rectangle inside the border, where the cells lie.
  KyRectangle contentrect() const;

  uint32_t m_selected_color;
};

KyColorPalette *KyColorPaletteNew(KyObject *p_parent);

#endif

#include "controls/color_palette.h"

#include "core/color_names.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "graphics/draw_context.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/stack.h"
#include "script/global_settings.h"
#include "script/keyword_codes.h"

#define KY_PALETTE_TRY(p_expression)                        \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

void KyColorPaletteGetGrid(uint16_t p_depth, uint16_t &r_columns, uint16_t &r_rows) {
  switch (p_depth) {
    case 1:
      r_columns = 2;
      r_rows = 1;
      return;
    case 2:
      r_columns = r_rows = 2;
      return;
    case 4:
      r_columns = r_rows = 4;
      return;
    case 6:
      r_columns = r_rows = 8;
      return;
    default:
      r_columns = r_rows = 16;
      return;
  }
}

KyRectangle KyColorPaletteCellRect(const KyRectangle &p_area, uint16_t p_columns, uint16_t p_rows, uint32_t p_cell) {
  const int32_t t_column = static_cast<int32_t>(p_cell % p_columns);
  const int32_t t_row = static_cast<int32_t>(p_cell / p_columns);
  const int32_t t_width = p_area.width, t_height = p_area.height;
  const int32_t t_left = t_column * t_width / p_columns, t_right = (t_column + 1) * t_width / p_columns;
  const int32_t t_top = t_row * t_height / p_rows, t_bottom = (t_row + 1) * t_height / p_rows;
  return KyRectangle{static_cast<int16_t>(p_area.x + t_left), static_cast<int16_t>(p_area.y + t_top),
                     static_cast<uint16_t>(t_right - t_left), static_cast<uint16_t>(t_bottom - t_top)};
}

int32_t KyColorPaletteCellAt(const KyRectangle &p_area, uint16_t p_columns, uint16_t p_rows, int16_t p_x,
                             int16_t p_y) {
  if (p_area.width == 0 || p_area.height == 0 || !KyRectangleContainsPoint(p_area, p_x, p_y)) return -1;
  const int32_t t_row = (int32_t{p_y} - p_area.y) * p_rows / p_area.height;
  const int32_t t_column = (int32_t{p_x} - p_area.x) * p_columns / p_area.width;
  return t_row * p_columns + t_column;
}

KyColorPalette::KyColorPalette() : m_selected_color(0) {}

// A copy starts at black, as a new palette does.
KyColorPalette::KyColorPalette(const KyColorPalette &p_source) : KyControl(p_source), m_selected_color(0) {}

KyColorPalette::~KyColorPalette() = default;

uint32_t KyColorPalette::gettype() { return kKyObjectTypeColorPalette; }

const char *KyColorPalette::gettypename() { return "colorPalette"; }

KyColorPalette *KyColorPaletteNew(KyObject *p_parent) {
  KyColorPalette *t_palette = KyNew<KyColorPalette>();
  if (t_palette != nullptr) t_palette->setparent(p_parent);
  return t_palette;
}

KyControl *KyColorPalette::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  KyColorPalette *t_copy = KyNew<KyColorPalette>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

int KyColorPalette::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  KY_PALETTE_TRY(KyStreamWriteUInt8(kKyColorPaletteRecordTag, p_stream));
  KY_PALETTE_TRY(KyControl::save(p_stream, p_no_id, p_want_extended));
  return KyObjectSaveCustomPropSets(this, p_stream);
}

int KyColorPalette::load(KyStream *p_stream, const char *p_version) {
  KY_PALETTE_TRY(KyControl::load(p_stream, p_version));
  // A record may end the data (an object copy).
  const int t_status = KyObjectLoadCustomPropSets(this, p_stream);
  return t_status == kKyStreamEnd ? kKyStreamDone : t_status;
}

KyRectangle KyColorPalette::contentrect() const { return KyRectangleInset(m_rect, m_border_width); }

namespace {

void PaletteGrid(uint16_t &r_columns, uint16_t &r_rows) {
  KyColorPaletteGetGrid(Kyscreen != nullptr ? Kyscreen->getdepth() : 32, r_columns, r_rows);
}

}  // namespace

void KyColorPalette::draw(KyDrawContext *p_context, const KyRectangle &, bool p_isolated, bool p_sprite) {
  if (!p_isolated && !beginlayer(p_context, p_sprite, m_rect)) return;
  uint16_t t_columns, t_rows;
  PaletteGrid(t_columns, t_rows);
  const KyRectangle t_area = contentrect();
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  const uint32_t t_cells = uint32_t{t_columns} * t_rows;
  for (uint32_t t_cell = 0; t_cell < t_cells; t_cell++) {
    KyColor t_color;
    KyScreenGetStandardColor(t_cell, t_color);
    const KyRectangle t_rect = KyColorPaletteCellRect(t_area, t_columns, t_rows, t_cell);
    p_context->setforecolor(t_color);
    p_context->fillrect(t_rect);
    // Every cell of the picked colour is framed, twins included.
    if ((t_color.pixel & 0xFFFFFF) == m_selected_color) draw3d(p_context, t_rect, kKyBevelRaisedHilited, m_border_width);
  }
  drawshownborder(p_context);
  if (p_isolated) return;
  p_context->end();
  // The handles every control shows while selected under the pointer tool.
  if (getstate(kKyControlStateSelected)) drawselection(p_context);
}

bool KyColorPalette::mousemove(int16_t p_x, int16_t p_y) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return false;
  if (getstate(kKyControlStateMoving) || getstate(kKyControlStateSizing) || getstate(kKyControlStateGrabbed))
    return KyControl::mousemove(p_x, p_y);
  setmouseposition(p_x, p_y);
  if (!KyRectangleContainsPoint(m_rect, p_x, p_y)) return getstate(kKyControlStatePressed);
  const uint32_t t_tool = gettool();
  return t_tool == kKyToolBrowse || t_tool == kKyToolPointer;
}

bool KyColorPalette::mousedown(uint16_t p_button) {
  if (getstate(kKyControlStatePressed)) return false;
  m_state |= kKyControlStatePressed;
  switch (p_button) {
    case 1: {
      const uint32_t t_tool = gettool();
      if (t_tool == kKyToolBrowse) {
        uint16_t t_columns, t_rows;
        PaletteGrid(t_columns, t_rows);
        const int32_t t_cell = KyColorPaletteCellAt(contentrect(), t_columns, t_rows, getmousex(), getmousey());
        if (t_cell >= 0) {
          KyColor t_color;
          KyScreenGetStandardColor(static_cast<uint32_t>(t_cell), t_color);
          m_selected_color = t_color.pixel & 0xFFFFFF;
          if (isopen()) invalidateall();
        }
        messagewithnumber(Kyname_mouseDown, 1);
        return true;
      }
      if (t_tool == kKyToolPointer) {
        mousedownselect(true);
        return true;
      }
      return false;
    }
    case 2:
    case 3:
      messagewithnumber(Kyname_mouseDown, p_button);
      return true;
    default:
      return false;
  }
}

bool KyColorPalette::mouseup(uint16_t p_button, bool p_released) {
  if (!getstate(kKyControlStatePressed)) return false;
  m_state &= ~kKyControlStatePressed;
  switch (p_button) {
    case 1: {
      const uint32_t t_tool = gettool();
      if (t_tool == kKyToolBrowse) {
        messagewithnumber(Kyname_mouseUp, 1);
        return true;
      }
      if (t_tool == kKyToolPointer) {
        endmoveresize(true, p_released);
        return true;
      }
      return false;
    }
    case 2:
    case 3:
      messagewithnumber(Kyname_mouseUp, p_button);
      return true;
    default:
      return false;
  }
}

KyExecStatus KyColorPalette::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                     bool p_effective) {
  if (p_which != kKyPropertySelectedColor) return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  KyColor t_color = {m_selected_color, 0, 0, 0, 0};
  Kyscreen->querycolor(t_color);
  return r_value.setcolor(t_color) ? kKyExecStatusNormal : kKyExecStatusError;
}

KyExecStatus KyColorPalette::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                     bool p_effective) {
  if (p_which != kKyPropertySelectedColor) return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
  KyColor t_color = {0, 0, 0, 0, 0};
  if (!p_value.ensurestring() || !KyScreen::parsecolor(p_value.getstring(), t_color, nullptr)) {
    KyExecErrorAdd(kKyErrorColorPaletteBadColor, 0, 0);
    return kKyExecStatusError;
  }
  Kyscreen->alloccolor(t_color);
  m_selected_color = t_color.pixel & 0xFFFFFF;
  if (isopen()) invalidateall();
  return kKyExecStatusNormal;
}

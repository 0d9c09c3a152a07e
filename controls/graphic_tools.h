// The edit tools a graphic's editMode makes: handles on the points of a
// polygon, or on the three points of a gradient, dragged with the mouse.
//
// Rules kept here:
// - a gradient tool holds no record: it asks the graphic for its current
//   fill or stroke gradient at every use, so a record the graphic released
//   is never touched (with none it does nothing);
// - the taken handle is the only drag state.
#ifndef KY_CONTROLS_GRAPHIC_TOOLS_H
#define KY_CONTROLS_GRAPHIC_TOOLS_H

#include <cstdint>

#include "core/screen_types.h"

class KyGraphic;
struct KyDrawContext;

class KyGraphicEditTool {
 public:
  explicit KyGraphicEditTool(KyGraphic *p_graphic) : m_graphic(p_graphic) {}
  virtual ~KyGraphicEditTool() = default;
  KyGraphicEditTool(const KyGraphicEditTool &) = delete;
  KyGraphicEditTool &operator=(const KyGraphicEditTool &) = delete;

  // kKyGraphicEdit...
  virtual uint32_t gettype() const = 0;
  // Whether the press took a handle.
  virtual bool mousedown(int16_t p_x, int16_t p_y) = 0;
  // A drag, or without one whether the point lies on a handle.
  virtual bool mousemove(int16_t p_x, int16_t p_y) = 0;
  virtual bool mouseup() = 0;
  virtual void drawhandles(KyDrawContext *p_context) = 0;
  // The handle at the point, or -1.
  virtual int32_t handleat(int16_t p_x, int16_t p_y) = 0;
  virtual KyRectangle handlesrect() = 0;

 protected:
  KyGraphic *m_graphic;  // borrowed: the graphic owns the tool
};

// A new tool of the mode (polygon, fill or stroke gradient), or null when
// out of memory.
KyGraphicEditTool *KyGraphicEditToolNew(KyGraphic *p_graphic, uint32_t p_mode);

#endif

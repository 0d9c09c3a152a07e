// The graphics library's float rectangle, a value record.
#ifndef KY_GRAPHICS_GFX_RECTANGLE_H
#define KY_GRAPHICS_GFX_RECTANGLE_H

struct KyGfxRectangle {
  float x;
  float y;
  float width;
  float height;
};

#endif

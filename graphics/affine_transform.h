// KyGfxAffineTransform: a 2-D affine map, x' = a x + c y + tx and
// y' = b x + d y + ty, as the graphics library keeps it.
#ifndef KY_GRAPHICS_AFFINE_TRANSFORM_H
#define KY_GRAPHICS_AFFINE_TRANSFORM_H

struct KyGfxAffineTransform {
  float a;
  float b;
  float c;
  float d;
  float tx;
  float ty;
};

#endif

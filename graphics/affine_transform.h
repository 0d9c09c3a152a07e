// KyGfxAffineTransform: a 2-D affine map, x' = a x + c y + tx and
// y' = b x + d y + ty, as the graphics library keeps it. The operations are
// pure and answer by value; single precision throughout, so results repeat
// bit for bit wherever they are computed.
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

struct KyGfxPoint {
  float x;
  float y;
};

// A vector: transforms ignore the translation.
struct KyGfxSize {
  float width;
  float height;
};

KyGfxAffineTransform KyGfxAffineTransformMakeIdentity();
KyGfxAffineTransform KyGfxAffineTransformMakeRotation(float p_degrees);
KyGfxAffineTransform KyGfxAffineTransformMakeTranslation(float p_tx, float p_ty);
KyGfxAffineTransform KyGfxAffineTransformMakeScale(float p_sx, float p_sy);
// Applies t2 first, then t1.
KyGfxAffineTransform KyGfxAffineTransformConcat(const KyGfxAffineTransform &p_t1, const KyGfxAffineTransform &p_t2);
// Each applies t first, then the new map.
KyGfxAffineTransform KyGfxAffineTransformRotate(const KyGfxAffineTransform &p_t, float p_degrees);
KyGfxAffineTransform KyGfxAffineTransformTranslate(const KyGfxAffineTransform &p_t, float p_tx, float p_ty);
KyGfxAffineTransform KyGfxAffineTransformScale(const KyGfxAffineTransform &p_t, float p_sx, float p_sy);
// No test for a zero determinant: callers that may hold one check first.
KyGfxAffineTransform KyGfxAffineTransformInvert(const KyGfxAffineTransform &p_t);
bool KyGfxAffineTransformIsIdentity(const KyGfxAffineTransform &p_t);

KyGfxPoint KyGfxPointApplyAffineTransform(const KyGfxPoint &p_point, const KyGfxAffineTransform &p_t);
KyGfxSize KyGfxSizeApplyAffineTransform(const KyGfxSize &p_size, const KyGfxAffineTransform &p_t);

#endif

// Pixel routines of the image editing commands and their neighbours:
// rotation by any angle (quarter turns as exact pixel moves, the rest by
// nearest pixel or bilinear smoothing), the two-channel blend the smooth
// rotation uses, and PNG bytes of a bitmap for the clipboard.
//
// Every routine that makes a bitmap answers false and leaves nothing
// allocated when memory runs out; the source is never changed.
#ifndef KY_IMAGES_IMAGE_EDIT_H
#define KY_IMAGES_IMAGE_EDIT_H

#include <cstdint>

#include "graphics/bitmap.h"
#include "script/shared_data.h"

// Each 8-bit channel (wp x p + wq x q) / 255 rounded; wp + wq at most 255.
inline uint32_t KyPixelInterpolate(uint32_t p_p, uint32_t p_wp, uint32_t p_q, uint32_t p_wq) {
  uint32_t t_rb = (p_p & 0x00FF00FF) * p_wp + (p_q & 0x00FF00FF) * p_wq + 0x00800080;
  t_rb = ((t_rb + ((t_rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  uint32_t t_ag = ((p_p >> 8) & 0x00FF00FF) * p_wp + ((p_q >> 8) & 0x00FF00FF) * p_wq + 0x00800080;
  t_ag = (t_ag + ((t_ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
  return t_rb | t_ag;
}

// A new bitmap of the source turned anticlockwise by the angle in degrees
// (90 takes the top right corner to the top left), for angles in
// 0 ... 359. The quarter turn
// nearest the angle is an exact move; what remains (-45 ... 45) is
// resampled, bilinear with p_smooth (meant for premultiplied pixels).
// Pixels outside the source take p_background.
bool KyBitmapRotate(const KyBitmap *p_bitmap, double p_angle, bool p_smooth, uint32_t p_background,
                    KyBitmap *&r_bitmap);
bool KyBitmapRotateNearest(const KyBitmap *p_bitmap, double p_angle, uint32_t p_background, KyBitmap *&r_bitmap);
bool KyBitmapRotateSmooth(const KyBitmap *p_bitmap, double p_angle, uint32_t p_background, KyBitmap *&r_bitmap);
// Of a free rotation: ceil(|cos| w + |sin| h) x ceil(|cos| h + |sin| w),
// each at most 65535.
void KyBitmapRotatedSize(uint32_t p_width, uint32_t p_height, double p_angle, uint32_t &r_width,
                         uint32_t &r_height);

// PNG bytes of the (straight) bitmap as a new shared data of count 1.
bool KyBitmapEncodePng(const KyBitmap *p_bitmap, KySharedData *&r_data);

#endif

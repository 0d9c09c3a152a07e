// KyImageDescriptor: what KyDrawContext::drawimage draws. Image users fill
// one in for each draw; the context only reads it and keeps nothing.
//
// A descriptor with a centre rectangle and no rotation or skew (b and c of
// the transform 0) is drawn in nine parts: the corners at their size, the
// edges stretched along one axis and the centre along both. Every other
// descriptor draws the whole image, under the transform when there is one.
#ifndef KY_GRAPHICS_IMAGE_DESCRIPTOR_H
#define KY_GRAPHICS_IMAGE_DESCRIPTOR_H

#include <cstdint>

#include "graphics/affine_transform.h"
#include "graphics/gfx_rectangle.h"

struct KyGfxImage;

enum : uint32_t {
  kKyImageDescriptorHasTransform = 0x01,
  kKyImageDescriptorHasCentre = 0x02,
};

struct KyImageDescriptor {
  uint32_t flags;
  // Applied about the image's origin.
  KyGfxAffineTransform transform;
  // In the image's logical units.
  KyGfxRectangle centre;
  // Handed to the library as it is.
  uint32_t filter;
  // Image pixels per logical unit; 0 means 1.
  float x_scale;
  float y_scale;
  KyGfxImage *image;  // borrowed
};

#endif

/*
 * Keeps a shared, reference-counted source of tiles and hands out, for each use, an image together
 * with the transform that places it. Raster patterns give out their own image and fixed transform.
 * Patterns over a representation lock its first frame at a density taken from the device
 * transform, then give out either that frame or, when the pattern rotates or skews, a copy
 * rendered through the transform and cached by frame scale. Each successful KyPatternLockImage
 * must be paired with KyPatternUnlockImage, because the image comes with a reference of its own.
 */
#include "images/pattern.h"

#include <atomic>
#include <cmath>

#include "core/memory.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_rectangle.h"
#include "images/bitmap_frames.h"
#include "images/image.h"
#include "images/image_rep.h"

struct KyPattern {
  KyImageRep *source;  // retained, or null
  KyGfxAffineTransform transform;
  uint32_t filter;
  KyGfxImage *image;  // retained, or null; exactly one of source and image
  // A rotated or skewed source's first frame rendered through the
  // transform, for frames of the cached scales; under Kyimagereplock.
  KyGfxImage *cached_image;
  KyGfxAffineTransform cached_transform;
  float cached_x_scale;
  float cached_y_scale;
  uint32_t renders;
  std::atomic<uint32_t> references;
};

namespace {

// Leaves source and image both null; the creating function must set one of them before the pattern
// is used. The single reference belongs to the caller.
bool NewPattern(const KyGfxAffineTransform &p_transform, uint32_t p_filter, KyPattern *&r_pattern) {
  KyPattern *t_pattern = KyNew<KyPattern>();
  if (t_pattern == nullptr) return false;
  t_pattern->source = nullptr;
  t_pattern->transform = p_transform;
  t_pattern->filter = p_filter;
  t_pattern->image = nullptr;
  t_pattern->cached_image = nullptr;
  t_pattern->cached_transform = KyGfxAffineTransformMakeIdentity();
  t_pattern->cached_x_scale = 0.0f;
  t_pattern->cached_y_scale = 0.0f;
  t_pattern->renders = 0;
  t_pattern->references = 1;
  r_pattern = t_pattern;
  return true;
}

// The frame's image drawn through p_transform into a bitmap of the bounds
// it covers; r_origin is where the bitmap's top left lies.
bool RenderTransformed(KyGfxImage *p_image, const KyGfxAffineTransform &p_transform, uint32_t p_filter,
                       KyGfxImage *&r_image, KyGfxPoint &r_origin) {
  const float t_width = static_cast<float>(KyGfxImageGetWidth(p_image));
  const float t_height = static_cast<float>(KyGfxImageGetHeight(p_image));
  const KyGfxRectangle t_bounds =
      KyGfxRectangleApplyAffineTransform(KyGfxRectangle{0.0f, 0.0f, t_width, t_height}, p_transform);
  // The edges are rounded outward so no partly covered pixel is lost: a box from -2.3 to 8.2 gives
  // left -3 and a width of 12.
  const float t_left = std::floor(t_bounds.x);
  const float t_top = std::floor(t_bounds.y);
  const float t_w = std::ceil(t_bounds.x + t_bounds.width) - t_left;
  const float t_h = std::ceil(t_bounds.y + t_bounds.height) - t_top;
  // Written as a negated "in range" test so that NaN bounds fail too, before the casts to
  // unsigned.
  if (!(t_w >= 1.0f && t_h >= 1.0f && t_w <= 32767.0f && t_h <= 32767.0f)) return false;
  KyBitmapFrame t_frame{};
  if (!KyBitmapCreate(static_cast<uint32_t>(t_w), static_cast<uint32_t>(t_h), t_frame.bitmap)) return false;
  KyGfxContext *t_gfx = nullptr;
  if (!KyGfxContextCreateWithPixels(t_frame.bitmap->width, t_frame.bitmap->height, t_frame.bitmap->stride,
                                    t_frame.bitmap->pixels, true, t_gfx)) {
    KyBitmapDestroy(t_frame.bitmap);
    return false;
  }
  // Shifts the transformed picture so that its top left bounds corner falls on pixel (0, 0);
  // r_origin later undoes the shift.
  KyGfxContextConcatCTM(t_gfx, KyGfxAffineTransformConcat(KyGfxAffineTransformMakeTranslation(-t_left, -t_top),
                                                          p_transform));
  KyGfxContextDrawImage(t_gfx, p_image, KyGfxRectangle{0.0f, 0.0f, t_width, t_height}, p_filter);
  // The context draws into the bitmap's pixels, so it is released before the bitmap is handed on
  // or destroyed.
  KyGfxContextRelease(t_gfx);
  // Only on failure is the bitmap still this function's to destroy.
  if (!KyBitmapFrameToImageFrame(t_frame, true, r_image)) {
    KyBitmapDestroy(t_frame.bitmap);
    return false;
  }
  r_origin = KyGfxPoint{t_left, t_top};
  return true;
}

// A frame scale of 0 counts as 1, which keeps the division in KyPatternLockImage finite.
float FrameScale(float p_scale) { return p_scale != 0.0f ? p_scale : 1.0f; }

}  // namespace

bool KyPatternCreateWithRep(KyImageRep *p_rep, const KyGfxAffineTransform &p_transform, uint32_t p_filter,
                            KyPattern *&r_pattern) {
  if (!NewPattern(p_transform, p_filter, r_pattern)) return false;
  // Retained only after the allocation succeeded, so a failure leaves no reference behind.
  r_pattern->source = p_rep->retain();
  return true;
}

bool KyPatternCreateWithRaster(const KyGfxRaster &p_raster, float p_scale, uint32_t p_filter, KyPattern *&r_pattern) {
  KyGfxImage *t_image = nullptr;
  if (!KyGfxImageCreateWithRasterAllocated(p_raster, t_image)) return false;
  // The scale becomes the pattern's transform: a raster 200 wide at 0.5 covers 100 units.
  if (!NewPattern(KyGfxAffineTransformMakeScale(p_scale, p_scale), p_filter, r_pattern)) {
    KyGfxImageRelease(t_image);
    return false;
  }
  r_pattern->image = t_image;
  return true;
}

KyPattern *KyPatternRetain(KyPattern *p_pattern) {
  // Relaxed order is enough, since the caller must already hold a reference that keeps the pattern
  // alive.
  if (p_pattern != nullptr) p_pattern->references.fetch_add(1, std::memory_order_relaxed);
  return p_pattern;
}

void KyPatternRelease(KyPattern *p_pattern) {
  // fetch_sub gives the count before the decrement, so 1 marks the last owner. Acquire-release
  // order makes the other owners' writes visible before the pattern is torn down.
  if (p_pattern == nullptr || p_pattern->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (p_pattern->image != nullptr) KyGfxImageRelease(p_pattern->image);
  if (p_pattern->cached_image != nullptr) KyGfxImageRelease(p_pattern->cached_image);
  if (p_pattern->source != nullptr) p_pattern->source->release();
  delete p_pattern;
}

bool KyPatternIsOpaque(const KyPattern *p_pattern) {
  return p_pattern != nullptr && p_pattern->image != nullptr && KyGfxImageIsOpaque(p_pattern->image);
}

// Gives the filter the pattern was made with, not a scale factor.
bool KyPatternGetScale(const KyPattern *p_pattern, uint32_t &r_filter) {
  if (p_pattern == nullptr) return false;
  r_filter = p_pattern->filter;
  return true;
}

bool KyPatternGetSize(const KyPattern *p_pattern, uint32_t &r_width, uint32_t &r_height) {
  if (p_pattern == nullptr) return false;
  uint32_t t_width = 0;
  uint32_t t_height = 0;
  if (p_pattern->image != nullptr) {
    t_width = KyGfxImageGetWidth(p_pattern->image);
    t_height = KyGfxImageGetHeight(p_pattern->image);
  } else if (!p_pattern->source->getgeometry(t_width, t_height)) {
    return false;
  }
  // Only the size of the box is used, not its position: a 10 x 10 image turned by 45 degrees
  // measures about 14.14 and answers 15 x 15.
  const KyGfxRectangle t_bounds = KyGfxRectangleApplyAffineTransform(
      KyGfxRectangle{0.0f, 0.0f, static_cast<float>(t_width), static_cast<float>(t_height)}, p_pattern->transform);
  r_width = static_cast<uint32_t>(std::ceil(t_bounds.width));
  r_height = static_cast<uint32_t>(std::ceil(t_bounds.height));
  return true;
}

bool KyPatternIsRectilinear(const KyGfxAffineTransform &p_transform) {
  // Exact comparison: flips pass, while a quarter turn does not, as it has nonzero b and c.
  return p_transform.b == 0.0f && p_transform.c == 0.0f;
}

bool KyPatternLockImage(KyPattern *p_pattern, const KyGfxAffineTransform &p_device, KyGfxImage *&r_image,
                        KyGfxAffineTransform &r_transform) {
  if (p_pattern == nullptr) return false;
  if (p_pattern->image != nullptr) {
    r_image = KyGfxImageRetain(p_pattern->image);
    r_transform = p_pattern->transform;
    return true;
  }
  const KyGfxAffineTransform &t_t = p_pattern->transform;
  const float t_density = KyImageGetTransformScale(KyGfxAffineTransformConcat(t_t, p_device));
  KyImageFrame t_frame{};
  if (!p_pattern->source->lockframe(0, t_density, t_frame)) return false;
  const float t_sx = FrameScale(t_frame.x_scale);
  const float t_sy = FrameScale(t_frame.y_scale);
  // Maps frame pixels back to image units: at a frame scale of 2, pixel 10 lies at 5.
  const KyGfxAffineTransform t_s = KyGfxAffineTransformMakeScale(1.0f / t_sx, 1.0f / t_sy);
  bool t_locked = true;
  if (KyPatternIsRectilinear(t_t)) {
    r_image = KyGfxImageRetain(t_frame.image);
    r_transform = KyGfxAffineTransformConcat(t_t, t_s);
  } else {
    KyImageRepLock t_lock;
    // One rendering is kept at a time, so a frame of another scale replaces it. Callers still
    // holding the old image keep it alive through their own reference.
    if (p_pattern->cached_image != nullptr &&
        (p_pattern->cached_x_scale != t_sx || p_pattern->cached_y_scale != t_sy)) {
      KyGfxImageRelease(p_pattern->cached_image);
      p_pattern->cached_image = nullptr;
    }
    if (p_pattern->cached_image == nullptr) {
      // Frame pixels to object space is T S; rendered through
      // R = S^-1 T S, a rendered pixel at c lies at S (c + origin).
      const KyGfxAffineTransform t_r =
          KyGfxAffineTransformConcat(KyGfxAffineTransformInvert(t_s), KyGfxAffineTransformConcat(t_t, t_s));
      KyGfxImage *t_rendered = nullptr;
      KyGfxPoint t_origin{};
      if (RenderTransformed(t_frame.image, t_r, p_pattern->filter, t_rendered, t_origin)) {
        p_pattern->cached_image = t_rendered;
        // Rotation and skew are already in the pixels, so this transform only scales and shifts.
        p_pattern->cached_transform =
            KyGfxAffineTransformConcat(t_s, KyGfxAffineTransformMakeTranslation(t_origin.x, t_origin.y));
        p_pattern->cached_x_scale = t_sx;
        p_pattern->cached_y_scale = t_sy;
        p_pattern->renders++;
      }
    }
    // A failed rendering leaves the cache empty: the call answers false with its results unset,
    // and the next call tries again.
    t_locked = p_pattern->cached_image != nullptr;
    if (t_locked) {
      // Retained while the lock is held, so another thread replacing the cache cannot free the
      // image first.
      r_image = KyGfxImageRetain(p_pattern->cached_image);
      r_transform = p_pattern->cached_transform;
    }
  }
  // Reached on success and failure alike, to balance lockframe; r_image stays usable through its
  // own reference.
  p_pattern->source->unlockframe(0, t_frame);
  return t_locked;
}

void KyPatternUnlockImage(KyPattern *p_pattern, KyGfxImage *p_image) {
  if (p_pattern != nullptr && p_image != nullptr) KyGfxImageRelease(p_image);
}

uint32_t KyPatternGetRenderCount(const KyPattern *p_pattern) {
  // The counter changes under this lock, so it is read under it too. The pattern must not be null.
  KyImageRepLock t_lock;
  return p_pattern->renders;
}

// KyPattern: an image to tile where an object's colour slot holds a
// pattern. It holds either a representation (tiled at the scale of the
// device it is drawn to, its first frame) or a graphics image of its own,
// with the transform from the pattern's image space to the object's.
//
// A pattern that rotates or skews cannot tile the decoded frame directly:
// its frame is rendered through the transform once for each frame scale
// and the result kept (the cached image), read and replaced only under
// Kyimagereplock, since render workers lock patterns too. Reference counts
// are atomic.
#ifndef KY_IMAGES_PATTERN_H
#define KY_IMAGES_PATTERN_H

#include <cstdint>

#include "graphics/affine_transform.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_pixels.h"

class KyImageRep;

struct KyPattern;

// Over a representation (retained), with a transform and filter.
bool KyPatternCreateWithRep(KyImageRep *p_rep, const KyGfxAffineTransform &p_transform, uint32_t p_filter,
                            KyPattern *&r_pattern);
// Over a copy of the raster's pixels, scaled by p_scale.
bool KyPatternCreateWithRaster(const KyGfxRaster &p_raster, float p_scale, uint32_t p_filter, KyPattern *&r_pattern);
KyPattern *KyPatternRetain(KyPattern *p_pattern);
void KyPatternRelease(KyPattern *p_pattern);

// Only a raster pattern whose image is opaque.
bool KyPatternIsOpaque(const KyPattern *p_pattern);
bool KyPatternGetScale(const KyPattern *p_pattern, uint32_t &r_filter);
// The bounds of the image's pixel rectangle through the transform, rounded
// up to whole pixels.
bool KyPatternGetSize(const KyPattern *p_pattern, uint32_t &r_width, uint32_t &r_height);
// The image to tile (retained: give it back with KyPatternUnlockImage) and
// the transform to tile it with, for a device transform.
bool KyPatternLockImage(KyPattern *p_pattern, const KyGfxAffineTransform &p_device, KyGfxImage *&r_image,
                        KyGfxAffineTransform &r_transform);
void KyPatternUnlockImage(KyPattern *p_pattern, KyGfxImage *p_image);
// Neither rotates nor skews.
bool KyPatternIsRectilinear(const KyGfxAffineTransform &p_transform);
// How often a rotated or skewed pattern's frame has been rendered (a
// pattern renders once for each frame scale it is drawn at).
uint32_t KyPatternGetRenderCount(const KyPattern *p_pattern);

#endif

// The library's shared resources other than contexts and paths:
// KyGfxImage (immutable pixels, shared across threads, counted with locked
// operations), and the pattern, gradient and dash records a drawing state
// names (plain counts, one thread at a time). Retain passes null through and
// release ignores it.
#ifndef KY_GRAPHICS_GFX_IMAGE_H
#define KY_GRAPHICS_GFX_IMAGE_H

#include <cstdint>

#include "graphics/affine_transform.h"
#include "graphics/gfx_pixels.h"

struct KyGfxImage;
struct KyGfxPattern;
struct KyGfxGradient;
struct KyGfxDashes;
struct KyGfxContext;

// How a raster's pixels reach a bitmap.
enum KyGfxCopyMode : uint32_t {
  kKyGfxCopyModeShare = 0,     // the caller's pixels, which must outlive the bitmap
  kKyGfxCopyModeCopy = 1,      // an immutable copy held by the bitmap
  kKyGfxCopyModeAllocate = 2,  // new pixels owned by the bitmap
};

bool KyGfxImageCreateWithRaster(const KyGfxRaster &p_raster, KyGfxCopyMode p_mode, KyGfxImage *&r_image);
bool KyGfxImageCreateWithRasterNoCopy(const KyGfxRaster &p_raster, KyGfxImage *&r_image);
bool KyGfxImageCreateWithRasterCopy(const KyGfxRaster &p_raster, KyGfxImage *&r_image);
bool KyGfxImageCreateWithRasterAllocated(const KyGfxRaster &p_raster, KyGfxImage *&r_image);
KyGfxImage *KyGfxImageRetain(KyGfxImage *p_image);
void KyGfxImageRelease(KyGfxImage *p_image);
bool KyGfxImageIsValid(const KyGfxImage *p_image);
uint32_t KyGfxImageGetWidth(const KyGfxImage *p_image);
uint32_t KyGfxImageGetHeight(const KyGfxImage *p_image);
bool KyGfxImageIsOpaque(const KyGfxImage *p_image);
// Format 3 for alpha-8, 0 opaque, 1 premultiplied; valid while the image is.
bool KyGfxImageGetRaster(const KyGfxImage *p_image, KyGfxRaster &r_raster);
// The 32-bit word at (x, y), or the byte of an alpha-8 image.
bool KyGfxImageGetPixel(const KyGfxImage *p_image, uint32_t p_x, uint32_t p_y, uint32_t &r_pixel);
bool KyGfxImageHasPartialTransparency(const KyGfxImage *p_image);

// Filter values of patterns, gradients and image drawing.
enum KyGfxFilter : uint32_t {
  kKyGfxFilterNone = 0,
  kKyGfxFilterLow = 1,
  kKyGfxFilterMedium = 2,
  kKyGfxFilterHigh = 3,
};

// An image repeated in both directions, placed by a transform from pattern
// space to user space.
bool KyGfxPatternCreate(KyGfxImage *p_image, const KyGfxAffineTransform &p_transform, uint32_t p_filter,
                        KyGfxPattern *&r_pattern);
KyGfxPattern *KyGfxPatternRetain(KyGfxPattern *p_pattern);
void KyGfxPatternRelease(KyGfxPattern *p_pattern);
// The size of one tile of the pattern's image (0 by 0 for none).
void KyGfxPatternGetTileSize(const KyGfxPattern *p_pattern, uint32_t &r_width, uint32_t &r_height);
// Fills of the context from now on tile the pattern (null does nothing).
void KyGfxContextSetFillWithPattern(KyGfxContext *p_context, const KyGfxPattern *p_pattern);

// Gradient kinds: "linear", "radial", "conical", "diamond", "spiral", "xy",
// "sqrtxy".
enum KyGfxGradientKind : uint32_t {
  kKyGfxGradientLinear = 0,
  kKyGfxGradientRadial = 1,
  kKyGfxGradientConical = 2,
  kKyGfxGradientDiamond = 3,
  kKyGfxGradientSpiral = 4,
  kKyGfxGradientXY = 5,
  kKyGfxGradientSqrtXY = 6,
};

// Colours are packed non-premultiplied words, stops offsets 0-1; both
// arrays are copied.
bool KyGfxGradientCreate(uint32_t p_kind, const float *p_stops, const uint32_t *p_colors, uint32_t p_count,
                         bool p_mirror, bool p_wrap, uint32_t p_repeats, const KyGfxAffineTransform &p_transform,
                         uint32_t p_filter, KyGfxGradient *&r_gradient);
KyGfxGradient *KyGfxGradientRetain(KyGfxGradient *p_gradient);
void KyGfxGradientRelease(KyGfxGradient *p_gradient);

// Lengths alternately on and off, copied.
bool KyGfxDashesCreate(float p_phase, const float *p_lengths, uint32_t p_count, KyGfxDashes *&r_dashes);
KyGfxDashes *KyGfxDashesRetain(KyGfxDashes *p_dashes);
void KyGfxDashesRelease(KyGfxDashes *p_dashes);

#endif

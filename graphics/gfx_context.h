// KyGfxContext: the library's drawing target, a reference-counted handle
// over a stack of layers (each a Cairo image surface; the base layer draws
// into the pixels the context was made on), a stack of drawing states and
// the path being built.
//
// A context whose valid flag is clear, or a null one, ignores every
// drawing and state operation. A failed operation (memory, a Cairo object
// that cannot be made, a restore with nothing saved, a path refused) clears
// the flag and nothing sets it again: callers test KyGfxContextIsValid once
// when a drawing pass ends. The bounds queries and the device transform
// answer regardless of the flag.
//
// The transform and the clip live in the top layer's canvas and are saved
// and restored with the state. Opacity applies to 32-bit images and to the
// compositing of layers only; the blend mode to everything drawn.
#ifndef KY_GRAPHICS_GFX_CONTEXT_H
#define KY_GRAPHICS_GFX_CONTEXT_H

#include <cstdint>

#include "graphics/affine_transform.h"
#include "graphics/gfx_blend_mode.h"
#include "graphics/gfx_pixels.h"
#include "graphics/gfx_rectangle.h"

struct KyGfxContext;
struct KyGfxImage;
struct KyGfxPath;
struct KyGfxRegion;

enum KyGfxFillRule : uint32_t {
  kKyGfxFillRuleNonZero = 0,
  kKyGfxFillRuleEvenOdd = 1,
};
enum KyGfxPaintStyle : uint32_t {
  kKyGfxPaintStylePlain = 0,
  kKyGfxPaintStyleStippled = 1,  // a one-pixel checkerboard of the covered pixels
};
enum KyGfxJoinStyle : uint32_t {
  kKyGfxJoinBevel = 0,
  kKyGfxJoinRound = 1,
  kKyGfxJoinMiter = 2,
};
enum KyGfxCapStyle : uint32_t {
  kKyGfxCapButt = 0,
  kKyGfxCapRound = 1,
  kKyGfxCapSquare = 2,
};

// Creators answer false, free what they made and leave the out-parameter
// alone when they fail. The pixels of a new buffer are not cleared.
bool KyGfxContextCreate(uint32_t p_width, uint32_t p_height, bool p_has_alpha, KyGfxContext *&r_context);
bool KyGfxContextCreateWithPixels(uint32_t p_width, uint32_t p_height, uint32_t p_stride, void *p_pixels,
                                  bool p_has_alpha, KyGfxContext *&r_context);
// Formats 0, 1 and 3 are drawn into in place; a non-premultiplied raster
// gets a private premultiplied copy, so drawing never reaches it.
bool KyGfxContextCreateWithRaster(const KyGfxRaster &p_raster, KyGfxContext *&r_context);
KyGfxContext *KyGfxContextRetain(KyGfxContext *p_context);
void KyGfxContextRelease(KyGfxContext *p_context);
bool KyGfxContextIsValid(const KyGfxContext *p_context);

void KyGfxContextSave(KyGfxContext *p_context);
// With nothing saved the context becomes invalid.
void KyGfxContextRestore(KyGfxContext *p_context);

void KyGfxContextSetOpacity(KyGfxContext *p_context, float p_opacity);
void KyGfxContextSetBlendMode(KyGfxContext *p_context, KyGfxBlendMode p_mode);
void KyGfxContextSetShouldAntialias(KyGfxContext *p_context, bool p_antialias);
void KyGfxContextSetFillRule(KyGfxContext *p_context, uint32_t p_rule);
void KyGfxContextSetFillRGBAColor(KyGfxContext *p_context, float p_red, float p_green, float p_blue, float p_alpha);
void KyGfxContextSetFillPattern(KyGfxContext *p_context, KyGfxImage *p_image, const KyGfxAffineTransform &p_transform,
                                uint32_t p_filter);
void KyGfxContextSetFillGradient(KyGfxContext *p_context, uint32_t p_kind, const float *p_stops,
                                 const uint32_t *p_colors, uint32_t p_count, bool p_mirror, bool p_wrap,
                                 uint32_t p_repeats, const KyGfxAffineTransform &p_transform, uint32_t p_filter);
void KyGfxContextSetFillPaintStyle(KyGfxContext *p_context, uint32_t p_style);
void KyGfxContextSetStrokeRGBAColor(KyGfxContext *p_context, float p_red, float p_green, float p_blue,
                                    float p_alpha);
void KyGfxContextSetStrokePattern(KyGfxContext *p_context, KyGfxImage *p_image,
                                  const KyGfxAffineTransform &p_transform, uint32_t p_filter);
void KyGfxContextSetStrokeGradient(KyGfxContext *p_context, uint32_t p_kind, const float *p_stops,
                                   const uint32_t *p_colors, uint32_t p_count, bool p_mirror, bool p_wrap,
                                   uint32_t p_repeats, const KyGfxAffineTransform &p_transform, uint32_t p_filter);
void KyGfxContextSetStrokePaintStyle(KyGfxContext *p_context, uint32_t p_style);
void KyGfxContextSetStrokeWidth(KyGfxContext *p_context, float p_width);
void KyGfxContextSetStrokeMiterLimit(KyGfxContext *p_context, float p_limit);
void KyGfxContextSetStrokeJoinStyle(KyGfxContext *p_context, uint32_t p_style);
void KyGfxContextSetStrokeCapStyle(KyGfxContext *p_context, uint32_t p_style);
// A count of 0 leaves no dashes.
void KyGfxContextSetStrokeDashes(KyGfxContext *p_context, float p_phase, const float *p_lengths, uint32_t p_count);

// The canvas matrix becomes matrix x t: t applies first, in user space.
void KyGfxContextConcatCTM(KyGfxContext *p_context, const KyGfxAffineTransform &p_transform);
void KyGfxContextTranslateCTM(KyGfxContext *p_context, float p_tx, float p_ty);
void KyGfxContextScaleCTM(KyGfxContext *p_context, float p_sx, float p_sy);
// Inside a layer the user origin becomes the layer's top-left pixel.
void KyGfxContextResetCTM(KyGfxContext *p_context);
KyGfxAffineTransform KyGfxContextGetDeviceTransform(const KyGfxContext *p_context);

// Rectangles in user space; antialiased edges when the state says so.
void KyGfxContextSetClipToRect(KyGfxContext *p_context, const KyGfxRectangle &p_rect);
void KyGfxContextClipToRect(KyGfxContext *p_context, const KyGfxRectangle &p_rect);
// The region is in user space; clipped in whole device pixels.
void KyGfxContextClipToRegion(KyGfxContext *p_context, const KyGfxRegion *p_region);
KyGfxRectangle KyGfxContextGetDeviceClipBounds(const KyGfxContext *p_context);
// {0, 0, 0, 0} when the matrix cannot be inverted.
KyGfxRectangle KyGfxContextGetClipBounds(const KyGfxContext *p_context);

// An image sharing the top layer's pixels: later drawing shows in it.
bool KyGfxContextCopyImage(KyGfxContext *p_context, KyGfxImage *&r_image);

// The current path: begin must be followed by a fill or a stroke before the
// next begin; the building operations make one when there is none.
void KyGfxContextBeginPath(KyGfxContext *p_context);
void KyGfxContextMoveTo(KyGfxContext *p_context, float p_x, float p_y);
void KyGfxContextLineTo(KyGfxContext *p_context, float p_x, float p_y);
void KyGfxContextCubicTo(KyGfxContext *p_context, float p_c1x, float p_c1y, float p_c2x, float p_c2y, float p_x,
                         float p_y);
void KyGfxContextCloseSubpath(KyGfxContext *p_context);
void KyGfxContextAddRectangle(KyGfxContext *p_context, const KyGfxRectangle &p_rect);
void KyGfxContextAddLine(KyGfxContext *p_context, float p_x1, float p_y1, float p_x2, float p_y2);
void KyGfxContextAddPolygon(KyGfxContext *p_context, const KyGfxPoint *p_points, uint32_t p_count);
void KyGfxContextAddPolyline(KyGfxContext *p_context, const KyGfxPoint *p_points, uint32_t p_count);
// The path is copied in; the caller keeps its reference.
void KyGfxContextAddPath(KyGfxContext *p_context, const KyGfxPath *p_path);
// A quarter-unit square whose top-left corner is the point.
void KyGfxContextAddDot(KyGfxContext *p_context, float p_x, float p_y);
// Consume the current path; nothing happens without one.
void KyGfxContextFill(KyGfxContext *p_context);
void KyGfxContextStroke(KyGfxContext *p_context);

// The whole image stretched into the destination.
void KyGfxContextDrawImage(KyGfxContext *p_context, KyGfxImage *p_image, const KyGfxRectangle &p_destination,
                           uint32_t p_filter);
// A rectangle of the image, in its pixels.
void KyGfxContextDrawRectOfImage(KyGfxContext *p_context, KyGfxImage *p_image, const KyGfxRectangle &p_source,
                                 const KyGfxRectangle &p_destination, uint32_t p_filter);
void KyGfxContextDrawPixels(KyGfxContext *p_context, const KyGfxRaster &p_raster,
                            const KyGfxRectangle &p_destination, uint32_t p_filter);

#endif

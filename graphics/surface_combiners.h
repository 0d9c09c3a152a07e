// Kysurfacecombiners: the span combiners that composite a layer's pixels
// into a window's buffer with the layer's ink and opacity, one per KyInk
// (0-49). The destination is taken to be opaque, so each combiner is the
// pixel combiner of its ink (blend_combiners.h) with the terms for a
// transparent destination left out; several inks share one combiner.
//
// Every combiner walks the rectangle row by row, left to right, and moves
// each pointer on by its stride rounded down to a multiple of 4 bytes.
// Opacity 0 changes nothing; below 255 each channel of the result l is
// mixed with the destination, d255(op x l + (255 - op) x d), except for
// source over (the opacity scales the source first) and the straight-alpha
// combiner (it scales the weight). Pixels are premultiplied ARGB words with
// alpha in the top byte; the source of KyCombineStraightOver is not
// premultiplied.
#ifndef KY_GRAPHICS_SURFACE_COMBINERS_H
#define KY_GRAPHICS_SURFACE_COMBINERS_H

#include <cstdint>

using KySurfaceCombiner = void (*)(void *x_destination, uint32_t p_destination_stride, const void *p_source,
                                   uint32_t p_source_stride, uint32_t p_width, uint32_t p_height,
                                   uint8_t p_opacity);

constexpr uint32_t kKySurfaceCombinerCount = 50;
extern const KySurfaceCombiner Kysurfacecombiners[kKySurfaceCombinerCount];

void KyCombineStraightOver(void *x_destination, uint32_t p_destination_stride, const void *p_source,
                           uint32_t p_source_stride, uint32_t p_width, uint32_t p_height, uint8_t p_opacity);

#endif

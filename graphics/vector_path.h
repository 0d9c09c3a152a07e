// Builders of KyVectorPath (graphics/gradient_fill_record.h): outlines as
// one block holding the count, the command bytes (padded to 4) and the
// points, in 24.8 fixed point. Builders work in half pixels: a pixel
// coordinate v becomes 256 v, and with the stroke offset 256 v + 128 (the
// pixel centre), rectangle-like shapes then losing one pixel at their far
// edges so one-pixel outlines cover whole pixels.
//
// Rules kept here:
// - every builder hands out one reference, which the caller releases;
//   releasing null does nothing;
// - counts are atomic, so a path may be released on another thread;
// - the shared empty path is a constant: its count is never written and it
//   is never freed;
// - the shape builders (line, rectangle, round rectangle, arc, pie) reuse
//   one block per thread once the caller has released the previous one;
//   the point-list builders keep nothing, so drawing threads share nothing.
#ifndef KY_GRAPHICS_VECTOR_PATH_H
#define KY_GRAPHICS_VECTOR_PATH_H

#include <cstdint>

#include "core/screen_types.h"
#include "graphics/gradient_fill_record.h"

// A new path holding copies of the commands (the count includes the end
// command, which is added when missing) and of the point coordinates
// (p_point_count pairs). Null when out of memory.
KyVectorPath *KyVectorPathCreate(const uint8_t *p_commands, uint32_t p_command_count, const int32_t *p_points,
                                 uint32_t p_point_count);
KyVectorPath *KyVectorPathRetain(KyVectorPath *p_path);
void KyVectorPathRelease(KyVectorPath *p_path);
// Commands up to and including the end command, and the points they take.
void KyVectorPathCountPoints(const KyVectorPath *p_path, uint32_t &r_commands, uint32_t &r_points);

// The builders: null only when out of memory.
KyVectorPath *KyVectorPathCreateEmpty();
KyVectorPath *KyVectorPathCreateLine(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2, bool p_stroke_offset);
// Move, then a line to each further point; separators are points like any.
KyVectorPath *KyVectorPathCreatePolyline(const KyPoint *p_points, uint32_t p_count, bool p_stroke_offset);
// The polyline, closed.
KyVectorPath *KyVectorPathCreatePolygon(const KyPoint *p_points, uint32_t p_count, bool p_stroke_offset);
// A subpath per run between separators (kKyPointSeparator x), one close.
KyVectorPath *KyVectorPathCreatePolygons(const KyPoint *p_points, uint32_t p_count, bool p_stroke_offset);
KyVectorPath *KyVectorPathCreateRectangle(const KyRectangle &p_rect, bool p_stroke_offset);
KyVectorPath *KyVectorPathCreateRoundRect(const KyRectangle &p_rect, uint16_t p_radius, bool p_stroke_offset);
// Angles in whole degrees counter-clockwise from 3 o'clock; the arc is cut
// into cubic segments ending on multiples of 90 degrees.
KyVectorPath *KyVectorPathCreateArc(const KyRectangle &p_rect, int32_t p_start, int32_t p_angle,
                                    bool p_stroke_offset);
// The arc, then a line to the centre.
KyVectorPath *KyVectorPathCreatePie(const KyRectangle &p_rect, int32_t p_start, int32_t p_angle,
                                    bool p_stroke_offset);

#endif

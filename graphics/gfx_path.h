// KyGfxPath: a reference-counted outline of contours (lines, quadratic and
// cubic segments) in user-space floats. Paths made by
// KyGfxPathCreateMutable take building operations; copies handed out by
// KyGfxPathCopyAndRelease are immutable, and a building operation on one
// clears its valid flag. Every operation does nothing on a null or invalid
// path. Angles are degrees from the positive x axis toward positive y
// (clockwise on screen).
#ifndef KY_GRAPHICS_GFX_PATH_H
#define KY_GRAPHICS_GFX_PATH_H

#include <cstdint>

#include "graphics/affine_transform.h"

struct KyGfxPath;

bool KyGfxPathCreateMutable(KyGfxPath *&r_path);
KyGfxPath *KyGfxPathRetain(KyGfxPath *p_path);
void KyGfxPathRelease(KyGfxPath *p_path);
bool KyGfxPathIsValid(const KyGfxPath *p_path);
bool KyGfxPathIsMutable(const KyGfxPath *p_path);
// Gives up the caller's reference and hands out an immutable path (null
// when a needed copy cannot be made).
void KyGfxPathCopyAndRelease(KyGfxPath *p_path, KyGfxPath *&r_path);

void KyGfxPathMoveTo(KyGfxPath *p_path, float p_x, float p_y);
void KyGfxPathLineTo(KyGfxPath *p_path, float p_x, float p_y);
void KyGfxPathQuadraticTo(KyGfxPath *p_path, float p_cx, float p_cy, float p_x, float p_y);
void KyGfxPathCubicTo(KyGfxPath *p_path, float p_c1x, float p_c1y, float p_c2x, float p_c2y, float p_x, float p_y);
void KyGfxPathCloseSubpath(KyGfxPath *p_path);
void KyGfxPathAddLine(KyGfxPath *p_path, float p_x1, float p_y1, float p_x2, float p_y2);
// Counter-clockwise: top-left, bottom-left, bottom-right, top-right.
void KyGfxPathAddRectangle(KyGfxPath *p_path, float p_x, float p_y, float p_width, float p_height);
void KyGfxPathAddRoundedRectangle(KyGfxPath *p_path, float p_x, float p_y, float p_width, float p_height,
                                  float p_radius_x, float p_radius_y);
// A new contour: the arc of the ellipse from start sweeping end - start.
void KyGfxPathAddArc(KyGfxPath *p_path, float p_cx, float p_cy, float p_width, float p_height, float p_reserved,
                     float p_start, float p_end);
// Centre, the arc, closed.
void KyGfxPathAddSector(KyGfxPath *p_path, float p_cx, float p_cy, float p_width, float p_height, float p_reserved,
                        float p_start, float p_end);
void KyGfxPathAddPolygon(KyGfxPath *p_path, const KyGfxPoint *p_points, uint32_t p_count);
void KyGfxPathAddPolyline(KyGfxPath *p_path, const KyGfxPoint *p_points, uint32_t p_count);
// Every contour of a valid other path; a missing or invalid one clears this
// path's valid flag.
void KyGfxPathAddPath(KyGfxPath *p_path, const KyGfxPath *p_other);

// Walking a path: verbs and their points, as stored.
enum KyGfxPathVerb : uint8_t {
  kKyGfxPathVerbMove = 0,   // 1 point
  kKyGfxPathVerbLine = 1,   // 1 point
  kKyGfxPathVerbQuad = 2,   // 2 points
  kKyGfxPathVerbCubic = 3,  // 3 points
  kKyGfxPathVerbClose = 4,  // none
};
uint32_t KyGfxPathGetVerbCount(const KyGfxPath *p_path);
// The verb at an index and its points (the array holds up to three).
KyGfxPathVerb KyGfxPathGetVerb(const KyGfxPath *p_path, uint32_t p_index, KyGfxPoint r_points[3]);

#endif

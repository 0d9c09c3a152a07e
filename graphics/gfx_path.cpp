/*
 * Builds vector outlines as two parallel growing arrays, verbs and points, where the verb decides
 * how many points belong to it. The public building calls pass through CanBuild and end in Append,
 * which reserves room, stores the data and keeps the current point and contour start up to date.
 * Arcs, rectangles and polygons are broken down into those same verbs. Errors are not returned by
 * the building calls: they clear the path's valid flag, which later calls test and nothing here
 * sets again. A path starts with one reference and is deleted when the last one is released.
 */
#include "graphics/gfx_path.h"

#include <cmath>

#include "core/assert.h"
#include "core/memory.h"
#include "graphics/gfx_path_internal.h"

namespace {

// Points taken by each verb, indexed by the KyGfxPathVerb value, so the order must match the enum.
// Append and both readers of stored paths step through the point array by these numbers.
constexpr uint32_t kVerbPoints[] = {1, 1, 2, 3, 0};

// Refuses building operations on paths that cannot change.
bool CanBuild(KyGfxPath *p_path) {
  if (p_path == nullptr || !p_path->valid) return false;
  if (!p_path->is_mutable) {
    p_path->valid = false;
    return false;
  }
  return true;
}

// Room for p_more elements, growing by doubling.
template <typename T>
bool Grow(KyOwnedBlock<T[]> &x_items, uint32_t p_count, uint32_t &x_capacity, uint32_t p_more, size_t p_least) {
  // The sum is made in size_t so that two large 32-bit counts cannot wrap.
  size_t t_wanted = size_t{p_count} + p_more;
  if (t_wanted <= x_capacity) return true;
  // Past this check the old capacity is below t_wanted, hence below 2^31, so its double still fits
  // the 32-bit capacity field.
  if (t_wanted > UINT32_MAX / 2) return false;
  size_t t_capacity = x_capacity;
  // With p_least 8, an empty block goes to 8 elements and a full block of 8 goes to 16; if 40 are
  // wanted at capacity 8, the next line raises 16 to 40.
  size_t t_new = t_capacity < p_least ? p_least : t_capacity * 2;
  if (t_new < t_wanted) t_new = t_wanted;
  T *t_items = x_items.get();
  if (!KyMemoryResizeArray(t_new, t_items, t_capacity)) return false;
  // The resize freed the old block when it moved.
  if (t_items != x_items.get()) {
    (void)x_items.release();
    // Releasing first keeps this reset from freeing the old block a second time.
    x_items.reset(t_items);
  }
  x_capacity = static_cast<uint32_t>(t_capacity);
  return true;
}

// If the second Grow fails, the verb block may already be larger, but both counts are untouched
// and the stored path stays consistent.
bool Reserve(KyGfxPath *p_path, uint32_t p_verbs, uint32_t p_points) {
  return Grow(p_path->verbs, p_path->verb_count, p_path->verb_capacity, p_verbs, 8) &&
         Grow(p_path->points, p_path->point_count, p_path->point_capacity, p_points, 16);
}

// Appends one verb and its points; a failure clears the valid flag.
void Append(KyGfxPath *p_path, KyGfxPathVerb p_verb, const KyGfxPoint *p_points) {
  uint32_t t_count = kVerbPoints[p_verb];
  // Room for the verb and its points is secured before either count moves, so a failure never
  // leaves a verb without its points.
  if (!Reserve(p_path, 1, t_count)) {
    p_path->valid = false;
    return;
  }
  p_path->verbs[p_path->verb_count++] = p_verb;
  for (uint32_t i = 0; i < t_count; i++) p_path->points[p_path->point_count++] = p_points[i];
  if (p_verb == kKyGfxPathVerbMove) p_path->contour_start = p_points[0];
  if (t_count > 0) {
    p_path->last = p_points[t_count - 1];
    p_path->has_last = true;
  }
  // Closing returns the current point to where the contour began; contour_start itself stays, and
  // EnsureContour uses it for a segment that follows the close.
  if (p_verb == kKyGfxPathVerbClose) p_path->last = p_path->contour_start;
}

// A segment without a contour starts one where the last contour began (or
// at the origin), as the kit does.
void EnsureContour(KyGfxPath *p_path) {
  // An open contour needs nothing. Only an empty path or one ending in a close gets a new move.
  if (p_path->verb_count > 0 && p_path->verbs[p_path->verb_count - 1] != kKyGfxPathVerbClose) return;
  KyGfxPoint t_start = p_path->has_last ? p_path->contour_start : KyGfxPoint{0, 0};
  Append(p_path, kKyGfxPathVerbMove, &t_start);
}

void Segment(KyGfxPath *p_path, KyGfxPathVerb p_verb, const KyGfxPoint *p_points) {
  if (!CanBuild(p_path)) return;
  EnsureContour(p_path);
  // EnsureContour may have failed to store its move, and a segment must not be added without one.
  if (p_path->valid) Append(p_path, p_verb, p_points);
}

// The elliptic arc as cubics of at most 90 degrees each. With p_move a new
// contour begins at the start point; otherwise a line joins it.
void AppendArc(KyGfxPath *p_path, float p_cx, float p_cy, float p_rx, float p_ry, float p_start, float p_sweep,
               bool p_move) {
  double t_start = p_start * M_PI / 180.0;
  double t_sweep = p_sweep * M_PI / 180.0;
  // A 270 degree sweep gives 3 pieces and 100 degrees gives 2 of 50 each. The small subtraction
  // keeps rounding noise from turning an exact quarter turn into two pieces. A zero sweep is
  // raised to one piece, which also avoids dividing by zero below.
  int t_pieces = static_cast<int>(std::ceil(std::fabs(t_sweep) / (M_PI / 2) - 1e-9));
  if (t_pieces < 1) t_pieces = 1;
  double t_step = t_sweep / t_pieces;
  // Length of the control arms for a unit circle, about 0.5523 for a 90 degree piece. It takes the
  // sign of the sweep, so one formula serves both directions.
  double t_kappa = 4.0 / 3.0 * std::tan(t_step / 4);
  KyGfxPoint t_first = {static_cast<float>(p_cx + p_rx * std::cos(t_start)),
                        static_cast<float>(p_cy + p_ry * std::sin(t_start))};
  Append(p_path, p_move ? kKyGfxPathVerbMove : kKyGfxPathVerbLine, &t_first);
  double t_angle = t_start;
  for (int i = 0; i < t_pieces && p_path->valid; i++) {
    double t_next = t_angle + t_step;
    double t_c0 = std::cos(t_angle), t_s0 = std::sin(t_angle);
    double t_c1 = std::cos(t_next), t_s1 = std::sin(t_next);
    // The first control point leaves the start along the tangent (-sin, cos), the second lies back
    // along the tangent at the end, and the third is the end itself. The radii scale the unit
    // circle into the ellipse.
    KyGfxPoint t_points[3] = {
        {static_cast<float>(p_cx + p_rx * (t_c0 - t_kappa * t_s0)), static_cast<float>(p_cy + p_ry * (t_s0 + t_kappa * t_c0))},
        {static_cast<float>(p_cx + p_rx * (t_c1 + t_kappa * t_s1)), static_cast<float>(p_cy + p_ry * (t_s1 - t_kappa * t_c1))},
        {static_cast<float>(p_cx + p_rx * t_c1), static_cast<float>(p_cy + p_ry * t_s1)}};
    Append(p_path, kKyGfxPathVerbCubic, t_points);
    t_angle = t_next;
  }
}

void AppendPoints(KyGfxPath *p_path, const KyGfxPoint *p_points, uint32_t p_count, bool p_close) {
  if (!CanBuild(p_path) || p_count == 0) return;
  // Reserves the whole batch at once, with one extra verb for a possible close, so the appends
  // below find their room ready.
  if (!Reserve(p_path, p_count + 1, p_count)) {
    p_path->valid = false;
    return;
  }
  Append(p_path, kKyGfxPathVerbMove, &p_points[0]);
  for (uint32_t i = 1; i < p_count; i++) Append(p_path, kKyGfxPathVerbLine, &p_points[i]);
  if (p_close) Append(p_path, kKyGfxPathVerbClose, nullptr);
}

}  // namespace

// The new path carries one reference, which belongs to the caller. On failure r_path is set to
// null.
bool KyGfxPathCreateMutable(KyGfxPath *&r_path) {
  KyGfxPath *t_path = KyNew<KyGfxPath>();
  r_path = t_path;
  return t_path != nullptr;
}

KyGfxPath *KyGfxPathRetain(KyGfxPath *p_path) {
  if (p_path != nullptr) p_path->references++;
  return p_path;
}

void KyGfxPathRelease(KyGfxPath *p_path) {
  if (p_path == nullptr) return;
  KY_ASSERT(p_path->references > 0);
  if (--p_path->references > 0) return;
  // The last reference: the path ends itself.
  delete p_path;
}

bool KyGfxPathIsValid(const KyGfxPath *p_path) { return p_path != nullptr && p_path->valid; }

bool KyGfxPathIsMutable(const KyGfxPath *p_path) { return p_path != nullptr && p_path->is_mutable; }

void KyGfxPathCopyAndRelease(KyGfxPath *p_path, KyGfxPath *&r_path) {
  r_path = nullptr;
  if (p_path == nullptr) return;
  // An already immutable path can be shared, so the caller's reference simply moves to r_path.
  if (!p_path->is_mutable) {
    r_path = p_path;
    return;
  }
  // A sole owner can freeze the path in place, since nobody else could still be building on it.
  // With more references a copy is needed, or the other holders would find their path frozen.
  if (p_path->references == 1) {
    p_path->is_mutable = false;
    r_path = p_path;
    return;
  }
  KyGfxPath *t_copy;
  if (!KyGfxPathCreateMutable(t_copy)) return;
  KyGfxPathAddPath(t_copy, p_path);
  // AddPath reports trouble only through this flag: it is cleared for an invalid source as well as
  // for failed memory.
  if (!t_copy->valid) {
    KyGfxPathRelease(t_copy);
    return;
  }
  t_copy->is_mutable = false;
  KyGfxPathRelease(p_path);
  r_path = t_copy;
}

void KyGfxPathMoveTo(KyGfxPath *p_path, float p_x, float p_y) {
  if (!CanBuild(p_path)) return;
  KyGfxPoint t_point = {p_x, p_y};
  Append(p_path, kKyGfxPathVerbMove, &t_point);
}

void KyGfxPathLineTo(KyGfxPath *p_path, float p_x, float p_y) {
  KyGfxPoint t_point = {p_x, p_y};
  Segment(p_path, kKyGfxPathVerbLine, &t_point);
}

void KyGfxPathQuadraticTo(KyGfxPath *p_path, float p_cx, float p_cy, float p_x, float p_y) {
  KyGfxPoint t_points[2] = {{p_cx, p_cy}, {p_x, p_y}};
  Segment(p_path, kKyGfxPathVerbQuad, t_points);
}

void KyGfxPathCubicTo(KyGfxPath *p_path, float p_c1x, float p_c1y, float p_c2x, float p_c2y, float p_x, float p_y) {
  KyGfxPoint t_points[3] = {{p_c1x, p_c1y}, {p_c2x, p_c2y}, {p_x, p_y}};
  Segment(p_path, kKyGfxPathVerbCubic, t_points);
}

void KyGfxPathCloseSubpath(KyGfxPath *p_path) {
  if (!CanBuild(p_path)) return;
  // There is nothing to close on an empty path, and a second close in a row is dropped.
  if (p_path->verb_count == 0 || p_path->verbs[p_path->verb_count - 1] == kKyGfxPathVerbClose) return;
  Append(p_path, kKyGfxPathVerbClose, nullptr);
}

void KyGfxPathAddLine(KyGfxPath *p_path, float p_x1, float p_y1, float p_x2, float p_y2) {
  KyGfxPoint t_points[2] = {{p_x1, p_y1}, {p_x2, p_y2}};
  AppendPoints(p_path, t_points, 2, false);
}

void KyGfxPathAddRectangle(KyGfxPath *p_path, float p_x, float p_y, float p_width, float p_height) {
  KyGfxPoint t_points[4] = {
      {p_x, p_y}, {p_x, p_y + p_height}, {p_x + p_width, p_y + p_height}, {p_x + p_width, p_y}};
  AppendPoints(p_path, t_points, 4, true);
}

void KyGfxPathAddRoundedRectangle(KyGfxPath *p_path, float p_x, float p_y, float p_width, float p_height,
                                  float p_radius_x, float p_radius_y) {
  if (!CanBuild(p_path)) return;
  // Each radius is held to half its side, so opposite corners at most meet: a width of 100 with a
  // radius of 80 gives 50.
  float t_rx = std::fmin(std::fabs(p_radius_x), std::fabs(p_width) / 2);
  float t_ry = std::fmin(std::fabs(p_radius_y), std::fabs(p_height) / 2);
  if (t_rx <= 0 || t_ry <= 0) {
    KyGfxPathAddRectangle(p_path, p_x, p_y, p_width, p_height);
    return;
  }
  float t_right = p_x + p_width, t_bottom = p_y + p_height;
  // Counter-clockwise from the top edge's left end, like the rectangle.
  AppendArc(p_path, p_x + t_rx, p_y + t_ry, t_rx, t_ry, 270, -90, true);
  // Each later arc begins with a line from the previous arc's end, which draws the straight side
  // between them; the final close draws the top edge.
  AppendArc(p_path, p_x + t_rx, t_bottom - t_ry, t_rx, t_ry, 180, -90, false);
  AppendArc(p_path, t_right - t_rx, t_bottom - t_ry, t_rx, t_ry, 90, -90, false);
  AppendArc(p_path, t_right - t_rx, p_y + t_ry, t_rx, t_ry, 0, -90, false);
  if (p_path->valid) Append(p_path, kKyGfxPathVerbClose, nullptr);
}

void KyGfxPathAddArc(KyGfxPath *p_path, float p_cx, float p_cy, float p_width, float p_height, float,
                     float p_start, float p_end) {
  if (!CanBuild(p_path)) return;
  // Width and height are full diameters, hence the halves. The sweep is not normalised: start 350
  // and end 10 sweeps -340 degrees, the long way back, not 20 forward.
  AppendArc(p_path, p_cx, p_cy, p_width / 2, p_height / 2, p_start, p_end - p_start, true);
}

void KyGfxPathAddSector(KyGfxPath *p_path, float p_cx, float p_cy, float p_width, float p_height, float,
                        float p_start, float p_end) {
  if (!CanBuild(p_path)) return;
  KyGfxPoint t_centre = {p_cx, p_cy};
  Append(p_path, kKyGfxPathVerbMove, &t_centre);
  // Passing false makes the arc join the centre with a line, the first straight edge; the close
  // supplies the other.
  if (p_path->valid) AppendArc(p_path, p_cx, p_cy, p_width / 2, p_height / 2, p_start, p_end - p_start, false);
  if (p_path->valid) Append(p_path, kKyGfxPathVerbClose, nullptr);
}

void KyGfxPathAddPolygon(KyGfxPath *p_path, const KyGfxPoint *p_points, uint32_t p_count) {
  AppendPoints(p_path, p_points, p_count, true);
}

void KyGfxPathAddPolyline(KyGfxPath *p_path, const KyGfxPoint *p_points, uint32_t p_count) {
  AppendPoints(p_path, p_points, p_count, false);
}

void KyGfxPathAddPath(KyGfxPath *p_path, const KyGfxPath *p_other) {
  if (!CanBuild(p_path)) return;
  if (p_other == nullptr || !p_other->valid) {
    p_path->valid = false;
    return;
  }
  // Reserving for the whole source first means that the copying loop does not have to grow the
  // arrays verb by verb.
  if (!Reserve(p_path, p_other->verb_count, p_other->point_count)) {
    p_path->valid = false;
    return;
  }
  const KyGfxPoint *t_points = p_other->points.get();
  for (uint32_t i = 0; i < p_other->verb_count; i++) {
    KyGfxPathVerb t_verb = static_cast<KyGfxPathVerb>(p_other->verbs[i]);
    Append(p_path, t_verb, t_points);
    t_points += kVerbPoints[t_verb];
  }
}

uint32_t KyGfxPathGetVerbCount(const KyGfxPath *p_path) { return p_path == nullptr ? 0 : p_path->verb_count; }

KyGfxPathVerb KyGfxPathGetVerb(const KyGfxPath *p_path, uint32_t p_index, KyGfxPoint r_points[3]) {
  KY_ASSERT(p_index < p_path->verb_count);
  uint32_t t_offset = 0;
  // Points carry no index, so the offset is summed from the start: after a move and a cubic, verb
  // 2 begins at point 1 + 3 = 4. A full walk therefore costs time quadratic in the verb count.
  for (uint32_t i = 0; i < p_index; i++) t_offset += kVerbPoints[p_path->verbs[i]];
  KyGfxPathVerb t_verb = static_cast<KyGfxPathVerb>(p_path->verbs[p_index]);
  for (uint32_t i = 0; i < kVerbPoints[t_verb]; i++) r_points[i] = p_path->points[t_offset + i];
  return t_verb;
}

// The vector path builders.
#include "graphics/vector_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/geometry.h"
#include "core/memory.h"

namespace {

// 36195 / 65536: the control distance of a cubic quarter circle.
constexpr int32_t kQuarterKappa = 36195;

// Rounds up to a multiple of 4 (5 becomes 8, 8 stays 8), so the 32-bit points that follow the
// commands in the block are aligned.
uint32_t PaddedCommands(uint32_t p_count) { return (p_count + 3) & ~3u; }

// One block: the header, the commands, the points.
KyVectorPath *Allocate(uint32_t p_commands, uint32_t p_points) {
  const size_t t_commands = PaddedCommands(p_commands);
  const size_t t_size = sizeof(KyVectorPath) + t_commands + sizeof(int32_t) * 2 * size_t{p_points};
  void *t_block = nullptr;
  if (!KyMemoryAllocate(t_size, t_block)) return nullptr;
  uint8_t *t_bytes = static_cast<uint8_t *>(t_block);
  KyVectorPath *t_path = new (t_block) KyVectorPath{};
  // Relaxed is enough, as no other thread can know the block yet. The one reference belongs to the
  // caller.
  t_path->references.store(1, std::memory_order_relaxed);
  t_path->commands = t_bytes + sizeof(KyVectorPath);
  t_path->points = reinterpret_cast<const int32_t *>(t_bytes + sizeof(KyVectorPath) + t_commands);
  // Only the commands are cleared; the points hold whatever the allocator left until they are
  // written.
  KyMemoryClear(t_bytes + sizeof(KyVectorPath), t_commands);
  return t_path;
}

// The header was built by placement new, so its destructor is run by hand before the block,
// commands and points included, is freed in one go.
void Destroy(KyVectorPath *p_path) {
  p_path->~KyVectorPath();
  KyMemoryFree(p_path);
}

// The end command comes first, so a walk over the commands stops before it would read the empty
// path's null points.
const uint8_t kEmptyCommands[4] = {kKyVectorPathEnd, 0, 0, 0};
// Never counted, never freed: it may be handed to any thread.
KyVectorPath s_empty{{1}, kEmptyCommands, nullptr};

// Writes commands and points into a path's block.
class Writer {
 public:
  // Both cursors only move forward and nothing checks them against the block: the caller must have
  // allocated room for every command and point it writes.
  explicit Writer(KyVectorPath *p_path)
      : m_commands(const_cast<uint8_t *>(p_path->commands)), m_points(const_cast<int32_t *>(p_path->points)) {}
  // Half-pixel coordinates, stored as 24.8 fixed point.
  void point(int32_t p_x, int32_t p_y) {
    *m_points++ = p_x * 128;
    *m_points++ = p_y * 128;
  }
  void move(int32_t p_x, int32_t p_y) {
    *m_commands++ = kKyVectorPathMove;
    point(p_x, p_y);
  }
  void line(int32_t p_x, int32_t p_y) {
    *m_commands++ = kKyVectorPathLine;
    point(p_x, p_y);
  }
  // One command takes three points, two controls and the end; the curve starts at the point
  // written before it.
  void cubic(int32_t p_x1, int32_t p_y1, int32_t p_x2, int32_t p_y2, int32_t p_x3, int32_t p_y3) {
    *m_commands++ = kKyVectorPathCubic;
    point(p_x1, p_y1);
    point(p_x2, p_y2);
    point(p_x3, p_y3);
  }
  void close() { *m_commands++ = kKyVectorPathClose; }
  void end() { *m_commands++ = kKyVectorPathEnd; }

 private:
  uint8_t *m_commands;
  int32_t *m_points;
};

// The block a shape builder reuses on this thread, sized for its largest
// result.
struct ShapeCache {
  uint32_t commands;
  uint32_t points;
  KyVectorPath *path;
  // When the thread ends only the cache's own reference is dropped, so paths that callers still
  // hold live on.
  ~ShapeCache() { KyVectorPathRelease(path); }
};

// Blocks hold the padded command count, and the end command relies on that: the line writes 3
// commands into 4 bytes, the rectangle 6 into 8, the round rectangle 10 into 12. Recount both
// numbers when a shape gains a step.
thread_local ShapeCache t_line_cache{2, 2, nullptr};
thread_local ShapeCache t_rect_cache{5, 4, nullptr};
thread_local ShapeCache t_round_cache{9, 16, nullptr};
// Up to five segments (a start off the quarter marks), a close or a line
// to the centre.
thread_local ShapeCache t_arc_cache{9, 16, nullptr};
// A full turn from 45 degrees takes steps of 45, 90, 90, 90 and 45: one move, five cubics and the
// centre line need 1 + 15 + 1 = 17 points.
thread_local ShapeCache t_pie_cache{10, 17, nullptr};

// The cached block when nobody else holds it, else a fresh one that the
// cache then holds; one more reference for the caller.
KyVectorPath *Reserve(ShapeCache &x_cache) {
  // A count of 1 means only the cache holds the block, so it may be overwritten. The acquire pairs
  // with the release in KyVectorPathRelease: another thread's last use of the path is over before
  // the rewrite starts.
  if (x_cache.path == nullptr || x_cache.path->references.load(std::memory_order_acquire) > 1) {
    // Other holders keep the old block alive. If the allocation then fails, the cache is left null
    // and the next call tries again.
    KyVectorPathRelease(x_cache.path);
    x_cache.path = Allocate(x_cache.commands, x_cache.points);
    if (x_cache.path == nullptr) return nullptr;
  }
  // A shorter shape would otherwise leave commands of the previous one behind its end.
  KyMemoryClear(const_cast<uint8_t *>(x_cache.path->commands), PaddedCommands(x_cache.commands));
  return KyVectorPathRetain(x_cache.path);
}

// Doubles pixels into half pixels and adds the half-pixel stroke offset: 10 with an offset gives
// 21, which Writer stores as 21 x 128 = 2688, or 10.5 in 24.8.
inline int32_t Edge(int32_t p_value, int32_t p_s) { return 2 * p_value + p_s; }

uint32_t CountNonSeparators(const KyPoint *p_points, uint32_t p_count) {
  uint32_t t_count = 0;
  for (uint32_t i = 0; i < p_count; i++)
    if (p_points[i].x != kKyPointSeparator) t_count++;
  return t_count;
}

KyVectorPath *PointList(const KyPoint *p_points, uint32_t p_count, bool p_stroke_offset, bool p_close) {
  if (p_count == 0) return KyVectorPathCreateEmpty();
  const int32_t s = p_stroke_offset ? 1 : 0;
  // One command per point, then the end and, for a polygon, the close: a triangle needs 5 commands
  // and 3 points.
  KyVectorPath *t_path = Allocate(p_count + (p_close ? 2 : 1), p_count);
  if (t_path == nullptr) return nullptr;
  Writer t_out(t_path);
  t_out.move(Edge(p_points[0].x, s), Edge(p_points[0].y, s));
  for (uint32_t i = 1; i < p_count; i++) t_out.line(Edge(p_points[i].x, s), Edge(p_points[i].y, s));
  if (p_close) t_out.close();
  t_out.end();
  return t_path;
}

void AppendRectangle(Writer &x_out, const KyRectangle &p_rect, int32_t s) {
  // The offset insets the outline half a pixel on every side, through the centres of the border
  // pixels. For x 10 and width 30 it runs from 21 to 79 half pixels (10.5 to 39.5); without it,
  // from 20 to 80.
  const int32_t w = p_rect.width - s;
  const int32_t h = p_rect.height - s;
  const int32_t x = 2 * p_rect.x + s;
  const int32_t y = 2 * p_rect.y + s;
  x_out.move(x, y);
  x_out.line(x + 2 * w, y);
  x_out.line(x + 2 * w, y + 2 * h);
  x_out.line(x, y + 2 * h);
  x_out.close();
  // The path is ended here, so callers must not end it again.
  x_out.end();
}

// One cubic segment of an ellipse from a0 to a1 degrees (half pixels).
void AppendArc(Writer &x_out, int32_t p_cx, int32_t p_cy, int32_t p_rx, int32_t p_ry, int32_t p_a0, int32_t p_a1,
               bool p_first) {
  const int32_t d = p_a1 - p_a0;
  double kx, ky;
  if (d == 90) {
    // The product is taken in 64 bits because a large radius would overflow 32. A radius of 100
    // gives a control distance of 55.
    kx = static_cast<double>(int64_t{p_rx} * kQuarterKappa / 65536);
    ky = static_cast<double>(int64_t{p_ry} * kQuarterKappa / 65536);
  } else {
    // The general control distance is 4/3 x tan(angle / 4) x radius; d x pi / 720 is that quarter
    // angle in radians. For 45 degrees and a radius of 100 it is 26.
    const double k = std::tan(d * M_PI / 720.0);
    kx = std::trunc(4 * k * p_rx / 3);
    ky = std::trunc(4 * k * p_ry / 3);
  }
  const double a0 = p_a0 * M_PI / 180.0;
  const double a1 = p_a1 * M_PI / 180.0;
  const double sx = p_cx + p_rx * std::cos(a0);
  // The sine is subtracted because y grows downwards, so angles run counterclockwise from three
  // o'clock.
  const double sy = p_cy - p_ry * std::sin(a0);
  const double ex = p_cx + p_rx * std::cos(a1);
  const double ey = p_cy - p_ry * std::sin(a1);
  // Later segments start where the one before ended, computed from the same angle, so only the
  // first needs a move.
  if (p_first) x_out.move(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
  x_out.cubic(static_cast<int32_t>(sx - kx * std::sin(a0)), static_cast<int32_t>(sy - ky * std::cos(a0)),
              static_cast<int32_t>(ex + kx * std::sin(a1)), static_cast<int32_t>(ey + ky * std::cos(a1)),
              static_cast<int32_t>(ex), static_cast<int32_t>(ey));
}

KyVectorPath *ArcOrPie(const KyRectangle &p_rect, int32_t p_start, int32_t p_angle, bool p_stroke_offset,
                       bool p_pie) {
  if (KyRectangleIsEmpty(p_rect) || p_angle <= 0) return KyVectorPathCreateEmpty();
  KyVectorPath *t_path = Reserve(p_pie ? t_pie_cache : t_arc_cache);
  if (t_path == nullptr) return nullptr;
  const int32_t s = p_stroke_offset ? 1 : 0;
  // Centre and radii are in half pixels, where a full width in pixels is also the radius. For x
  // 10, width 30 and an offset, the centre is 50 and the radius 29, so the left edge is at 21, as
  // for a rectangle.
  const int32_t cx = 2 * p_rect.x + p_rect.width;
  const int32_t cy = 2 * p_rect.y + p_rect.height;
  const int32_t rx = p_rect.width - s;
  const int32_t ry = p_rect.height - s;
  const int32_t t_angle = p_angle > 360 ? 360 : p_angle;
  // The remainder of a negative number is negative in C++, hence the second step: -90 becomes 270.
  int32_t t_at = ((p_start % 360) + 360) % 360;
  int32_t t_left = t_angle;
  Writer t_out(t_path);
  bool t_first = true;
  while (t_left > 0) {
    // Each step ends at the next quarter mark at the latest, so no cubic spans more than 90
    // degrees. From 45 through 100 degrees the steps are 45 and 55. The limit is never 0, so the
    // loop always advances.
    const int32_t t_step = std::min(t_left, 90 - t_at % 90);
    AppendArc(t_out, cx, cy, rx, ry, t_at, t_at + t_step, t_first);
    t_first = false;
    t_at += t_step;
    t_left -= t_step;
  }
  if (p_pie) {
    t_out.line(cx, cy);
    t_out.close();
  } else if (t_angle >= 360) {
    // Only a full turn is closed; a shorter arc stays open.
    t_out.close();
  }
  t_out.end();
  return t_path;
}

}  // namespace

KyVectorPath *KyVectorPathCreate(const uint8_t *p_commands, uint32_t p_command_count, const int32_t *p_points,
                                 uint32_t p_point_count) {
  const bool t_ended = p_command_count != 0 && p_commands[p_command_count - 1] == kKyVectorPathEnd;
  // When the end command is missing, one more byte is reserved for it and not written here: it
  // stays the zero from Allocate's clearing, so this relies on zero reading as kKyVectorPathEnd.
  KyVectorPath *t_path = Allocate(p_command_count + (t_ended ? 0 : 1), p_point_count);
  if (t_path == nullptr) return nullptr;
  if (p_command_count != 0) KyMemoryCopy(const_cast<uint8_t *>(t_path->commands), p_commands, p_command_count);
  if (p_point_count != 0)
    KyMemoryCopy(const_cast<int32_t *>(t_path->points), p_points, sizeof(int32_t) * 2 * size_t{p_point_count});
  return t_path;
}

KyVectorPath *KyVectorPathRetain(KyVectorPath *p_path) {
  // The shared empty path is skipped so that threads never write to its count. Relaxed is enough
  // because the caller already holds a reference.
  if (p_path != nullptr && p_path != &s_empty) p_path->references.fetch_add(1, std::memory_order_relaxed);
  return p_path;
}

void KyVectorPathRelease(KyVectorPath *p_path) {
  if (p_path == nullptr || p_path == &s_empty) return;
  // Release publishes this holder's work and acquire lets the last one see everybody else's before
  // it destroys the block.
  const int32_t t_before = p_path->references.fetch_sub(1, std::memory_order_acq_rel);
  KY_ASSERT(t_before > 0);
  if (t_before == 1) Destroy(p_path);
}

// The end command is counted too, so a line answers 3 commands and 2 points. A null path answers 0
// and 0; any other must have an end command, the only thing that stops the walk.
void KyVectorPathCountPoints(const KyVectorPath *p_path, uint32_t &r_commands, uint32_t &r_points) {
  r_commands = 0;
  r_points = 0;
  if (p_path == nullptr) return;
  for (const uint8_t *t_command = p_path->commands;; t_command++) {
    r_commands++;
    switch (*t_command) {
      case kKyVectorPathEnd: return;
      case kKyVectorPathMove:
      case kKyVectorPathLine: r_points += 1; break;
      case kKyVectorPathCubic: r_points += 3; break;
      case kKyVectorPathQuadratic: r_points += 2; break;
      default: break;
    }
  }
}

// Never null, so callers can tell an empty shape from a failed allocation; releasing it does
// nothing.
KyVectorPath *KyVectorPathCreateEmpty() { return &s_empty; }

KyVectorPath *KyVectorPathCreateLine(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2, bool p_stroke_offset) {
  KyVectorPath *t_path = Reserve(t_line_cache);
  if (t_path == nullptr) return nullptr;
  const int32_t s = p_stroke_offset ? 1 : 0;
  Writer t_out(t_path);
  t_out.move(Edge(p_x1, s), Edge(p_y1, s));
  t_out.line(Edge(p_x2, s), Edge(p_y2, s));
  t_out.end();
  return t_path;
}

KyVectorPath *KyVectorPathCreatePolyline(const KyPoint *p_points, uint32_t p_count, bool p_stroke_offset) {
  return PointList(p_points, p_count, p_stroke_offset, false);
}

KyVectorPath *KyVectorPathCreatePolygon(const KyPoint *p_points, uint32_t p_count, bool p_stroke_offset) {
  return PointList(p_points, p_count, p_stroke_offset, true);
}

KyVectorPath *KyVectorPathCreatePolygons(const KyPoint *p_points, uint32_t p_count, bool p_stroke_offset) {
  const uint32_t t_points = CountNonSeparators(p_points, p_count);
  if (t_points == 0) return KyVectorPathCreateEmpty();
  const int32_t s = p_stroke_offset ? 1 : 0;
  // Separators take no space. Every real point costs one move or line, and the close and end after
  // the loop are the two extra.
  KyVectorPath *t_path = Allocate(t_points + 2, t_points);
  if (t_path == nullptr) return nullptr;
  Writer t_out(t_path);
  bool t_start = true;
  for (uint32_t i = 0; i < p_count; i++) {
    if (p_points[i].x == kKyPointSeparator) {
      // Only a flag is set, so leading, doubled or trailing separators add no empty subpaths.
      t_start = true;
      continue;
    }
    if (t_start)
      t_out.move(Edge(p_points[i].x, s), Edge(p_points[i].y, s));
    else
      t_out.line(Edge(p_points[i].x, s), Edge(p_points[i].y, s));
    t_start = false;
  }
  t_out.close();
  t_out.end();
  return t_path;
}

KyVectorPath *KyVectorPathCreateRectangle(const KyRectangle &p_rect, bool p_stroke_offset) {
  if (KyRectangleIsEmpty(p_rect)) return KyVectorPathCreateEmpty();
  KyVectorPath *t_path = Reserve(t_rect_cache);
  if (t_path == nullptr) return nullptr;
  Writer t_out(t_path);
  AppendRectangle(t_out, p_rect, p_stroke_offset ? 1 : 0);
  return t_path;
}

KyVectorPath *KyVectorPathCreateRoundRect(const KyRectangle &p_rect, uint16_t p_radius, bool p_stroke_offset) {
  if (KyRectangleIsEmpty(p_rect)) return KyVectorPathCreateEmpty();
  const int32_t s = p_stroke_offset ? 1 : 0;
  // At a width or height of 1 the inset outline has no extent that way, so nothing is drawn.
  if (p_stroke_offset && (p_rect.width == 1 || p_rect.height == 1)) return KyVectorPathCreateEmpty();
  const int32_t L = 2 * p_rect.width - 2 * s;
  const int32_t O = 2 * p_rect.height - 2 * s;
  // The radius is capped at half the side, so opposite corners meet but never overlap: radius 10
  // on a width of 10 without offset gives 10 half pixels, not 20.
  const int32_t m = std::min<int32_t>(2 * p_radius, L / 2);
  const int32_t r = std::min<int32_t>(2 * p_radius, O / 2);
  const int32_t t = static_cast<int32_t>(int64_t{m} * kQuarterKappa / 65536);
  const int32_t b = static_cast<int32_t>(int64_t{r} * kQuarterKappa / 65536);
  KyVectorPath *t_path = Reserve(t_round_cache);
  if (t_path == nullptr) return nullptr;
  Writer t_out(t_path);
  // Corners of at most one half pixel have control distances that truncate to 0, so a plain
  // rectangle is written; it fits the larger block.
  if (p_radius == 0 || (t == 0 && b == 0)) {
    AppendRectangle(t_out, p_rect, s);
    return t_path;
  }
  const int32_t u = 2 * p_rect.x + s;
  const int32_t top = 2 * p_rect.y + s;
  const int32_t right = L + u;
  const int32_t bottom = O + top;
  const int32_t a = right - m;
  const int32_t c = bottom - r;
  // Runs clockwise from the right end of the top edge. Three edges are drawn as lines and the
  // close supplies the top one.
  t_out.move(a, top);
  t_out.cubic(a + t, top, right, top + r - b, right, top + r);
  t_out.line(right, c);
  t_out.cubic(right, c + b, a + t, bottom, a, bottom);
  t_out.line(u + m, bottom);
  t_out.cubic(u + m - t, bottom, u, c + b, u, c);
  t_out.line(u, top + r);
  t_out.cubic(u, top + r - b, u + m - t, top, u + m, top);
  t_out.close();
  t_out.end();
  return t_path;
}

KyVectorPath *KyVectorPathCreateArc(const KyRectangle &p_rect, int32_t p_start, int32_t p_angle,
                                    bool p_stroke_offset) {
  return ArcOrPie(p_rect, p_start, p_angle, p_stroke_offset, false);
}

KyVectorPath *KyVectorPathCreatePie(const KyRectangle &p_rect, int32_t p_start, int32_t p_angle,
                                    bool p_stroke_offset) {
  return ArcOrPie(p_rect, p_start, p_angle, p_stroke_offset, true);
}

// The stack's view: geometry from the rectangle asked for, the view
// transform, the window's dirty region and its redraw (see stack_view.h).
#include "objects/stack_view.h"

#include <cmath>

#include "core/geometry.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_rectangle.h"
#include "graphics/stack_surface.h"
#include "objects/stack.h"

namespace {

// One row of the mode name table. A row with a null name ends the table, so the lookups need no
// separate count.
struct FullscreenModeName {
  const char *name;
  uint32_t value;
};
const FullscreenModeName kFullscreenModeNames[] = {
    {"", kKyFullscreenModeResize},         {"exactFit", kKyFullscreenModeExactFit},
    {"letterbox", kKyFullscreenModeLetterbox}, {"noBorder", kKyFullscreenModeNoBorder},
    {"noScale", kKyFullscreenModeNoScale},   {"showAll", kKyFullscreenModeShowAll},
    {nullptr, 0},
};

// A tile size and cache limit taken when a stack gets compositor settings while it has none. The
// two limits come to 33554432 and 4194304 bytes; which one applies depends on the property that
// was set first.
enum : uint32_t {
  kDefaultTileSize = 32,
  kAcceleratedCacheLimit = 32 * 1024 * 1024,
  kCompositorCacheLimit = 4 * 1024 * 1024,
};

// Limits come before the cast because converting a double outside the target range is undefined in
// C++. 40000 gives 32767, and a value in range loses its fraction towards zero.
int16_t ClampInt16(double p_value) {
  if (p_value < INT16_MIN) return INT16_MIN;
  if (p_value > INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(p_value);
}

// Sizes cannot be negative: -3 gives 0, and 70000 gives 65535.
uint16_t ClampUInt16(double p_value) {
  if (p_value < 0) return 0;
  if (p_value > UINT16_MAX) return UINT16_MAX;
  return static_cast<uint16_t>(p_value);
}

// Engine rectangles from edges, each limited to 16 bits.
KyRectangle RectangleFromEdges(double p_left, double p_top, double p_right, double p_bottom) {
  // The size is measured from the limited origin, not from the edge asked for, so the far edge
  // stays where it was. With left -40000 and right 100, x becomes -32768 and the width 32868,
  // which still ends at 100.
  int16_t t_x = ClampInt16(p_left);
  int16_t t_y = ClampInt16(p_top);
  return KyRectangle{t_x, t_y, ClampUInt16(p_right - t_x), ClampUInt16(p_bottom - t_y)};
}

KyGfxRectangle ToFloat(const KyRectangle &p_rect) {
  return KyGfxRectangle{float(p_rect.x), float(p_rect.y), float(p_rect.width), float(p_rect.height)};
}

// The largest integer rectangle inside: left and top up, right and bottom
// down.
KyRectangle InnerRectangle(const KyGfxRectangle &p_rect) {
  // With x 10.3 and width 20.5 the edges are 11 and 30, so the width is 19. When no whole pixel
  // lies inside, as with x 10.2 and width 0.5, the right edge falls before the left one and is
  // moved up to it, giving width 0.
  double t_left = std::ceil(p_rect.x), t_top = std::ceil(p_rect.y);
  double t_right = std::floor(double(p_rect.x) + p_rect.width);
  double t_bottom = std::floor(double(p_rect.y) + p_rect.height);
  return RectangleFromEdges(t_left, t_top, t_right < t_left ? t_left : t_right, t_bottom < t_top ? t_top : t_bottom);
}

// Each edge to the nearest integer.
KyRectangle RoundedRectangle(const KyGfxRectangle &p_rect) {
  // The edges are rounded, not the size, so rectangles that share an edge still share it
  // afterwards. With x 10.5 and width 20.2 the edges become 11 and 31, so the width is 20.
  double t_left = std::floor(p_rect.x + 0.5), t_top = std::floor(p_rect.y + 0.5);
  double t_right = std::floor(double(p_rect.x) + p_rect.width + 0.5);
  double t_bottom = std::floor(double(p_rect.y) + p_rect.height + 0.5);
  return RectangleFromEdges(t_left, t_top, t_right, t_bottom);
}

// A scale factor of zero makes the determinant zero. Callers test this before they invert the view
// transform, since such a map has no inverse.
bool IsInvertible(const KyGfxAffineTransform &p_t) { return p_t.a * p_t.d - p_t.b * p_t.c != 0.0f; }

// Exact comparison is enough here: the test is whether a recomputation from the same inputs came
// to the same values.
bool SameTransform(const KyGfxAffineTransform &p_a, const KyGfxAffineTransform &p_b) {
  return p_a.a == p_b.a && p_a.b == p_b.b && p_a.c == p_b.c && p_a.d == p_b.d && p_a.tx == p_b.tx &&
         p_a.ty == p_b.ty;
}

bool SameRectangle(const KyRectangle &p_a, const KyRectangle &p_b) {
  return p_a.x == p_b.x && p_a.y == p_b.y && p_a.width == p_b.width && p_a.height == p_b.height;
}

// The full-screen rectangle of the display nearest the rectangle; false
// without a screen or displays.
bool NearestFullscreenRect(const KyRectangle &p_rect, KyRectangle &r_rect) {
  // On false r_rect is left untouched. recomputeview depends on this when it passes a window
  // rectangle that already holds its fallback value.
  if (Kyscreen == nullptr) return false;
  const KyDisplayInfo *t_display = Kyscreen->getnearestdisplay(p_rect);
  if (t_display == nullptr) return false;
  r_rect = Kyscreen->getfullscreenrect(t_display);
  return true;
}

// The mode's map from the stack's size B to the window W. A stack without
// width or height has no sensible scale: it stays unscaled rather than
// dividing by zero.
KyGfxAffineTransform ModeTransform(uint32_t p_mode, const KyRectangle &p_b, const KyRectangle &p_w) {
  KyGfxAffineTransform t_identity = KyGfxAffineTransformMakeIdentity();
  if (p_b.width == 0 || p_b.height == 0) return t_identity;
  // Window size over stack size on each axis. A 400 by 300 stack in a 1920 by 1200 window gives
  // 4.8 and 4.
  const float t_sx = float(p_w.width) / float(p_b.width);
  const float t_sy = float(p_w.height) / float(p_b.height);
  switch (p_mode) {
    case kKyFullscreenModeExactFit: return KyGfxAffineTransformMakeScale(t_sx, t_sy);
    case kKyFullscreenModeLetterbox:
    case kKyFullscreenModeShowAll:
    case kKyFullscreenModeNoBorder: {
      // The smaller ratio keeps the whole stack visible and leaves bars; the larger one fills the
      // window and cuts off what sticks out. With ratios 4.8 and 4, noBorder takes 4.8 and the
      // other two take 4.
      float s = p_mode == kKyFullscreenModeNoBorder ? (t_sx > t_sy ? t_sx : t_sy) : (t_sx < t_sy ? t_sx : t_sy);
      KyGfxAffineTransform t = KyGfxAffineTransformMakeTranslation(-float(p_b.width) / 2, -float(p_b.height) / 2);
      t = KyGfxAffineTransformScale(t, s, s);
      return KyGfxAffineTransformTranslate(t, float(p_w.width) / 2, float(p_w.height) / 2);
    }
    case kKyFullscreenModeNoScale: {
      // C++ division rounds towards zero, so negative odd differences are corrected below. A stack
      // 805 wide in a window 800 wide differs by -5, which divides to -2 and is then lowered to
      // -3.
      int32_t t_dx = (int32_t{p_w.width} - p_b.width) / 2;
      int32_t t_dy = (int32_t{p_w.height} - p_b.height) / 2;
      // Halving rounds down, also for a stack larger than the display.
      if ((int32_t{p_w.width} - p_b.width) < 0 && (int32_t{p_w.width} - p_b.width) % 2 != 0) t_dx--;
      if ((int32_t{p_w.height} - p_b.height) < 0 && (int32_t{p_w.height} - p_b.height) % 2 != 0) t_dy--;
      return KyGfxAffineTransformMakeTranslation(float(t_dx), float(t_dy));
    }
    default: return t_identity;
  }
}

}  // namespace

// The answer points into the constant table, so the caller does not free it.
const char *KyStackFullscreenModeToString(uint32_t p_mode) {
  for (const FullscreenModeName *t_row = kFullscreenModeNames; t_row->name != nullptr; t_row++)
    if (t_row->value == p_mode) return t_row->name;
  return nullptr;
}

// r_mode is written only on a match, so a caller's earlier value survives an unknown name.
bool KyStackFullscreenModeFromString(const KyStringSlice &p_name, uint32_t &r_mode) {
  for (const FullscreenModeName *t_row = kFullscreenModeNames; t_row->name != nullptr; t_row++)
    if (p_name.isequalto(KyStringSliceFromCString(t_row->name))) {
      r_mode = t_row->value;
      return true;
    }
  return false;
}

bool KyStackIsCompositorTypeSupported(uint32_t p_type) {
  return p_type == kKyCompositorTypeNone || p_type == kKyCompositorTypeSoftware;
}

// Truncation goes towards zero on both sides of the origin: 10.9 gives 10 and -0.5 gives 0.
KyPoint KyPointApplyTransform(const KyPoint &p_point, const KyGfxAffineTransform &p_transform) {
  KyGfxPoint t_point = KyGfxPointApplyAffineTransform(KyGfxPoint{float(p_point.x), float(p_point.y)}, p_transform);
  return KyPoint{ClampInt16(std::trunc(t_point.x)), ClampInt16(std::trunc(t_point.y))};
}

// Rounding outward means the result covers at least the mapped area, which dirty areas and clips
// need. At scale 1.5, a rectangle at 1, 1 of size 3 by 3 spans 1.5 to 6 and becomes 1, 1 of size 5
// by 5.
KyRectangle KyRectangleApplyTransform(const KyRectangle &p_rect, const KyGfxAffineTransform &p_transform) {
  KyGfxRectangle t_rect = KyGfxRectangleApplyAffineTransform(ToFloat(p_rect), p_transform);
  // A mirroring map gives a negative size: take the edges either way.
  double t_x0 = t_rect.x, t_x1 = double(t_rect.x) + t_rect.width;
  double t_y0 = t_rect.y, t_y1 = double(t_rect.y) + t_rect.height;
  if (t_x1 < t_x0) std::swap(t_x0, t_x1);
  if (t_y1 < t_y0) std::swap(t_y0, t_y1);
  return RectangleFromEdges(std::floor(t_x0), std::floor(t_y0), std::ceil(t_x1), std::ceil(t_y1));
}

// ---------------------------------------------------------------------------
// The record

void KyGfxImageReleaser::operator()(KyGfxImage *p_image) const { KyGfxImageRelease(p_image); }

KyStackView::KyStackView()
    : fullscreen_mode(kKyFullscreenModeResize),
      requested_rect{0, 0, 0, 0},
      computed_rect{0, 0, 0, 0},
      window_rect{0, 0, 0, 0},
      content_rect{0, 0, 0, 0},
      redraw(false),
      window_change_pending(false),
      transform(KyGfxAffineTransformMakeIdentity()),
      scale_factor(1.0f),
      pixel_scale(1.0f),
      compositor_type(kKyCompositorTypeNone),
      tile_cache_limit(0),
      tile_size(0) {}

// Delegating to the default constructor first gives the members that copysettings leaves alone
// their starting values: no region, no snapshot, no compositor and no pending window change.
KyStackView::KyStackView(const KyStackView &p_other) : KyStackView() { copysettings(p_other); }

// Copies the mode, the rectangles, the transform and the scales. The redraw and pending flags, the
// compositor settings and the two owned pointers stay as they were in the receiver.
void KyStackView::copysettings(const KyStackView &p_other) {
  fullscreen_mode = p_other.fullscreen_mode;
  requested_rect = p_other.requested_rect;
  computed_rect = p_other.computed_rect;
  window_rect = p_other.window_rect;
  content_rect = p_other.content_rect;
  transform = p_other.transform;
  scale_factor = p_other.scale_factor;
  pixel_scale = p_other.pixel_scale;
}

// ---------------------------------------------------------------------------
// Lifecycle and queries

void KyStack::initview() {
  // finalizeview comes first because copysettings does not touch the compositor settings, the
  // dirty region or the snapshot. The two flags are then cleared by hand for the same reason.
  finalizeview();
  KyStackView t_fresh;
  m_view.copysettings(t_fresh);
  m_view.redraw = false;
  m_view.window_change_pending = false;
}

// The fullscreen flag lives in the stack's own flags and not in the view record, so it has to be
// carried over separately.
void KyStack::copyview(const KyStack &p_other) {
  m_view.copysettings(p_other.m_view);
  setflag2((p_other.m_flags2 & kKyStackFlag2Fullscreen) != 0, kKyStackFlag2Fullscreen);
}

void KyStack::finalizeview() {
  m_view.compositor_type = kKyCompositorTypeNone;
  m_view.tile_cache_limit = 0;
  m_view.tile_size = 0;
  m_view.dirty_region.reset();
  m_view.effect_snapshot.reset();
}

// A screen that can only show full-screen windows makes the answer true whatever the stack's flag
// says. Code that changes the flag must therefore compare this answer, not the flag.
bool KyStack::isfullscreen() {
  return (m_flags2 & kKyStackFlag2Fullscreen) != 0 || (Kyscreen != nullptr && Kyscreen->isfullscreenonly());
}

KyGfxAffineTransform KyStack::viewgetwindowtranslation() const {
  return KyGfxAffineTransformMakeTranslation(float(m_view.window_rect.x), float(m_view.window_rect.y));
}

// A power of two from 16 to 256. Such a number shares no bit with the one below it: 64 & 63 is 0,
// while 48 & 47 is 32.
bool KyStack::isvalidtilesize(uint32_t p_size) {
  return p_size >= 16 && p_size <= 256 && (p_size & (p_size - 1)) == 0;
}

// ---------------------------------------------------------------------------
// Geometry

KyRectangle KyStack::setrequestedrect(const KyRectangle &p_rect) {
  // The answer can differ from the rectangle asked for: constrainrect may alter it, and fullscreen
  // modes may replace its size or position.
  m_view.requested_rect = p_rect;
  recomputeview();
  return m_view.computed_rect;
}

// Works forward from the requested rectangle: constrained and scaled, then placed as the target,
// then turned into a window rectangle. From these it derives the computed rectangle in stack
// units, the transform, and the part of the stack that the window shows.
void KyStack::recomputeview() {
  const float t_factor = m_view.scale_factor;
  const KyGfxAffineTransform t_scale = KyGfxAffineTransformMakeScale(t_factor, t_factor);
  const KyGfxRectangle t_scaled =
      KyGfxRectangleApplyAffineTransform(ToFloat(constrainrect(m_view.requested_rect)), t_scale);
  const bool t_fullscreen = isfullscreen();
  const uint32_t t_mode = m_view.fullscreen_mode;

  // The target rectangle P, in window pixels.
  KyGfxRectangle t_target = t_scaled;
  KyRectangle t_display;
  // The other fullscreen modes keep the scaled rectangle as the target and let the mode's map fit
  // it to the display. If no display is found, the target also stays as asked for.
  if (t_fullscreen && (t_mode == kKyFullscreenModeResize || t_mode == kKyFullscreenModeNoScale) &&
      NearestFullscreenRect(InnerRectangle(t_scaled), t_display)) {
    if (t_mode == kKyFullscreenModeResize) {
      t_target = ToFloat(t_display);
    } else {
      // Only the position changes: the stack's centre goes to the display's centre and its size is
      // kept.
      t_target.x = float(t_display.x) + float(t_display.width) / 2 - t_scaled.width / 2;
      t_target.y = float(t_display.y) + float(t_display.height) / 2 - t_scaled.height / 2;
    }
  }

  // The window rectangle W.
  KyRectangle t_window = InnerRectangle(t_target);
  // When there is no display this leaves t_window at the inner rectangle computed just above.
  if (t_fullscreen) NearestFullscreenRect(InnerRectangle(t_target), t_window);

  // Undoing the scale brings the target back to stack units. With factor 2 and a 1920 by 1080
  // display in resize mode, the stack computes to 960 by 540.
  m_view.computed_rect =
      RoundedRectangle(KyGfxRectangleApplyAffineTransform(t_target, KyGfxAffineTransformInvert(t_scale)));

  KyGfxAffineTransform t_mode_map = KyGfxAffineTransformMakeIdentity();
  if (t_fullscreen && t_mode != kKyFullscreenModeResize) {
    // The mode's map works on sizes alone, from an origin at 0, 0, so only the target's integer
    // width and height are passed on.
    KyGfxIntegerRectangle t_bounds = KyGfxRectangleGetIntegerBounds(t_target);
    t_mode_map = ModeTransform(t_mode, KyRectangle{0, 0, ClampUInt16(t_bounds.width), ClampUInt16(t_bounds.height)},
                               t_window);
  }
  // The scale first, then the mode's map.
  const KyGfxAffineTransform t_transform = KyGfxAffineTransformConcat(t_mode_map, t_scale);

  KyRectangle t_content{0, 0, 0, 0};
  // The window's own area is mapped back through the inverse to find which part of the stack it
  // shows. Without an inverse the content stays empty.
  if (IsInvertible(t_transform)) {
    t_content = KyRectangleApplyTransform(KyRectangle{0, 0, t_window.width, t_window.height},
                                          KyGfxAffineTransformInvert(t_transform));
    // These two modes show nothing beyond the stack's edges, so the bars are cut from the content.
    // For a 400 by 300 stack letterboxed at scale 4 in 1920 by 1200, the window spans -40 to 440
    // across the stack and is cut to 0 to 400.
    if (t_fullscreen && (t_mode == kKyFullscreenModeLetterbox || t_mode == kKyFullscreenModeNoScale))
      t_content = KyRectangleIntersect(
          t_content, KyRectangle{0, 0, m_view.computed_rect.width, m_view.computed_rect.height});
  }

  // The window takes its new rectangle first, so a changed view is redrawn
  // over the whole new window rather than the old one's size.
  viewsetwindowrect(t_window);
  // Repeated calls with the same result stop here, so asking for the same rectangle again causes
  // no redraw.
  if (!SameRectangle(t_content, m_view.content_rect) || !SameTransform(t_transform, m_view.transform)) {
    m_view.content_rect = t_content;
    m_view.transform = t_transform;
    viewdirtyall();
  }
}

// The record takes the rectangle before the platform window does. If the change is held back,
// viewapplywindowrect later uses the record, so the latest of several held-back rectangles wins.
void KyStack::viewsetwindowrect(const KyRectangle &p_rect) {
  if (SameRectangle(p_rect, m_view.window_rect)) return;
  m_view.window_rect = p_rect;
  if (haswindow()) applywindowrect(p_rect);
  updatetileviewport();
  if (isfullscreen()) viewdirtyall();
}

void KyStack::applywindowrect(const KyRectangle &p_rect) {
  // A visible window must not move or resize while the screen is locked, so the change waits for
  // redrawdirty or applyandshowwindow. A closed or invisible stack has nothing to disturb and is
  // changed at once.
  if (KyRedrawIsScreenLocked() && isopen() && getflag(kKyObjectFlagVisible)) {
    m_view.window_change_pending = true;
    KyRedrawScheduleUpdate();
    return;
  }
  setwindowrect(p_rect);
}

void KyStack::viewapplywindowrect() {
  if (!m_view.window_change_pending) return;
  setwindowrect(m_view.window_rect);
  m_view.window_change_pending = false;
}

// Runs the other way from recomputeview: the platform's rectangle is taken as given, and the
// stack's rectangles are derived from it.
void KyStack::viewsync(bool p_send) {
  KyRectangle t_rect = m_view.window_rect;
  if (m_window != nullptr && Kyscreen != nullptr) Kyscreen->getwindowgeometry(m_window, t_rect);
  // The window's real geometry has just been adopted, so an older change still waiting would undo
  // it.
  m_view.window_change_pending = false;
  if (!SameRectangle(t_rect, m_view.window_rect)) {
    const bool t_resized = t_rect.width != m_view.window_rect.width || t_rect.height != m_view.window_rect.height;
    m_view.window_rect = t_rect;
    updatetileviewport();
    // In fullscreen the window's size does not decide the stack's size, so the view is computed
    // afresh from the request. Otherwise the window rectangle is mapped back to stack units.
    if (isfullscreen()) {
      viewdirtyall();
      recomputeview();
    } else {
      KyRectangle t_stack_rect = m_view.computed_rect;
      if (IsInvertible(m_view.transform))
        t_stack_rect = KyRectangleApplyTransform(t_rect, KyGfxAffineTransformInvert(m_view.transform));
      // Only the position is taken when the size stayed, so rounding does
      // not creep into it.
      if (!t_resized) {
        t_stack_rect.width = m_view.computed_rect.width;
        t_stack_rect.height = m_view.computed_rect.height;
      }
      // The request is replaced along with the computed rectangle, or the next recomputeview would
      // move the window back to where it was before the user changed it.
      m_view.computed_rect = t_stack_rect;
      m_view.requested_rect = t_stack_rect;
      m_view.content_rect = KyRectangle{0, 0, t_stack_rect.width, t_stack_rect.height};
    }
  }
  // Called even when the window did not change, since the stack's own rectangle may still lag
  // behind the view's.
  applycomputedrect(p_send);
}

void KyStack::setfullscreen(bool p_fullscreen) {
  // The states before and after are compared through isfullscreen. On a screen that is fullscreen
  // only, setting the flag changes nothing and the window is not made again.
  const bool t_was = isfullscreen();
  setflag2(p_fullscreen, kKyStackFlag2Fullscreen);
  if (isfullscreen() == t_was) return;
  recomputeview();
  // The window's decorations follow from the fullscreen state: the update
  // pass opens the window again.
  if (isopen() && haswindow()) {
    setstate(true, kKyStackStateRecreateWindow);
    KyRedrawScheduleUpdate();
  }
}

void KyStack::setfullscreenmode(uint32_t p_mode) {
  if (p_mode == m_view.fullscreen_mode) return;
  m_view.fullscreen_mode = p_mode;
  recomputeview();
}

void KyStack::setscalefactor(double p_factor) {
  // The comparison is made at float precision because the factor is stored as a float. A double
  // such as 0.1 would otherwise never equal its stored value, and each call would recompute the
  // view.
  if (float(p_factor) == m_view.scale_factor) return;
  m_view.scale_factor = float(p_factor);
  recomputeview();
}

void KyStack::setpixelscale(float p_scale) {
  if (p_scale == m_view.pixel_scale) return;
  m_view.pixel_scale = p_scale;
  flushtiles();
  updatetileviewport();
  rendertiles();
  // The window's pixels are all at the old density.
  viewdirtyall();
}

// ---------------------------------------------------------------------------
// The dirty region

void KyStack::viewdirtyrect(const KyRectangle &p_rect) {
  // Clipping keeps the region inside the window; a rectangle wholly outside it schedules nothing.
  KyRectangle t_rect =
      KyRectangleIntersect(p_rect, KyRectangle{0, 0, m_view.window_rect.width, m_view.window_rect.height});
  if (KyRectangleIsEmpty(t_rect)) return;
  if (m_view.dirty_region == nullptr) {
    KyGfxRegion *t_region = nullptr;
    if (!KyGfxRegionCreate(t_region)) return;
    m_view.dirty_region.reset(t_region);
  }
  // The flag and the update follow only once the region has really grown.
  if (!KyRegionAddRect(m_view.dirty_region.get(), t_rect)) return;
  m_view.redraw = true;
  KyRedrawScheduleUpdate();
}

// Marks both sides: the window's region here, and whatever the stack itself tracks through
// dirtyall.
void KyStack::viewdirtyall() {
  viewdirtyrect(KyRectangle{0, 0, m_view.window_rect.width, m_view.window_rect.height});
  dirtyall();
}

void KyStack::redrawdirty() {
  // A held-back window change is applied before drawing, so the pixels go to a window of the right
  // size. The flag is set to carry on past the next test, even if nothing else was dirty.
  if (m_view.window_change_pending) {
    viewapplywindowrect();
    m_view.redraw = true;
  }
  if (!m_view.redraw) return;
  m_view.redraw = false;
  if (!haswindow()) return;
  rendertiles();
  KyGfxRegion *t_region = m_view.dirty_region.get();
  if (t_region == nullptr || KyGfxRegionIsEmpty(t_region)) return;
  updatewindowregion(t_region);
  KyGfxRegionSetRect(t_region, KyGfxIntegerRectangle{0, 0, 0, 0});
}

// ---------------------------------------------------------------------------
// Drawing through the view

void KyStack::renderview(KyGfxContext *p_context, const KyRectangle &p_rect) {
  // p_rect arrives in window coordinates and has to be mapped back to the stack's; a transform
  // without an inverse draws nothing.
  if (!IsInvertible(m_view.transform)) return;
  KyRectangle t_rect = KyRectangleApplyTransform(p_rect, KyGfxAffineTransformInvert(m_view.transform));
  KyGfxContextSave(p_context);
  // From here on the context takes stack coordinates, which is why the fill and the clip below use
  // rectangles already mapped back. The save and restore around it keep the change from the
  // caller's context.
  KyGfxContextConcatCTM(p_context, m_view.transform);
  if (isfullscreen()) {
    // The bars around a letterboxed or centred stack are black.
    if (!KyRectangleContainsRectangle(t_rect, m_view.content_rect)) {
      KyGfxContextSetFillRGBAColor(p_context, 0, 0, 0, 1);
      KyGfxContextBeginPath(p_context);
      KyGfxContextAddRectangle(p_context, ToFloat(t_rect));
      KyGfxContextFill(p_context);
    }
    // Drawing is limited to the content, so objects that reach past the stack's edge do not paint
    // over the bars.
    t_rect = KyRectangleIntersect(t_rect, m_view.content_rect);
    KyGfxContextClipToRect(p_context, ToFloat(t_rect));
  }
  if (!KyRectangleIsEmpty(t_rect)) drawinto(p_context, t_rect);
  KyGfxContextRestore(p_context);
}

void KyStack::viewredrawregion(const KyGfxRegion *p_region) {
  KyGfxRegion *t_mapped = nullptr;
  if (!KyRegionTransform(p_region, m_view.transform, t_mapped)) return;
  // The mapped region belongs to this call and is freed when it returns.
  KyOwnedGfxRegion t_owned(t_mapped);
  updatewindowregion(t_mapped);
}

// No image is made here: the caller gets a null image and false, and must manage without one.
bool KyStack::snapshotrect(const KyRectangle &, KyGfxImage *&r_image) {
  r_image = nullptr;
  return false;
}

// ---------------------------------------------------------------------------
// Compositor settings

void KyStack::setacceleratedrendering(bool p_on) {
  if (p_on) {
    // The defaults are filled in before the type is set, because type 0 stands for having no
    // cache. A stack that already has one keeps its own size and limit.
    if (!hastilecache()) {
      m_view.tile_size = kDefaultTileSize;
      m_view.tile_cache_limit = kAcceleratedCacheLimit;
    }
    m_view.compositor_type = kKyCompositorTypeSoftware;
  } else {
    m_view.compositor_type = kKyCompositorTypeNone;
  }
  viewdirtyall();
}

// The type is stored as given; KyStackIsCompositorTypeSupported is the separate test for which
// types count. Switching to none leaves the tile size and limit in the record.
void KyStack::setcompositortype(uint32_t p_type) {
  if (p_type == kKyCompositorTypeNone) {
    m_view.compositor_type = kKyCompositorTypeNone;
  } else {
    if (!hastilecache()) {
      m_view.tile_size = kDefaultTileSize;
      m_view.tile_cache_limit = kCompositorCacheLimit;
    }
    m_view.compositor_type = p_type;
  }
  viewdirtyall();
}

void KyStack::settilecachelimit(uint32_t p_bytes) {
  // Without a cache the value is dropped, not remembered. Choosing a compositor later starts from
  // the defaults.
  if (!hastilecache()) return;
  m_view.tile_cache_limit = p_bytes;
  viewdirtyall();
}

void KyStack::settilesize(uint32_t p_size) {
  if (!hastilecache()) return;
  m_view.tile_size = p_size;
  viewdirtyall();
}

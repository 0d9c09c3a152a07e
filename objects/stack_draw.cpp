// The stack's side of its view: the transforms between stack, window and
// screen coordinates, the dirty-region calls, drawing the stack into a
// drawing context, rendering a window region into a surface, the effect
// snapshot and the scrolling of menus taller than their window.
//
// Coordinates: stack content is shown shifted up by the vertical scroll
// (the menu bar's height); the view transform of the view record then maps
// to the window, the pixel scale to device pixels, and the window's
// position to the screen.
//
// Rendering a region never splits it into jobs: the task pool reports one
// render thread, and one job covers the region on the main thread.
#include <cmath>
#include <memory>

#include "core/geometry.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "graphics/draw_context.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_rectangle.h"
#include "graphics/gfx_region.h"
#include "graphics/stack_surface.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"
#include "script/global_properties.h"

namespace {

// The height of the arrow strip at either end of a menu. draw() also has 16 and 14 written out as
// numbers, so a change here has to be made there too.
enum : int16_t {
  kMenuArrowHeight = 16,
  // How near the top edge the pointer starts scrolling up.
  kMenuScrollUpZone = 8,
};

// The state holds both direction and speed: up or down picks the sign of a step, line or fast
// picks the timer interval between steps.
enum : uint8_t {
  kMenuScrollIdle = 0,
  kMenuScrollLineUp = 3,
  kMenuScrollLineDown = 4,
  kMenuScrollFastUp = 5,
  kMenuScrollFastDown = 6,
};

// Tests the determinant against exactly zero. A scale of 0 by 1 gives 0 * 1 - 0 * 0 = 0 and is
// refused; a tiny but nonzero scale passes. The translation plays no part.
bool IsInvertible(const KyGfxAffineTransform &p_t) { return p_t.a * p_t.d - p_t.b * p_t.c != 0.0f; }

// The inverse, or the identity for a map that flattens everything.
KyGfxAffineTransform SafeInverse(const KyGfxAffineTransform &p_t) {
  return IsInvertible(p_t) ? KyGfxAffineTransformInvert(p_t) : KyGfxAffineTransformMakeIdentity();
}

// The type is checked before the cast, so null and objects of another type both come back as null
// and callers need one test.
KyCard *AsCard(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(p_object) : nullptr;
}

KyObjectPointer *NextRef(KyObjectPointer *p_ref) { return static_cast<KyObjectPointer *>(p_ref->next()); }

// The rectangle scaled by a factor: the bounds of the scaled floating
// rectangle, rounded outward.
KyRectangle ScaleBounds(const KyRectangle &p_rect, float p_scale) {
  return KyRectangleApplyTransform(p_rect, KyGfxAffineTransformMakeScale(p_scale, p_scale));
}

}  // namespace

// ---------------------------------------------------------------------------
// Transforms and coordinates

KyGfxAffineTransform KyStack::getscrolltransform() const {
  return KyGfxAffineTransformMakeTranslation(0, -float(m_vertical_scroll));
}

// In a concatenation the right operand acts first: the scroll, then the view. With a scroll of 20
// and a view scale of 2, stack y 50 becomes 30 and then 60 in the window. Swapping the operands
// would scale before scrolling and give 80.
KyGfxAffineTransform KyStack::getviewtransform() const {
  return KyGfxAffineTransformConcat(m_view.transform, getscrolltransform());
}

KyGfxAffineTransform KyStack::getdevicetransform() const {
  return KyGfxAffineTransformConcat(KyGfxAffineTransformMakeScale(m_view.pixel_scale, m_view.pixel_scale),
                                    getviewtransform());
}

// The window translation is the left operand, so it is added last, to coordinates already in
// window units. The pixel scale is left out: screen positions here are logical, not device pixels.
KyGfxAffineTransform KyStack::getroottransform() const {
  return KyGfxAffineTransformConcat(viewgetwindowtranslation(), getviewtransform());
}

// Measures how long the unit x and y vectors become and takes the longer, so rotation and
// translation don't affect the result. A view scale of 1.5 at pixel scale 2 gives 3.
float KyStack::getdevicescale() const {
  KyGfxAffineTransform t = getdevicetransform();
  float t_x = std::hypot(t.a, t.b);
  float t_y = std::hypot(t.c, t.d);
  return t_x > t_y ? t_x : t_y;
}

// When the view flattens everything there is no inverse, and the point comes back unchanged
// instead of dividing by zero.
KyPoint KyStack::windowtostackloc(KyPoint p_point) const {
  return KyPointApplyTransform(p_point, SafeInverse(getviewtransform()));
}

KyPoint KyStack::stacktowindowloc(KyPoint p_point) const { return KyPointApplyTransform(p_point, getviewtransform()); }

KyPoint KyStack::roottostackloc(KyPoint p_point) const {
  return KyPointApplyTransform(p_point, SafeInverse(getroottransform()));
}

KyPoint KyStack::stacktorootloc(KyPoint p_point) const { return KyPointApplyTransform(p_point, getroottransform()); }

KyPoint KyStack::mappointfrom(const KyStack &p_other, KyPoint p_point) const {
  KyGfxAffineTransform t_map = KyGfxAffineTransformConcat(SafeInverse(p_other.getroottransform()), getroottransform());
  return KyPointApplyTransform(p_point, t_map);
}

KyRectangle KyStack::stacktorootrect(const KyRectangle &p_rect) const {
  return KyRectangleApplyTransform(p_rect, getroottransform());
}

// The result is the bounds of the mapped rectangle, so a trip to the screen and back may return a
// rectangle somewhat larger than the one that went in.
KyRectangle KyStack::roottostackrect(const KyRectangle &p_rect) const {
  return KyRectangleApplyTransform(p_rect, SafeInverse(getroottransform()));
}

KyRectangle KyStack::getwindowrectinstack() const {
  // Without a window the view's window rectangle is not consulted; the stack's own rectangle
  // answers.
  if (m_window == nullptr) return m_rect;
  return KyRectangleApplyTransform(m_view.window_rect, SafeInverse(getviewtransform()));
}

// Only the upper limits are applied, and only to a resizable stack; the position and any minimum
// size are left to the caller.
KyRectangle KyStack::constrainrect(const KyRectangle &p_rect) const {
  KyRectangle t_rect = p_rect;
  if (!getflag(kKyStackFlagResizable)) return t_rect;
  if (t_rect.width > m_max_width) t_rect.width = m_max_width;
  if (t_rect.height > m_max_height) t_rect.height = m_max_height;
  return t_rect;
}

KyRectangle KyStack::getcontentsize() const {
  // Added in 32 bits and then clamped, because the height field is a uint16_t: 65530 + 20 gives
  // 65535 here, where a plain cast would wrap to 14.
  int32_t t_height = int32_t{m_rect.height} + m_vertical_scroll;
  return KyRectangle{0, 0, m_rect.width, static_cast<uint16_t>(t_height < 0 ? 0 : t_height > 65535 ? 65535 : t_height)};
}

void KyStack::sizecardtocontent() {
  KyCard *t_card = AsCard(m_current_card);
  if (t_card == nullptr) return;
  KyRectangle t_size = getcontentsize();
  t_card->resizeandinvalidate(t_size.width, t_size.height);
}

// The content rectangle is kept in scrolled coordinates, so undoing the scroll gives the part of
// the card on show: with a scroll of 20, a content top of 0 is card y 20.
KyRectangle KyStack::getvisiblecontent() const {
  return KyRectangleApplyTransform(m_view.content_rect, SafeInverse(getscrolltransform()));
}

// ---------------------------------------------------------------------------
// The dirty region

void KyStack::dirtyrect(const KyRectangle &p_rect) {
  // A stack that is closed, hidden or without a card has nothing to repaint, so callers may report
  // changes at any time.
  if (!isopen() || !getflag(kKyObjectFlagVisible) || m_current_card == nullptr) return;
  // Window shapes are made by the platform from an image's alpha and keep
  // no bounds of their own here: the content rectangle is the limit.
  KyRectangle t_rect =
      KyRectangleIntersect(KyRectangleApplyTransform(p_rect, getscrolltransform()), m_view.content_rect);
  // The clipping happens between the scroll and the view transform because the content rectangle
  // lives in that middle space. A change scrolled wholly out of sight stops here and causes no
  // repaint.
  if (KyRectangleIsEmpty(t_rect)) return;
  viewdirtyrect(KyRectangleApplyTransform(t_rect, m_view.transform));
}

void KyStack::dirtyall() {
  if (!isopen() || !getflag(kKyObjectFlagVisible) || m_current_card == nullptr) return;
  // The cached tiles and the layer attributes of the card's controls are dropped before the area
  // is marked, so the next drawing can't reuse what was worked out for the old content.
  flushtiles();
  KyCard *t_card = AsCard(m_current_card);
  if (t_card != nullptr && t_card->getobjects() != nullptr) {
    KyObjectPointer *t_ref = t_card->getobjects();
    // The references form a ring without a null end, hence the test after the body; the null check
    // above covers the empty card.
    do {
      KyControl *t_control = t_ref->getref();
      if (t_control != nullptr) t_control->resetlayerattrs();
      t_ref = NextRef(t_ref);
    } while (t_ref != t_card->getobjects());
  }
  dirtyrect(m_current_card->getrect());
}

// ---------------------------------------------------------------------------
// Drawing

bool KyStack::draw(KyDrawContext *p_context, const KyRectangle &p_dirty) {
  KyCard *t_card = AsCard(m_current_card);
  if (p_context == nullptr || t_card == nullptr) return false;
  p_context->setink(kKyObjectDefaultInk);  // srcCopy
  p_context->setopacity(255);
  KyRectangle t_dirty = p_dirty;
  // True while part of the menu lies below the window. With a full height of 300 and a window of
  // 200, a scroll of 0 gives 200 < 300, so a down arrow is due; at -100 it is 200 < 200 and the
  // arrow goes. A full height of 0 turns this off.
  const bool t_shortened = m_menu_full_height != 0 && m_rect.height < int32_t{m_menu_full_height} + m_menu_scroll;
  if ((m_kind_bits & kKyStackKindMenu) != 0 && (m_menu_scroll < 0 || t_shortened)) {
    const int16_t w = static_cast<int16_t>(m_rect.width);
    const int16_t h = static_cast<int16_t>(m_rect.height);
    draw3d(p_context, KyRectangle{0, 0, m_rect.width, m_rect.height}, kKyBevelRaised, 2);
    // Keeps the items off the 2-pixel bevel just drawn. The w > 4 and h > 4 tests stop a tiny
    // menu's size from going negative and wrapping to a huge unsigned one.
    t_dirty = KyRectangleIntersect(t_dirty, KyRectangle{2, 2, static_cast<uint16_t>(w > 4 ? w - 4 : 0),
                                                        static_cast<uint16_t>(h > 4 ? h - 4 : 0)});
    if (m_menu_scroll < 0 && t_dirty.y < kMenuArrowHeight) {
      t_dirty = KyRectangleIntersect(
          t_dirty, KyRectangle{t_dirty.x, kMenuArrowHeight, t_dirty.width, static_cast<uint16_t>(h > 16 ? h - 16 : 0)});
      draw3d(p_context, KyRectangle{2, 2, static_cast<uint16_t>(w > 4 ? w - 4 : 0), 14}, kKyBevelRaised, 1);
      const KyPoint t_up[3] = {{static_cast<int16_t>(w / 2), 4},
                               {static_cast<int16_t>(w / 2 - 5), 9},
                               {static_cast<int16_t>(w / 2 + 5), 9}};
      p_context->setforecolor(p_context->getblackcolor());
      p_context->fillpolygon(t_up, 3);
    }
    if (t_shortened && KyRectangleBottom(t_dirty) > h - kMenuArrowHeight) {
      // Takes the bottom strip away from the items as the step above took the top one. In a menu
      // 200 high and fully dirty, 2 to 198 shrinks to 16 to 198 and then to 16 to 184.
      t_dirty = KyRectangleIntersect(
          t_dirty, KyRectangle{t_dirty.x, t_dirty.y, t_dirty.width,
                               static_cast<uint16_t>(h - kMenuArrowHeight > t_dirty.y ? h - kMenuArrowHeight - t_dirty.y : 0)});
      draw3d(p_context, KyRectangle{2, static_cast<int16_t>(h - 16), static_cast<uint16_t>(w > 4 ? w - 4 : 0), 14},
             kKyBevelRaised, 1);
      const KyPoint t_down[3] = {{static_cast<int16_t>(w / 2), static_cast<int16_t>(h - 4)},
                                 {static_cast<int16_t>(w / 2 - 5), static_cast<int16_t>(h - 9)},
                                 {static_cast<int16_t>(w / 2 + 5), static_cast<int16_t>(h - 9)}};
      p_context->setforecolor(p_context->getblackcolor());
      p_context->fillpolygon(t_down, 3);
    }
  }
  // When only the bevel or an arrow strip was dirty no item needs drawing, but the stack has
  // drawn, so the answer is still true.
  if (KyRectangleIsEmpty(t_dirty)) return true;
  t_card->draw(p_context, t_dirty);
  return true;
}

// p_rect comes in scrolled coordinates. The context takes on the scroll and the rectangle is
// mapped back through its inverse, so draw() sees stack coordinates for both: with a scroll of 20,
// a top of 0 becomes 20.
void KyStack::drawinto(KyGfxContext *p_context, const KyRectangle &p_rect) {
  KyGfxContextSave(p_context);
  KyGfxContextConcatCTM(p_context, getscrolltransform());
  KyRectangle t_rect = KyRectangleApplyTransform(p_rect, SafeInverse(getscrolltransform()));
  KyGfxDrawContext t_draw(p_context);
  draw(&t_draw, t_rect);
  KyGfxContextRestore(p_context);
}

// One job covers the region's bounds: lock a context over it, draw the view
// at the window's pixel scale, unlock.
void KyStack::renderview(KyStackSurface &p_surface, const KyGfxRegion *p_region) {
  KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_region);
  if (t_bounds.width <= 0 || t_bounds.height <= 0) return;
  KyGfxContext *t_context = nullptr;
  KyGfxIntegerRectangle t_part;
  if (!p_surface.lockgraphics(t_bounds.x, t_bounds.y, t_bounds.width, t_bounds.height, t_context, t_part)) return;
  // A pixel scale of zero or less counts as 1, since the division below needs a positive one.
  const float t_scale = m_view.pixel_scale > 0 ? m_view.pixel_scale : 1.0f;
  KyRectangle t_device = KyRectangleSet(static_cast<int16_t>(t_part.x), static_cast<int16_t>(t_part.y),
                                        static_cast<uint16_t>(t_part.width), static_cast<uint16_t>(t_part.height));
  // Rounded outward so edge pixels are covered: device x 1 to 4 at scale 2 is 0.5 to 2, drawn as 0
  // to 2. The region clip keeps the excess off the surface.
  KyRectangle t_logical = ScaleBounds(t_device, 1.0f / t_scale);
  KyGfxContextSave(t_context);
  // The region is in device pixels, so it is applied before the context is scaled to logical
  // units.
  KyGfxContextClipToRegion(t_context, p_region);
  KyGfxContextScaleCTM(t_context, t_scale, t_scale);
  renderview(t_context, t_logical);
  KyGfxContextRestore(t_context);
  // Pairs with the successful lock above; a return added between the two would leave the surface
  // locked.
  p_surface.unlockgraphics(t_part, t_context);
}

// ---------------------------------------------------------------------------
// The effect snapshot

void KyStack::snapshotforeffect(const KyRectangle &p_rect) {
  // The old snapshot goes first, so each early return below leaves none rather than a stale one.
  m_view.effect_snapshot.reset();
  if (!isopen() || m_window == nullptr || !getflag(kKyObjectFlagVisible) || m_current_card == nullptr) return;
  KyRectangle t_card = m_current_card->getrect();
  // Worked out in 32 bits with its sign: a card shorter than the scroll gives a negative height,
  // which becomes 0 below instead of wrapping to a large unsigned one.
  int32_t t_height = int32_t{t_card.height} - m_vertical_scroll;
  KyRectangle t_area = KyRectangleIntersect(
      KyRectangle{t_card.x, static_cast<int16_t>(m_vertical_scroll), t_card.width,
                  static_cast<uint16_t>(t_height < 0 ? 0 : t_height)},
      p_rect);
  // Without a tile cache there is nothing to read back: the stack draws
  // the area into an image of the window's pixels.
  KyRectangle t_window =
      KyRectangleIntersect(KyRectangleApplyTransform(t_area, m_view.transform),
                           KyRectangle{0, 0, m_view.window_rect.width, m_view.window_rect.height});
  KyRectangle t_device = ScaleBounds(t_window, m_view.pixel_scale);
  if (KyRectangleIsEmpty(t_device)) return;
  KyGfxContext *t_context = nullptr;
  if (!KyGfxContextCreate(t_device.width, t_device.height, false, t_context)) return;
  KyGfxContextTranslateCTM(t_context, -float(t_device.x), -float(t_device.y));
  KyGfxContextConcatCTM(t_context, getdevicetransform());
  drawinto(t_context, t_area);
  KyGfxImage *t_image = nullptr;
  // The view takes ownership of the image, which is why it isn't released here as the context is.
  if (KyGfxContextCopyImage(t_context, t_image)) m_view.effect_snapshot.reset(t_image);
  KyGfxContextRelease(t_context);
}

// Handed over, not copied: any snapshot this stack held is replaced, and p_other should no longer
// be counted on to have one.
void KyStack::takesnapshot(KyStack &p_other) { m_view.effect_snapshot = std::move(p_other.m_view.effect_snapshot); }

// ---------------------------------------------------------------------------
// Menus taller than their window

void KyStack::scrollmenu(int32_t p_dy, bool p_redraw) {
  // Scrolling moves the controls themselves, so their rectangles already include m_menu_scroll. A
  // negative p_dy moves the items up. This method sets no limit on the distance beyond the 16-bit
  // range; its callers work out a p_dy that stays within the menu.
  if (!m_controls.empty()) {
    KyObject *t_control = m_controls.head();
    do {
      t_control->setrect(KyRectangleOffset(t_control->getrect(), 0, p_dy));
      t_control = static_cast<KyObject *>(t_control->next());
    } while (t_control != m_controls.head());
  }
  int32_t t_scroll = int32_t{m_menu_scroll} + p_dy;
  m_menu_scroll = static_cast<int16_t>(t_scroll < INT16_MIN ? INT16_MIN : t_scroll > INT16_MAX ? INT16_MAX : t_scroll);
  if (p_redraw) dirtyall();
}

void KyStack::scrolltofocus() {
  KyCard *t_card = AsCard(m_current_card);
  if (t_card == nullptr || t_card->getfocused() == nullptr) return;
  KyControl *t_focused = t_card->getfocused()->getref();
  if (t_focused == nullptr) return;
  const int32_t H = m_rect.height;
  const int32_t F = m_menu_full_height;
  KyRectangle t_rect = t_focused->getrect();
  int32_t S = m_menu_scroll;
  if (H < F + S && t_rect.y + int32_t{t_rect.height} > H - kMenuArrowHeight) {
    // Both distances are negative and the larger, so the shorter move, wins. With a window of 200,
    // a full height of 300, no scroll and an item from 190 to 210, t_a is -26 and t_b is -100;
    // moving by -26 puts the item's bottom at 184, just above the arrow strip.
    int32_t t_a = H - t_rect.y - int32_t{t_rect.height} - kMenuArrowHeight;
    int32_t t_b = H - S - F;
    scrollmenu(t_a > t_b ? t_a : t_b, true);
  }
  // Read again, because the scroll above may have moved the item and changed the offset.
  t_rect = t_focused->getrect();
  S = m_menu_scroll;
  if (S < 0 && t_rect.y < kMenuArrowHeight) {
    int32_t t_a = kMenuArrowHeight - t_rect.y;
    // Moves down just far enough to clear the top strip, but never past the menu's start: an item
    // at 4 with a scroll of -26 moves by 12, with a scroll of -5 only by 5.
    scrollmenu(t_a < -S ? t_a : -S, true);
  }
}

bool KyStack::menuautoscroll(int16_t p_x, int16_t p_y) {
  if ((m_kind_bits & kKyStackKindMenu) == 0 || m_current_card == nullptr) return false;
  const int32_t h = m_rect.height;
  const bool t_scrolled = m_menu_scroll < 0;
  const bool t_shortened = m_menu_full_height != 0 && h < int32_t{m_menu_full_height} + m_menu_scroll;
  if (p_x < 0 || p_x >= int32_t{m_rect.width}) return false;
  uint8_t t_state = kMenuScrollIdle;
  // An edge scrolls only when items are hidden beyond it. A pointer inside the window near the
  // edge gives the line speed, one past the edge the fast speed.
  if (t_scrolled && p_y < kMenuScrollUpZone)
    t_state = p_y < 0 ? kMenuScrollFastUp : kMenuScrollLineUp;
  else if (t_shortened && p_y >= h - kMenuArrowHeight)
    t_state = p_y >= h ? kMenuScrollFastDown : kMenuScrollLineDown;
  if (t_state != kMenuScrollIdle) {
    const bool t_was_idle = m_menu_scroll_state == kMenuScrollIdle;
    m_menu_scroll_state = t_state;
    // Only the change from idle starts a step, as each step sets the timer for the next. While
    // scrolling runs, the new state is enough; another call here would add a second chain of
    // timers.
    if (t_was_idle) menuscrollstep();
    // The items lose the pointer while the menu scrolls.
    m_current_card->mousemove(-32767, -32767);
    return true;
  }
  if (m_menu_scroll_state != kMenuScrollIdle) {
    // Drops the timer message that menuscrollstep() left pending, so it can't join a chain started
    // later.
    if (Kyscreen != nullptr) Kyscreen->cancelmessages(this, Kyname_internal);
    m_menu_scroll_state = kMenuScrollIdle;
  }
  return false;
}

void KyStack::menuscrollstep() {
  if (m_menu_scroll_state == kMenuScrollIdle || m_controls.empty()) return;
  // A step is one item: the first control's height.
  const int32_t t_step = m_controls.head()->getrect().height;
  const bool t_up = m_menu_scroll_state == kMenuScrollLineUp || m_menu_scroll_state == kMenuScrollFastUp;
  if (t_up) {
    // The last step is cut to what is left: with items 20 high and a scroll of -30, the steps are
    // 20 and then 10, and at 0 the state goes idle.
    int32_t t_dy = t_step < -m_menu_scroll ? t_step : -m_menu_scroll;
    scrollmenu(t_dy, true);
    if (m_menu_scroll >= 0) m_menu_scroll_state = kMenuScrollIdle;
  } else {
    // Up at most until the menu's bottom meets the window's.
    int32_t t_room = int32_t{m_menu_full_height} + m_menu_scroll - m_rect.height;
    // With a full height of 300, a window of 200 and a scroll of -90, the room is 10, so a step of
    // 20 becomes 10; the scroll reaches -100 and the state goes idle.
    int32_t t_dy = t_step < t_room ? t_step : t_room;
    if (t_dy > 0) scrollmenu(-t_dy, true);
    if (int32_t{m_menu_full_height} + m_menu_scroll - m_rect.height <= 0) m_menu_scroll_state = kMenuScrollIdle;
  }
  // At the end of the menu no timer is set, and that is how the scrolling stops by itself.
  if (m_menu_scroll_state == kMenuScrollIdle || Kyscreen == nullptr) return;
  const bool t_line = m_menu_scroll_state == kMenuScrollLineUp || m_menu_scroll_state == kMenuScrollLineDown;
  Kyscreen->addtimer(this, Kyname_internal, t_line ? Kyrepeatrate : Kysyncrate);
}

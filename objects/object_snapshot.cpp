// Objects drawn outside the screen update: snapshots into new bitmaps, and
// the intersection test by rectangles or by the alpha of drawn pixels.
//
// Rules kept here:
// - a closed object is opened (with the groups and card around it, never
//   its stack, whose open makes a window) for the time of its drawing and
//   closed again from the object outwards; an object without a parent
//   borrows the default stack's current card as one meanwhile;
// - the area always fills the whole bitmap: device = scale x (size / area)
//   x (point - area origin);
// - the pixel test compares one row of bits per shape at a time (eight
//   samples a byte) and stops at the first row with a common bit, so no
//   overlap image is ever built;
// - a shape of bounds kind (a stack) counts as opaque all over its
//   rectangle, so that it meets whatever pixels of the other shape reach
//   the threshold in the overlap.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/geometry.h"
#include "core/memory.h"
#include "graphics/affine_transform.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "graphics/gfx_rectangle.h"
#include "objects/bitmap_effects.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/object.h"
#include "objects/stack.h"

namespace {

// The blend an object's look is composited with in a snapshot.
constexpr uint32_t kInkBlendSrcOver = 29;
// The largest side a snapshot bitmap may have.
constexpr double kMaxSide = 32767.0 * 16.0;

bool IsStack(KyObject *p_object) { return p_object->gettype() == kKyObjectTypeStack; }
bool IsCard(KyObject *p_object) { return p_object->gettype() == kKyObjectTypeCard; }
bool IsControl(KyObject *p_object) { return p_object->gettype() >= kKyObjectTypeGroup; }

// Opens a closed object and the objects around it for a drawing.
class KySnapshotOpener {
 public:
  explicit KySnapshotOpener(KyObject *p_object) : m_object(p_object) {
    if (p_object->isopen()) return;
    if (p_object->getparent() == nullptr && IsControl(p_object) && Kydefaultstack != nullptr &&
        Kydefaultstack->getcurrentcard() != nullptr && Kydefaultstack->getcurrentcard() != p_object) {
      p_object->setparent(Kydefaultstack->getcurrentcard());
      m_gave_parent = true;
    }
    for (KyObject *t_object = p_object; t_object != nullptr && !IsStack(t_object) && m_count < kDepth;
         t_object = t_object->getparent()) {
      if (t_object->isopen()) continue;
      t_object->open();
      m_opened[m_count++] = t_object;
    }
  }
  ~KySnapshotOpener() {
    for (uint32_t i = 0; i < m_count; i++) m_opened[i]->close();
    if (m_gave_parent) m_object->setparent(nullptr);
  }
  KySnapshotOpener(const KySnapshotOpener &) = delete;
  KySnapshotOpener &operator=(const KySnapshotOpener &) = delete;

 private:
  // Groups nest only so deep in practice; deeper parents stay as they are.
  static constexpr uint32_t kDepth = 64;
  KyObject *m_object;
  KyObject *m_opened[kDepth] = {};
  uint32_t m_count = 0;
  bool m_gave_parent = false;
};

// The object's own drawing: a card draws itself; a control with its look
// (opacity, the blend ink and, when asked, its bitmap effects) or plainly.
void DrawObject(KyObject *p_object, KyDrawContext &x_context, const KyRectangle &p_area, bool p_look,
                bool p_effects) {
  if (IsCard(p_object)) {
    static_cast<KyCard *>(p_object)->draw(&x_context, p_area);
    return;
  }
  if (!IsControl(p_object)) return;
  KyControl *t_control = static_cast<KyControl *>(p_object);
  if (p_look) {
    x_context.setopacity(static_cast<uint8_t>((p_object->getopacity() * 255u + 50u) / 100u));
    x_context.setink(kInkBlendSrcOver);
  }
  // Players would sync their movie windows here; this runtime has none.
  // The group composites the drawing with the opacity and the effects.
  const KyBitmapEffects *t_effects = p_effects ? t_control->getbitmapeffects() : nullptr;
  bool t_group = false;
  if (t_effects != nullptr) {
    if (!x_context.beginwitheffects(t_effects, p_object->getrect())) return;
    t_group = true;
  } else if (p_look && x_context.getopacity() != 255) {
    t_group = x_context.begin(false);
  }
  t_control->draw(&x_context, p_area, false, false);
  if (t_group) x_context.end();
}

// The object drawn over p_area into a new transparent bitmap of the given
// pixel size, the area scaled by (sx, sy) to fill it. Null when out of
// memory.
KyBitmap *RenderObject(KyObject *p_object, const KyRectangle &p_area, uint32_t p_width, uint32_t p_height, float p_sx,
                       float p_sy, bool p_look, bool p_effects) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(p_width, p_height, t_bitmap)) return nullptr;
  KyGfxContext *t_gfx = nullptr;
  if (!KyGfxContextCreateWithPixels(p_width, p_height, t_bitmap->stride, t_bitmap->pixels, true, t_gfx)) {
    KyBitmapDestroy(t_bitmap);
    return nullptr;
  }
  KyGfxContextScaleCTM(t_gfx, p_sx, p_sy);
  KyGfxContextTranslateCTM(t_gfx, -static_cast<float>(p_area.x), -static_cast<float>(p_area.y));
  {
    KySnapshotDrawContext t_context(t_gfx);
    t_context.setclip(p_area);
    KySnapshotOpener t_open(p_object);
    DrawObject(p_object, t_context, p_area, p_look, p_effects);
  }
  KyGfxContextRelease(t_gfx);
  return t_bitmap;
}

bool PixelSide(double p_value, uint32_t &r_side) {
  double t_side = std::ceil(p_value);
  if (!(t_side >= 1.0) || t_side > kMaxSide) return false;
  r_side = static_cast<uint32_t>(t_side);
  return true;
}

// From the object's stack coordinates to the root (screen) coordinates.
KyGfxAffineTransform RootTransform(KyObject *p_object) {
  KyStack *t_stack = p_object->getstack();
  if (t_stack == nullptr) return KyGfxAffineTransformMakeIdentity();
  return t_stack->getroottransform();
}

KyGfxRectangle ToGfx(const KyRectangle &p_rect) {
  return {static_cast<float>(p_rect.x), static_cast<float>(p_rect.y), static_cast<float>(p_rect.width),
          static_cast<float>(p_rect.height)};
}

bool IsEmpty(const KyGfxRectangle &p_rect) { return !(p_rect.width > 0.0f) || !(p_rect.height > 0.0f); }

// An object's rectangle in its stack's coordinates (a stack's own
// rectangle is on the screen).
KyRectangle LocalRect(KyObject *p_object) {
  if (IsStack(p_object)) return KyRectangle{0, 0, p_object->getrect().width, p_object->getrect().height};
  return p_object->getrect();
}

// The rectangle through the root transform, rounded outward.
KyRectangle32 RootRect(KyObject *p_object) {
  KyGfxIntegerRectangle t_bounds =
      KyGfxRectangleGetIntegerBounds(KyGfxRectangleApplyAffineTransform(ToGfx(LocalRect(p_object)), RootTransform(p_object)));
  return KyRectangleSet32(t_bounds.x, t_bounds.y, t_bounds.width, t_bounds.height);
}

// A locked shape's bounds in the object's coordinates.
KyGfxRectangle ShapeBounds(const KyObjectShape &p_shape) {
  switch (p_shape.kind) {
    case kKyObjectShapeBounds:
    case kKyObjectShapeRectangle:
      return ToGfx(p_shape.rectangle);
    case kKyObjectShapeMask:
      if (p_shape.mask == nullptr || !(p_shape.scale > 0.0f)) break;
      return {static_cast<float>(p_shape.origin.x), static_cast<float>(p_shape.origin.y),
              std::ceil(p_shape.mask->width / p_shape.scale), std::ceil(p_shape.mask->height / p_shape.scale)};
    case kKyObjectShapeEmpty:
      break;
  }
  return {0, 0, 0, 0};
}

// One shape's side of the pixel test: the alpha of a mask sampled through
// the map from root coordinates to its pixels, or everything (bounds).
class KyShapeSampler {
 public:
  KyShapeSampler(KyObject *p_object, KyObjectShape &x_shape) : m_object(p_object), m_shape(x_shape) {}
  ~KyShapeSampler() { KyBitmapDestroy(m_drawn); }
  KyShapeSampler(const KyShapeSampler &) = delete;
  KyShapeSampler &operator=(const KyShapeSampler &) = delete;

  // Makes the mask over the overlap (root coordinates); false when out of
  // memory.
  bool prepare(const KyGfxRectangle &p_overlap) {
    KyGfxAffineTransform t_to_object = KyGfxAffineTransformInvert(RootTransform(m_object));
    switch (m_shape.kind) {
      case kKyObjectShapeBounds:
        m_everything = true;
        return true;
      case kKyObjectShapeMask:
        m_mask = m_shape.mask;
        m_to_mask = KyGfxAffineTransformConcat(
            KyGfxAffineTransformMakeScale(m_shape.scale, m_shape.scale),
            KyGfxAffineTransformConcat(KyGfxAffineTransformMakeTranslation(-m_shape.origin.x, -m_shape.origin.y),
                                       t_to_object));
        return true;
      case kKyObjectShapeRectangle:
        return draw(KyGfxRectangleApplyAffineTransform(p_overlap, t_to_object), t_to_object);
      case kKyObjectShapeEmpty:
        break;
    }
    return true;
  }

  // Bit i of the row is set when the sample at the centre of overlap pixel
  // (i, p_row) reaches the threshold.
  void samplerow(const KyGfxRectangle &p_overlap, uint32_t p_row, uint32_t p_columns, uint32_t p_threshold,
                 uint8_t *r_bits) const {
    uint32_t t_bytes = (p_columns + 7) / 8;
    if (m_everything) {
      for (uint32_t i = 0; i < t_bytes; i++) r_bits[i] = 0xFF;
      return;
    }
    for (uint32_t i = 0; i < t_bytes; i++) r_bits[i] = 0;
    if (m_mask == nullptr) return;
    KyGfxPoint t_point = KyGfxPointApplyAffineTransform(
        KyGfxPoint{p_overlap.x + 0.5f, p_overlap.y + static_cast<float>(p_row) + 0.5f}, m_to_mask);
    // One overlap pixel to the right, in mask pixels.
    const float t_dx = m_to_mask.a, t_dy = m_to_mask.b;
    for (uint32_t i = 0; i < p_columns; i++) {
      float t_x = std::floor(t_point.x + t_dx * static_cast<float>(i));
      float t_y = std::floor(t_point.y + t_dy * static_cast<float>(i));
      if (t_x < 0.0f || t_y < 0.0f || t_x >= static_cast<float>(m_mask->width) ||
          t_y >= static_cast<float>(m_mask->height))
        continue;
      uint32_t t_alpha = KyBitmapRow(m_mask, static_cast<uint32_t>(t_y))[static_cast<uint32_t>(t_x)] >> 24;
      if (t_alpha >= p_threshold) r_bits[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    }
  }

 private:
  // The object drawn plainly over its rectangle cut to the overlap (given
  // in the object's coordinates).
  bool draw(const KyGfxRectangle &p_overlap, const KyGfxAffineTransform &p_to_object) {
    KyGfxIntegerRectangle t_cut = KyGfxIntegerRectangleIntersection(
        KyGfxRectangleGetIntegerBounds(p_overlap), KyGfxRectangleGetIntegerBounds(ToGfx(m_shape.rectangle)));
    if (t_cut.width <= 0 || t_cut.height <= 0) return true;
    KyRectangle t_area = KyRectangleSet(static_cast<int16_t>(t_cut.x), static_cast<int16_t>(t_cut.y),
                                        static_cast<uint16_t>(t_cut.width), static_cast<uint16_t>(t_cut.height));
    m_drawn = RenderObject(m_object, t_area, t_area.width, t_area.height, 1.0f, 1.0f, false, false);
    if (m_drawn == nullptr) return false;
    m_mask = m_drawn;
    m_to_mask = KyGfxAffineTransformConcat(KyGfxAffineTransformMakeTranslation(-t_area.x, -t_area.y), p_to_object);
    return true;
  }

  KyObject *m_object;
  KyObjectShape &m_shape;
  const KyBitmap *m_mask = nullptr;
  KyBitmap *m_drawn = nullptr;
  KyGfxAffineTransform m_to_mask = KyGfxAffineTransformMakeIdentity();
  bool m_everything = false;
};

// Any overlap pixel where both shapes reach the threshold.
bool PixelsMeet(KyObject *p_first, KyObjectShape &x_first, KyObject *p_second, KyObjectShape &x_second,
                const KyGfxRectangle &p_overlap, uint32_t p_threshold) {
  KyShapeSampler t_first(p_first, x_first), t_second(p_second, x_second);
  if (!t_first.prepare(p_overlap) || !t_second.prepare(p_overlap)) return false;
  KyGfxIntegerRectangle t_pixels = KyGfxRectangleGetIntegerBounds(p_overlap);
  const KyGfxRectangle t_grid = {static_cast<float>(t_pixels.x), static_cast<float>(t_pixels.y),
                                 static_cast<float>(t_pixels.width), static_cast<float>(t_pixels.height)};
  uint32_t t_columns = static_cast<uint32_t>(t_pixels.width), t_rows = static_cast<uint32_t>(t_pixels.height);
  uint32_t t_bytes = (t_columns + 7) / 8;
  std::unique_ptr<uint8_t[]> t_bits(KyNewArray<uint8_t>(size_t{t_bytes} * 2));
  if (t_bits == nullptr) return false;
  uint8_t *t_a = t_bits.get(), *t_b = t_bits.get() + t_bytes;
  for (uint32_t t_row = 0; t_row < t_rows; t_row++) {
    t_first.samplerow(t_grid, t_row, t_columns, p_threshold, t_a);
    t_second.samplerow(t_grid, t_row, t_columns, p_threshold, t_b);
    for (uint32_t i = 0; i < t_bytes; i++)
      if ((t_a[i] & t_b[i]) != 0) return true;
  }
  return false;
}

}  // namespace

KyBitmap *KyObject::snapshot(const KyRectangle *p_area, const KyPoint *p_size, float p_scale, bool p_with_effects) {
  if (IsStack(this)) return nullptr;
  KyRectangle t_area = m_rect;
  if (!IsCard(this)) {
    t_area = KyRectangleInset(m_rect, -gettransientmargin());
    if (p_with_effects && IsControl(this) && static_cast<KyControl *>(this)->getbitmapeffects() != nullptr)
      KyBitmapEffectsGrowRect(static_cast<KyControl *>(this)->getbitmapeffects(), t_area, t_area);
  }
  if (p_area != nullptr) t_area = KyRectangleIntersect(t_area, *p_area);
  if (KyRectangleIsEmpty(t_area) || !(p_scale > 0.0f)) return nullptr;
  double t_width = p_size != nullptr ? p_size->x : t_area.width;
  double t_height = p_size != nullptr ? p_size->y : t_area.height;
  uint32_t t_pixel_width, t_pixel_height;
  if (!PixelSide(t_width * p_scale, t_pixel_width) || !PixelSide(t_height * p_scale, t_pixel_height)) return nullptr;
  float t_sx = static_cast<float>(p_scale * t_width / t_area.width);
  float t_sy = static_cast<float>(p_scale * t_height / t_area.height);
  return RenderObject(this, t_area, t_pixel_width, t_pixel_height, t_sx, t_sy, true, p_with_effects);
}

bool KyObject::intersect(KyObject *p_other, uint32_t p_threshold) {
  if (p_threshold >= 256 || p_other == nullptr) return false;
  KyRectangle32 t_a = RootRect(this), t_b = RootRect(p_other);
  int64_t t_left = t_a.x > t_b.x ? t_a.x : t_b.x;
  int64_t t_top = t_a.y > t_b.y ? t_a.y : t_b.y;
  int64_t t_right = std::min(int64_t{t_a.x} + t_a.width, int64_t{t_b.x} + t_b.width);
  int64_t t_bottom = std::min(int64_t{t_a.y} + t_a.height, int64_t{t_b.y} + t_b.height);
  if (t_right <= t_left || t_bottom <= t_top) return false;
  if (p_threshold == 0) return true;

  KyObjectShape t_first{}, t_second{};
  if (!lockshape(t_first)) return false;
  if (!p_other->lockshape(t_second)) {
    unlockshape(t_first);
    return false;
  }
  KyGfxRectangle t_overlap = KyGfxRectangleIntersection(
      KyGfxRectangleApplyAffineTransform(ShapeBounds(t_first), RootTransform(this)),
      KyGfxRectangleApplyAffineTransform(ShapeBounds(t_second), RootTransform(p_other)));
  bool t_meet = false;
  if (t_first.kind == kKyObjectShapeEmpty || t_second.kind == kKyObjectShapeEmpty || IsEmpty(t_overlap))
    t_meet = false;
  else if (t_first.kind == kKyObjectShapeBounds && t_second.kind == kKyObjectShapeBounds)
    t_meet = true;
  else
    t_meet = PixelsMeet(this, t_first, p_other, t_second, t_overlap, p_threshold);
  p_other->unlockshape(t_second);
  unlockshape(t_first);
  return t_meet;
}

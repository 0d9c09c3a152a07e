/*
 * Turns integer rectangles, points, inks, gradients and effect records into calls on one
 * reference-counted KyGfxContext. The setters push their value to that context at once, and also
 * keep fields that later calls need: the line width decides how far shapes are inset, the dash
 * array is re-sent when the stroke style changes, and the back colour fills behind opaque text.
 * Shapes are drawn in two steps, first adding to the context's current path and then filling or
 * stroking it, so paint, ink and clip must be set beforehand. Free functions at the top map ink
 * and effect numbers to the library's own, and helpers there handle insets and pixel snapping.
 */
#include "graphics/gfx_draw_context.h"

#include <algorithm>
#include <cmath>

#include "core/color_names.h"
#include "core/seam.h"
#include "graphics/bitmap_effects_record.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_context_internal.h"
#include "graphics/gfx_path.h"
#include "graphics/gradient_fill_record.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_layer.h"
#include "graphics/image_descriptor.h"

namespace {

// The ink numbers the mapping names.
constexpr uint32_t kInkSrcCopy = 3;
constexpr uint32_t kInkSrcBic = 16;
constexpr uint32_t kInkNotSrcBic = 17;
constexpr uint32_t kInkBlend = 18;
constexpr uint32_t kInkAdMin = 25;
constexpr uint32_t kInkBlendClear = 26;
constexpr uint32_t kInkBlendExclusion = 49;

// The Porter-Duff and separable inks from "blendClear" on.
constexpr KyGfxBlendMode kBlendInkModes[kInkBlendExclusion - kInkBlendClear + 1] = {
    0, 52, 53, 2, 6, 3, 7, 4, 8, 5, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23,
};

// Quarter circles as cubics: the control distance is the radius times this
// over 65536.
constexpr int32_t kQuarterCircleControl = 36195;

// The 16-bit channels repeat the 8-bit value in both bytes, 0x80 becoming 0x8080, so taking the
// high byte as setforecolor does gives back exactly the RGB in the first field.
const KyColor kScreenBlack = {0x000000, 0, 0, 0, kKyColorFlagsAll};
const KyColor kScreenWhite = {0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kKyColorFlagsAll};
const KyColor kScreenGray = {0x808080, 0x8080, 0x8080, 0x8080, kKyColorFlagsAll};

KyGfxRectangle ToGfx(const KyRectangle &p_rect) {
  return {static_cast<float>(p_rect.x), static_cast<float>(p_rect.y), static_cast<float>(p_rect.width),
          static_cast<float>(p_rect.height)};
}

// The corner moves in by the full inset even when the size runs out: a width of 3 with an inset of
// 2 gives x + 2 and width 0, never a negative width.
KyGfxRectangle Inset(const KyRectangle &p_rect, float p_inset) {
  KyGfxRectangle t_rect = ToGfx(p_rect);
  return {t_rect.x + p_inset, t_rect.y + p_inset, std::max(t_rect.width - 2 * p_inset, 0.0f),
          std::max(t_rect.height - 2 * p_inset, 0.0f)};
}

bool IsWhole(float p_value) { return std::floor(p_value) == p_value; }

// The rectangle grown to whole device pixels, in user space again.
KyGfxRectangle SnapToDevicePixels(KyGfxContext *p_context, const KyGfxRectangle &p_rect) {
  // Rounding has to happen in device space, because under a scale or a fractional translation
  // whole user units are not whole pixels.
  KyGfxAffineTransform t_device = KyGfxContextGetDeviceTransform(p_context);
  // A zero determinant has no inverse to come back through, so the rectangle is returned
  // unsnapped.
  if (t_device.a * t_device.d - t_device.b * t_device.c == 0) return p_rect;
  KyGfxRectangle t_mapped = KyGfxRectangleApplyAffineTransform(p_rect, t_device);
  // Left and top round down, right and bottom round up, so the result covers the input. With an
  // identity transform, x 1.25 and width 2.5 become x 1 and width 3, since the right edge at 3.75
  // goes to 4.
  float t_left = std::floor(t_mapped.x);
  float t_top = std::floor(t_mapped.y);
  KyGfxRectangle t_whole = {t_left, t_top, std::ceil(t_mapped.x + t_mapped.width) - t_left,
                            std::ceil(t_mapped.y + t_mapped.height) - t_top};
  return KyGfxRectangleApplyAffineTransform(t_whole, KyGfxAffineTransformInvert(t_device));
}

// Goes through int32_t so that values above 32767 keep their low 16 bits. 40000 becomes -25536
// here, and casting that to uint16_t, as getclip does for sizes, gives 40000 again.
int16_t Cut16(float p_value) { return static_cast<int16_t>(static_cast<int32_t>(p_value)); }

// Does not clamp: a right edge left of the left edge yields a negative width.
KyGfxRectangle FromCorners(float p_left, float p_top, float p_right, float p_bottom) {
  return {p_left, p_top, p_right - p_left, p_bottom - p_top};
}

}  // namespace

// Only the low byte of the ink counts. Inks 0 to 15 map to modes 28 to 43, inks 18 to 25 to 44 to
// 51, and 26 to 49 go through the table. Inks 3, 16 and 17 and anything above 49 fall back to
// source-over.
KyGfxBlendMode KyInkToBlendMode(uint32_t p_ink) {
  uint8_t t_ink = static_cast<uint8_t>(p_ink);
  // This test must come first: it takes 3, 16 and 17 out of the ranges below and keeps the table
  // index at or under 23, the last entry.
  if (t_ink == kInkSrcCopy || t_ink == kInkSrcBic || t_ink == kInkNotSrcBic || t_ink > kInkBlendExclusion)
    return kKyGfxBlendModeSourceOver;
  if (t_ink < kInkSrcBic) return 28 + t_ink;
  if (t_ink >= kInkBlend && t_ink <= kInkAdMin) return 26 + t_ink;
  return kBlendInkModes[t_ink - kInkBlendClear];
}

// The mask keeps the index within the 16 entries whatever the higher bits hold, which is why
// callers can pass a whole parameters word. Values 7, 8 and 9 share mode 20.
KyGfxBlendMode KyEffectBlendToBlendMode(uint32_t p_blend) {
  static constexpr KyGfxBlendMode kModes[16] = {2, 13, 14, 15, 16, 17, 18, 20, 20, 20, 22, 23, 24, 25, 26, 27};
  return kModes[p_blend & 0x0F];
}

namespace {

KyGfxBlendMode EffectBlend(const KyBitmapEffect &p_effect) { return KyEffectBlendToBlendMode(p_effect.parameters); }

// Colour, blend, size and spread, which the shadows and glows share.
template <typename T>
void ConvertSpreadEffect(const KyBitmapEffect &p_effect, T &r_out) {
  // The parameters word is packed: bits 0 to 3 hold the blend, 7 to 14 the size, 15 to 22 the
  // spread. Size stays in units from 0 to 255, while spread becomes a fraction from 0 to 1.
  r_out.color = p_effect.colour;
  r_out.blend_mode = EffectBlend(p_effect);
  r_out.size = static_cast<float>((p_effect.parameters >> 7) & 0xFF);
  r_out.spread = ((p_effect.parameters >> 15) & 0xFF) / 255.0f;
}

// Shadows sit at the angle and distance, rounded to whole units.
template <typename T>
void ConvertShadow(const KyBitmapEffect &p_effect, T &r_out) {
  ConvertSpreadEffect(p_effect, r_out);
  // The angle is in degrees in the top nine bits, and the distance uses the low 15 bits of its own
  // field.
  double t_angle = (p_effect.parameters >> 23) * M_PI / 180.0;
  double t_distance = p_effect.distance & 0x7FFF;
  // Adding 0.5 and taking the floor rounds to nearest for negative offsets too. Angle 120 and
  // distance 10 give x = floor(-5 + 0.5) = -5 and y = floor(8.66 + 0.5) = 9.
  r_out.x_offset = static_cast<float>(std::floor(std::cos(t_angle) * t_distance + 0.5));
  r_out.y_offset = static_cast<float>(std::floor(std::sin(t_angle) * t_distance + 0.5));
}

}  // namespace

// The output is cleared first, so a reused structure carries nothing over. An effect's fields are
// filled only when its present bit is set, and the matching flag in r_effects tells the reader
// which ones hold values.
void KyBitmapEffectsToLayerEffects(const KyBitmapEffects &p_effects, KyGfxLayerEffects &r_effects) {
  r_effects = KyGfxLayerEffects{};
  const uint32_t t_present = p_effects.present;
  const KyBitmapEffect *t_effects = p_effects.effects;
  if (t_present & kKyBitmapEffectPresentDropShadow) {
    r_effects.flags |= kKyGfxLayerEffectDropShadow;
    ConvertShadow(t_effects[kKyBitmapEffectTypeDropShadow], r_effects.drop_shadow);
    // Knockout lives in the effect's flags field, not in the packed parameters, and is read for
    // the drop shadow only.
    r_effects.drop_shadow.knockout = (t_effects[kKyBitmapEffectTypeDropShadow].flags & 1) != 0;
  }
  if (t_present & kKyBitmapEffectPresentInnerShadow) {
    r_effects.flags |= kKyGfxLayerEffectInnerShadow;
    ConvertShadow(t_effects[kKyBitmapEffectTypeInnerShadow], r_effects.inner_shadow);
  }
  if (t_present & kKyBitmapEffectPresentOuterGlow) {
    r_effects.flags |= kKyGfxLayerEffectOuterGlow;
    ConvertSpreadEffect(t_effects[kKyBitmapEffectTypeOuterGlow], r_effects.outer_glow);
  }
  if (t_present & kKyBitmapEffectPresentInnerGlow) {
    r_effects.flags |= kKyGfxLayerEffectInnerGlow;
    ConvertSpreadEffect(t_effects[kKyBitmapEffectTypeInnerGlow], r_effects.inner_glow);
    // Bit 31 set means the glow comes from the centre.
    r_effects.inner_glow.source_is_edge = (t_effects[kKyBitmapEffectTypeInnerGlow].parameters & 0x80000000u) == 0;
  }
  if (t_present & kKyBitmapEffectPresentColorOverlay) {
    r_effects.flags |= kKyGfxLayerEffectColorOverlay;
    r_effects.color_overlay.color = t_effects[kKyBitmapEffectTypeColorOverlay].colour;
    r_effects.color_overlay.blend_mode = EffectBlend(t_effects[kKyBitmapEffectTypeColorOverlay]);
  }
}

// ---------------------------------------------------------------------------
// Life

KyGfxDrawContext::KyGfxDrawContext(KyGfxContext *p_context) { setup(p_context); }

// Creation hands over one reference and setup takes another, so the local one is released and the
// object ends up holding a single reference. If creation fails, setup is not run and no context is
// attached.
KyGfxDrawContext::KyGfxDrawContext(uint32_t p_width, uint32_t p_height, bool p_has_alpha) {
  KyGfxContext *t_context = nullptr;
  if (!KyGfxContextCreate(p_width, p_height, p_has_alpha, t_context)) return;
  setup(t_context);
  KyGfxContextRelease(t_context);
}

// Draws into the caller's pixel buffer, p_stride giving the row spacing. References are balanced
// as in the constructor above.
KyGfxDrawContext::KyGfxDrawContext(uint32_t p_width, uint32_t p_height, uint32_t p_stride, void *p_pixels,
                                   bool p_has_alpha) {
  KyGfxContext *t_context = nullptr;
  if (!KyGfxContextCreateWithPixels(p_width, p_height, p_stride, p_pixels, p_has_alpha, t_context)) return;
  setup(t_context);
  KyGfxContextRelease(t_context);
}

// Gives back the pattern reference taken in setfillmode and the context reference taken in setup.
KyGfxDrawContext::~KyGfxDrawContext() {
  KyGfxPatternRelease(m_pattern);
  KyGfxContextRelease(m_context);
}

// The state the fields start with is the library context's own, so only
// the antialiasing may need telling.
void KyGfxDrawContext::setup(KyGfxContext *p_context) {
  // Retaining here lets a caller drop its own reference while this object lives on.
  m_context = KyGfxContextRetain(p_context);
  m_back_color = getblackcolor();
  KyGfxAffineTransform t_device = KyGfxContextGetDeviceTransform(m_context);
  // One fractional coefficient, such as a scale of 1.5, makes integer coordinates miss pixel
  // edges, so antialiasing is switched on for good. A scale of 2 does not trigger it. The
  // transform is examined only here, so later origin changes do not alter the decision.
  m_forced_antialias = !(IsWhole(t_device.a) && IsWhole(t_device.b) && IsWhole(t_device.c) &&
                         IsWhole(t_device.d) && IsWhole(t_device.tx) && IsWhole(t_device.ty));
  if (m_forced_antialias) KyGfxContextSetShouldAntialias(m_context, true);
}

const KyColor &KyGfxDrawContext::getblackcolor() { return kScreenBlack; }
const KyColor &KyGfxDrawContext::getwhitecolor() { return kScreenWhite; }
const KyColor &KyGfxDrawContext::getgraycolor() { return kScreenGray; }
const KyColor &KyGfxDrawContext::getbackgroundcolor() { return Kyscreenbackgroundcolor; }

// ---------------------------------------------------------------------------
// Paint and stroke state

void KyGfxDrawContext::setforecolor(const KyColor &p_color) {
  // Only the high byte of each 16-bit channel is used, so 0x8080 becomes 128 / 255. Alpha is fixed
  // at 1, translucency being set separately through setopacity, and fill and stroke get the same
  // colour.
  float t_red = (p_color.red >> 8) / 255.0f;
  float t_green = (p_color.green >> 8) / 255.0f;
  float t_blue = (p_color.blue >> 8) / 255.0f;
  KyGfxContextSetFillRGBAColor(m_context, t_red, t_green, t_blue, 1);
  KyGfxContextSetStrokeRGBAColor(m_context, t_red, t_green, t_blue, 1);
}

void KyGfxDrawContext::setfillmode(uint32_t p_mode, KyGfxPattern *p_pattern, int16_t p_x, int16_t p_y) {
  // The old pattern's reference goes first, and clearing the pointer means that modes without a
  // pattern leave nothing for the destructor to release twice.
  KyGfxPatternRelease(m_pattern);
  m_pattern = nullptr;
  m_fill_style = static_cast<int16_t>(p_mode);
  // A tiled mode without a pattern falls through to the paint style calls below and is treated as
  // plain.
  if (m_fill_style == kKyFillModeTiled && p_pattern != nullptr) {
    // The pattern's image is tiled from (x, y) after its own transform.
    if (KyGfxImageIsValid(p_pattern->image)) {
      KyGfxAffineTransform t_transform = KyGfxAffineTransformTranslate(p_pattern->transform, p_x, p_y);
      KyGfxContextSetFillPattern(m_context, p_pattern->image, t_transform, p_pattern->filter);
      KyGfxContextSetStrokePattern(m_context, p_pattern->image, t_transform, p_pattern->filter);
    }
    // The pattern and its offset are recorded even if its image is not valid; in that case the
    // context's fill and stroke paint stay as they were.
    m_pattern = KyGfxPatternRetain(p_pattern);
    m_pattern_x = p_x;
    m_pattern_y = p_y;
    return;
  }
  // Modes 2 and 3 both give the stippled style; other values that get here are plain.
  uint32_t t_paint = m_fill_style == 2 || m_fill_style == 3 ? kKyGfxPaintStyleStippled : kKyGfxPaintStylePlain;
  KyGfxContextSetFillPaintStyle(m_context, t_paint);
  KyGfxContextSetStrokePaintStyle(m_context, t_paint);
}

void KyGfxDrawContext::setstrokestyle(uint16_t p_width, uint32_t p_style, uint32_t p_cap, uint32_t p_join) {
  // Arrow heads (4 and 8) are drawn by their graphic, not by the stroke.
  p_cap &= ~uint32_t{0x0C};
  // The fields are stored before the library is told. The width drives strokeinset, fillinset and
  // drawrect, and the style decides whether setdashes sends its array on at once.
  m_line_width = p_width;
  m_line_style = static_cast<uint16_t>(p_style);
  m_cap_style = static_cast<uint16_t>(p_cap);
  m_join_style = static_cast<uint16_t>(p_join);
  KyGfxContextSetStrokeWidth(m_context, p_width);
  // The cap numbers here start one higher than the library's, hence the subtraction. A value
  // outside butt to square leaves the context's current cap in place.
  if (p_cap >= kKyLineCapButt && p_cap <= kKyLineCapSquare) KyGfxContextSetStrokeCapStyle(m_context, p_cap - 1);
  // Solid clears the dashes in the context but not the stored array, so switching back to dashed
  // brings the same pattern back without another setdashes call.
  if (p_style == kKyLineStyleSolid)
    KyGfxContextSetStrokeDashes(m_context, 0, nullptr, 0);
  else if (p_style == kKyLineStyleDashed)
    KyGfxContextSetStrokeDashes(m_context, m_dash_phase, m_dash_lengths.get(), m_dash_count);
  // Indexed directly by p_join, so the order must follow the kKyLineJoin numbering. Out-of-range
  // joins are recorded in the field but not sent to the context.
  static constexpr uint32_t kJoins[3] = {kKyGfxJoinRound, kKyGfxJoinMiter, kKyGfxJoinBevel};
  if (p_join <= kKyLineJoinBevel) KyGfxContextSetStrokeJoinStyle(m_context, kJoins[p_join]);
}

KyStrokeStyle KyGfxDrawContext::getstrokestyle() {
  return {m_line_width, m_line_style, m_cap_style, m_join_style};
}

void KyGfxDrawContext::setmiterlimit(float p_limit) {
  m_miter_limit = p_limit;
  KyGfxContextSetStrokeMiterLimit(m_context, p_limit);
}

// Replaces the stored pattern as a whole. A zero count or null lengths leaves an empty pattern,
// and so does a failed allocation, which also returns without touching the context.
void KyGfxDrawContext::setdashes(uint16_t p_offset, const uint8_t *p_lengths, uint8_t p_count) {
  m_dash_lengths.reset();
  m_dash_count = 0;
  m_dash_phase = p_offset;
  if (p_count > 0 && p_lengths != nullptr) {
    m_dash_lengths.reset(KyNewArray<float>(p_count));
    if (m_dash_lengths == nullptr) return;
    // A zero length still draws: the caps of a dot.
    for (uint32_t i = 0; i < p_count; i++) m_dash_lengths[i] = p_lengths[i] == 0 ? 0.01f : p_lengths[i];
    m_dash_count = p_count;
  }
  // With a solid style the new dashes are only stored; setstrokestyle sends them when the style
  // becomes dashed.
  if (m_line_style != kKyLineStyleSolid)
    KyGfxContextSetStrokeDashes(m_context, m_dash_phase, m_dash_lengths.get(), m_dash_count);
}

void KyGfxDrawContext::setantialiased(bool p_antialiased) {
  // When setup has forced antialiasing, the request is ignored, including a request to turn it
  // off.
  if (!m_forced_antialias) KyGfxContextSetShouldAntialias(m_context, p_antialiased);
}

void KyGfxDrawContext::setgradient(const KyGradientFill *p_gradient) {
  // Without a kind or any stops the call does nothing, leaving the previous fill and stroke paint
  // in force.
  if (p_gradient == nullptr || (p_gradient->flags & kKyGradientFillKindMask) == 0 || p_gradient->stop_count == 0)
    return;
  uint32_t t_kind = p_gradient->flags & kKyGradientFillKindMask;
  // Linear (3) to sqrtxy (9) are the library's kinds 0 to 6.
  uint32_t t_library_kind = t_kind >= 3 && t_kind <= 9 ? t_kind - 3 : kKyGfxGradientLinear;
  const uint32_t t_count = p_gradient->stop_count;
  std::unique_ptr<float[]> t_stops(KyNewArray<float>(t_count));
  std::unique_ptr<uint32_t[]> t_colors(KyNewArray<uint32_t>(t_count));
  if (t_stops == nullptr || t_colors == nullptr) return;
  for (uint32_t i = 0; i < t_count; i++) {
    // Offsets span 0 to 65535 and the library gets 0 to 1, so 65535 is exactly 1.
    t_stops[i] = p_gradient->ramp[i].offset / 65535.0f;
    t_colors[i] = p_gradient->ramp[i].colour;
  }
  // The unit square onto the origin, primary and secondary points.
  const KyPoint &o = p_gradient->origin;
  // The first pair is the primary point minus the origin, the second the secondary minus the
  // origin. Origin (10, 20), primary (110, 20) and secondary (10, 70) give {100, 0, 0, 50, 10,
  // 20}, which sends (1, 0) to (110, 20) and (0, 1) to (10, 70).
  KyGfxAffineTransform t_transform = {float(p_gradient->primary.x - o.x),   float(p_gradient->primary.y - o.y),
                                      float(p_gradient->secondary.x - o.x), float(p_gradient->secondary.y - o.y),
                                      float(o.x),                           float(o.y)};
  const bool t_mirror = (p_gradient->flags & kKyGradientFillMirror) != 0;
  const bool t_wrap = (p_gradient->flags & kKyGradientFillWrap) != 0;
  // Quality is a two-bit field, and only the value 1 selects medium filtering; the other three
  // pass 0.
  const uint32_t t_filter = ((p_gradient->flags >> kKyGradientFillQualityShift) & 3) == 1 ? uint32_t{kKyGfxFilterMedium} : 0u;
  // Fill and stroke receive the same gradient, as with setforecolor and setfillmode, so one call
  // covers whichever primitive comes next.
  KyGfxContextSetFillGradient(m_context, t_library_kind, t_stops.get(), t_colors.get(), t_count, t_mirror, t_wrap,
                              p_gradient->repeat, t_transform, t_filter);
  KyGfxContextSetStrokeGradient(m_context, t_library_kind, t_stops.get(), t_colors.get(), t_count, t_mirror, t_wrap,
                                p_gradient->repeat, t_transform, t_filter);
}

void KyGfxDrawContext::setink(uint32_t p_ink) {
  m_ink = static_cast<uint8_t>(p_ink);
  KyGfxContextSetBlendMode(m_context, KyInkToBlendMode(m_ink));
}

void KyGfxDrawContext::setopacity(uint8_t p_opacity) {
  m_opacity = p_opacity;
  KyGfxContextSetOpacity(m_context, p_opacity / 255.0f);
}

// ---------------------------------------------------------------------------
// Clip, origin, state and groups

void KyGfxDrawContext::setclip(const KyRectangle &p_rect) {
  // Growing the clip to whole device pixels keeps its edges from cutting through a pixel. cliprect
  // passes its rectangle on unrounded.
  KyGfxContextSetClipToRect(m_context, SnapToDevicePixels(m_context, ToGfx(p_rect)));
}

void KyGfxDrawContext::cliprect(const KyRectangle &p_rect) { KyGfxContextClipToRect(m_context, ToGfx(p_rect)); }

KyRectangle KyGfxDrawContext::getclip() {
  // The bounds are rounded outward to cover the whole clip: x 1.5 with width 2 reports x 1 and
  // width 3, the right edge going from 3.5 to 4.
  KyGfxRectangle t_bounds = KyGfxContextGetClipBounds(m_context);
  float t_left = std::floor(t_bounds.x);
  float t_top = std::floor(t_bounds.y);
  float t_right = std::ceil(t_bounds.x + t_bounds.width);
  float t_bottom = std::ceil(t_bounds.y + t_bounds.height);
  return {Cut16(t_left), Cut16(t_top), static_cast<uint16_t>(Cut16(t_right - t_left)),
          static_cast<uint16_t>(Cut16(t_bottom - t_top))};
}

// The offset is negated so that the point (p_x, p_y) is drawn where (0, 0) was. Calls add up,
// because the translation goes onto the current matrix.
void KyGfxDrawContext::setorigin(int16_t p_x, int16_t p_y) { KyGfxContextTranslateCTM(m_context, -p_x, -p_y); }
// Resets the matrix instead of undoing one translation, so other changes made to it are dropped
// too.
void KyGfxDrawContext::clearorigin() { KyGfxContextResetCTM(m_context); }
// Only the context's state is stacked. Fields such as m_line_width, m_ink and the dash array keep
// their latest values after restore, so a caller changing them in between has to set them again.
void KyGfxDrawContext::save() { KyGfxContextSave(m_context); }
void KyGfxDrawContext::restore() { KyGfxContextRestore(m_context); }

// Opens a layer that a matching end must close.
bool KyGfxDrawContext::begin(bool p_isolated) {
  KyGfxContextBeginLayer(m_context, p_isolated);
  return true;
}

bool KyGfxDrawContext::beginwitheffects(const KyBitmapEffects *p_effects, const KyRectangle &p_rect) {
  KyGfxLayerEffects t_effects{};
  // Null effects still open a layer, with a cleared structure whose flags name no effect, so end
  // is needed either way.
  if (p_effects != nullptr) KyBitmapEffectsToLayerEffects(*p_effects, t_effects);
  KyGfxContextBeginLayerWithEffects(m_context, ToGfx(p_rect), t_effects);
  return true;
}

void KyGfxDrawContext::end() { KyGfxContextEndLayer(m_context); }

// Saves the state and lends out the context without adding a reference. The borrower must pass the
// same pointer to unlockgfxcontext, whose restore undoes state changes made meanwhile.
bool KyGfxDrawContext::lockgfxcontext(KyGfxContext *&r_context) {
  KyGfxContextSave(m_context);
  r_context = m_context;
  return true;
}

void KyGfxDrawContext::unlockgfxcontext(KyGfxContext *p_context) { KyGfxContextRestore(p_context); }

// ---------------------------------------------------------------------------
// Primitives

float KyGfxDrawContext::strokeinset(bool p_inside) const {
  // Width 0 counts as a one-unit line, so its path moves in by half a unit even when p_inside is
  // false. A wider stroke moves in by half its width only when it must stay inside: width 4 gives
  // 2.
  if (m_line_width == 0) return 0.5f;
  return p_inside ? m_line_width / 2.0f : 0.0f;
}

// With p_inside true this equals strokeinset, so a fill ends on the centre line of the matching
// stroke. Otherwise the fill covers the full rectangle, even at width 0.
float KyGfxDrawContext::fillinset(bool p_inside) const {
  if (!p_inside) return 0.0f;
  return m_line_width == 0 ? 0.5f : m_line_width / 2.0f;
}

void KyGfxDrawContext::fillrect(const KyRectangle &p_rect, bool p_inside) {
  // With line width 4 and p_inside set, a 10 by 10 rectangle at the origin is filled as (2, 2, 6,
  // 6).
  KyGfxContextAddRectangle(m_context, Inset(p_rect, fillinset(p_inside)));
  KyGfxContextFill(m_context);
}

void KyGfxDrawContext::fillrects(const KyRectangle *p_rects, uint16_t p_count) {
  // The rectangles go into one path and are filled once, so with a translucent paint an overlap is
  // not painted twice.
  for (uint32_t i = 0; i < p_count; i++) KyGfxContextAddRectangle(m_context, ToGfx(p_rects[i]));
  KyGfxContextFill(m_context);
}

void KyGfxDrawContext::fillpolygon(const KyPoint *p_points, uint16_t p_count) {
  std::unique_ptr<KyGfxPoint[]> t_points(KyNewArray<KyGfxPoint>(p_count));
  if (t_points == nullptr) return;
  // Points shift by a quarter unit here but by half a unit in drawlines, so filling and stroking
  // the same points does not give identical outlines.
  for (uint32_t i = 0; i < p_count; i++) t_points[i] = {p_points[i].x + 0.25f, p_points[i].y + 0.25f};
  KyGfxContextAddPolygon(m_context, t_points.get(), p_count);
  KyGfxContextFill(m_context);
}

void KyGfxDrawContext::drawrect(const KyRectangle &p_rect, bool p_inside) {
  const KyGfxRectangle t_path = Inset(p_rect, strokeinset(p_inside));
  // A clip wholly inside the stroke's inner edge sees none of it, and cairo
  // 1.16 would fill that clip with the stroke's paint (a frame redrawn
  // around a small dirty area inside it).
  const float t_half = m_line_width == 0 ? 0.5f : m_line_width / 2.0f;
  const KyGfxRectangle t_clip = KyGfxContextGetClipBounds(m_context);
  // The stroke reaches t_half inside the path. A 100 by 100 rectangle with width 4 and p_inside
  // has its path from 2 to 98 and its inner edge from 4 to 96; a clip from 10 to 60 lies within
  // that, so nothing is stroked. All four sides must pass the test.
  if (t_clip.x >= t_path.x + t_half && t_clip.y >= t_path.y + t_half &&
      t_clip.x + t_clip.width <= t_path.x + t_path.width - t_half &&
      t_clip.y + t_clip.height <= t_path.y + t_path.height - t_half)
    return;
  KyGfxContextAddRectangle(m_context, t_path);
  KyGfxContextStroke(m_context);
}

// Built in whole half-pixels, so corners land where the integer arithmetic
// of the original curves put them.
void KyGfxDrawContext::addroundrect(const KyRectangle &p_rect, float p_inset, uint16_t p_radius) {
  KyGfxRectangle t_rect = Inset(p_rect, p_inset);
  int32_t X = static_cast<int32_t>(2 * t_rect.x);
  int32_t Y = static_cast<int32_t>(2 * t_rect.y);
  int32_t W = static_cast<int32_t>(2 * t_rect.width);
  int32_t H = static_cast<int32_t>(2 * t_rect.height);
  // The radius is used directly as a count of half-pixels, while the sides were doubled. A
  // p_radius of 10 therefore gives corners 5 units across.
  int32_t R = p_radius;
  // Limiting each radius to half the side keeps opposite corners from overlapping. The axes are
  // limited separately, so a flat rectangle gets elliptical corners.
  int32_t rx = std::min(R, W / 2);
  int32_t ry = std::min(R, H / 2);
  // A radius of 10 gives 10 * 36195 / 65536 = 5.52, cut to 5. The product is taken in 64 bits
  // because large radii would overflow 32.
  int32_t kx = static_cast<int32_t>(int64_t{rx} * kQuarterCircleControl / 65536);
  int32_t ky = static_cast<int32_t>(int64_t{ry} * kQuarterCircleControl / 65536);
  int32_t right = X + W;
  int32_t bottom = Y + H;
  auto h = [](int32_t p_value) { return p_value * 0.5f; };
  // Starts at the right end of the top edge and goes round by the right, bottom and left sides.
  // The top edge has no line of its own: closing the subpath draws it.
  KyGfxContextMoveTo(m_context, h(right - rx), h(Y));
  KyGfxContextCubicTo(m_context, h(right - rx + kx), h(Y), h(right), h(Y + ry - ky), h(right), h(Y + ry));
  KyGfxContextLineTo(m_context, h(right), h(bottom - ry));
  KyGfxContextCubicTo(m_context, h(right), h(bottom - ry + ky), h(right - rx + kx), h(bottom), h(right - rx),
                      h(bottom));
  KyGfxContextLineTo(m_context, h(X + rx), h(bottom));
  KyGfxContextCubicTo(m_context, h(X + rx - kx), h(bottom), h(X), h(bottom - ry + ky), h(X), h(bottom - ry));
  KyGfxContextLineTo(m_context, h(X), h(Y + ry));
  KyGfxContextCubicTo(m_context, h(X), h(Y + ry - ky), h(X + rx - kx), h(Y), h(X + rx), h(Y));
  KyGfxContextCloseSubpath(m_context);
}

// With line width 0 the outline is inset by half a unit whatever p_inside says, while
// fillroundrect with p_inside false uses the full rectangle.
void KyGfxDrawContext::drawroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) {
  addroundrect(p_rect, strokeinset(p_inside), p_radius);
  KyGfxContextStroke(m_context);
}

void KyGfxDrawContext::fillroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) {
  addroundrect(p_rect, fillinset(p_inside), p_radius);
  KyGfxContextFill(m_context);
}

// Pieces of at most a quarter turn, each ending on a multiple of 90
// degrees, in whole half-pixels; angles run counter-clockwise on screen.
void KyGfxDrawContext::addarc(const KyRectangle &p_rect, float p_inset, uint16_t p_start, uint16_t p_angle,
                              bool p_sector) {
  KyGfxRectangle t_rect = Inset(p_rect, p_inset);
  // An empty rectangle or zero angle adds nothing to the path, not even a starting point.
  if (t_rect.width == 0 || t_rect.height == 0 || p_angle == 0) return;
  uint32_t t_remaining = std::min<uint32_t>(p_angle, 360);
  // Must be noted before the loop, which counts t_remaining down to zero.
  const bool t_full = t_remaining == 360;
  uint32_t t_start = p_start % 360;
  // In half-pixels the centre is 2x + width and the radius is the width itself. A rectangle at x
  // 10 with width 20 gives cx 40 and rx 20, that is centre 20 and radius 10.
  const int32_t cx = static_cast<int32_t>(2 * t_rect.x + t_rect.width);
  const int32_t cy = static_cast<int32_t>(2 * t_rect.y + t_rect.height);
  const int32_t rx = static_cast<int32_t>(t_rect.width);
  const int32_t ry = static_cast<int32_t>(t_rect.height);
  auto h = [](int32_t p_value) { return p_value * 0.5f; };
  auto radians = [](uint32_t p_degrees) { return p_degrees * M_PI / 180.0; };

  // The sine is subtracted because y grows downwards, which makes positive angles turn
  // counter-clockwise.
  int32_t x0 = static_cast<int32_t>(cx + rx * std::cos(radians(t_start)));
  int32_t y0 = static_cast<int32_t>(cy - ry * std::sin(radians(t_start)));
  KyGfxContextMoveTo(m_context, h(x0), h(y0));
  while (t_remaining > 0) {
    // Start 30 and angle 100 give a piece of 60 up to 90 degrees, then one of 40. t_start may run
    // past 360, which neither the remainder nor the sine and cosine mind.
    uint32_t t_piece = std::min(t_remaining, 90 - t_start % 90);
    double a0 = radians(t_start);
    double a1 = radians(t_start + t_piece);
    int32_t kx, ky;
    if (t_piece == 90) {
      // In 64 bits: a half width near 65535 overflows the product.
      kx = static_cast<int32_t>(int64_t{rx} * kQuarterCircleControl / 65536);
      ky = static_cast<int32_t>(int64_t{ry} * kQuarterCircleControl / 65536);
    } else {
      // The usual cubic approximation of an arc, 4/3 of the tangent of a quarter of the angle. For
      // 60 degrees the factor is about 0.357, so a radius of 20 gives a control distance of 7.
      double t_factor = 4 * std::tan((a1 - a0) / 4) / 3;
      kx = static_cast<int32_t>(rx * t_factor);
      ky = static_cast<int32_t>(ry * t_factor);
    }
    int32_t x1 = static_cast<int32_t>(cx + rx * std::cos(a1));
    int32_t y1 = static_cast<int32_t>(cy - ry * std::sin(a1));
    // The first control point lies forward along the tangent at the start, the second backward
    // along the tangent at the end, so consecutive pieces join without a visible kink.
    int32_t c1x = static_cast<int32_t>(x0 - kx * std::sin(a0));
    int32_t c1y = static_cast<int32_t>(y0 - ky * std::cos(a0));
    int32_t c2x = static_cast<int32_t>(x1 + kx * std::sin(a1));
    int32_t c2y = static_cast<int32_t>(y1 + ky * std::cos(a1));
    KyGfxContextCubicTo(m_context, h(c1x), h(c1y), h(c2x), h(c2y), h(x1), h(y1));
    // The next piece starts from the same truncated point, so there is no gap. End points are
    // computed from the centre each time, so rounding does not build up.
    x0 = x1;
    y0 = y1;
    t_start += t_piece;
    t_remaining -= t_piece;
  }
  // A sector runs back to the centre and closes, even for a full turn. A plain arc is closed only
  // for a full turn and otherwise stays open.
  if (p_sector) {
    KyGfxContextLineTo(m_context, h(cx), h(cy));
    KyGfxContextCloseSubpath(m_context);
  } else if (t_full) {
    KyGfxContextCloseSubpath(m_context);
  }
}

void KyGfxDrawContext::drawarc(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  addarc(p_rect, strokeinset(p_inside), p_start, p_angle, false);
  KyGfxContextStroke(m_context);
}

void KyGfxDrawContext::drawsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  addarc(p_rect, strokeinset(p_inside), p_start, p_angle, true);
  KyGfxContextStroke(m_context);
}

void KyGfxDrawContext::fillsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) {
  addarc(p_rect, fillinset(p_inside), p_start, p_angle, true);
  KyGfxContextFill(m_context);
}

void KyGfxDrawContext::drawline(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2) {
  // Half a unit puts the line through pixel centres, so with an untransformed context a one-unit
  // horizontal or vertical line covers a single row or column.
  KyGfxContextAddLine(m_context, p_x1 + 0.5f, p_y1 + 0.5f, p_x2 + 0.5f, p_y2 + 0.5f);
  KyGfxContextStroke(m_context);
}

void KyGfxDrawContext::drawlines(const KyPoint *p_points, uint16_t p_count, bool p_closed) {
  // p_closed plays no part for one point. The save and restore keep the temporary join, cap and
  // miter limit from leaking into later strokes.
  if (p_count == 1) {
    // A lone point is a dot of the pen, whatever the caps and joins.
    KyGfxContextSave(m_context);
    KyGfxContextSetStrokeJoinStyle(m_context, kKyGfxJoinMiter);
    KyGfxContextSetStrokeCapStyle(m_context, kKyGfxCapButt);
    KyGfxContextSetStrokeMiterLimit(m_context, 4);
    KyGfxContextAddDot(m_context, p_points[0].x + 0.5f, p_points[0].y + 0.5f);
    KyGfxContextStroke(m_context);
    KyGfxContextRestore(m_context);
    return;
  }
  std::unique_ptr<KyGfxPoint[]> t_points(KyNewArray<KyGfxPoint>(p_count));
  if (t_points == nullptr) return;
  for (uint32_t i = 0; i < p_count; i++) t_points[i] = {p_points[i].x + 0.5f, p_points[i].y + 0.5f};
  if (p_closed)
    KyGfxContextAddPolygon(m_context, t_points.get(), p_count);
  else
    KyGfxContextAddPolyline(m_context, t_points.get(), p_count);
  KyGfxContextStroke(m_context);
}

// Coordinates are used as given, without the half unit that drawline adds. The segments form one
// path and are stroked together.
void KyGfxDrawContext::drawsegments(const KySegment *p_segments, uint16_t p_count) {
  for (uint32_t i = 0; i < p_count; i++) {
    KyGfxContextMoveTo(m_context, p_segments[i].x1, p_segments[i].y1);
    KyGfxContextLineTo(m_context, p_segments[i].x2, p_segments[i].y2);
  }
  KyGfxContextStroke(m_context);
}

void KyGfxDrawContext::drawtext(int16_t p_x, int16_t p_y, const char *p_text, uint32_t p_length, KyFont *p_font,
                                bool p_opaque, bool p_unicode) {
  KyDrawTextFonts *t_fonts = &KySeam<KyDrawTextFonts>();
  if (p_opaque) {
    // Measured under the current device transform and rounded up, so the background is not
    // narrower than the measured text.
    float t_width = std::ceil(
        t_fonts->measure(p_font, p_text, p_length, p_unicode, KyGfxContextGetDeviceTransform(m_context)));
    int32_t t_ascent = t_fonts->ascent(p_font);
    int32_t t_height = t_ascent + t_fonts->descent(p_font);
    // setforecolor overwrites the fill and stroke paint, so the caller's paint is saved first and
    // restored before the glyphs are drawn with it.
    save();
    setforecolor(m_back_color);
    // p_y is the baseline: with p_y 100, ascent 12 and descent 4 the box starts at 88 and is 16
    // high. Negative sizes are raised to 0 before the unsigned casts, which would otherwise make
    // them huge.
    fillrect({p_x, static_cast<int16_t>(p_y - t_ascent), static_cast<uint16_t>(std::max(t_width, 0.0f)),
              static_cast<uint16_t>(std::max(t_height, 0))},
             false);
    restore();
  }
  t_fonts->draw(m_context, p_x, p_y, p_text, p_length, p_font, p_unicode);
}

// Points are 8-bit fixed point; the library takes them in half-pixel steps.
bool KyGfxDrawContext::addvectorpath(const KyVectorPath &p_path) {
  KyGfxPath *t_path = nullptr;
  if (!KyGfxPathCreateMutable(t_path)) return false;
  // Dropping seven bits leaves half-pixels, rounded down: 384 (1.5) stays 1.5, and 300 (about
  // 1.17) becomes 1.0.
  auto t_coordinate = [](int32_t p_value) { return (p_value >> 7) * 0.5f; };
  const int32_t *t_point = p_path.points;
  // Consumes one pair per call. Nothing checks the length of the points array, so it must hold one
  // pair for a move or line, two for a quadratic and three for a cubic.
  auto t_next = [&](float &r_x, float &r_y) {
    r_x = t_coordinate(t_point[0]);
    r_y = t_coordinate(t_point[1]);
    t_point += 2;
  };
  float x[3], y[3];
  // The command list has no count and must end with kKyVectorPathEnd.
  for (const uint8_t *t_command = p_path.commands; *t_command != kKyVectorPathEnd; t_command++) {
    switch (*t_command) {
      case kKyVectorPathMove:
        t_next(x[0], y[0]);
        KyGfxPathMoveTo(t_path, x[0], y[0]);
        break;
      case kKyVectorPathLine:
        t_next(x[0], y[0]);
        KyGfxPathLineTo(t_path, x[0], y[0]);
        break;
      case kKyVectorPathCubic:
        for (int i = 0; i < 3; i++) t_next(x[i], y[i]);
        KyGfxPathCubicTo(t_path, x[0], y[0], x[1], y[1], x[2], y[2]);
        break;
      case kKyVectorPathQuadratic:
        for (int i = 0; i < 2; i++) t_next(x[i], y[i]);
        KyGfxPathQuadraticTo(t_path, x[0], y[0], x[1], y[1]);
        break;
      case kKyVectorPathClose:
        KyGfxPathCloseSubpath(t_path);
        break;
      default:
        break;  // unknown commands take no points
    }
  }
  // Nothing reaches the context until the whole path is built. A failed creation returns false
  // with the context's path unchanged, and the callers then skip their fill or stroke.
  KyGfxContextAddPath(m_context, t_path);
  KyGfxPathRelease(t_path);
  return true;
}

void KyGfxDrawContext::strokepath(const KyVectorPath &p_path) {
  if (addvectorpath(p_path)) KyGfxContextStroke(m_context);
}

void KyGfxDrawContext::fillpath(const KyVectorPath &p_path, bool p_even_odd) {
  // The save exists for the fill rule, so an even-odd fill does not affect later ones. Without
  // p_even_odd the rule already set in the context applies.
  KyGfxContextSave(m_context);
  if (p_even_odd) KyGfxContextSetFillRule(m_context, kKyGfxFillRuleEvenOdd);
  if (addvectorpath(p_path)) KyGfxContextFill(m_context);
  KyGfxContextRestore(m_context);
}

// ---------------------------------------------------------------------------
// Images

void KyGfxDrawContext::drawimage(const KyImageDescriptor &p_image, int16_t p_sx, int16_t p_sy, uint16_t p_sw,
                                 uint16_t p_sh, int16_t p_dx, int16_t p_dy) {
  if (!KyGfxImageIsValid(p_image.image)) return;
  // A scale of 0 stands for 1, which also keeps the helpers' 1 / scale from dividing by zero.
  float t_xs = p_image.x_scale == 0 ? 1 : p_image.x_scale;
  float t_ys = p_image.y_scale == 0 ? 1 : p_image.y_scale;
  // Nine-part drawing uses only a and d of the transform, so an image with rotation or skew goes
  // to drawplain. The nine-part route gets just the offset: the source width and height do not
  // limit it.
  if ((p_image.flags & kKyImageDescriptorHasCentre) && p_image.transform.b == 0 && p_image.transform.c == 0)
    drawninepart(p_image, static_cast<float>(p_dx - p_sx), static_cast<float>(p_dy - p_sy), t_xs, t_ys);
  else
    drawplain(p_image, p_sx, p_sy, p_sw, p_sh, p_dx, p_dy, t_xs, t_ys);
}

// Corners at their size, edges stretched along their length, the centre
// both ways; the inner rectangle lands on whole device pixels so the seams
// do not show.
void KyGfxDrawContext::drawninepart(const KyImageDescriptor &p_image, float p_ox, float p_oy, float p_xs,
                                    float p_ys) {
  KyGfxContextSave(m_context);
  KyGfxRectangle C = p_image.centre;
  if (p_xs != 1 || p_ys != 1) {
    // Moving to the image's corner, scaling and moving back keeps that corner fixed. A scale of 2
    // draws image pixels at half size, and the centre is multiplied by 2 to express it in image
    // pixels.
    KyGfxContextTranslateCTM(m_context, p_ox, p_oy);
    KyGfxContextScaleCTM(m_context, 1 / p_xs, 1 / p_ys);
    KyGfxContextTranslateCTM(m_context, -p_ox, -p_oy);
    C = {C.x * p_xs, C.y * p_ys, C.width * p_xs, C.height * p_ys};
  }
  // The centre grows outward to whole image pixels, so the source strips are not cut through a
  // pixel.
  float t_left_edge = std::floor(C.x);
  float t_top_edge = std::floor(C.y);
  C = FromCorners(t_left_edge, t_top_edge, std::ceil(C.x + C.width), std::ceil(C.y + C.height));

  const bool t_has_transform = (p_image.flags & kKyImageDescriptorHasTransform) != 0;
  // The transform is not concatenated here; its a and d only stretch the overall size, which
  // leaves the corners unstretched.
  const float sa = t_has_transform ? p_image.transform.a : 1;
  const float sd = t_has_transform ? p_image.transform.d : 1;
  const float W = static_cast<float>(KyGfxImageGetWidth(p_image.image));
  const float H = static_cast<float>(KyGfxImageGetHeight(p_image.image));
  // Margins stop at 0, so a centre reaching past the image does not produce negative borders.
  const float t_left = std::max(C.x, 0.0f);
  const float t_top = std::max(C.y, 0.0f);
  const float t_right = std::max(W - (C.x + C.width), 0.0f);
  const float t_bottom = std::max(H - (C.y + C.height), 0.0f);
  // Must follow the scaling above, because snapping reads the context's current transform. For W
  // 30, centre 10 to 20, a = 2 and offset 0, the inner part is 60 - 10 - 10 = 40 wide.
  const KyGfxRectangle I = SnapToDevicePixels(
      m_context, {p_ox + t_left, p_oy + t_top, W * sa - t_left - t_right, H * sd - t_top - t_bottom});

  const float t_source_columns[4] = {0, C.x, C.x + C.width, W};
  const float t_source_rows[4] = {0, C.y, C.y + C.height, H};
  // In that example source columns 0, 10, 20, 30 map to destination columns 0, 10, 50, 60.
  // Neighbouring parts share the same edge value, and only the inner edges are snapped.
  const float t_destination_columns[4] = {p_ox, I.x, I.x + I.width, p_ox + W * sa};
  const float t_destination_rows[4] = {p_oy, I.y, I.y + I.height, p_oy + H * sd};
  for (int t_row = 0; t_row < 3; t_row++) {
    for (int t_column = 0; t_column < 3; t_column++) {
      KyGfxRectangle t_source = FromCorners(t_source_columns[t_column], t_source_rows[t_row],
                                            t_source_columns[t_column + 1], t_source_rows[t_row + 1]);
      KyGfxRectangle t_destination =
          FromCorners(t_destination_columns[t_column], t_destination_rows[t_row],
                      t_destination_columns[t_column + 1], t_destination_rows[t_row + 1]);
      KyGfxContextDrawRectOfImage(m_context, p_image.image, t_source, t_destination, p_image.filter);
    }
  }
  KyGfxContextRestore(m_context);
}

void KyGfxDrawContext::drawplain(const KyImageDescriptor &p_image, int16_t p_sx, int16_t p_sy, uint16_t p_sw,
                                 uint16_t p_sh, int16_t p_dx, int16_t p_dy, float p_xs, float p_ys) {
  // This is where the image's own (0, 0) falls, so that source point (p_sx, p_sy) lands on (p_dx,
  // p_dy): p_dx 100 and p_sx 20 give 80.
  const float t_ox = static_cast<float>(p_dx - p_sx);
  const float t_oy = static_cast<float>(p_dy - p_sy);
  KyGfxContextSave(m_context);
  // Set before the matrix changes, so the clip is in the caller's coordinates and is not rotated
  // or scaled with the image. With a zero source offset no clip is added and p_sw and p_sh have no
  // effect.
  if (p_sx != 0 || p_sy != 0) KyGfxContextClipToRect(m_context, ToGfx({p_dx, p_dy, p_sw, p_sh}));
  // Pivots on the image's corner, not on the context's origin.
  if (p_image.flags & kKyImageDescriptorHasTransform) {
    KyGfxContextTranslateCTM(m_context, t_ox, t_oy);
    KyGfxContextConcatCTM(m_context, p_image.transform);
    KyGfxContextTranslateCTM(m_context, -t_ox, -t_oy);
  }
  // Added after the transform, so it acts on the image first: the pixels are brought to user size
  // and then transformed.
  if (p_xs != 1 || p_ys != 1) {
    KyGfxContextTranslateCTM(m_context, t_ox, t_oy);
    KyGfxContextScaleCTM(m_context, 1 / p_xs, 1 / p_ys);
    KyGfxContextTranslateCTM(m_context, -t_ox, -t_oy);
  }
  const float W = static_cast<float>(KyGfxImageGetWidth(p_image.image));
  const float H = static_cast<float>(KyGfxImageGetHeight(p_image.image));
  // The whole image is drawn at its pixel size and the matrix does the rest: 40 pixels at a scale
  // of 2 cover 20 units.
  KyGfxContextDrawImage(m_context, p_image.image, {t_ox, t_oy, W, H}, p_image.filter);
  KyGfxContextRestore(m_context);
}

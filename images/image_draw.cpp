// How an image turns its representation into pixels: the display
// transform (scale, flips, rotation), the resampled copy for best quality,
// the image descriptor handed to the drawing context, icons, bitmap copies
// and hit tests that honour transparent pixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/geometry.h"
#include "core/threads.h"
#include "graphics/bitmap.h"
#include "graphics/draw_context.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"
#include "graphics/image_descriptor.h"
#include "images/image.h"
#include "images/image_paint.h"
#include "images/image_rep.h"
#include "images/image_rep_kinds.h"
#include "script/global_settings.h"

namespace {

bool HasRotation(const KyGfxAffineTransform &p_t) { return p_t.b != 0.0f || p_t.c != 0.0f; }

// Bit 0 of p_flip mirrors left to right, bit 1 top to bottom. The centre is moved to the origin,
// mirrored and moved back, so the picture stays in its box: with a width of 100, x = 10 goes to
// -40, then 40, then 90.
KyGfxAffineTransform FlipAboutCentre(uint8_t p_flip, uint32_t p_width, uint32_t p_height) {
  KyGfxAffineTransform t_t =
      KyGfxAffineTransformMakeTranslation(-static_cast<float>(p_width) / 2.0f, -static_cast<float>(p_height) / 2.0f);
  t_t = KyGfxAffineTransformScale(t_t, (p_flip & 1) != 0 ? -1.0f : 1.0f, (p_flip & 2) != 0 ? -1.0f : 1.0f);
  return KyGfxAffineTransformTranslate(t_t, static_cast<float>(p_width) / 2.0f, static_cast<float>(p_height) / 2.0f);
}

}  // namespace

// Size of the upright box around a p_width x p_height picture turned by p_angle degrees. Rounding
// up lets the corners fit, but it also turns a tiny remainder into a pixel: 100 x 50 at 90 degrees
// gives a width just above 50, hence 51 x 100.
void KyImageRotatedSize(uint32_t p_width, uint32_t p_height, uint16_t p_angle, uint32_t &r_width,
                        uint32_t &r_height) {
  const double t_theta = p_angle * 3.141592653589793 / 180.0;
  const double t_sin = std::fabs(std::sin(t_theta));
  const double t_cos = std::fabs(std::cos(t_theta));
  // No quarter-turn special case: the remainders of sin and cos decide, as
  // stored rectangles expect.
  const double t_w = t_sin * p_height + t_cos * p_width;
  const double t_h = t_sin * p_width + t_cos * p_height;
  r_width = static_cast<uint32_t>(std::ceil(t_w));
  r_height = static_cast<uint32_t>(std::ceil(t_h));
}

// Both drawimage and copybitmap take their filter from here, so the screen and a copy treat the
// same quality alike; a quality that is neither good nor best gets 0.
uint32_t KyImageResizeQualityToFilter(uint8_t p_quality) {
  switch (p_quality) {
    case kKyImageResizeGood: return 2;
    case kKyImageResizeBest: return 3;
    default: return 0;
  }
}

// The larger absolute row sum, used as the density to ask a frame for. Scaling by 2 and 3 gives 3;
// a 45 degree turn at scale 1 gives about 1.41, so it errs towards more pixels.
float KyImageGetTransformScale(const KyGfxAffineTransform &p_t) {
  return std::max(std::fabs(p_t.a) + std::fabs(p_t.c), std::fabs(p_t.b) + std::fabs(p_t.d));
}

// The context's earlier back colour and fill mode are not restored: it is left with black and a
// solid fill, so a caller that needs others must set them again.
void KyImageDrawPlaceholder(KyObject *p_image, KyDrawContext *p_context, const KyRectangle &p_rect) {
  p_image->setforeground(p_context, 1, false, false);
  p_context->setbackcolor(p_context->getwhitecolor());
  p_context->setfillmode(3, nullptr, 0, 0);
  p_context->fillrect(p_rect);
  KyColor t_black{};
  p_context->setbackcolor(t_black);
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
}

// Transform ---------------------------------------------------------------

void KyImage::recomputetransform() {
  // Without a size from the representation the rectangle stands in for it, which means no scaling.
  uint32_t t_width = 0;
  uint32_t t_height = 0;
  if (!getgeometry(t_width, t_height)) {
    t_width = m_rect.width;
    t_height = m_rect.height;
  }
  // One case is chosen, and each one deals with the flip itself: the angle comes first because
  // applyangle covers scale and flip too, then applyscale, then the flip alone. Without a lock on
  // the location, applyangle may also resize m_rect.
  if (m_angle != 0)
    applyangle(m_angle);
  else if (t_width != m_rect.width || t_height != m_rect.height)
    applyscale(t_width, t_height);
  else if (m_flip != 0)
    applyflip(t_width, t_height);
  else
    m_transformed = false;
  // Must come last, since it compares the cached copy with the transform and rectangle just worked
  // out.
  dropresampledunlessmatching();
}

// Keeps the best-quality copy while the transform is a plain scale or flip and the copy still has
// the right size, flips and source. Once rotation is ruled out, the signs of a and d tell the
// flips.
void KyImage::dropresampledunlessmatching() {
  KyImageRep *t_drop = nullptr;
  {
    KyImageRepLock t_lock;
    if (m_resampled != nullptr &&
        (!m_transformed || HasRotation(m_transform) ||
         !m_resampled->matches(m_rect.width, m_rect.height, m_transform.a < 0.0f, m_transform.d < 0.0f, m_rep))) {
      t_drop = m_resampled;
      m_resampled = nullptr;
    }
  }
  // The pointer was taken out under the lock, but the reference is given up after it, so the work
  // of a release does not run with the lock held.
  if (t_drop != nullptr) t_drop->release();
}

void KyImage::applyangle(uint16_t p_angle) {
  uint32_t t_w0 = 0;
  uint32_t t_h0 = 0;
  if (!getgeometry(t_w0, t_h0)) {
    t_w0 = m_rect.width;
    t_h0 = m_rect.height;
  }
  uint32_t t_width = t_w0;
  uint32_t t_height = t_h0;
  const bool t_locked = getflag(kKyObjectFlagLockLocation);
  // With an angle of 0 and no flip, only a locked rectangle of another size needs a transform.
  // Unlocked, the rectangle goes back to the picture's own size further down.
  if (p_angle != 0 || (t_locked && (t_w0 != m_rect.width || t_h0 != m_rect.height)) || m_flip != 0) {
    m_transformed = true;
    KyImageRotatedSize(t_w0, t_h0, p_angle, t_width, t_height);
    // Steps apply in the order written: centre to the origin, turn, mirror, then move to the
    // middle of the turned box. Mirroring after the turn flips the picture as it is seen, not the
    // source.
    KyGfxAffineTransform t_t =
        KyGfxAffineTransformMakeTranslation(-static_cast<float>(t_w0) / 2.0f, -static_cast<float>(t_h0) / 2.0f);
    t_t = KyGfxAffineTransformRotate(t_t, -static_cast<float>(p_angle));
    if (m_flip != 0)
      t_t = KyGfxAffineTransformScale(t_t, (m_flip & 1) != 0 ? -1.0f : 1.0f, (m_flip & 2) != 0 ? -1.0f : 1.0f);
    t_t = KyGfxAffineTransformTranslate(t_t, static_cast<float>(t_width) / 2.0f, static_cast<float>(t_height) / 2.0f);
    // A locked image keeps its rectangle, so the turned box is squeezed or stretched into it;
    // otherwise the rectangle takes the box's size.
    if (t_locked) {
      t_t = KyGfxAffineTransformScale(t_t, static_cast<float>(m_rect.width) / static_cast<float>(t_width),
                                      static_cast<float>(m_rect.height) / static_cast<float>(t_height));
      t_width = m_rect.width;
      t_height = m_rect.height;
    }
    m_transform = t_t;
  } else {
    // m_transform keeps its old contents here, so readers must test m_transformed before using it.
    m_transformed = false;
  }
  // The rectangle holds 16-bit sizes; a larger value would wrap in the casts below.
  t_width = std::min<uint32_t>(t_width, 0xFFFF);
  t_height = std::min<uint32_t>(t_height, 0xFFFF);
  if (t_width != m_rect.width || t_height != m_rect.height) {
    // Keep the centre: half the difference, and the old size's low bit
    // when the difference is odd.
    const int16_t t_dw = static_cast<int16_t>(m_rect.width - t_width);
    const int16_t t_dh = static_cast<int16_t>(m_rect.height - t_height);
    // The low bit makes a turn there and back return to the same place. From 100 to 51 the
    // difference is 49, and x moves by 24; from 51 to 100 it is -49, which shifts to -25, plus 1
    // for the odd old width, so -24. The old sizes are needed here, so they are overwritten
    // afterwards.
    m_rect.x = static_cast<int16_t>(m_rect.x + (t_dw >> 1) + ((t_dw & 1) != 0 ? (m_rect.width & 1) : 0));
    m_rect.y = static_cast<int16_t>(m_rect.y + (t_dh >> 1) + ((t_dh & 1) != 0 ? (m_rect.height & 1) : 0));
    m_rect.width = static_cast<uint16_t>(t_width);
    m_rect.height = static_cast<uint16_t>(t_height);
  }
}

void KyImage::applyscale(uint32_t p_width, uint32_t p_height) {
  // An empty picture is left untransformed, which also keeps the divisions below from dividing by
  // zero.
  if (p_width == 0 || p_height == 0 || (p_width == m_rect.width && p_height == m_rect.height && m_flip == 0)) {
    m_transformed = false;
    return;
  }
  // The flip is made in the picture's own units and the scale follows: 200 x 100 in a 100 x 100
  // rectangle gives a = 0.5 and d = 1, with a negated by a horizontal flip.
  KyGfxAffineTransform t_t =
      m_flip != 0 ? FlipAboutCentre(m_flip, p_width, p_height) : KyGfxAffineTransformMakeIdentity();
  m_transform = KyGfxAffineTransformScale(t_t, static_cast<float>(m_rect.width) / static_cast<float>(p_width),
                                          static_cast<float>(m_rect.height) / static_cast<float>(p_height));
  m_transformed = true;
}

// recomputetransform comes here when the picture already has the rectangle's size, so no scale is
// needed.
void KyImage::applyflip(uint32_t p_width, uint32_t p_height) {
  m_transformed = m_flip != 0;
  if (m_transformed) m_transform = FlipAboutCentre(m_flip, p_width, p_height);
}

void KyImage::toggleflip(bool p_horizontal) {
  // The bits are independent and a second call undoes the first: horizontal, vertical, horizontal
  // takes m_flip from 0 to 1, 3 and 2.
  m_flip ^= p_horizontal ? 1 : 2;
  // Needed before the redraw: while the crop is locked, drawimage uses the transform as it stands
  // and would not pick up the new flip.
  recomputetransform();
  if (m_parent != nullptr) invalidateall();
  notifyusers(false);
}

// Chooses what to draw and how. On success r_rep carries a reference the caller must release; on
// false there is nothing to release. m_rep must not be null.
bool KyImage::getresampledrep(KyImageRep *&r_rep, bool &r_transformed, KyGfxAffineTransform &r_transform) {
  // The resampled copy serves best quality with a plain scale or flip. An x of 0x8000 in
  // m_centre_rect marks that no centre is set; with one set, the original is drawn with its
  // transform.
  if (!m_transformed || HasRotation(m_transform) || m_resize_quality != kKyImageResizeBest ||
      static_cast<uint16_t>(m_centre_rect.x) != 0x8000) {
    r_rep = m_rep->retain();
    r_transformed = m_transformed;
    r_transform = m_transform;
    return true;
  }
  const bool t_flip_h = m_transform.a < 0.0f;
  const bool t_flip_v = m_transform.d < 0.0f;
  KyImageRep *t_old = nullptr;
  {
    // The check, the replacement and the retain share one lock, so another thread cannot drop the
    // copy between finding it and taking a reference to it.
    KyImageRepLock t_lock;
    if (m_resampled == nullptr || !m_resampled->matches(m_rect.width, m_rect.height, t_flip_h, t_flip_v, m_rep)) {
      KyImageRep *t_new = nullptr;
      if (!KyImageRepCreateResampled(m_rect.width, m_rect.height, t_flip_h, t_flip_v, m_rep, t_new)) return false;
      t_old = m_resampled;
      m_resampled = static_cast<KyResampledImageRep *>(t_new);
    }
    r_rep = m_resampled->retain();
  }
  if (t_old != nullptr) t_old->release();
  // The copy already has the final size and flips; applying the transform again would scale and
  // mirror twice.
  r_transformed = false;
  r_transform = KyGfxAffineTransformMakeIdentity();
  return true;
}

// Drawing -----------------------------------------------------------------

void KyImage::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) {
  // Remembers whether a group was opened, so that end() is called just for a begin that took
  // place. An isolated draw leaves ink, opacity and groups alone; a sprite draw leaves ink and
  // opacity as the caller set them.
  bool t_group = false;
  if (!p_isolated) {
    if (!p_sprite) {
      p_context->setink(m_ink);
      // From percent to a byte: 100 becomes 255 and 50 becomes 127.
      p_context->setopacity(static_cast<uint8_t>(m_opacity * 255 / 100));
    }
    if (getflag(kKyObjectFlagShowBorder) || getstate(kKyControlStateFocused) ||
        getcompression() == kKyImageCompressionPicture || getbitmapeffects() != nullptr) {
      if (getbitmapeffects() != nullptr) {
        // When this fails no group is open, so the draw leaves without an end() and without
        // picture, border or selection.
        if (!p_context->beginwitheffects(getbitmapeffects(), m_rect)) return;
      } else {
        p_context->begin(false);
      }
      t_group = true;
    }
  }
  // Only the dirty part is drawn, with its source offset counted from the image's corner: an image
  // at x = 100 and a dirty area from x = 120 give a source x of 20.
  const KyRectangle t_r = KyRectangleIntersect(p_dirty, m_rect);
  if (t_r.width != 0 && t_r.height != 0)
    drawimage(p_context, static_cast<int16_t>(t_r.x - m_rect.x), static_cast<int16_t>(t_r.y - m_rect.y), t_r.width,
              t_r.height, t_r.x, t_r.y, t_r.width, t_r.height);
  if (isediting()) geteditrep()->draw(p_context);
  drawshownborder(p_context);
  if (getstate(kKyControlStateFocused)) drawfocusborder(p_context, p_dirty);
  if (p_isolated) return;
  // The group ends before the magnifier frame and the selection, which therefore do not become
  // part of it or its effects.
  if (t_group) p_context->end();
  if (getstate(kKyImageStateMagnified)) drawmagnifierframe(p_context);
  if (getstate(kKyControlStateSelected)) drawselection(p_context);
}

void KyImage::drawimage(KyDrawContext *p_context, int16_t p_sx, int16_t p_sy, uint16_t p_sw, uint16_t p_sh,
                        int16_t p_dx, int16_t p_dy, uint16_t p_dw, uint16_t p_dh) {
  const KyRectangle t_target = {p_dx, p_dy, p_dw, p_dh};
  if (m_rep == nullptr) {
    if (getflag(kKyImageFlagFileName)) KyImageDrawPlaceholder(this, p_context, t_target);
    return;
  }
  if (m_rep->gettype() == kKyImageRepTypePicture) {
    // Pictures draw themselves from the whole image's frame, so the source offset is taken back
    // off: a target x of 120 with a source x of 20 puts the frame at 100.
    const KyRectangle t_frame = {static_cast<int16_t>(p_dx - p_sx), static_cast<int16_t>(p_dy - p_sy), m_rect.width,
                                 m_rect.height};
    static_cast<KyPictureImageRep *>(m_rep)->draw(*p_context, false, t_frame, t_target);
    return;
  }
  const bool t_printing = p_context->gettype() == kKyDrawContextTypeRecording;
  if (!getstate(kKyImageStateCropLocked)) recomputetransform();
  KyImageRep *t_rep = nullptr;
  bool t_transformed = false;
  KyGfxAffineTransform t_transform = KyGfxAffineTransformMakeIdentity();
  // A recording context gets the original representation with its transform instead of a copy
  // resampled to the rectangle's size, and the density below stays 1.
  if (t_printing) {
    t_rep = m_rep->retain();
    t_transformed = m_transformed;
    t_transform = m_transform;
  } else if (!getresampledrep(t_rep, t_transformed, t_transform)) {
    return;
  }
  // Source and target sizes differ when drawiconcentered stretches. The extra scale follows the
  // image's own transform, which is reset first if unused because it may be stale.
  if (p_dw != p_sw || p_dh != p_sh) {
    if (!t_transformed) t_transform = KyGfxAffineTransformMakeIdentity();
    t_transform = KyGfxAffineTransformScale(t_transform, static_cast<float>(p_dw) / p_sw,
                                            static_cast<float>(p_dh) / p_sh);
    t_transformed = true;
  }
  // Density is how many device pixels one unit of the picture covers: an image halved on a device
  // scale of 2 asks for 1. If the context cannot be locked it stays 1.
  float t_density = 1.0f;
  KyGfxContext *t_gfx = nullptr;
  if (!t_printing && p_context->lockgfxcontext(t_gfx)) {
    KyGfxAffineTransform t_device = KyGfxContextGetDeviceTransform(t_gfx);
    p_context->unlockgfxcontext(t_gfx);
    if (t_transformed) t_device = KyGfxAffineTransformConcat(t_device, t_transform);
    t_density = KyImageGetTransformScale(t_device);
  }
  const uint32_t t_index = static_cast<uint32_t>(m_current_frame);
  KyImageFrame t_frame{};
  uint32_t t_duration = 0;
  if (t_rep->lockframe(t_index, t_density, t_frame)) {
    KyImageDescriptor t_image{};
    if (t_transformed) {
      t_image.flags |= kKyImageDescriptorHasTransform;
      t_image.transform = t_transform;
    }
    t_image.filter = KyImageResizeQualityToFilter(m_resize_quality);
    t_image.x_scale = t_frame.x_scale;
    t_image.y_scale = t_frame.y_scale;
    t_image.image = t_frame.image;
    if (static_cast<uint16_t>(m_centre_rect.x) != 0x8000) {
      t_image.flags |= kKyImageDescriptorHasCentre;
      t_image.centre = {static_cast<float>(m_centre_rect.x), static_cast<float>(m_centre_rect.y),
                        static_cast<float>(m_centre_rect.width), static_cast<float>(m_centre_rect.height)};
    }
    p_context->drawimage(t_image, p_sx, p_sy, p_sw, p_sh, p_dx, p_dy);
    // Copied before the unlock, as the frame is not to be read after it.
    t_duration = t_frame.duration;
    t_rep->unlockframe(t_index, t_frame);
  } else {
    KyImageDrawPlaceholder(this, p_context, t_target);
  }
  t_rep->release();
  // The first draw starts the animation, with the shown frame's duration as the wait, or 0 if the
  // frame could not be locked.
  if (getstate(kKyImageStateStartAnimation)) queueanimation(t_duration);
}

void KyImage::drawicon(KyDrawContext *p_context, int16_t p_x, int16_t p_y) {
  // The point is the icon's centre. The rectangle has the image's own size, so alignment 5, top
  // left, fills it without scaling.
  const KyRectangle t_rect = {static_cast<int16_t>(p_x - m_rect.width / 2), static_cast<int16_t>(p_y - m_rect.height / 2),
                              m_rect.width, m_rect.height};
  drawiconcentered(p_context, t_rect, 5);
}

void KyImage::drawiconcentered(KyDrawContext *p_context, const KyRectangle &p_rect, uint32_t p_alignment) {
  // Flags, state, ink and opacity are changed for this one draw and put back at the end; an early
  // return added in between would have to restore them too.
  const uint32_t t_flags = m_flags;
  const uint32_t t_state = m_state;
  m_flags &= ~kKyObjectFlagShowBorder;
  m_state &= ~(kKyControlStateSelected | kKyImageStateMagnified | 0x40000u);
  const uint32_t t_ink = p_context->getink();
  const uint8_t t_opacity = p_context->getopacity();
  p_context->setink(m_ink);
  p_context->setopacity(static_cast<uint8_t>(m_opacity * 255 / 100));
  const int16_t x = p_rect.x;
  const int16_t y = p_rect.y;
  const int16_t W = static_cast<int16_t>(p_rect.width);
  const int16_t H = static_cast<int16_t>(p_rect.height);
  const int16_t w = static_cast<int16_t>(m_rect.width);
  const int16_t h = static_cast<int16_t>(m_rect.height);
  // Half of each size is taken separately: in an area of 100 at x = 10, an image 40 wide starts at
  // 10 + 50 - 20 = 40. An image larger than the area hangs over on both sides.
  const int16_t t_mid_x = static_cast<int16_t>(x + (W >> 1) - (w >> 1));
  const int16_t t_mid_y = static_cast<int16_t>(y + (H >> 1) - (h >> 1));
  const int16_t t_right = static_cast<int16_t>(x + W - w);
  const int16_t t_bottom = static_cast<int16_t>(y + H - h);
  int16_t t_dx = x;
  int16_t t_dy = y;
  int16_t t_dw = w;
  int16_t t_dh = h;
  switch (p_alignment) {
    case 1: t_dy = t_mid_y; break;
    case 2: t_dx = t_mid_x; break;
    case 3: t_dx = t_right; t_dy = t_mid_y; break;
    case 4: t_dx = t_mid_x; t_dy = t_bottom; break;
    case 5: break;
    case 6: t_dx = t_right; break;
    case 7: t_dy = t_bottom; break;
    case 8: t_dx = t_right; t_dy = t_bottom; break;
    case 9: t_dx = t_mid_x; t_dy = t_mid_y; break;
    // Any other alignment stretches the image to the whole rectangle without keeping its
    // proportions.
    default: t_dw = W; t_dh = H; break;
  }
  drawimage(p_context, 0, 0, m_rect.width, m_rect.height, t_dx, t_dy, static_cast<uint16_t>(t_dw),
            static_cast<uint16_t>(t_dh));
  p_context->setink(t_ink);
  p_context->setopacity(t_opacity);
  m_flags = t_flags;
  m_state = t_state;
}

// Bitmaps and hits ---------------------------------------------------------

bool KyImage::copybitmap(bool p_premultiplied, const KyRectangle *p_size, KyBitmap *&r_bitmap) {
  r_bitmap = nullptr;
  // Read before recomputetransform, which may resize the rectangle of an unlocked image; the scale
  // further down then goes from the new rectangle to this size. The finished bitmap belongs to the
  // caller.
  const uint32_t t_width = p_size != nullptr ? p_size->width : m_rect.width;
  const uint32_t t_height = p_size != nullptr ? p_size->height : m_rect.height;
  if (m_rep == nullptr || t_width == 0 || t_height == 0) return false;
  m_rep->prepare();
  recomputetransform();
  // Straight pixels at the frame's own size are the decoded frame itself:
  // drawing would premultiply them and lose the colours of faint pixels.
  if (!p_premultiplied && copyframeasis(t_width, t_height, r_bitmap)) return true;
  KyImageRep *t_rep = nullptr;
  bool t_transformed = false;
  KyGfxAffineTransform t_t = KyGfxAffineTransformMakeIdentity();
  if (!getresampledrep(t_rep, t_transformed, t_t)) return false;
  if (!t_transformed) t_t = KyGfxAffineTransformMakeIdentity();
  uint32_t t_rw = 0;
  uint32_t t_rh = 0;
  if (!t_rep->getgeometry(t_rw, t_rh)) {
    t_rep->release();
    return false;
  }
  t_t = KyGfxAffineTransformScale(t_t, static_cast<float>(t_width) / std::max<uint32_t>(m_rect.width, 1),
                                  static_cast<float>(t_height) / std::max<uint32_t>(m_rect.height, 1));
  KyImageFrame t_frame{};
  const uint32_t t_index = static_cast<uint32_t>(m_current_frame);
  if (!t_rep->lockframe(t_index, KyImageGetTransformScale(t_t), t_frame)) {
    t_rep->release();
    return false;
  }
  const uint32_t t_iw = KyGfxImageGetWidth(t_frame.image);
  const uint32_t t_ih = KyGfxImageGetHeight(t_frame.image);
  // The frame's image may have more or fewer pixels than the representation's size, so its pixels
  // are first brought to those units: 200 pixels for a width of 100 scale by 0.5.
  if (t_iw != 0 && t_ih != 0 && (t_iw != t_rw || t_ih != t_rh))
    t_t = KyGfxAffineTransformConcat(
        t_t, KyGfxAffineTransformMakeScale(static_cast<float>(t_rw) / t_iw, static_cast<float>(t_rh) / t_ih));
  bool t_done = false;
  KyBitmap *t_bitmap = nullptr;
  if (KyBitmapCreate(t_width, t_height, t_bitmap)) {
    KyGfxContext *t_gfx = nullptr;
    if (KyGfxContextCreateWithPixels(t_width, t_height, t_bitmap->stride, t_bitmap->pixels, true, t_gfx)) {
      KyGfxContextConcatCTM(t_gfx, t_t);
      KyGfxContextDrawImage(t_gfx, t_frame.image,
                            KyGfxRectangle{0.0f, 0.0f, static_cast<float>(t_iw), static_cast<float>(t_ih)},
                            KyImageResizeQualityToFilter(m_resize_quality));
      // The context draws into the bitmap's own pixels, so it is released before they are
      // converted.
      KyGfxContextRelease(t_gfx);
      if (!p_premultiplied) KyBitmapUnpremultiply(t_bitmap);
      KyBitmapCheckTransparency(t_bitmap);
      t_done = true;
    }
    // Reached with t_done false when no context could be made; the frame and the representation
    // are given back below in either case.
    if (!t_done) KyBitmapDestroy(t_bitmap);
  }
  t_rep->unlockframe(t_index, t_frame);
  t_rep->release();
  if (t_done) r_bitmap = t_bitmap;
  return t_done;
}

bool KyImage::hitrect(const KyRectangle &p_rect) {
  if (!isvisible() && !Kyshowinvisibles) return false;
  const KyRectangle t_meet = KyRectangleIntersect(p_rect, m_rect);
  if (t_meet.width == 0 || t_meet.height == 0) return false;
  // A single pixel is tested against the picture; a larger rectangle hits as soon as it overlaps
  // the image.
  if (p_rect.width != 1 || p_rect.height != 1) return true;
  if (getstate(kKyControlStateSelected) || m_rep == nullptr) return true;
  KyImageFrame t_frame{};
  const uint32_t t_index = static_cast<uint32_t>(m_current_frame);
  // When the frame cannot be had the whole rectangle counts as a hit, as it does for a selected
  // image or one without a representation.
  if (!m_rep->lockframe(t_index, getdevicescale(), t_frame)) return true;
  KyGfxPoint t_point = {static_cast<float>(p_rect.x - m_rect.x), static_cast<float>(p_rect.y - m_rect.y)};
  // From the shown position back to the picture's units: with 200 units shown 100 wide, 30 becomes
  // 60, and a frame scale of 2 then makes that pixel 120.
  if (m_transformed) t_point = KyGfxPointApplyAffineTransform(t_point, KyGfxAffineTransformInvert(m_transform));
  const float t_xs = t_frame.x_scale != 0.0f ? t_frame.x_scale : 1.0f;
  const float t_ys = t_frame.y_scale != 0.0f ? t_frame.y_scale : 1.0f;
  const int32_t t_x = static_cast<int32_t>(static_cast<int32_t>(t_point.x) * t_xs);
  const int32_t t_y = static_cast<int32_t>(static_cast<int32_t>(t_point.y) * t_ys);
  // Stays 0, a miss, when the point falls outside the frame, such as in the corners beside a
  // rotated picture.
  uint32_t t_pixel = 0;
  if (t_x >= 0 && t_y >= 0 && static_cast<uint32_t>(t_x) < KyGfxImageGetWidth(t_frame.image) &&
      static_cast<uint32_t>(t_y) < KyGfxImageGetHeight(t_frame.image))
    KyGfxImageGetPixel(t_frame.image, static_cast<uint32_t>(t_x), static_cast<uint32_t>(t_y), t_pixel);
  m_rep->unlockframe(t_index, t_frame);
  // Alpha is the top byte, so even the faintest pixel hits: 0x01000000 does, 0x00FFFFFF does not.
  return t_pixel > 0xFFFFFF;
}

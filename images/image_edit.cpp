// The image's editing commands and the clipboard's PNG. Pixels move in
// straight colours, so flips, quarter turns and crops keep partial alpha
// exactly; only the smooth rotation blends, in premultiplied form, and its
// result is made straight once, where it is stored.
#include <cstring>

#include "core/memory.h"
#include "core/stream.h"
#include "images/image.h"
#include "images/image_edit.h"
#include "images/image_rep.h"
#include "images/image_rep_kinds.h"
#include "images/image_writers.h"
#include "images/pixel_algorithms.h"

namespace {

// Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768, so a rectangle
// pushed past the coordinate range stops at its edge rather than jumping to the opposite side.
int16_t ClampToInt16(int32_t p_value) {
  return static_cast<int16_t>(p_value < INT16_MIN ? INT16_MIN : p_value > INT16_MAX ? INT16_MAX : p_value);
}

uint16_t ClampToUInt16(uint32_t p_value) { return static_cast<uint16_t>(p_value > 0xFFFF ? 0xFFFF : p_value); }

}  // namespace

// Writes the PNG into a growable memory stream, takes the stream's buffer and copies it into a
// shared data. r_data is null on every failure, so a caller may test either the result or the
// pointer.
bool KyBitmapEncodePng(const KyBitmap *p_bitmap, KySharedData *&r_data) {
  r_data = nullptr;
  if (p_bitmap == nullptr) return false;
  KyStream *t_stream = KyStreamCreateGrowable();
  if (t_stream == nullptr) return false;
  uint32_t t_count = 0;
  const bool t_written = KyImageExportPng(p_bitmap, nullptr, t_stream, t_count);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  // The buffer is taken even when the writer failed, because whatever was written so far must
  // still be freed below.
  const int t_taken = KyStreamTakeBuffer(t_stream, t_bytes, t_length);
  if (t_written && t_taken == kKyStreamDone && t_bytes != nullptr)
    r_data = KySharedDataCreate(KyStringSliceMake(static_cast<const char *>(t_bytes), t_length));
  KyMemoryFree(t_bytes);
  return r_data != nullptr;
}

// The shortcut for an unscaled copy of the current frame. It answers false as soon as the request,
// the representation and the rectangle differ in size, or the image is transformed or a picture;
// false therefore means "not possible this way" as well as "out of memory".
bool KyImage::copyframeasis(uint32_t p_width, uint32_t p_height, KyBitmap *&r_bitmap) {
  r_bitmap = nullptr;
  uint32_t t_width = 0;
  uint32_t t_height = 0;
  if (m_rep == nullptr || m_transformed || m_rep->gettype() == kKyImageRepTypePicture ||
      !m_rep->getgeometry(t_width, t_height) || t_width != p_width || t_height != p_height ||
      t_width != m_rect.width || t_height != m_rect.height)
    return false;
  KyBitmapFrame *t_frame = nullptr;
  const uint32_t t_index = static_cast<uint32_t>(m_current_frame);
  if (!m_rep->lockbitmapframe(t_index, 1.0f, t_frame)) return false;
  // The locked frame is checked again, since its bitmap may be absent or of another size. The copy
  // is made before the unlock, and the unlock runs whether or not it succeeded.
  const bool t_copied = t_frame->bitmap != nullptr && t_frame->bitmap->width == t_width &&
                        t_frame->bitmap->height == t_height && KyBitmapCopy(t_frame->bitmap, r_bitmap);
  m_rep->unlockbitmapframe(t_index, t_frame);
  return t_copied;
}

// Gives the editing commands a bitmap of their own to change; on success the caller must destroy
// it.
bool KyImage::copyeditbitmap(KyBitmap *&r_bitmap) {
  r_bitmap = nullptr;
  if (m_rep == nullptr) return false;
  // Runs before the flags are saved, so flag changes made while preparing survive the restore
  // below.
  prepare();
  // Reading the frame must not resize the image.
  const uint32_t t_flags = m_flags;
  m_flags |= kKyObjectFlagLockLocation;
  const bool t_copied = copybitmap(false, nullptr, r_bitmap);
  // The whole flag word is put back, not just the lock bit, so an image that was already locked
  // stays locked.
  m_flags = t_flags;
  return t_copied;
}

// The common last step of flips and rotations: imports the pixels, then fits the rectangle to them
// and redraws. The bitmap stays the caller's to destroy. If the import fails, the rectangle is not
// touched here.
bool KyImage::storeeditbitmap(const KyBitmap *p_bitmap, bool p_recentre) {
  const KyRectangle t_old = m_rect;
  if (!import(p_bitmap, 1.0f, false)) return false;
  // A locked image keeps its rectangle and shows the new pixels in it.
  if (getflag(kKyObjectFlagLockLocation)) {
    if (m_parent != nullptr) invalidateall();
    return true;
  }
  if (p_recentre) {
    // Half the size difference moves the corner so that the centre holds: a rectangle at x 50, 100
    // wide, given a bitmap 140 wide moves by -20 to x 30, and its centre stays at 100. The casts
    // to signed come first because an unsigned difference would wrap when the bitmap is larger.
    const int32_t t_dx = (static_cast<int32_t>(m_rect.width) - static_cast<int32_t>(p_bitmap->width)) / 2;
    const int32_t t_dy = (static_cast<int32_t>(m_rect.height) - static_cast<int32_t>(p_bitmap->height)) / 2;
    m_rect.x = ClampToInt16(m_rect.x + t_dx);
    m_rect.y = ClampToInt16(m_rect.y + t_dy);
  }
  m_rect.width = ClampToUInt16(p_bitmap->width);
  m_rect.height = ClampToUInt16(p_bitmap->height);
  if (m_parent != nullptr) {
    // The old area needs redrawing only when the rectangle really changed; the new pixels need it
    // in either case.
    if (memcmp(&t_old, &m_rect, sizeof(KyRectangle)) != 0) invalidatemoved(t_old, false);
    invalidateall();
  }
  return true;
}

bool KyImage::flipimage(bool p_horizontal) {
  if (isreferenced()) return false;
  KyBitmap *t_bitmap = nullptr;
  if (!copyeditbitmap(t_bitmap)) return false;
  // Exactly one of the two direction arguments is true. The size stays the same, so the store
  // below need not recentre.
  KyBitmapFlip(t_bitmap, p_horizontal, !p_horizontal);
  const bool t_stored = storeeditbitmap(t_bitmap, false);
  KyBitmapDestroy(t_bitmap);
  return t_stored;
}

bool KyImage::rotateimage(uint32_t p_angle) {
  // Whole turns drop out, so 450 is handled as 90 and 360 as no turn at all, which succeeds
  // without importing anything.
  p_angle %= 360;
  if (isreferenced()) return false;
  if (p_angle == 0) return true;
  KyBitmap *t_bitmap = nullptr;
  if (!copyeditbitmap(t_bitmap)) return false;
  // Quarter turns are left out because they move pixels exactly, so they need neither blending nor
  // the premultiply round trip that could alter partly transparent colours.
  const bool t_smooth = m_resize_quality != kKyImageResizeNormal && p_angle % 90 != 0;
  if (t_smooth) KyBitmapPremultiply(t_bitmap);
  KyBitmap *t_rotated = nullptr;
  const bool t_turned = KyBitmapRotate(t_bitmap, p_angle, t_smooth, 0, t_rotated);
  // Released before the result is tested, so the failure path has nothing left to free.
  KyBitmapDestroy(t_bitmap);
  if (!t_turned) return false;
  if (t_smooth) {
    // The corners outside the source were filled with background 0, so even an opaque image may
    // now hold clear pixels and its flags must be worked out again. A quarter turn exposes no
    // background and skips this.
    KyBitmapCheckTransparency(t_rotated);
    KyBitmapUnpremultiply(t_rotated);
  } else if (p_angle % 90 != 0) {
    KyBitmapCheckTransparency(t_rotated);
  }
  const bool t_stored = storeeditbitmap(t_rotated, true);
  KyBitmapDestroy(t_rotated);
  return t_stored;
}

// Cuts the image to a rectangle given in the same coordinates as m_rect. The rectangle may reach
// beyond the image; a side of 0 is raised to 1 so that there is always a bitmap to create.
bool KyImage::crop(const KyRectangle &p_rect) {
  if (isreferenced()) return false;
  KyRectangle t_rect = p_rect;
  if (t_rect.width == 0) t_rect.width = 1;
  if (t_rect.height == 0) t_rect.height = 1;
  const KyRectangle t_old = m_rect;
  if (m_rep == nullptr || m_rep->gettype() == kKyImageRepTypePicture) {
    // Nothing to cut: only the size changes.
    m_rect.width = t_rect.width;
    m_rect.height = t_rect.height;
    if (m_parent != nullptr) invalidatemoved(t_old, false);
    return true;
  }
  KyBitmap *t_source = nullptr;
  if (!copyeditbitmap(t_source)) return false;
  KyBitmap *t_cut = nullptr;
  if (!KyBitmapCreate(t_rect.width, t_rect.height, t_cut)) {
    KyBitmapDestroy(t_source);
    return false;
  }
  // Per axis, at most one of the source and target offsets is nonzero. With the image at x 10, a
  // crop at x 30 reads from source column 20 into column 0, while a crop at x 4 reads from column
  // 0 into column 6 and leaves six clear columns on the left.
  const int32_t t_sx = t_rect.x > t_old.x ? t_rect.x - t_old.x : 0;
  const int32_t t_sy = t_rect.y > t_old.y ? t_rect.y - t_old.y : 0;
  const int32_t t_tx = t_rect.x > t_old.x ? 0 : t_old.x - t_rect.x;
  const int32_t t_ty = t_rect.y > t_old.y ? 0 : t_old.y - t_rect.y;
  // Pixels the old image did not cover stay transparent.
  KyBitmapClear(t_cut);
  KyBitmapCopyRect(t_source, t_cut, t_sx, t_sy, t_tx, t_ty, t_rect.width, t_rect.height);
  KyBitmapDestroy(t_source);
  KyBitmapCheckTransparency(t_cut);
  uint32_t t_shown_width = 0;
  uint32_t t_shown_height = 0;
  // The shown size is read before the import, which replaces the pixels it belongs to; the hot
  // spot test below needs the old size.
  getdisplaysize(t_shown_width, t_shown_height);
  const bool t_stored = import(t_cut, 1.0f, false);
  KyBitmapDestroy(t_cut);
  if (!t_stored) return false;
  // A centred hot spot stays centred.
  if (m_hot_x == static_cast<int16_t>(t_shown_width / 2)) m_hot_x = static_cast<int16_t>(t_rect.width / 2);
  if (m_hot_y == static_cast<int16_t>(t_shown_height / 2)) m_hot_y = static_cast<int16_t>(t_rect.height / 2);
  // Set after the import, so the requested rectangle holds whatever the import did to m_rect.
  m_rect = t_rect;
  if (m_parent != nullptr) {
    invalidatemoved(t_old, false);
    invalidateall();
  }
  return true;
}

// An already compressed image hands out its stored bytes unchanged, in whatever format they are;
// only an uncompressed one is encoded, as PNG.
KySharedData *KyImage::copyencodeddata() {
  if (m_rep != nullptr && m_rep->getcompression() != kKyImageCompressionNone) {
    const KyImageRepBytes *t_bytes = nullptr;
    if (m_rep->gettype() == kKyImageRepTypeData)
      t_bytes = &static_cast<KyDataImageRep *>(m_rep)->getbytes();
    else if (m_rep->gettype() == kKyImageRepTypePicture)
      t_bytes = &static_cast<KyPictureImageRep *>(m_rep)->getbytes();
    // A compressed representation without reachable bytes gives empty data, not null; null is left
    // to mean that copying or encoding failed.
    if (t_bytes == nullptr || t_bytes->isempty()) return KySharedDataCreate(KyStringSlice{});
    return KySharedDataCreate(
        KyStringSliceMake(reinterpret_cast<const char *>(t_bytes->data()), t_bytes->length()));
  }
  KyBitmap *t_bitmap = nullptr;
  if (!copyeditbitmap(t_bitmap)) return nullptr;
  KySharedData *t_data = nullptr;
  // The result needs no test, because t_data stays null when encoding fails and is returned as
  // such.
  KyBitmapEncodePng(t_bitmap, t_data);
  KyBitmapDestroy(t_bitmap);
  return t_data;
}

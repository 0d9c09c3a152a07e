// The image object's side of painting: entering and leaving it, handing
// the mouse to the painting representation, the selection outline's timer,
// undo of strokes, and the images the paint tools take their shapes from.
#include <cstring>

#include "core/geometry.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "graphics/gfx_image.h"
#include "images/image.h"
#include "images/image_export.h"
#include "images/image_paint.h"
#include "images/image_loader.h"
#include "images/image_rep.h"
#include "objects/stack.h"
#include "objects/undo_record.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "script/shared_data.h"
#include "script/transfer.h"

namespace {

// The tool numbers have gaps, so each is named; a number between them, such as 4 or 6, falls to
// the default and is no paint tool.
bool IsPaintTool(uint32_t p_tool) {
  switch (p_tool) {
    case kKyPaintBrush:
    case kKyPaintBucket:
    case kKyPaintCurve:
    case kKyPaintEraser:
    case kKyPaintLine:
    case kKyPaintOval:
    case kKyPaintPencil:
    case kKyPaintPolygon:
    case kKyPaintRectangle:
    case kKyPaintRegular:
    case kKyPaintRounded:
    case kKyPaintSelect:
    case kKyPaintSpray: return true;
    default: return false;
  }
}

}  // namespace

// The type tag is what makes the downcast in geteditrep sound, and geteditrep returns null for an
// image that isn't being painted, including one with no representation.
bool KyImage::isediting() const { return m_rep != nullptr && m_rep->gettype() == kKyImageRepTypeMutable; }

KyMutableImageRep *KyImage::geteditrep() const {
  return isediting() ? static_cast<KyMutableImageRep *>(m_rep) : nullptr;
}

uint32_t KyImage::getpainttool() { return gettool(); }

// Swaps the image's representation for a paintable one. It returns true at once when painting is
// already under way, so startpainting can call it on every press without losing the pixels painted
// so far. An image flagged as having a file name is refused.
bool KyImage::beginediting() {
  if (getflag(kKyImageFlagFileName)) return false;
  if (isediting()) return true;
  KyBitmap *t_bitmap = nullptr;
  bool t_have = false;
  if (m_rep != nullptr) {
    uint32_t t_width = 0;
    uint32_t t_height = 0;
    getdisplaysize(t_width, t_height);
    const KyRectangle t_size = {0, 0, static_cast<uint16_t>(t_width), static_cast<uint16_t>(t_height)};
    // The copy is asked for at the display size, not the stored one, so painting starts from the
    // size the user sees.
    t_have = copybitmap(false, &t_size, t_bitmap);
  }
  // Reached with no representation or when the copy failed: the painting then starts from a new
  // bitmap the size of the image's rectangle.
  if (!t_have && !KyBitmapCreate(m_rect.width, m_rect.height, t_bitmap)) return false;
  KyMutableImageRep *t_rep = nullptr;
  const bool t_made = KyMutableImageRep::create(this, t_bitmap, t_rep);
  // create works from its own copy, so this bitmap is destroyed here whether or not create
  // succeeded.
  KyBitmapDestroy(t_bitmap);
  if (!t_made) return false;
  setrep(t_rep);
  // Mouse positions are turned into image pixels by this rectangle, so it must be set before
  // startpainting passes on the first one; changerect keeps it current afterwards.
  t_rep->setrect(m_rect);
  m_angle = 0;
  m_flags &= ~kKyImageFlagAngle;
  m_transformed = false;
  return true;
}

void KyImage::endediting() {
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep == nullptr) return;
  // The stroke is finished before the selection is dropped and the pixels are locked, so that what
  // gets stored includes both.
  if (t_rep->isstroking()) t_rep->endstroke();
  // Floating pixels are part of the picture when painting ends.
  t_rep->endselection();
  // The globals are cleared before the first step that can fail, so the early return below leaves
  // neither pointing at this image.
  if (Kypainttarget == this) Kypainttarget = nullptr;
  if (Kypaintselectionimage == this) Kypaintselectionimage = nullptr;
  KyBitmapFrame *t_frame = nullptr;
  if (!t_rep->lockbitmapframe(0, 1.0f, t_frame)) return;
  KyCompressedImage *t_record = nullptr;
  // The representation is kept alive by the lock while setcompressed
  // replaces it.
  t_rep->retain();
  if (KyCompressedImageEncode(t_frame->bitmap, !getflag(kKyImageFlagDontDither), t_record)) {
    if (setcompressed(t_record)) {
      m_angle = 0;
      m_flags &= ~kKyImageFlagAngle;
    }
    // The record is destroyed here even when setcompressed succeeded, so it stays this method's
    // property throughout.
    KyCompressedImageDestroy(t_record);
  }
  // t_rep is used rather than a fresh geteditrep, which may give null once setcompressed has
  // replaced the representation. The unlock must come before the release, which may free it.
  t_rep->unlockbitmapframe(0, t_frame);
  t_rep->release();
  m_state &= ~kKyImageStatePaintSelection;
}

void KyImage::commitediting() {
  if (isediting()) endediting();
}

bool KyImage::startpainting(uint16_t p_button) {
  if (!beginediting()) return false;
  KyMutableImageRep *t_rep = geteditrep();
  // mousedown takes only a button, so the representation must first be told where the mouse is; a
  // newly made one has had no position yet.
  t_rep->mousemove(m_mouse_x, m_mouse_y);
  return t_rep->mousedown(p_button);
}

void KyImage::endselection() {
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr) t_rep->endselection();
}

void KyImage::endstroke() {
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr && t_rep->isstroking()) t_rep->endstroke();
}

// Takes an area in image pixels and shifts it by the rectangle's corner: with the image at 100,
// 50, the area at 10, 5 becomes 110, 55 on the card, its size unchanged.
void KyImage::invalidatepaint(const KyRectangle &p_area) {
  if (m_parent == nullptr) return;
  const KyRectangle t_card = {static_cast<int16_t>(m_rect.x + p_area.x), static_cast<int16_t>(m_rect.y + p_area.y),
                              p_area.width, p_area.height};
  invalidaterect(t_card);
  if (getstate(kKyImageStateMagnified)) updatemagnifier(t_card);
}

void KyImage::changerect(const KyRectangle &p_rect) {
  // The old rectangle is kept because invalidatemoved needs it after m_rect has changed.
  const KyRectangle t_old = m_rect;
  m_rect = p_rect;
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr) t_rep->setrect(m_rect);
  if (m_parent != nullptr) invalidatemoved(t_old, false);
}

// Returns a new image for the caller, or null when there is no representation, it is a picture, or
// its frame or raster can't be had.
KyGfxImage *KyImage::copyframeimage() {
  if (m_rep == nullptr || m_rep->gettype() == kKyImageRepTypePicture) return nullptr;
  m_rep->prepare();
  KyImageFrame t_frame{};
  if (!m_rep->lockframe(0, 1.0f, t_frame)) return nullptr;
  // A copy: the tool keeps its shape while this image is painted on.
  KyGfxImage *t_copy = nullptr;
  KyGfxRaster t_raster{};
  if (KyGfxImageGetRaster(t_frame.image, t_raster)) KyGfxImageCreateWithRasterCopy(t_raster, t_copy);
  m_rep->unlockframe(0, t_frame);
  return t_copy;
}

// Each step queues the next, and the return above that call ends the chain once the selection is
// gone. The phase runs 0 to 7 and wraps to 0.
void KyImage::stepoutline() {
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep == nullptr || !t_rep->hasselection()) return;
  Kyoutlinephase = static_cast<uint16_t>((Kyoutlinephase + 1) % 8);
  const KyRectangle &t_selection = t_rep->getselection();
  // The area is one pixel larger on every side: a selection at x 10, 20 wide, redraws from 9 with
  // width 22.
  invalidatepaint(KyRectangle{static_cast<int16_t>(t_selection.x - 1), static_cast<int16_t>(t_selection.y - 1),
                              static_cast<uint16_t>(t_selection.width + 2),
                              static_cast<uint16_t>(t_selection.height + 2)});
  queueoutline(Kymovespeed);
}

void KyImage::queueoutline(uint32_t p_delay) {
  if (Kyscreen == nullptr) return;
  // One message at a time; the destructor cancels it.
  Kyscreen->cancelmessages(this, Kyname_internal);
  m_timer_queued |= 2;
  Kyscreen->addtimer(this, Kyname_internal, p_delay);
}

// Mouse ------------------------------------------------------------------------

bool KyImage::mousemove(int16_t p_x, int16_t p_y) {
  // A magnifier drag comes first, then the painting; only a move neither has used reaches the tool
  // test below.
  if (getstate(kKyImageStateMagnifyDrag)) {
    setmouseposition(p_x, p_y);
    return dragmagnifier(p_x, p_y);
  }
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr) {
    setmouseposition(p_x, p_y);
    if (t_rep->mousemove(p_x, p_y)) return true;
  }
  const uint32_t t_tool = gettool();
  if (!IsPaintTool(t_tool)) return KyControl::mousemove(p_x, p_y);
  if (!isvisible() && !Kyshowinvisibles) return false;
  setmouseposition(p_x, p_y);
  // The image takes the mouse over all of its rectangle, so that a press
  // anywhere on it paints.
  const bool t_inside = KyRectangleContainsPoint(m_rect, p_x, p_y);
  if (t_inside && !getflag(kKyImageFlagFileName) && Kyname_mouseMove != nullptr)
    messagewithtwonumbers(Kyname_mouseMove, p_x, p_y);
  // While pressed, the image keeps the mouse even outside its rectangle, so a drag can leave it
  // and return.
  return t_inside || getstate(kKyControlStatePressed);
}

bool KyImage::mousedoubledown(uint16_t p_button) {
  KyMutableImageRep *t_rep = geteditrep();
  // The second press is swallowed while a polygon is being drawn, so KyControl doesn't act on it;
  // mousedoubleup gives the release to the painting.
  if (t_rep != nullptr && t_rep->ispolygonactive(p_button)) return true;
  return KyControl::mousedoubledown(p_button);
}

bool KyImage::mousedoubleup(uint16_t p_button) {
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr && t_rep->mousedoubleup(p_button)) return true;
  return KyControl::mousedoubleup(p_button);
}

// Undo ---------------------------------------------------------------------------

void KyImage::undo(KyUndoRecord *p_record) {
  if (p_record->kind != kKyUndoPaint) {
    KyControl::undo(p_record);
    return;
  }
  // The saved pixels live in the representation, not in the record, so a paint record does nothing
  // once painting has ended.
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr) t_rep->undo();
}

void KyImage::freeundo(KyUndoRecord *p_record) {
  if (p_record->kind != kKyUndoPaint) {
    KyObject::freeundo(p_record);
    return;
  }
  KyMutableImageRep *t_rep = geteditrep();
  if (t_rep != nullptr) t_rep->freeundo();
}

bool KyImagePaintsWith(uint32_t p_tool) { return IsPaintTool(p_tool); }

// The pointer is only compared, not followed, and globals naming another image are left alone.
void KyImageForgetPainting(KyImage *p_image) {
  if (Kypainttarget == p_image) Kypainttarget = nullptr;
  if (Kypaintselectionimage == p_image) Kypaintselectionimage = nullptr;
}

void KyImagePaintEditing::toolchanging(uint32_t, uint32_t p_new_tool) {
  // endstroke does nothing when no stroke is under way, so this can run on any tool change.
  if (Kypainttarget != nullptr) Kypainttarget->endstroke();
  // Choosing select keeps a selection that select-all or paste just made.
  if (Kypaintselectionimage != nullptr && p_new_tool != kKyPaintSelect) Kypaintselectionimage->endselection();
}

// True means image data was fetched from the clipboard, whether or not it could be decoded. The
// target is tested before the lock is taken, so those early returns leave nothing locked.
bool KyImagePaintEditing::pasteclipboard() {
  KyMutableImageRep *t_rep = Kypainttarget != nullptr ? Kypainttarget->geteditrep() : nullptr;
  if (t_rep == nullptr || Kyclipboarddata == nullptr || !Kyclipboarddata->lock()) return false;
  KySharedData *t_data = nullptr;
  if (Kyclipboarddata->contains(kKyTransferTypeImage, false)) t_data = Kyclipboarddata->fetch(kKyTransferTypeImage);
  Kyclipboarddata->unlock();
  if (t_data == nullptr) return false;
  KyBitmapFrame *t_frames = nullptr;
  uint32_t t_count = 0;
  if (KyImageLoadFramesFromMemory(reinterpret_cast<const uint8_t *>(t_data->bytes), t_data->length, t_frames,
                                  t_count)) {
    // Only the first frame is pasted. pasteimage floats a copy, so the frame list can be destroyed
    // straight after.
    if (t_count != 0 && t_frames[0].bitmap != nullptr) t_rep->pasteimage(t_frames[0].bitmap);
    KyBitmapFrameListDestroy(t_frames, t_count);
  }
  KySharedDataRelease(t_data);
  return true;
}

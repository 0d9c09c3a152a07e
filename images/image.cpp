// The image object: its fields, copies and representation changes.
#include "images/image.h"
#include "images/magnifier.h"

#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/string_slice.h"
#include "core/screen.h"
#include "images/image_export.h"
#include "images/image_paint.h"
#include "images/image_rep.h"
#include "images/image_rep_filename.h"
#include "images/image_rep_kinds.h"
#include "objects/stack.h"

namespace {

// Keeps an image control as a rectangle, flags and one counted representation, and swaps that
// representation when new bytes, a bitmap or a file name arrive. A source builds a representation,
// hands it to setrep, gives up its own count and then rewrites the compression and file name
// flags. setrep drops the resampled copy, brings the current frame into range and tells the
// registered users; fitting the rectangle is a separate step, in fitrep or import. Presses are
// offered to the menu, selecting, magnifying and painting before they become script messages, and
// mouseup answers only a press that mousedown recorded.
const KyRectangle kNoCentre = {static_cast<int16_t>(0x8000), static_cast<int16_t>(0x8000), 0xFFFF, 0xFFFF};

// Saturates instead of wrapping: 40000 gives 32767, where a bare cast would turn it negative.
int16_t ClampInt16(int32_t p_value) {
  return static_cast<int16_t>(p_value < INT16_MIN ? INT16_MIN : p_value > INT16_MAX ? INT16_MAX : p_value);
}

}  // namespace

KyImage::KyImage()
    : m_rep(nullptr),
      m_resampled(nullptr),
      m_transformed(false),
      m_transform(KyGfxAffineTransformMakeIdentity()),
      m_centre_rect(kNoCentre),
      m_flip(0),
      m_locked_width(0),
      m_locked_height(0),
      m_hot_x(1),
      m_hot_y(1),
      m_angle(0),
      m_current_frame(0),
      m_repeat_count(0),
      m_repeat_counter(0),
      m_resize_quality(kKyImageResizeNormal),
      m_file_name(nullptr),
      m_users(nullptr),
      m_timer_queued(0),
      m_handover{} {
  m_flags &= ~(kKyObjectFlagShowBorder | kKyObjectFlagTraversalOn);
}

// Shares the pixels by taking another count on the source's representation. What belongs to one
// placed image starts afresh: no users, no queued timer, no resampled copy, frame 0 and a full
// repeat counter.
KyImage::KyImage(const KyImage &p_source)
    : KyControl(p_source),
      m_rep(p_source.m_rep != nullptr ? p_source.m_rep->retain() : nullptr),
      m_resampled(nullptr),
      m_transformed(false),
      m_transform(KyGfxAffineTransformMakeIdentity()),
      m_centre_rect(p_source.m_centre_rect),
      m_flip(0),
      m_locked_width(0),
      m_locked_height(0),
      m_hot_x(p_source.m_hot_x),
      m_hot_y(p_source.m_hot_y),
      m_angle(p_source.m_angle),
      m_current_frame(0),
      m_repeat_count(p_source.m_repeat_count),
      m_repeat_counter(p_source.m_repeat_count),
      m_resize_quality(p_source.m_resize_quality),
      m_file_name(nullptr),
      m_users(nullptr),
      m_timer_queued(0),
      m_handover{} {
  // Duplicated because each image frees its own name in the destructor.
  if (p_source.getflag(kKyImageFlagFileName) && p_source.m_file_name != nullptr)
    m_file_name = KyCStringDuplicate(p_source.m_file_name);
}

KyImage::~KyImage() {
  KyImageForgetPainting(this);
  // The palette stays open and shows nothing until the next magnify.
  if (Kymagnifiedimage == this) {
    Kymagnifiedimage = nullptr;
    if (Kymagnifier != nullptr) Kymagnifier->invalidateall();
  }
  // Queued messages name this object as their target, so they must go before it does.
  if (Kyscreen != nullptr && getstate(kKyImageStateMagnified)) Kyscreen->cancelmessages(this, Kyname_internal2);
  // Runs while m_rep is still held, so a user that looks at the image during the call finds it
  // whole. Deleting mode unlinks each node, which also frees the list.
  if (m_users != nullptr) notifyusers(true);
  if (Kyscreen != nullptr && m_timer_queued != 0) Kyscreen->cancelmessages(this, Kyname_internal);
  if (m_resampled != nullptr) static_cast<KyImageRep *>(m_resampled)->release();
  if (m_rep != nullptr) m_rep->release();
  KyMemoryFree(m_file_name);
  freehandover();
}

uint32_t KyImage::gettype() { return kKyObjectTypeImage; }

const char *KyImage::gettypename() { return "image"; }

KyImage *KyImageNew(KyObject *p_parent) {
  KyImage *t_image = KyNew<KyImage>();
  if (t_image != nullptr) t_image->setparent(p_parent);
  return t_image;
}

KyImage *KyImageFromControl(KyControl *p_control) {
  return p_control != nullptr && p_control->gettype() == kKyObjectTypeImage ? static_cast<KyImage *>(p_control)
                                                                           : nullptr;
}

KyControl *KyImage::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  // Painted pixels are stored first; otherwise the copy would share the live painting
  // representation with this image.
  commitediting();
  KyImage *t_copy = KyNew<KyImage>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

// Representation ----------------------------------------------------------

bool KyImage::setrep(KyImageRep *p_rep) {
  // The same representation again changes nothing: no count is taken, the resampled copy stays and
  // the users are not told.
  if (p_rep == m_rep) return false;
  // Retained before the old one is released, in case the old one holds the last other count on the
  // new one.
  if (p_rep != nullptr) p_rep->retain();
  if (m_rep != nullptr) m_rep->release();
  m_rep = p_rep;
  KyImageRep *t_resampled = nullptr;
  {
    // The lock covers only taking the pointer out of the member. The release comes after the
    // block, so freeing the copy never runs under the lock.
    KyImageRepLock t_lock;
    t_resampled = static_cast<KyImageRep *>(m_resampled);
    m_resampled = nullptr;
  }
  if (t_resampled != nullptr) t_resampled->release();
  m_transformed = false;
  if (m_current_frame != 0) {
    // The frame must exist in the new representation: frame 5 becomes 2 when there are 3 frames,
    // and 0 when there is one or none.
    const uint32_t t_count = m_rep != nullptr ? m_rep->getframecount() : 0;
    if (t_count <= 1)
      m_current_frame = 0;
    else if (static_cast<uint32_t>(m_current_frame) >= t_count)
      m_current_frame = static_cast<int16_t>(t_count - 1);
  }
  // Last, so that users who ask back see the new representation and a valid frame.
  notifyusers(false);
  return true;
}

bool KyImage::setcompressed(const KyCompressedImage *p_record) {
  KyImageRep *t_rep = nullptr;
  bool t_made = false;
  switch (p_record->compression) {
    case kKyImageCompressionNone: t_made = KyImageRepCreateCompressed(p_record, t_rep); break;
    case kKyImageCompressionGif:
    case kKyImageCompressionJpeg:
    case kKyImageCompressionPng: t_made = KyImageRepCreateWithData(p_record->data, p_record->size, t_rep); break;
    case kKyImageCompressionPicture: t_made = KyImageRepCreatePicture(p_record->data, p_record->size, t_rep); break;
    default: return false;
  }
  // Failing here leaves the representation and the flags as they were.
  if (!t_made) return false;
  setrep(t_rep);
  // Creation gave one count and setrep took its own, so this one is given back.
  t_rep->release();
  m_flags &= ~(kKyImageFlagLegacyNoPalette | kKyImageFlagFileName | kKyImageFlagCompressionMask);
  // The compression values double as flag bits, so the old ones are cleared above before the new
  // one is put in.
  m_flags |= p_record->compression;
  if (p_record->compression == kKyImageCompressionNone && p_record->color_count == 0)
    m_flags |= kKyImageFlagLegacyNoPalette;
  return true;
}

bool KyImage::setdata(const uint8_t *p_bytes, uint32_t p_length) {
  KyImageRep *t_rep = nullptr;
  if (!KyImageRepCreateWithData(p_bytes, p_length, t_rep)) return false;
  setrep(t_rep);
  // The caller does not name the format; it is read back from the representation built from the
  // bytes.
  const KyImageCompression t_compression = t_rep->getcompression();
  t_rep->release();
  m_flags &= ~(kKyImageFlagLegacyNoPalette | kKyImageFlagFileName | kKyImageFlagCompressionMask);
  m_flags |= t_compression & kKyImageFlagCompressionMask;
  return true;
}

bool KyImage::setfilename(const char *p_name) {
  if (p_name == nullptr) {
    if (m_rep != nullptr) setrep(nullptr);
    m_flags &= ~(kKyImageFlagLegacyNoPalette | kKyImageFlagFileName | kKyImageFlagCompressionMask);
    KyMemoryFree(m_file_name);
    m_file_name = nullptr;
    return true;
  }
  // Copied before the old name is freed, so p_name may point at m_file_name itself. Without memory
  // the image is left unchanged.
  char *t_copy = KyCStringDuplicate(p_name);
  if (t_copy == nullptr) return false;
  // A name that finds nothing leaves the image empty but keeps the name,
  // so that it is stored and tried again when the stack is next opened.
  KyImageRep *t_rep = nullptr;
  KyImageRepCreateForFilename(t_copy, getstack(), t_rep);
  setrep(t_rep);
  if (t_rep != nullptr) t_rep->release();
  m_flags &= ~(kKyImageFlagLegacyNoPalette | kKyImageFlagCompressionMask);
  m_flags |= kKyImageFlagFileName;
  KyMemoryFree(m_file_name);
  m_file_name = t_copy;
  // A URL is fetched here, on the main thread, never by a drawing worker.
  if (m_rep != nullptr) prepare();
  // False means only that nothing was found; the name and its flag are set all the same.
  return m_rep != nullptr;
}

void KyImage::prepare() { KyImageRepPrepare(m_rep, getdevicescale()); }

bool KyImage::import(const KyBitmap *p_bitmap, float, bool p_resize) {
  KyCompressedImage *t_record = nullptr;
  if (p_bitmap == nullptr || !KyCompressedImageEncode(p_bitmap, !getflag(kKyImageFlagDontDither), t_record))
    return false;
  const bool t_set = setcompressed(t_record);
  // The record is freed here whether or not it was taken.
  KyCompressedImageDestroy(t_record);
  if (!t_set) return false;
  // The new pixels count as unrotated, so an angle left from the old ones must not be applied to
  // them.
  m_angle = 0;
  m_flags &= ~kKyImageFlagAngle;
  uint32_t t_width = 0;
  uint32_t t_height = 0;
  if (p_resize && !getflag(kKyObjectFlagLockLocation) && getgeometry(t_width, t_height)) {
    // Clamped to 16 bits: a width of 70000 becomes 65535, not 4464. The rectangle is written
    // directly, so nothing is invalidated here.
    m_rect.width = static_cast<uint16_t>(t_width > 0xFFFF ? 0xFFFF : t_width);
    m_rect.height = static_cast<uint16_t>(t_height > 0xFFFF ? 0xFFFF : t_height);
  }
  return true;
}

KyImageCompression KyImage::getcompression() {
  return m_rep != nullptr ? m_rep->getcompression() : kKyImageCompressionNone;
}

bool KyImage::getgeometry(uint32_t &r_width, uint32_t &r_height) {
  return m_rep != nullptr && m_rep->getgeometry(r_width, r_height);
}

void KyImage::getdisplaysize(uint32_t &r_width, uint32_t &r_height) {
  // While a crop-locked image is being sized, the locked size stands in for the picture's own.
  if (getstate(kKyImageStateCropLocked) && getstate(kKyControlStateSizing)) {
    r_width = m_locked_width;
    r_height = m_locked_height;
    return;
  }
  if (getgeometry(r_width, r_height)) return;
  r_width = m_rect.width;
  r_height = m_rect.height;
}

void KyImage::fitrep() {
  if (m_rep != nullptr) {
    uint32_t t_width = 0;
    uint32_t t_height = 0;
    getdisplaysize(t_width, t_height);
    const KyRectangle t_old = m_rect;
    if ((t_width != m_rect.width || t_height != m_rect.height) && !getflag(kKyObjectFlagLockLocation)) {
      // 32-bit arithmetic, clamped to what the rectangle holds, so a huge
      // picture neither wraps the position nor the size.
      const int32_t t_dx = (static_cast<int32_t>(m_rect.width) - static_cast<int32_t>(t_width)) >> 1;
      // Half the difference moves the origin, so the centre stays. A rectangle at x 10, 100 wide,
      // fitted to a picture 60 wide moves by 20 to x 30, and the centre is 60 both before and
      // after.
      const int32_t t_dy = (static_cast<int32_t>(m_rect.height) - static_cast<int32_t>(t_height)) >> 1;
      m_rect.x = ClampInt16(static_cast<int32_t>(m_rect.x) + t_dx);
      m_rect.y = ClampInt16(static_cast<int32_t>(m_rect.y) + t_dy);
      m_rect.width = static_cast<uint16_t>(t_width > 0xFFFF ? 0xFFFF : t_width);
      m_rect.height = static_cast<uint16_t>(t_height > 0xFFFF ? 0xFFFF : t_height);
    }
    if (m_parent != nullptr && memcmp(&t_old, &m_rect, sizeof(KyRectangle)) != 0) invalidatemoved(t_old, false);
    if (m_rep->getframecount() > 1) {
      if (!getflag(kKyImageFlagRepeatCount)) m_repeat_count = -1;
      m_state |= kKyImageStateStartAnimation;
      // Loaded after the count is settled above, so an image without a count of its own starts
      // from -1.
      m_repeat_counter = m_repeat_count;
    }
  }
  // Redraws even when the rectangle did not change, since the pixels may have.
  if (m_parent != nullptr) invalidateall();
}

void KyImage::setrect(const KyRectangle &p_rect) {
  const KyRectangle t_old = m_rect;
  m_rect = p_rect;
  // An open painting keeps its own rectangle and has to follow the control's.
  if (isediting()) geteditrep()->setrect(m_rect);
  if (!getstate(kKyImageStateCropLocked) && m_angle != 0) recomputetransform();
  // Users hear of a new size only; a move alone neither tells them nor invalidates here.
  if ((t_old.width != m_rect.width || t_old.height != m_rect.height) && m_rep != nullptr) {
    if (m_parent != nullptr) invalidatemoved(t_old, false);
    notifyusers(false);
  }
}

// Users -------------------------------------------------------------------

void KyImage::unlinkuser(User *p_user) {
  // A node without a predecessor is the head, so m_users moves on instead.
  if (p_user->previous != nullptr)
    p_user->previous->next = p_user->next;
  else
    m_users = p_user->next;
  if (p_user->next != nullptr) p_user->next->previous = p_user->previous;
  KyObjectHandleRelease(p_user->handle);
  delete p_user;
}

void KyImage::adduser(KyObject *p_object) {
  // The walk also drops users whose object is gone. The next node is read first because unlinkuser
  // deletes the current one.
  for (User *t_user = m_users; t_user != nullptr;) {
    User *t_next = t_user->next;
    if (!t_user->handle->exists()) {
      unlinkuser(t_user);
    } else if (t_user->handle->get() == p_object) {
      // A known user moves to the front instead of being added twice: A, B, C becomes C, A, B. Any
      // node but the head has a predecessor, so previous needs no test.
      if (t_user != m_users) {
        t_user->previous->next = t_user->next;
        if (t_user->next != nullptr) t_user->next->previous = t_user->previous;
        t_user->previous = nullptr;
        t_user->next = m_users;
        m_users->previous = t_user;
        m_users = t_user;
      }
      return;
    }
    t_user = t_next;
  }
  // The handle's count passes to the node and is given back by unlinkuser, or below when no node
  // can be made.
  KyObjectHandle *t_handle = p_object->gethandle();
  if (t_handle == nullptr) return;
  User *t_user = KyNew<User>();
  if (t_user == nullptr) {
    KyObjectHandleRelease(t_handle);
    return;
  }
  *t_user = User{t_handle, nullptr, m_users};
  if (m_users != nullptr) m_users->previous = t_user;
  m_users = t_user;
}

void KyImage::notifyusers(bool p_deleting) {
  for (User *t_user = m_users; t_user != nullptr;) {
    User *t_next = t_user->next;
    // The order matters: existence is tested before the object is fetched, and p_deleting comes
    // last so that users are still told of a deletion before they are dropped.
    const bool t_keep = t_user->handle->exists() && t_user->handle->get()->imagechanged(this, p_deleting) && !p_deleting;
    if (!t_keep) unlinkuser(t_user);
    t_user = t_next;
  }
}

// Mouse -------------------------------------------------------------------

bool KyImage::mousedown(uint16_t p_button) {
  // A second button pressed before the first is released is not taken.
  if (getstate(kKyControlStatePressed)) return false;
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedown(p_button);
  m_state |= kKyControlStatePressed;
  const uint32_t t_tool = gettool();
  // The press is only swallowed; help is sent on the release.
  if (t_tool == kKyToolHelp && p_button != 2) return true;
  if ((t_tool == kKyToolImage || t_tool == kKyToolPointer) && p_button == 1) {
    // The magnifier is closed and painting stored before the image is selected as an object.
    if (getstate(kKyImageStateMagnified)) closemagnifier(true);
    commitediting();
    mousedownselect(true);
    return true;
  }
  if (mousedownmagnify(p_button)) return true;
  if (KyImagePaintsWith(t_tool) && !getflag(kKyImageFlagFileName)) {
    KyMutableImageRep *t_rep = geteditrep();
    // A painting already open gets the press first; startpainting runs when there is none or it
    // declines.
    if (t_rep == nullptr || !t_rep->mousedown(p_button)) startpainting(p_button);
    return true;
  }
  messagewithnumber(Kyname_mouseDown, p_button);
  return true;
}

bool KyImage::mouseup(uint16_t p_button, bool p_released) {
  if (!getstate(kKyControlStatePressed)) return false;
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mouseup(p_button, p_released);
  // Cleared only after the menu case, which returns with the pressed state still set for
  // KyObject::mouseup.
  m_state &= ~kKyControlStatePressed;
  if (getstate(kKyControlStateGrabbed)) {
    sendmouseup(p_button);
    return true;
  }
  // A magnifier drag and then a painting stroke may claim the release before the tool is looked
  // at, so what the press began is ended even if the tool has changed since.
  if (endmagnifierdrag()) return true;
  if (isediting() && geteditrep()->mouseup()) return true;
  const uint32_t t_tool = gettool();
  if (t_tool == kKyToolHelp && p_button == 1) {
    sendhelp();
    return true;
  }
  if ((t_tool == kKyToolImage || t_tool == kKyToolPointer) && p_button == 1) {
    endmoveresize(true, p_released);
    return true;
  }
  // Released over a painted pixel of the image, or elsewhere.
  const bool t_over = !p_released && hitrect(KyRectangle{m_mouse_x, m_mouse_y, 1, 1});
  // p_released forces mouseRelease wherever the pointer is; otherwise a one-pixel hit test at the
  // pointer decides.
  messagewithnumber(t_over ? Kyname_mouseUp : Kyname_mouseRelease, p_button);
  return true;
}

float KyImage::getdevicescale() {
  KyStack *t_stack = getstack();
  // An image outside any stack works at scale 1.
  return t_stack != nullptr ? t_stack->getdevicescale() : 1.0f;
}

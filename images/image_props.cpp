// The image's script properties: what each answers and what setting it
// does. Codes the image does not handle go to the control base.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/error_add.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/text_utils.h"
#include "core/variable.h"
#include "graphics/bitmap.h"
#include "images/image.h"
#include "images/image_import.h"
#include "images/image_rep.h"
#include "images/image_rep_kinds.h"
#include "script/global_properties.h"
#include "script/statement.h"

namespace {

// Matches the whole text, so a word with blanks around it is a different word. setprop leaves the
// resize quality as it was when none of its words match.
bool IsWord(const KyStringSlice &p_text, const char *p_word) {
  return p_text.isequalto(KyStringSliceFromCString(p_word));
}

// Up to p_max comma-separated numbers; false when one does not read.
bool ParseNumbers(const KyStringSlice &p_text, double *r_values, uint32_t p_max, uint32_t &r_count) {
  // The count and the values are filled as pieces are read, so after a false return they may hold
  // part of the list. Callers use them only on true, and compare the count themselves because
  // fewer than p_max numbers also succeed.
  r_count = 0;
  uint32_t t_start = 0;
  // The loop runs one step past the text so that the end closes the last piece as a comma would.
  // With "10, 20" the pieces close at 2 and at 6, giving 10 and, once the blank is trimmed, 20.
  // Empty text closes one empty piece at 0 and is refused.
  for (uint32_t i = 0; i <= p_text.length; i++) {
    if (i != p_text.length && p_text.chars[i] != ',') continue;
    // Tested before the value is stored, so r_values is not written past p_max entries. With room
    // for two, "1,2,3" stops here at its third piece.
    if (r_count == p_max) return false;
    uint32_t s = t_start;
    uint32_t e = i;
    while (s < e && (p_text.chars[s] == ' ' || p_text.chars[s] == '\t')) s++;
    while (e > s && (p_text.chars[e - 1] == ' ' || p_text.chars[e - 1] == '\t')) e--;
    // The test for s == e refuses an empty or blank piece whatever the parser makes of it, so
    // "1,,2" and "1,2," both fail.
    if (!KyNumberParseReal(KyStringSliceMake(p_text.chars + s, e - s), r_values[r_count], false) || s == e)
      return false;
    r_count++;
    t_start = i + 1;
  }
  return true;
}

// Shared by the flag properties in setprop. Text that is not a boolean adds the error and leaves
// both the flag and r_changed alone, so the caller must return the error status itself.
bool SetFlagFromBoolean(KyObject *p_object, KyEvalContext &p_value, uint32_t p_mask, bool &r_changed) {
  bool t_on = false;
  if (!p_value.ensurestring() || !KyStringToBoolean(p_value.getstring(), t_on)) {
    KyExecErrorAdd(kKyErrorControlNotBoolean, 0, 0);
    return false;
  }
  // Compared before the flag is set; afterwards the two would agree and setprop would see no
  // change to redraw for.
  r_changed = p_object->getflag(p_mask) != t_on;
  p_object->setflag(t_on, p_mask);
  return true;
}

// Holds a hot spot coordinate within 1 to the image's size. The limit is first brought into 1 to
// 32767, so an image of size 0 still gives 1 and the result fits 16 bits. With a limit of 200, 500
// becomes 200 and -3 becomes 1.
int16_t Clamp1(int32_t p_value, uint32_t p_limit) {
  const int32_t t_limit = static_cast<int32_t>(std::max<uint32_t>(1, std::min<uint32_t>(p_limit, INT16_MAX)));
  return static_cast<int16_t>(std::max<int32_t>(1, std::min<int32_t>(p_value, t_limit)));
}

// The bytes a data, picture or legacy representation keeps.
bool StoredBytes(KyImageRep *p_rep, const uint8_t *&r_bytes, uint32_t &r_length, uint64_t &r_size) {
  // Cleared before the first return, so a caller may ignore the result and still read a size of 0,
  // as the size property does.
  r_bytes = nullptr;
  r_length = 0;
  r_size = 0;
  if (p_rep == nullptr) return false;
  // The bytes stay the representation's own: the pointer handed back is borrowed and must not be
  // freed, or used once the representation is gone.
  if (p_rep->gettype() == kKyImageRepTypeData || p_rep->gettype() == kKyImageRepTypePicture) {
    const KyImageRepBytes &t_bytes = p_rep->gettype() == kKyImageRepTypeData
                                         ? static_cast<KyDataImageRep *>(p_rep)->getbytes()
                                         : static_cast<KyPictureImageRep *>(p_rep)->getbytes();
    r_bytes = t_bytes.data();
    r_length = t_bytes.length();
    r_size = r_length;
    return true;
  }
  if (p_rep->gettype() == kKyImageRepTypeCompressed) {
    const KyCompressedImage *t_record = static_cast<KyCompressedImageRep *>(p_rep)->getrecord();
    // A legacy record keeps its picture either as one block, when size is not 0, or as separate
    // planes.
    if (t_record->size != 0) {
      r_bytes = t_record->data;
      r_length = t_record->size;
      r_size = r_length;
    } else {
      // The size adds up the planes, while the bytes and length describe only the first one.
      // Planes of 100, 60 and 40 bytes give a size of 200 but a length of 100, so the size
      // property and the length of the text property can differ here.
      for (uint32_t i = 0; i < t_record->color_count; i++) r_size += t_record->plane_sizes[i];
      if (t_record->color_count != 0) {
        r_bytes = t_record->planes[0];
        r_length = t_record->plane_sizes[0];
      }
    }
    return true;
  }
  return false;
}

}  // namespace

// Puts the answer in r_value; the setters that can fail decide the status. Reading is not free of
// side effects: the compression and text cases commit a painting in progress, and the pixel cases
// render the image through copybitmap. Codes with no case here are answered by KyControl.
KyExecStatus KyImage::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  switch (p_which) {
    case kKyPropertyPaintCompression:
      // How the painting is stored is known once it is.
      commitediting();
      switch (getcompression()) {
        case kKyImageCompressionGif: r_value.setstaticcstring("gif"); break;
        case kKyImageCompressionJpeg: r_value.setstaticcstring("jpeg"); break;
        case kKyImageCompressionPng: r_value.setstaticcstring("png"); break;
        case kKyImageCompressionPicture: r_value.setstaticcstring("pict"); break;
        // Also the answer for an image with no compression at all, so "rle" does not prove that
        // there is a picture.
        default: r_value.setstaticcstring("rle"); break;
      }
      return kKyExecStatusNormal;
    case kKyPropertyFileName:
      // Both the flag and the name are needed. A name that is kept while the flag is off is not
      // reported.
      if (getflag(kKyImageFlagFileName) && m_file_name != nullptr)
        return r_value.copycstring(m_file_name) ? kKyExecStatusNormal : kKyExecStatusError;
      r_value.setempty();
      return kKyExecStatusNormal;
    case kKyPropertyAlwaysBuffer: r_value.setboolean(getflag(kKyImageFlagAlwaysBuffer)); return kKyExecStatusNormal;
    case kKyPropertyDontDither: r_value.setboolean(getflag(kKyImageFlagDontDither)); return kKyExecStatusNormal;
    case kKyPropertyPalindromeFrames: r_value.setboolean(getflag(kKyImageFlagPalindrome)); return kKyExecStatusNormal;
    case kKyPropertyConstantMask: r_value.setboolean(getflag(kKyImageFlagConstantMask)); return kKyExecStatusNormal;
    case kKyPropertyMagnify: r_value.setboolean(getstate(kKyImageStateMagnified)); return kKyExecStatusNormal;
    case kKyPropertySize: {
      const uint8_t *t_bytes = nullptr;
      uint32_t t_length = 0;
      uint64_t t_size = 0;
      // The result is ignored on purpose of the zeroed outputs: without a representation, or with
      // one that keeps no bytes, the size is 0.
      StoredBytes(m_rep, t_bytes, t_length, t_size);
      return r_value.setuint64(t_size) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    case kKyPropertyAngle: r_value.setuintnumber(m_angle); return kKyExecStatusNormal;
    case kKyPropertyHotSpot: {
      char t_text[24];
      // Two 16-bit values and a comma take at most 11 characters, so the text fits its buffer with
      // room to spare.
      snprintf(t_text, sizeof t_text, "%u,%u", static_cast<uint16_t>(m_hot_x), static_cast<uint16_t>(m_hot_y));
      return r_value.copycstring(t_text) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    case kKyPropertyXHot: return r_value.setint(m_hot_x) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyYHot: return r_value.setint(m_hot_y) ? kKyExecStatusNormal : kKyExecStatusError;
    // These answer empty, and setprop accepts a value for them and does nothing, so scripts that
    // use them run on without an error.
    case kKyPropertyImagePixmapId:
    case kKyPropertyMaskPixmapId: r_value.setempty(); return kKyExecStatusNormal;
    case kKyPropertyAlphaData:
    case kKyPropertyImageData:
    case kKyPropertyMaskData: return getpixelprop(p_which, r_value);
    // Frames are counted from 0 inside and from 1 in scripts; setprop takes the 1 off again.
    case kKyPropertyCurrentFrame: r_value.setuintnumber(static_cast<uint32_t>(m_current_frame) + 1); return kKyExecStatusNormal;
    case kKyPropertyFrameCount: {
      const uint32_t t_count = m_rep != nullptr ? m_rep->getframecount() : 0;
      // A still picture answers 0, not 1, so a script can take any non-zero count as an animation.
      r_value.setuintnumber(t_count > 1 ? t_count : 0);
      return kKyExecStatusNormal;
    }
    case kKyPropertyRepeatCount: return r_value.setint(m_repeat_count) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyResizeQuality:
      r_value.setstaticcstring(m_resize_quality == kKyImageResizeBest   ? "best"
                               : m_resize_quality == kKyImageResizeGood ? "good"
                                                                        : "normal");
      return kKyExecStatusNormal;
    case kKyPropertyFormattedWidth:
    case kKyPropertyFormattedHeight: {
      uint32_t t_width = 0;
      uint32_t t_height = 0;
      // When no geometry can be had, both sizes answer 0 and no error is raised.
      if (!getgeometry(t_width, t_height)) t_width = t_height = 0;
      r_value.setuintnumber(p_which == kKyPropertyFormattedWidth ? t_width : t_height);
      return kKyExecStatusNormal;
    }
    case kKyPropertyText: {
      // The stored bytes are the painting's only once it is committed.
      commitediting();
      const uint8_t *t_bytes = nullptr;
      uint32_t t_length = 0;
      uint64_t t_size = 0;
      // An image that refers to a file answers empty even if its picture is loaded, since those
      // bytes belong to the file and not to the image.
      if (getflag(kKyImageFlagFileName) || !StoredBytes(m_rep, t_bytes, t_length, t_size) || t_length == 0) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return r_value.copybytes(t_bytes, t_length) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    case kKyPropertyCenterRect: {
      // An x of 0x8000 marks the centre rectangle as unset; setcentrerectprop writes that mark and
      // CentreIsSet in the record code tests for it, so the three must agree.
      if (static_cast<uint16_t>(m_centre_rect.x) == 0x8000) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      char t_text[48];
      // Kept as a position and a size but answered as edges: x 10, y 20, width 30 and height 40
      // read "10,20,40,60", the form that setcentrerectprop takes.
      snprintf(t_text, sizeof t_text, "%d,%d,%d,%d", m_centre_rect.x, m_centre_rect.y,
               m_centre_rect.x + m_centre_rect.width, m_centre_rect.y + m_centre_rect.height);
      return r_value.copycstring(t_text) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    default: return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

// Renders the current frame at the rectangle's size and unpacks it row by row without padding:
// four bytes a pixel for the image data, one for the alpha and mask data. A 10 by 4 image gives
// 160 or 40 bytes.
KyExecStatus KyImage::getpixelprop(KyPropertyCode p_which, KyEvalContext &r_value) {
  const uint32_t t_pixels = static_cast<uint32_t>(m_rect.width) * m_rect.height;
  const uint32_t t_unit = p_which == kKyPropertyImageData ? 4 : 1;
  uint8_t *t_bytes = nullptr;
  // The extra byte keeps the request above zero for an image without area; it is not part of the
  // answer.
  if (!KyMemoryNewArray(static_cast<size_t>(t_pixels) * t_unit + 1, t_bytes)) return kKyExecStatusError;
  KyOwnedBlock<uint8_t> t_owned(t_bytes);
  KyBitmap *t_bitmap = nullptr;
  if (m_rep != nullptr && t_pixels != 0) {
    // Preparing must not resize the image.
    const uint32_t t_flags = m_flags;
    // Only the lock bit is needed, but the whole flag word is put back afterwards, so flag changes
    // made during the copy are dropped as well.
    m_flags |= kKyObjectFlagLockLocation;
    const bool t_copied = copybitmap(false, nullptr, t_bitmap);
    // Restored before the result is looked at, so that a failed copy does not leave the image
    // locked.
    m_flags = t_flags;
    if (!t_copied) return kKyExecStatusError;
  }
  if (t_bitmap != nullptr) {
    // The output runs on from pixel to pixel with no check against its end. It relies on the copy
    // having the size of m_rect, from which the buffer was measured.
    uint8_t *t_out = t_bytes;
    for (uint32_t y = 0; y < t_bitmap->height; y++) {
      // The stride counts bytes while the pixels are 32-bit words, hence the division by 4. Rows
      // may be longer than the width, so stepping by width instead could slant the picture.
      const uint32_t *t_row = t_bitmap->pixels + static_cast<size_t>(y) * (t_bitmap->stride / 4);
      for (uint32_t x = 0; x < t_bitmap->width; x++) {
        const uint32_t t_pixel = t_row[x];
        // Alpha sits in the top byte, then red, green and blue. A pixel of 0x80402010 comes out as
        // the bytes 80 40 20 10 for the image data, as 80 for the alpha data and as 255 for the
        // mask data, where any alpha but 0 counts as solid.
        const uint8_t t_alpha = static_cast<uint8_t>(t_pixel >> 24);
        if (p_which == kKyPropertyImageData) {
          t_out[0] = t_alpha;
          t_out[1] = static_cast<uint8_t>(t_pixel >> 16);
          t_out[2] = static_cast<uint8_t>(t_pixel >> 8);
          t_out[3] = static_cast<uint8_t>(t_pixel);
          t_out += 4;
        } else {
          *t_out++ = p_which == kKyPropertyMaskData ? (t_alpha != 0 ? 255 : 0) : t_alpha;
        }
      }
    }
    KyBitmapDestroy(t_bitmap);
  }
  return r_value.copybytes(t_bytes, t_pixels * t_unit) ? kKyExecStatusNormal : kKyExecStatusError;
}

// Cases end in one of two ways. Those that return have done whatever redrawing they need, or need
// none; those that break go to the shared end, which redraws when t_changed is set. A new case
// that breaks without setting t_changed will not show on screen.
KyExecStatus KyImage::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  bool t_changed = false;
  switch (p_which) {
    case kKyPropertyFileName: return setfilenameprop(p_value);
    case kKyPropertyAngle: return setangleprop(p_value);
    case kKyPropertyCenterRect: return setcentrerectprop(p_value);
    case kKyPropertyText: return settextprop(p_value);
    case kKyPropertyAlphaData:
    case kKyPropertyImageData:
    case kKyPropertyMaskData: return setpixelprop(p_which, p_value);
    case kKyPropertyImagePixmapId:
    case kKyPropertyMaskPixmapId: return kKyExecStatusNormal;
    case kKyPropertyDontDither:
      return SetFlagFromBoolean(this, p_value, kKyImageFlagDontDither, t_changed) ? kKyExecStatusNormal
                                                                                 : kKyExecStatusError;
    case kKyPropertyMagnify: {
      bool t_on = false;
      if (!p_value.ensurestring() || !KyStringToBoolean(p_value.getstring(), t_on)) {
        KyExecErrorAdd(kKyErrorControlNotBoolean, 0, 0);
        return kKyExecStatusError;
      }
      // Setting the state the image is already in does nothing, so a magnifier that is open is not
      // opened again.
      if (t_on == getstate(kKyImageStateMagnified)) return kKyExecStatusNormal;
      if (t_on)
        openmagnifier(static_cast<int16_t>(m_rect.width / 2), static_cast<int16_t>(m_rect.height / 2));
      else
        closemagnifier(true);
      return kKyExecStatusNormal;
    }
    case kKyPropertyAlwaysBuffer:
    case kKyPropertyPalindromeFrames:
    case kKyPropertyConstantMask: {
      const uint32_t t_mask = p_which == kKyPropertyAlwaysBuffer       ? kKyImageFlagAlwaysBuffer
                              : p_which == kKyPropertyPalindromeFrames ? kKyImageFlagPalindrome
                                                                       : kKyImageFlagConstantMask;
      if (!SetFlagFromBoolean(this, p_value, t_mask, t_changed)) return kKyExecStatusError;
      break;
    }
    case kKyPropertyHotSpot: {
      double t_values[2] = {};
      uint32_t t_count = 0;
      // Exactly two numbers are needed, as one alone also parses. The hot spot is touched only
      // after this test, so bad text leaves the old one in place.
      if (!p_value.ensurestring() || !ParseNumbers(p_value.getstring(), t_values, 2, t_count) || t_count != 2) {
        KyExecErrorAdd(kKyErrorImageBadHotSpot, 0, 0);
        return kKyExecStatusError;
      }
      uint32_t t_width = 0;
      uint32_t t_height = 0;
      // The limits come from the display size rather than from m_rect. If it stays 0, Clamp1 still
      // gives 1.
      getdisplaysize(t_width, t_height);
      // The cast drops the fraction before the clamp: "12.9,3" in a large enough image gives 12
      // and 3.
      m_hot_x = Clamp1(static_cast<int32_t>(t_values[0]), t_width);
      m_hot_y = Clamp1(static_cast<int32_t>(t_values[1]), t_height);
      return kKyExecStatusNormal;
    }
    case kKyPropertyXHot:
    case kKyPropertyYHot: {
      int32_t t_value = 0;
      const uint16_t t_error = p_which == kKyPropertyXHot ? kKyErrorImageBadXHot : kKyErrorImageBadYHot;
      if (!p_value.getint32(t_value, 0, 0, t_error)) return kKyExecStatusError;
      uint32_t t_width = 0;
      uint32_t t_height = 0;
      getdisplaysize(t_width, t_height);
      if (p_which == kKyPropertyXHot)
        m_hot_x = Clamp1(t_value, t_width);
      else
        m_hot_y = Clamp1(t_value, t_height);
      return kKyExecStatusNormal;
    }
    case kKyPropertyCurrentFrame: {
      uint16_t t_frame = 0;
      if (!p_value.getuint16(t_frame, 0, 0, kKyErrorImageNotNumber)) return kKyExecStatusError;
      const int16_t t_old = m_current_frame;
      // A script's frame 1 is frame 0 here, and 0 becomes -1. setframe has the last word on which
      // frame is shown, so the change is judged from m_current_frame after the call and not from
      // the number asked for.
      setframe(static_cast<int32_t>(t_frame) - 1);
      t_changed = t_old != m_current_frame;
      break;
    }
    case kKyPropertyRepeatCount: {
      int32_t t_value = 0;
      if (!p_value.getint32(t_value, 0, 0, kKyErrorImageNotNumber)) return kKyExecStatusError;
      m_repeat_count = static_cast<int16_t>(t_value);
      // The counter starts over with the new count, so an animation under way does not go on from
      // its old remainder.
      m_repeat_counter = m_repeat_count;
      // The flag tells save whether to write the count. A negative count clears it, nothing is
      // written, and loadimagedata falls back to -1.
      setflag(m_repeat_count >= 0, kKyImageFlagRepeatCount);
      // The timer is needed only while the image is open, has more than one frame and has repeats
      // to run. A count of 0 therefore does not start it.
      if (m_open_count != 0 && m_rep != nullptr && m_rep->getframecount() > 1 && m_repeat_count != 0) restarttimer();
      return kKyExecStatusNormal;
    }
    case kKyPropertyResizeQuality: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_text = p_value.getstring();
      const uint8_t t_old = m_resize_quality;
      // A word that is none of the three leaves the quality alone and is not an error; t_changed
      // then stays false and nothing is redrawn.
      if (IsWord(t_text, "best"))
        m_resize_quality = kKyImageResizeBest;
      else if (IsWord(t_text, "good"))
        m_resize_quality = kKyImageResizeGood;
      else if (IsWord(t_text, "normal"))
        m_resize_quality = kKyImageResizeNormal;
      t_changed = t_old != m_resize_quality;
      break;
    }
    case kKyPropertyVisible:
    case kKyPropertyInvisible: {
      // Taken before the base changes the visibility. Comparing before and after lets the code act
      // on a real change, whichever of the two opposite properties was used.
      const bool t_was_visible = isvisible();
      const KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      if (t_status != kKyExecStatusNormal) return t_status;
      const bool t_buffered = Kybufferhiddenimages || getflag(kKyImageFlagAlwaysBuffer);
      // A hidden image that is not buffered needs no frame steps, so its pending internal messages
      // are cancelled; the restart below is the other half, for when it is shown again.
      if (!isvisible() && m_rep != nullptr && !t_buffered && Kyscreen != nullptr)
        Kyscreen->cancelmessages(this, Kyname_internal);
      if (!t_was_visible && isvisible()) restarttimer();
      return kKyExecStatusNormal;
    }
    case kKyPropertyInk:
    case kKyPropertyBlendLevel: {
      const KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      // Only after the base has accepted the value, so a refused ink or blend level notifies
      // nobody.
      if (t_status == kKyExecStatusNormal) notifyusers(false);
      return t_status;
    }
    default: return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
  }
  if (t_changed && m_parent != nullptr) invalidateall();
  return kKyExecStatusNormal;
}

// Does work in two cases: empty text when there is a picture or a file reference to clear, and a
// name that differs from the current one. Naming the same file again returns early, so it does not
// reload the file and leaves the result text alone.
KyExecStatus KyImage::setfilenameprop(KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  const bool t_empty = t_text.length == 0;
  const bool t_same = m_file_name != nullptr && getflag(kKyImageFlagFileName) &&
                      t_text.isequalto(KyStringSliceFromCString(m_file_name));
  const bool t_clearing = t_empty && (m_rep != nullptr || getflag(kKyImageFlagFileName));
  if (!(t_clearing || (!t_empty && !t_same))) return kKyExecStatusNormal;
  // The slice is turned into a block of its own because setfilename takes a plain character
  // pointer. The block is released when this method returns.
  KyOwnedBlock<char> t_name(t_empty ? nullptr : t_text.clone());
  if (!t_empty && t_name == nullptr) return kKyExecStatusError;
  setfilename(t_name.get());
  fitrep();
  // A file that gives no picture is reported through the result text while the status stays
  // normal, so the script goes on. The test must follow setfilename, which is what may leave m_rep
  // empty.
  KyResultSetText(!t_empty && m_rep == nullptr ? "could not open image" : "");
  return kKyExecStatusNormal;
}

KyExecStatus KyImage::setangleprop(KyEvalContext &p_value) {
  int32_t t_value = 0;
  if (!p_value.getint32(t_value, 0, 0, kKyErrorImageBadAngle)) return kKyExecStatusError;
  // The remainder keeps the sign of the value, so a negative one is lifted by a full turn: -90
  // becomes 270, while 450 becomes 90 and 360 becomes 0.
  int32_t t_angle = static_cast<int16_t>(t_value) % 360;
  if (t_angle < 0) t_angle += 360;
  if (t_angle == m_angle) return kKyExecStatusNormal;
  // Kept from before the turn, because invalidatemoved needs the old rectangle as well as the new
  // one.
  const KyRectangle t_old = m_rect;
  // Runs while m_angle still holds the old angle; keep the assignment after it.
  applyangle(static_cast<uint16_t>(t_angle));
  m_angle = static_cast<uint16_t>(t_angle);
  // save writes the angle only under this flag and load reads it only under the same flag, so flag
  // and angle must change together.
  setflag(m_angle != 0, kKyImageFlagAngle);
  if (m_parent != nullptr) invalidatemoved(t_old, true);
  notifyusers(false);
  return kKyExecStatusNormal;
}

KyExecStatus KyImage::setcentrerectprop(KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  if (t_text.length == 0) {
    m_centre_rect = {static_cast<int16_t>(0x8000), static_cast<int16_t>(0x8000), 0xFFFF, 0xFFFF};
  } else {
    double t_values[4] = {};
    uint32_t t_count = 0;
    // All four edges must be there. The rectangle is written only after this, so text that does
    // not parse leaves it unchanged.
    if (!ParseNumbers(t_text, t_values, 4, t_count) || t_count != 4) {
      KyExecErrorAdd(kKyErrorImageBadCentreRect, 0, 0);
      return kKyExecStatusError;
    }
    const int32_t l = static_cast<int32_t>(t_values[0]);
    const int32_t t = static_cast<int32_t>(t_values[1]);
    const int32_t r = static_cast<int32_t>(t_values[2]);
    const int32_t b = static_cast<int32_t>(t_values[3]);
    m_centre_rect.x = static_cast<int16_t>(std::max(l, 0));
    m_centre_rect.y = static_cast<int16_t>(std::max(t, 0));
    // Edges become a size: "10,20,40,60" is kept as x 10, y 20, width 30 and height 40. A right
    // edge at or before the left one gives 0 instead of wrapping round in the unsigned field.
    m_centre_rect.width = static_cast<uint16_t>(l < r ? r - l : 0);
    m_centre_rect.height = static_cast<uint16_t>(t < b ? b - t : 0);
  }
  notifyusers(false);
  if (m_parent != nullptr) invalidateall();
  return kKyExecStatusNormal;
}

KyExecStatus KyImage::settextprop(KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  if (t_text.length == 0) {
    // Empty text removes a picture that the image stores itself. One that comes from a file keeps
    // it and is only fitted again.
    if (!getflag(kKyImageFlagFileName)) {
      // loadimagedata takes these bits as a sign that data follows, and saveimagedata writes none
      // without a representation. Leaving them set would make a saved record unreadable.
      m_flags &= ~(kKyImageFlagCompressionMask | kKyImageFlagLegacyNoPalette);
      setrep(nullptr);
    }
    fitrep();
    return kKyExecStatusNormal;
  }
  // Read as an imported file would be; what cannot be read leaves the
  // image as it was.
  KyStream *t_stream = KyStreamCreateOnMemory(t_text);
  if (t_stream == nullptr) return kKyExecStatusError;
  int16_t t_hot_x = 0;
  int16_t t_hot_y = 0;
  char *t_name = nullptr;
  KyCompressedImage *t_record = nullptr;
  KyBitmap *t_bitmap = nullptr;
  // The import hands back either a compressed record or a bitmap, and the record is preferred. The
  // hot spot and the name it may also find are not applied to the image. All that it hands back is
  // released here, whether or not the image took the picture.
  if (KyImageImportStream(t_stream, nullptr, t_hot_x, t_hot_y, t_name, t_record, t_bitmap)) {
    const bool t_set = t_record != nullptr ? setcompressed(t_record) : import(t_bitmap, 1.0f, false);
    KyCompressedImageDestroy(t_record);
    if (t_bitmap != nullptr) KyBitmapDestroy(t_bitmap);
    KyMemoryFree(t_name);
    if (t_set) fitrep();
  }
  KyStreamClose(t_stream);
  return kKyExecStatusNormal;
}

KyExecStatus KyImage::setpixelprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return kKyExecStatusError;
  const KyStringSlice t_text = p_value.getstring();
  // A height of 0 holds no rows: nothing to set, and no division by it.
  if (t_text.length == 0 || m_rect.height == 0 || m_rect.width == 0) return kKyExecStatusNormal;
  // The current frame at the rectangle's size, or opaque black without one.
  KyBitmap *t_bitmap = nullptr;
  // The existing picture is the starting point because each of these properties sets only some
  // channels: image data replaces the colours and keeps the alpha, alpha and mask data do the
  // reverse.
  if (m_rep != nullptr) {
    const uint32_t t_flags = m_flags;
    m_flags |= kKyObjectFlagLockLocation;
    const bool t_copied = copybitmap(false, nullptr, t_bitmap);
    m_flags = t_flags;
    if (!t_copied) return kKyExecStatusError;
  } else {
    if (!KyBitmapCreate(m_rect.width, m_rect.height, t_bitmap)) return kKyExecStatusError;
    for (uint32_t y = 0; y < t_bitmap->height; y++) {
      uint32_t *t_row = t_bitmap->pixels + static_cast<size_t>(y) * (t_bitmap->stride / 4);
      for (uint32_t x = 0; x < t_bitmap->width; x++) t_row[x] = 0xFF000000;
    }
  }
  const uint32_t t_unit = p_which == kKyPropertyImageData ? 4 : 1;
  // The text is shared out evenly over the rows, up to a full row. For a 10 by 4 image, 20 bytes
  // of alpha are 5 a row and set the first 5 pixels of each; 60 bytes are cut to 10 a row and the
  // last 20 are not used. Fewer bytes than rows give 0, and no pixel changes.
  const uint32_t t_row_bytes = std::min<uint32_t>(t_text.length / t_bitmap->height, t_unit * t_bitmap->width);
  const uint8_t *t_in = reinterpret_cast<const uint8_t *>(t_text.chars);
  for (uint32_t y = 0; y < t_bitmap->height; y++) {
    uint32_t *t_row = t_bitmap->pixels + static_cast<size_t>(y) * (t_bitmap->stride / 4);
    const uint8_t *t_src = t_in + static_cast<size_t>(y) * t_row_bytes;
    // A part of a pixel at the end of a row is left out: 25 bytes of image data set 6 pixels, and
    // the next row still starts 25 bytes on.
    for (uint32_t x = 0; x < t_row_bytes / t_unit; x++) {
      if (p_which == kKyPropertyImageData) {
        // The first of the four bytes is skipped. getpixelprop puts the alpha there, but it is not
        // taken back, so writing image data cannot change the transparency.
        const uint8_t *t_p = t_src + x * 4;
        t_row[x] = (t_row[x] & 0xFF000000) | (static_cast<uint32_t>(t_p[1]) << 16) |
                   (static_cast<uint32_t>(t_p[2]) << 8) | t_p[3];
      } else {
        uint32_t t_alpha = t_src[x];
        if (p_which == kKyPropertyMaskData && t_alpha != 0) t_alpha = 255;
        t_row[x] = (t_row[x] & 0x00FFFFFF) | (t_alpha << 24);
      }
    }
  }
  // Comes after the last pixel is written and before the import, so that it looks at the final
  // alpha values.
  KyBitmapCheckTransparency(t_bitmap);
  const bool t_imported = import(t_bitmap, 1.0f, false);
  // Released before the result is tested, so both outcomes free it.
  KyBitmapDestroy(t_bitmap);
  if (!t_imported) return kKyExecStatusError;
  fitrep();
  return kKyExecStatusNormal;
}

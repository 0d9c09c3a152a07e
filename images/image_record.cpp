// The image's stack-file record (tag 14) and its part of the extended
// block. A legacy image's palette travels in the common record's colours;
// the object's own colours then go to the extended block (the hand-over).
#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "images/image.h"
#include "images/image_rep.h"
#include "images/image_rep_kinds.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "script/global_settings.h"

namespace {

// Leaves the calling function with the status of the first step that does not succeed, so it fits
// only functions that return a stream status. Memory held by a plain pointer, or state changed for
// a while, must be dealt with before it is used; save keeps its status in a variable for that
// reason. The loop form makes it one statement, which the unbraced if and else branches below rely
// on.
#define KY_IMAGE_TRY(p_expression)                          \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

enum : uint32_t {
  kFlagStoredBits = 0x80000,  // cleared for a file reference
  // This bit and the next say which parts follow the tag in the extended block; saveextended and
  // loadextended must use them alike.
  kHandoverColours = 4,
  kHandoverCentre = 8,
  kInkBlendSrcOver = 29,
  kInkBlend = 18,
  kVersionWithOpacity = 2700,
};

// Reads p_size bytes into a new block. A size beyond what the stream still
// holds is a damaged record, refused before anything is allocated; a
// stream that cannot tell is read in bounded steps.
int ReadBlock(KyStream *p_stream, uint32_t p_size, uint8_t *&r_block) {
  // Set first, so that after a failure the caller's record holds null and not a pointer to a freed
  // block.
  r_block = nullptr;
  if (p_size == 0) return kKyStreamDone;
  uint64_t t_remaining = 0;
  if (KyStreamGetRemaining(p_stream, t_remaining) && p_size > t_remaining) return kKyStreamError;
  // Memory grows only as bytes really arrive. If a size claims 3 GB and the stream ends after 1.5
  // MB, the second step fails with about 2 MB allocated.
  const uint32_t kStep = 1u << 20;
  uint8_t *t_block = nullptr;
  uint32_t t_read = 0;
  while (t_read < p_size) {
    const uint32_t t_chunk = std::min(kStep, p_size - t_read);
    void *t_grown = nullptr;
    // A separate pointer receives the new block, so the old one is still at hand to be freed when
    // growing fails.
    if (!KyMemoryReallocate(t_block, static_cast<size_t>(t_read) + t_chunk, t_grown)) {
      KyMemoryFree(t_block);
      return kKyStreamError;
    }
    t_block = static_cast<uint8_t *>(t_grown);
    uint32_t t_count = t_chunk;
    const int t_status = KyStreamRead(t_block + t_read, 1, t_count, p_stream);
    // The read reports how much it got through t_count. A short read with a good status is turned
    // into an end of stream, so a partly filled block is not passed on.
    if (t_status != kKyStreamDone || t_count != t_chunk) {
      KyMemoryFree(t_block);
      return t_status == kKyStreamDone ? kKyStreamEnd : t_status;
    }
    t_read += t_chunk;
  }
  r_block = t_block;
  return kKyStreamDone;
}

// A 32-bit length followed by the bytes, the layout that loadimagedata reads back with ReadBlock.
// An empty block is its length alone, so p_bytes may be null when p_size is 0.
int WriteBlock(KyStream *p_stream, const uint8_t *p_bytes, uint32_t p_size) {
  KY_IMAGE_TRY(KyStreamWriteUInt32(p_size, p_stream));
  if (p_size == 0) return kKyStreamDone;
  return KyStreamWrite(p_bytes, 1, p_size, p_stream);
}

// The stored bytes of a data or picture representation, or the record of
// a legacy one.
const KyImageRepBytes *RepBytes(KyImageRep *p_rep) {
  if (p_rep == nullptr) return nullptr;
  if (p_rep->gettype() == kKyImageRepTypeData) return &static_cast<KyDataImageRep *>(p_rep)->getbytes();
  if (p_rep->gettype() == kKyImageRepTypePicture) return &static_cast<KyPictureImageRep *>(p_rep)->getbytes();
  return nullptr;
}

// Null stands for any other kind of representation as well as for none, and callers use that as
// their test for a legacy image. The record still belongs to the representation.
const KyCompressedImage *RepRecord(KyImageRep *p_rep) {
  if (p_rep == nullptr || p_rep->gettype() != kKyImageRepTypeCompressed) return nullptr;
  return static_cast<KyCompressedImageRep *>(p_rep)->getrecord();
}

bool CentreIsSet(const KyRectangle &p_rect) { return static_cast<uint16_t>(p_rect.x) != 0x8000; }

}  // namespace

// Hand-over ---------------------------------------------------------------

void KyImage::freeobjectcolors() {
  // The names are separate blocks, so they are freed one by one while the count and the array are
  // still there; resetting first would lose them.
  for (uint16_t i = 0; i < m_color_count; i++) KyMemoryFree(m_color_names != nullptr ? m_color_names[i] : nullptr);
  m_color_names.reset();
  m_colors.reset();
  m_patterns.reset();
  m_color_count = 0;
  m_pattern_count = 0;
  m_color_pattern_bits = 0;
}

void KyImage::freehandover() {
  for (uint16_t i = 0; i < m_handover.color_count; i++)
    KyMemoryFree(m_handover.names != nullptr ? m_handover.names[i] : nullptr);
  KyMemoryFree(m_handover.names);
  KyMemoryFree(m_handover.colors);
  KyMemoryFree(m_handover.patterns);
  // Clears the pointers and counts along with the present mark, so calling this twice frees
  // nothing twice.
  m_handover = Handover{};
}

// Moves the object's colours aside and puts the legacy palette (or none)
// in their place; restorehandover puts them back.
void KyImage::sethandoverfromlegacy(const KyCompressedImage *p_record) {
  // The arrays are moved and not copied, and m_handover now owns them. It must be empty on entry,
  // as whatever it held is overwritten without being freed.
  m_handover.present = true;
  m_handover.color_count = m_color_count;
  m_handover.bits = m_color_pattern_bits;
  m_handover.colors = m_colors.release();
  m_handover.names = m_color_names.release();
  m_handover.pattern_count = m_pattern_count;
  m_handover.patterns = m_patterns.release();
  m_color_count = 0;
  m_pattern_count = 0;
  m_color_pattern_bits = 0;
  // Without a palette the object goes into the common record with no colours at all.
  if (p_record == nullptr || p_record->color_count == 0 || p_record->colors == nullptr) return;
  // The object's count has 16 bits, so a larger palette is cut at 65535 entries instead of
  // wrapping to a small number.
  const uint16_t t_count = static_cast<uint16_t>(std::min<uint32_t>(p_record->color_count, 0xFFFF));
  void *t_colors = nullptr;
  void *t_names = nullptr;
  if (!KyMemoryAllocateCopy(p_record->colors, sizeof(KyColor) * t_count, t_colors)) return;
  if (!KyMemoryNewArray(t_count, sizeof(char *), t_names)) {
    KyMemoryFree(t_colors);
    return;
  }
  m_colors.reset(static_cast<KyColor *>(t_colors));
  m_color_names.reset(static_cast<char **>(t_names));
  m_color_count = t_count;
  // Sets one bit for each of the first seven colours: 3 colours give 7, and 256 give 127.
  m_color_pattern_bits = static_cast<uint16_t>((1u << std::min<uint32_t>(t_count, 7)) - 1);
}

void KyImage::restorehandover() {
  // Frees the palette that stood in for the object's colours. It must come before the counts are
  // replaced, since they say how many names there are to free.
  freeobjectcolors();
  m_color_count = m_handover.color_count;
  m_color_pattern_bits = m_handover.bits;
  m_colors.reset(m_handover.colors);
  m_color_names.reset(m_handover.names);
  m_pattern_count = m_handover.pattern_count;
  m_patterns.reset(m_handover.patterns);
  // Only forgets the pointers, which the object owns again. Calling freehandover here would free
  // the colours just restored.
  m_handover = Handover{};
}

// After a load: the palette read with the common record goes; the colours
// the extended block set aside become the object's.
void KyImage::takehandover() {
  // save sets the object's colours aside whenever it has some, so without a hand-over those in the
  // common record are just the picture's palette. loadimagedata has copied what it needs by now.
  if (!m_handover.present) {
    freeobjectcolors();
    return;
  }
  restorehandover();
}

// Writing -----------------------------------------------------------------

int KyImage::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // Must come first: the flags and the representation read below are settled only once the
  // painting is committed.
  commitediting();
  KY_IMAGE_TRY(KyStreamWriteUInt8(kKyImageRecordTag, p_stream));
  const KyCompressedImage *t_legacy = RepRecord(m_rep);
  const bool t_set_aside = m_color_count != 0 || m_pattern_count != 0 || t_legacy != nullptr;
  // The flag is raised before the flags are copied below, so it outlives their restoration and
  // saveimagedata, which runs later, still sees it. The loader otherwise takes the size of the
  // rectangle for that of the picture.
  if (t_legacy != nullptr && (t_legacy->width != m_rect.width || t_legacy->height != m_rect.height))
    m_flags |= kKyImageFlagStoredSize;

  // Flags and ink are changed only for the common record. Both copies are put back after it is
  // written, whether or not that worked.
  const uint32_t t_flags = m_flags;
  const uint8_t t_ink = m_ink;
  if (getflag(kKyImageFlagFileName))
    m_flags &= ~(kKyImageFlagLegacyNoPalette | kFlagStoredBits | kKyImageFlagCompressionMask);
  // Files for versions without opacity carry a blend in the ink byte.
  if (Kystackfileversion < kVersionWithOpacity && m_ink == kInkBlendSrcOver)
    m_ink = m_opacity == 50 ? static_cast<uint8_t>(kInkBlend) : static_cast<uint8_t>((228 - m_opacity) | 0x80);
  // From here to restorehandover the object carries the legacy palette as its colours. The base
  // record and saveextended both depend on that state, so nothing between may return early.
  if (t_set_aside) sethandoverfromlegacy(t_legacy);
  // The extended block is also asked for when something has no place in the common record: a
  // quality other than normal, colours set aside or a centre rectangle.
  const bool t_extended =
      p_want_extended || m_resize_quality != kKyImageResizeNormal || t_set_aside || CentreIsSet(m_centre_rect);
  const int t_status = KyControl::save(p_stream, p_no_id, t_extended);
  if (t_set_aside) restorehandover();
  m_flags = t_flags;
  m_ink = t_ink;
  KY_IMAGE_TRY(t_status);

  // What follows the common record must keep this order, as load reads it back step by step:
  // picture data, hot spot, angle if flagged, custom properties.
  KY_IMAGE_TRY(saveimagedata(p_stream));
  KY_IMAGE_TRY(KyStreamWriteUInt16(static_cast<uint16_t>(m_hot_x), p_stream));
  KY_IMAGE_TRY(KyStreamWriteUInt16(static_cast<uint16_t>(m_hot_y), p_stream));
  if (getflag(kKyImageFlagAngle)) KY_IMAGE_TRY(KyStreamWriteUInt16(m_angle, p_stream));
  return KyObjectSaveCustomPropSets(this, p_stream);
}

int KyImage::saveimagedata(KyStream *p_stream) {
  if (getflag(kKyImageFlagFileName)) return KyStreamWriteCString(m_file_name, 2, p_stream);
  if (m_rep == nullptr) return kKyStreamDone;
  const KyImageRepBytes *t_bytes = RepBytes(m_rep);
  const KyCompressedImage *t_legacy = RepRecord(m_rep);
  if (t_bytes == nullptr && t_legacy == nullptr) return kKyStreamDone;
  // The first test also guards the second: t_legacy is null whenever t_bytes is set. Stored bytes
  // and single-block records share one layout, and only that layout carries a repeat count.
  if (t_bytes != nullptr || t_legacy->size != 0) {
    if (getflag(kKyImageFlagRepeatCount)) KY_IMAGE_TRY(KyStreamWriteInt16(m_repeat_count, p_stream));
    if (t_bytes != nullptr)
      KY_IMAGE_TRY(WriteBlock(p_stream, t_bytes->data(), t_bytes->length()));
    else
      KY_IMAGE_TRY(WriteBlock(p_stream, t_legacy->data, t_legacy->size));
  } else {
    // The number of planes is not written here. The loader takes it from the colour count in the
    // common record.
    for (uint32_t i = 0; i < t_legacy->color_count; i++)
      KY_IMAGE_TRY(WriteBlock(p_stream, t_legacy->planes != nullptr ? t_legacy->planes[i] : nullptr,
                              t_legacy->plane_sizes != nullptr ? t_legacy->plane_sizes[i] : 0));
  }
  // A mask length follows in both layouts, 0 for a picture without a legacy mask, because the
  // loader reads one regardless.
  if (t_legacy != nullptr)
    KY_IMAGE_TRY(WriteBlock(p_stream, t_legacy->mask, t_legacy->mask_size));
  else
    KY_IMAGE_TRY(KyStreamWriteUInt32(0, p_stream));
  if (getflag(kKyImageFlagStoredSize)) {
    KY_IMAGE_TRY(KyStreamWriteUInt16(t_legacy != nullptr ? static_cast<uint16_t>(t_legacy->width) : 0, p_stream));
    KY_IMAGE_TRY(KyStreamWriteUInt16(t_legacy != nullptr ? static_cast<uint16_t>(t_legacy->height) : 0, p_stream));
  }
  return kKyStreamDone;
}

// Writes the quality, then a tag with the flags and byte length of the optional parts, then those
// parts, then the base's own. The tag is written even when both parts are absent.
int KyImage::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  KY_IMAGE_TRY(p_stream.writeu8(m_resize_quality));
  uint32_t t_flags = 0;
  uint32_t t_length = 0;
  if (m_handover.present) {
    t_flags |= kHandoverColours;
    // The tag comes before its data, so the length is worked out ahead and must match the writes
    // below byte for byte. Two colours, one named "red" and one without a name, and one pattern
    // make 4 + 12 + 2 + 4 = 22, plus 4 and 1 for the names: 27. A centre rectangle adds 8.
    t_length += 4 + 6u * m_handover.color_count + 2 + 4u * m_handover.pattern_count;
    for (uint16_t i = 0; i < m_handover.color_count; i++)
      t_length += (m_handover.names[i] != nullptr ? static_cast<uint32_t>(strlen(m_handover.names[i])) : 0) + 1;
  }
  if (CentreIsSet(m_centre_rect)) {
    t_flags |= kHandoverCentre;
    t_length += 8;
  }
  KY_IMAGE_TRY(p_stream.writetag(t_flags, t_length));
  if ((t_flags & kHandoverColours) != 0) {
    KY_IMAGE_TRY(p_stream.writeu16(m_handover.color_count));
    KY_IMAGE_TRY(p_stream.writeu16(m_handover.bits));
    // All the colours come first and then all the names, not in pairs; the loader has the same two
    // loops.
    for (uint16_t i = 0; i < m_handover.color_count; i++) KY_IMAGE_TRY(p_stream.writecolor(m_handover.colors[i]));
    for (uint16_t i = 0; i < m_handover.color_count; i++) KY_IMAGE_TRY(p_stream.writecstring(m_handover.names[i]));
    KY_IMAGE_TRY(p_stream.writeu16(m_handover.pattern_count));
    for (uint16_t i = 0; i < m_handover.pattern_count; i++) KY_IMAGE_TRY(p_stream.writeu32(m_handover.patterns[i].id));
  }
  if ((t_flags & kHandoverCentre) != 0) {
    KY_IMAGE_TRY(p_stream.writeu16(static_cast<uint16_t>(m_centre_rect.x)));
    KY_IMAGE_TRY(p_stream.writeu16(static_cast<uint16_t>(m_centre_rect.y)));
    KY_IMAGE_TRY(p_stream.writeu16(m_centre_rect.width));
    KY_IMAGE_TRY(p_stream.writeu16(m_centre_rect.height));
  }
  return KyControl::saveextended(p_stream, p_no_id);
}

// Reading -----------------------------------------------------------------

int KyImage::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  // p_length counts what is left of the block. A block that ends early is accepted, and the fields
  // it lacks keep the values that load gave them.
  if (p_length != 0) {
    KY_IMAGE_TRY(p_stream.readu8(m_resize_quality));
    if (m_resize_quality > kKyImageResizeBest) m_resize_quality = kKyImageResizeNormal;
    p_length--;
  }
  if (p_length != 0) {
    uint32_t t_flags = 0;
    uint32_t t_length = 0;
    uint32_t t_header_size = 0;
    KY_IMAGE_TRY(p_stream.readtagwithin(p_length, t_flags, t_length, t_header_size));
    if ((t_flags & kHandoverColours) != 0) {
      // Drops any hand-over already held before a new one is filled in.
      freehandover();
      m_handover.present = true;
      uint16_t t_count = 0;
      KY_IMAGE_TRY(p_stream.readu16(t_count));
      KY_IMAGE_TRY(p_stream.readu16(m_handover.bits));
      // Each colour takes at least 7 bytes: a count past the part is damage.
      if (static_cast<uint64_t>(t_count) * 7 > t_length) return kKyStreamError;
      if (t_count != 0) {
        if (!KyMemoryNewArray(t_count, m_handover.colors) || !KyMemoryNewArray(t_count, m_handover.names)) {
          freehandover();
          return kKyStreamError;
        }
        // Set only when both arrays exist, because freehandover uses this count to walk the names.
        m_handover.color_count = t_count;
        for (uint16_t i = 0; i < t_count; i++) KY_IMAGE_TRY(p_stream.readcolor(m_handover.colors[i]));
        for (uint16_t i = 0; i < t_count; i++) KY_IMAGE_TRY(p_stream.readcstring(m_handover.names[i]));
      }
      uint16_t t_patterns = 0;
      KY_IMAGE_TRY(p_stream.readu16(t_patterns));
      // A pattern takes 4 bytes, so in a part of 40 bytes a count of 11 would need 44 and is
      // refused before memory is asked for.
      if (static_cast<uint64_t>(t_patterns) * 4 > t_length) return kKyStreamError;
      if (t_patterns != 0) {
        if (!KyMemoryNewArray(t_patterns, m_handover.patterns)) return kKyStreamError;
        m_handover.pattern_count = t_patterns;
        for (uint16_t i = 0; i < t_patterns; i++) KY_IMAGE_TRY(p_stream.readu32(m_handover.patterns[i].id));
      }
    }
    if ((t_flags & kHandoverCentre) != 0) {
      uint16_t t_x = 0;
      uint16_t t_y = 0;
      KY_IMAGE_TRY(p_stream.readu16(t_x));
      KY_IMAGE_TRY(p_stream.readu16(t_y));
      KY_IMAGE_TRY(p_stream.readu16(m_centre_rect.width));
      KY_IMAGE_TRY(p_stream.readu16(m_centre_rect.height));
      m_centre_rect.x = static_cast<int16_t>(t_x);
      m_centre_rect.y = static_cast<int16_t>(t_y);
    }
    KY_IMAGE_TRY(p_stream.skip(t_header_size + t_length));
    // Whatever remains belongs to the control base, which gets it with the reduced length.
    p_length -= t_header_size + t_length;
  }
  return KyControl::loadextended(p_stream, p_version, p_length);
}

int KyImage::load(KyStream *p_stream, const char *p_version) {
  // Defaults for a record that has no extended block; they must be set before the base load, not
  // after, or they would wipe what was read.
  m_resize_quality = kKyImageResizeNormal;
  freehandover();
  KY_IMAGE_TRY(KyControl::load(p_stream, p_version));
  // Undoes the packing that save does for old files. An opacity of 30 is written as 228 - 30 =
  // 198; its low seven bits are 70, and 100 - 70 gives 30 again.
  if ((m_ink & 0x80) != 0 && p_version != nullptr && strncmp(p_version, "2.7", 3) < 0) {
    m_opacity = static_cast<uint8_t>(100 - (m_ink & 0x7F));
    m_ink = kInkBlendSrcOver;
  }
  KY_IMAGE_TRY(loadimagedata(p_stream));
  KY_IMAGE_TRY(KyStreamReadInt16(m_hot_x, p_stream));
  KY_IMAGE_TRY(KyStreamReadInt16(m_hot_y, p_stream));
  if (getflag(kKyImageFlagAngle)) KY_IMAGE_TRY(KyStreamReadUInt16(m_angle, p_stream));
  // Must wait until the picture data is read, since loadimagedata takes the plane count and the
  // palette from the colours that this replaces.
  takehandover();
  // A record may end the data (an object copy).
  const int t_status = KyObjectLoadCustomPropSets(this, p_stream);
  return t_status == kKyStreamEnd ? kKyStreamDone : t_status;
}

int KyImage::loadimagedata(KyStream *p_stream) {
  if (getflag(kKyImageFlagFileName)) {
    char *t_name = nullptr;
    KY_IMAGE_TRY(KyStreamReadCString(t_name, 2, p_stream));
    KyOwnedBlock<char> t_owned(t_name);
    if (t_name != nullptr)
      setfilename(t_name);
    else
      m_flags &= ~kKyImageFlagFileName;
    return kKyStreamDone;
  }
  const uint32_t t_kinds = kKyImageFlagLegacyNoPalette | kKyImageFlagCompressionMask;
  // Neither colours nor a compression kind means that saveimagedata wrote nothing, so reading on
  // would eat the hot spot.
  if (m_color_count == 0 && (m_flags & t_kinds) == 0) return kKyStreamDone;

  KyCompressedImage *t_record = nullptr;
  if (!KyCompressedImageCreate(static_cast<KyImageCompression>(m_flags & kKyImageFlagCompressionMask), t_record))
    return kKyStreamError;
  // Destroys the record on any return below, including those inside KY_IMAGE_TRY.
  std::unique_ptr<KyCompressedImage, void (*)(KyCompressedImage *)> t_owned(t_record, KyCompressedImageDestroy);
  // More than 8 colours, or any kind bit, means one block; otherwise there is one plane for each
  // colour. A plain picture of 2 colours has two planes, one of 256 colours a single block.
  if (m_color_count > 8 || (m_flags & t_kinds) != 0) {
    // The value for a record whose flag is off, which is how a negative count was saved.
    m_repeat_count = -1;
    if (getflag(kKyImageFlagRepeatCount)) KY_IMAGE_TRY(KyStreamReadInt16(m_repeat_count, p_stream));
    m_repeat_counter = m_repeat_count;
    KY_IMAGE_TRY(KyStreamReadUInt32(t_record->size, p_stream));
    KY_IMAGE_TRY(ReadBlock(p_stream, t_record->size, t_record->data));
  } else {
    const uint32_t t_count = m_color_count;
    void *t_planes = nullptr;
    void *t_sizes = nullptr;
    if (!KyMemoryNewArray(t_count, sizeof(uint8_t *), t_planes)) return kKyStreamError;
    t_record->planes = static_cast<uint8_t **>(t_planes);
    if (!KyMemoryNewArray(t_count, sizeof(uint32_t), t_sizes)) return kKyStreamError;
    t_record->plane_sizes = static_cast<uint32_t *>(t_sizes);
    t_record->color_count = t_count;
    for (uint32_t i = 0; i < t_count; i++) {
      KY_IMAGE_TRY(KyStreamReadUInt32(t_record->plane_sizes[i], p_stream));
      KY_IMAGE_TRY(ReadBlock(p_stream, t_record->plane_sizes[i], t_record->planes[i]));
    }
  }
  // Copied, because takehandover frees or replaces the object's colours after this.
  if (t_record->compression == kKyImageCompressionNone && m_color_count != 0 &&
      !getflag(kKyImageFlagLegacyNoPalette)) {
    void *t_colors = nullptr;
    if (!KyMemoryAllocateCopy(m_colors.get(), sizeof(KyColor) * m_color_count, t_colors)) return kKyStreamError;
    t_record->colors = static_cast<KyColor *>(t_colors);
    t_record->color_count = m_color_count;
  }
  KY_IMAGE_TRY(KyStreamReadUInt32(t_record->mask_size, p_stream));
  KY_IMAGE_TRY(ReadBlock(p_stream, t_record->mask_size, t_record->mask));
  // The rectangle's size holds unless the record stores its own, which save arranges when a legacy
  // picture's size differs.
  t_record->width = m_rect.width;
  t_record->height = m_rect.height;
  if (getflag(kKyImageFlagStoredSize)) {
    uint16_t t_width = 0;
    uint16_t t_height = 0;
    KY_IMAGE_TRY(KyStreamReadUInt16(t_width, p_stream));
    KY_IMAGE_TRY(KyStreamReadUInt16(t_height, p_stream));
    t_record->width = t_width;
    t_record->height = t_height;
  }
  return setcompressed(t_record) ? kKyStreamDone : kKyStreamError;
}

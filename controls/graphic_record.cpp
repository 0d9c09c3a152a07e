// The graphic's stack-file record (tag 18) and its part of the extended
// block: the miter limit, the two gradients and the margins.
#include <cstring>

#include "controls/gradient_fill.h"
#include "controls/graphic.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/object_record.h"
#include "script/global_settings.h"

namespace {

// Evaluates the expression once and returns its status from the enclosing function on anything but
// kKyStreamDone, kKyStreamEnd included. The do/while makes it one statement, so it can stand after
// an unbraced if.
#define KY_GRAPHIC_TRY(p_expression)                        \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

// The kPart values are bits of the flags word stored in the extended block, so changing one
// changes the file format.
enum : uint32_t {
  kPartMiterLimit = 1,
  kPartFillGradient = 2,
  kPartStrokeGradient = 4,
  kPartMargins = 8,
  kVersionWithAntialiasing = 2700,
};

// A null version counts as not below. Three characters are compared: "2.6.5" is below "2.7",
// "2.7.1" is not.
bool VersionBelow(const char *p_version, const char *p_than) {
  return p_version != nullptr && strncmp(p_version, p_than, 3) < 0;
}

// The layout is the one ReadPoints expects: a 16-bit count, then x and y in 16 bits each. The
// offset goes into the stored values; the list itself is unchanged.
int WritePoints(const KyGraphicPoints &p_list, KyStream *p_stream, const KyPoint &p_offset) {
  KY_GRAPHIC_TRY(KyStreamWriteUInt16(static_cast<uint16_t>(p_list.count), p_stream));
  for (uint32_t i = 0; i < p_list.count; i++) {
    KY_GRAPHIC_TRY(KyStreamWriteInt16(static_cast<int16_t>(p_list.get()[i].x + p_offset.x), p_stream));
    KY_GRAPHIC_TRY(KyStreamWriteInt16(static_cast<int16_t>(p_list.get()[i].y + p_offset.y), p_stream));
  }
  return kKyStreamDone;
}

// The old list survives if the count cannot be read. After that it is cleared, and a count of zero
// leaves it empty.
int ReadPoints(KyGraphicPoints &x_list, KyStream *p_stream) {
  uint16_t t_count = 0;
  KY_GRAPHIC_TRY(KyStreamReadUInt16(t_count, p_stream));
  x_list.clear();
  if (t_count == 0) return kKyStreamDone;
  // Four bytes a point: a count past what the stream holds is damage.
  uint64_t t_remaining = 0;
  if (KyStreamGetRemaining(p_stream, t_remaining) && uint64_t{t_count} * 4 > t_remaining) return kKyStreamError;
  void *t_block = nullptr;
  if (!KyMemoryNewArray(t_count, sizeof(KyPoint), t_block)) return kKyStreamError;
  // The list takes the block before the points are read, so a read that fails below leaks nothing.
  x_list.points.reset(static_cast<KyPoint *>(t_block));
  x_list.count = t_count;
  for (uint32_t i = 0; i < t_count; i++) {
    KY_GRAPHIC_TRY(KyStreamReadInt16(x_list.get()[i].x, p_stream));
    KY_GRAPHIC_TRY(KyStreamReadInt16(x_list.get()[i].y, p_stream));
  }
  return kKyStreamDone;
}

// Both save and saveextended ask this, so the choice to write an extended block and the choice to
// put margins in it agree.
bool MarginsAreDefault(const KyControl &p_control) {
  return p_control.getleftmargin() == Kydefaultmargin && p_control.getrightmargin() == Kydefaultmargin &&
         p_control.gettopmargin() == Kydefaultmargin && p_control.getbottommargin() == Kydefaultmargin;
}

}  // namespace

int KyGraphic::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  KY_GRAPHIC_TRY(KyStreamWriteUInt8(kKyGraphicRecordTag, p_stream));
  // These conditions must cover the parts saveextended writes. A part missing here could be
  // dropped when the caller did not ask for an extended block.
  const bool t_extended = p_want_extended || m_fill_gradient != nullptr || m_stroke_gradient != nullptr ||
                          m_miter_limit != 10.0f || !MarginsAreDefault(*this);
  const uint32_t t_flags = m_flags;
  // The bit is masked in the member itself because KyControl::save takes no flags argument. The
  // copy goes back before the status is checked, so a failed save does not leave the graphic
  // changed.
  if (Kystackfileversion < kVersionWithAntialiasing) m_flags &= ~kKyGraphicFlagAntialiased;
  const int t_status = KyControl::save(p_stream, p_no_id, t_extended);
  m_flags = t_flags;
  KY_GRAPHIC_TRY(t_status);

  KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_angle, p_stream));
  KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_line_size, p_stream));
  switch (getstyle()) {
    case kKyGraphicStyleRoundRect: KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_round_radius, p_stream)); break;
    // A polygon writes its marker fields first, then falls through to the arrow size and points it
    // shares with curves and lines. Marker points get no offset, while m_points are shifted by
    // Kysaveoffset.
    case kKyGraphicStylePolygon:
      KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_marker_line_size, p_stream));
      KY_GRAPHIC_TRY(WritePoints(m_marker_points, p_stream, KyPoint{0, 0}));
      // fall through
    case kKyGraphicStyleCurve:
    case kKyGraphicStyleLine:
      KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_arrow_size, p_stream));
      KY_GRAPHIC_TRY(WritePoints(m_points, p_stream, Kysaveoffset));
      break;
    case kKyGraphicStyleOval:
      KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_start_angle, p_stream));
      KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_arc_angle, p_stream));
      break;
    case kKyGraphicStyleRegular: KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_poly_sides, p_stream)); break;
    default: break;
  }
  // The flag alone decides whether a count is in the record, so a set flag without dashes still
  // writes a zero count, and load relies on that.
  if (getflag(kKyGraphicFlagDashes)) {
    KY_GRAPHIC_TRY(KyStreamWriteUInt16(m_dash_count, p_stream));
    if (m_dash_count != 0) KY_GRAPHIC_TRY(KyStreamWrite(m_dashes.get(), 1, m_dash_count, p_stream));
  }
  if (getflag(kKyGraphicFlagLabel))
    KY_GRAPHIC_TRY(KyStreamWriteChars(m_label.get(), m_label_length,
                                      (m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0, 2, p_stream));
  return KyObjectSaveCustomPropSets(this, p_stream);
}

// The first pass collects the flags and the byte length, the second writes the parts in the order
// of their bits. The length must equal the bytes written, because loadextended moves past the
// parts by it. A miter limit of 4 and one changed margin give flags 1 | 8 = 9 and length 4 + 8 =
// 12.
int KyGraphic::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  uint32_t t_flags = 0;
  uint32_t t_length = 0;
  if (m_miter_limit != 10.0f) {
    t_flags |= kPartMiterLimit;
    t_length += 4;
  }
  if (m_fill_gradient != nullptr) {
    t_flags |= kPartFillGradient;
    t_length += KyGradientFillSavedSize(m_fill_gradient);
  }
  if (m_stroke_gradient != nullptr) {
    t_flags |= kPartStrokeGradient;
    t_length += KyGradientFillSavedSize(m_stroke_gradient);
  }
  if (!MarginsAreDefault(*this)) {
    t_flags |= kPartMargins;
    t_length += 8;
  }
  // Written even when there are no parts, with zero flags and length, since loadextended reads a
  // tag whenever p_length is not zero.
  KY_GRAPHIC_TRY(p_stream.writetag(t_flags, t_length));
  if ((t_flags & kPartMiterLimit) != 0) KY_GRAPHIC_TRY(p_stream.writefloat(m_miter_limit));
  if ((t_flags & kPartFillGradient) != 0) KY_GRAPHIC_TRY(KyGradientFillSave(m_fill_gradient, p_stream));
  if ((t_flags & kPartStrokeGradient) != 0) KY_GRAPHIC_TRY(KyGradientFillSave(m_stroke_gradient, p_stream));
  if ((t_flags & kPartMargins) != 0) {
    KY_GRAPHIC_TRY(p_stream.writeu16(static_cast<uint16_t>(m_left_margin)));
    KY_GRAPHIC_TRY(p_stream.writeu16(static_cast<uint16_t>(m_top_margin)));
    KY_GRAPHIC_TRY(p_stream.writeu16(static_cast<uint16_t>(m_right_margin)));
    KY_GRAPHIC_TRY(p_stream.writeu16(static_cast<uint16_t>(m_bottom_margin)));
  }
  return KyControl::saveextended(p_stream, p_no_id);
}

int KyGraphic::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  if (p_length != 0) {
    uint32_t t_flags = 0;
    uint32_t t_length = 0;
    uint32_t t_header_size = 0;
    KY_GRAPHIC_TRY(p_stream.readtagwithin(p_length, t_flags, t_length, t_header_size));
    if ((t_flags & kPartMiterLimit) != 0) KY_GRAPHIC_TRY(p_stream.readfloat(m_miter_limit));
    KyGradientFill **t_slots[2] = {&m_fill_gradient, &m_stroke_gradient};
    const uint32_t t_bits[2] = {kPartFillGradient, kPartStrokeGradient};
    for (uint32_t i = 0; i < 2; i++) {
      if ((t_flags & t_bits[i]) == 0) continue;
      // The slot is nulled between the free and the create, so a failed create does not leave it
      // pointing at the released gradient.
      KyGradientFillFree(*t_slots[i]);
      *t_slots[i] = nullptr;
      if (!KyGradientFillCreate(*t_slots[i], m_rect)) return kKyStreamError;
      KY_GRAPHIC_TRY(KyGradientFillLoad(*t_slots[i], p_stream));
    }
    if ((t_flags & kPartMargins) != 0) {
      KY_GRAPHIC_TRY(p_stream.readi16(m_left_margin));
      KY_GRAPHIC_TRY(p_stream.readi16(m_top_margin));
      KY_GRAPHIC_TRY(p_stream.readi16(m_right_margin));
      KY_GRAPHIC_TRY(p_stream.readi16(m_bottom_margin));
    }
    // The amount is the header plus the whole of the parts, and the same sum comes off p_length.
    // With a header of 4 and a length of 12, a p_length of 40 leaves 24 for KyControl.
    KY_GRAPHIC_TRY(p_stream.skip(t_header_size + t_length));
    p_length -= t_header_size + t_length;
  }
  return KyControl::loadextended(p_stream, p_version, p_length);
}

int KyGraphic::load(KyStream *p_stream, const char *p_version) {
  // The base part comes first: the style, flags and text attribute bits decide which fields follow
  // and how they are read.
  KY_GRAPHIC_TRY(KyControl::load(p_stream, p_version));
  if (VersionBelow(p_version, "2.7")) m_flags &= ~kKyGraphicFlagAntialiased;
  if ((m_text_attribute_bits & kKyTextAttributeUnicodeRecorded) != 0)
    m_text_attribute_bits |= kKyTextAttributeUnicodeFont;
  KY_GRAPHIC_TRY(KyStreamReadUInt16(m_angle, p_stream));
  KY_GRAPHIC_TRY(KyStreamReadUInt16(m_line_size, p_stream));
  const uint32_t t_style = getstyle();
  switch (t_style) {
    case kKyGraphicStyleRoundRect: KY_GRAPHIC_TRY(KyStreamReadUInt16(m_round_radius, p_stream)); break;
    case kKyGraphicStylePolygon:
      KY_GRAPHIC_TRY(KyStreamReadUInt16(m_marker_line_size, p_stream));
      KY_GRAPHIC_TRY(ReadPoints(m_marker_points, p_stream));
      // fall through
    case kKyGraphicStyleCurve:
    case kKyGraphicStyleLine:
      KY_GRAPHIC_TRY(KyStreamReadUInt16(m_arrow_size, p_stream));
      // The stored size is read even when 3 replaces it, to keep the stream in step. With three
      // characters compared, "1.4.2" is treated like "1.4".
      if (p_version != nullptr && strncmp(p_version, "1.4", 3) <= 0) m_arrow_size = 3;
      KY_GRAPHIC_TRY(ReadPoints(m_points, p_stream));
      break;
    case kKyGraphicStyleOval:
      KY_GRAPHIC_TRY(KyStreamReadUInt16(m_start_angle, p_stream));
      KY_GRAPHIC_TRY(KyStreamReadUInt16(m_arc_angle, p_stream));
      break;
    case kKyGraphicStyleRegular: KY_GRAPHIC_TRY(KyStreamReadUInt16(m_poly_sides, p_stream)); break;
    default: break;
  }
  // Below version 1.4 the styles with points carry a dash count whatever the flag says.
  const bool t_old_dashes = KyGraphicStyleHasPoints(t_style) && VersionBelow(p_version, "1.4");
  if (getflag(kKyGraphicFlagDashes) || t_old_dashes) {
    uint16_t t_count = 0;
    KY_GRAPHIC_TRY(KyStreamReadUInt16(t_count, p_stream));
    m_dashes.reset();
    m_dash_count = 0;
    if (t_count != 0) {
      uint8_t *t_dashes = nullptr;
      if (!KyMemoryAllocate(t_count, t_dashes)) return kKyStreamError;
      m_dashes.reset(t_dashes);
      uint32_t t_read = t_count;
      KY_GRAPHIC_TRY(KyStreamRead(t_dashes, 1, t_read, p_stream));
      if (t_read != t_count) return kKyStreamEnd;
      // A pattern of nothing but zeros is dropped: 4, 0 is kept and 0, 0 is not.
      bool t_any = false;
      for (uint32_t i = 0; i < t_count; i++) t_any = t_any || t_dashes[i] != 0;
      if (t_any)
        m_dash_count = t_count;
      else
        m_dashes.reset();
    }
    // The flag follows what was kept. An old record with dashes gains it; an empty or all-zero
    // pattern loses it.
    setflag(m_dash_count != 0, kKyGraphicFlagDashes);
  }
  if (getflag(kKyGraphicFlagLabel)) {
    char *t_chars = nullptr;
    uint32_t t_length = 0;
    KY_GRAPHIC_TRY(KyStreamReadUnicodeString(t_chars, t_length,
                                             (m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0, 2, p_stream));
    m_label.reset(t_chars);
    m_label_length = static_cast<uint16_t>(t_length);
    // A read that yields no string clears the flag, so after a load a set flag means that m_label
    // is not null.
    setflag(m_label != nullptr, kKyGraphicFlagLabel);
  }
  flushregularpoints();
  // A record may end the data (an object copy).
  const int t_status = KyObjectLoadCustomPropSets(this, p_stream);
  // The end of the data counts as success just at this point; met inside the fields above, it is
  // returned to the caller as kKyStreamEnd.
  return t_status == kKyStreamEnd ? kKyStreamDone : t_status;
}

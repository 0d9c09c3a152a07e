// KyGroup's record: writing and reading the group with its label, margins,
// content rectangle, custom properties, scrollbars and children, and the
// extended block that carries clipsToRect.
//
// Kept here: the flags never promise blocks that are not written; while the
// children are written Kysaveoffset carries the group's scroll, so they are
// stored at their unscrolled place; a child record that fails to load is
// deleted, one that loads is appended to the ring with the group as parent;
// a record tag that is not a control's ends the group for the next reader.
#include "objects/group.h"

#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "core/memory.h"
#include "core/object_stream.h"
#include "core/scoped_restore.h"
#include "core/seam.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/control_classes.h"
#include "objects/custom_properties.h"
#include "objects/group_internal.h"
#include "objects/object_record.h"

using ky_group::ChildRingHolds;
using ky_group::ClampCoordinate;
using ky_group::NextChild;
using ky_group::RectsEqual;

namespace {

#define KY_GROUP_TRY(p_expression)                          \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (0)

// The save offset moved by a group's scroll, so its children write their
// rectangles unscrolled.
KyPoint OffsetBy(KyPoint p_point, int32_t p_dx, int32_t p_dy) {
  p_point.x = ClampCoordinate(p_point.x + p_dx);
  p_point.y = ClampCoordinate(p_point.y + p_dy);
  return p_point;
}

}  // namespace

int KyGroup::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // The flags must not promise blocks that are not there.
  if (m_label == nullptr || m_label_length == 0) m_flags &= ~kKyGroupFlagLabel;
  setmarginsflag();

  KY_GROUP_TRY(KyStreamWriteUInt8(kKyGroupRecordTag, p_stream));
  KY_GROUP_TRY(KyControl::save(p_stream, p_no_id, p_want_extended || (m_group_bits & kKyGroupBitClipsToRect) != 0));
  if (getflag(kKyGroupFlagLabel))
    KY_GROUP_TRY(KyStreamWriteChars(m_label, m_label_length, islabelunicode(), 2, p_stream));
  if (getflag(kKyGroupFlagMargins)) {
    KY_GROUP_TRY(KyStreamWriteInt16(m_left_margin, p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(m_right_margin, p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(m_top_margin, p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(m_bottom_margin, p_stream));
  }

  // Until the record ends, whatever way it ends.
  KyScopedRestore<KyPoint> t_offset(Kysaveoffset, OffsetBy(Kysaveoffset, m_hscroll, m_vscroll));
  if (getflag(kKyGroupFlagBoundingRectLocked)) {
    KY_GROUP_TRY(KyStreamWriteInt16(ClampCoordinate(int32_t{m_content_rect.x} + Kysaveoffset.x), p_stream));
    KY_GROUP_TRY(KyStreamWriteInt16(ClampCoordinate(int32_t{m_content_rect.y} + Kysaveoffset.y), p_stream));
    KY_GROUP_TRY(KyStreamWriteUInt16(m_content_rect.width, p_stream));
    KY_GROUP_TRY(KyStreamWriteUInt16(m_content_rect.height, p_stream));
  }
  KY_GROUP_TRY(KyObjectSaveCustomPropSets(this, p_stream));
  if (KyControl *t_v = m_vertical_scrollbar) KY_GROUP_TRY(t_v->save(p_stream, p_no_id, p_want_extended));
  if (KyControl *t_h = m_horizontal_scrollbar)
    KY_GROUP_TRY(t_h->save(p_stream, p_no_id, p_want_extended));
  if (!m_children.empty()) {
    KyControl *t_child = m_children.head();
    do {
      KY_GROUP_TRY(t_child->save(p_stream, p_no_id, p_want_extended));
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
  }
  return KyStreamWriteUInt8(kKyGroupEndRecordTag, p_stream);
}

int KyGroup::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  const uint32_t t_flags = (m_group_bits & kKyGroupBitClipsToRect) != 0 ? 1 : 0;
  KY_GROUP_TRY(p_stream.writetag(t_flags, 0));
  return KyControl::saveextended(p_stream, p_no_id);
}

int KyGroup::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  if (p_length != 0) {
    uint32_t t_flags = 0;
    uint32_t t_length = 0;
    uint32_t t_header_size = 0;
    KY_GROUP_TRY(p_stream.readtagwithin(p_length, t_flags, t_length, t_header_size));
    if ((t_flags & 1) != 0)
      m_group_bits |= kKyGroupBitClipsToRect;
    else
      m_group_bits &= static_cast<uint8_t>(~kKyGroupBitClipsToRect);
    KY_GROUP_TRY(p_stream.skip(t_header_size + t_length));
    p_length -= t_header_size + t_length;
  }
  return KyControl::loadextended(p_stream, p_version, p_length);
}

bool KyIsControlRecordTag(uint8_t p_tag) {
  switch (p_tag) {
    case kKyGroupRecordTag:
    case kKyButtonRecordTag:
    case kKyFieldRecordTag:
    case kKyImageRecordTag:
    case kKyScrollbarRecordTag:
    case kKyMagnifierRecordTag:
    case kKyColorPaletteRecordTag:
    case kKyGraphicRecordTag:
    case kKyEPSRecordTag:
    case kKyPlayerRecordTag: return true;
    default: return false;
  }
}

KyControl *KyNewControlForRecordTag(uint8_t p_tag, KyObject *p_parent) {
  if (p_tag == kKyGroupRecordTag) return KyNew<KyGroup>();
  return KySeam<KyControlMaker>().newcontrolfortag(p_tag, p_parent);
}

// Reads one child record whose tag has been read; the child is appended
// on success and deleted on failure.
int KyGroup::loadchild(KyStream *p_stream, const char *p_version, uint8_t p_tag) {
  std::unique_ptr<KyControl> t_owned(KyNewControlForRecordTag(p_tag, this));
  if (t_owned == nullptr) {
    fprintf(stderr, "Group: records with tag %u cannot be read in this build\n", p_tag);
    return kKyStreamError;
  }
  KyControl *t_child = t_owned.get();
  t_child->setparent(this);
  int t_status = t_child->load(p_stream, p_version);
  if (t_status != kKyStreamDone) return t_status;
  if (p_tag == kKyGroupRecordTag) {
    // Only a group on a card can be shared or a background.
    t_child->setflag(false, kKyGroupFlagShared);
    t_child->setflag(true, kKyGroupFlagNotBackground);
  }
  if (p_tag == kKyScrollbarRecordTag) {
    KyControl **t_slot = nullptr;
    if (getflag(kKyGroupFlagVScrollbar) && m_vertical_scrollbar == nullptr)
      t_slot = &m_vertical_scrollbar;
    else if (getflag(kKyGroupFlagHScrollbar) && m_horizontal_scrollbar == nullptr)
      t_slot = &m_horizontal_scrollbar;
    KyControl *t_bar = t_slot != nullptr ? t_child : nullptr;
    if (t_bar != nullptr) {
      // The group's own bar, deleted with the group.
      *t_slot = t_owned.release();
      KySeam<KyScrollbarServices>().setembedded(t_bar);
      m_scrollbar_width = t_slot == &m_vertical_scrollbar ? t_child->getrect().width : t_child->getrect().height;
      t_child->setflag(getflag(kKyObjectFlagDisabled), kKyObjectFlagDisabled);
      return kKyStreamDone;
    }
  }
  m_children.append(std::move(t_owned));
  return kKyStreamDone;
}

int KyGroup::load(KyStream *p_stream, const char *p_version) {
  KY_GROUP_TRY(KyControl::load(p_stream, p_version));
  if (isbackground()) m_flags |= kKyGroupFlagShared;
  if ((m_text_attribute_bits & kKyTextAttributeUnicodeRecorded) != 0)
    m_text_attribute_bits |= kKyTextAttributeUnicodeFont;

  if (getflag(kKyGroupFlagLabel)) {
    char *t_label = nullptr;
    uint32_t t_length = 0;
    KY_GROUP_TRY(KyStreamReadUnicodeString(t_label, t_length, islabelunicode(), 2, p_stream));
    clearlabel();
    if (t_label == nullptr || t_length == 0 || t_length > 0xFFFF) {
      KyMemoryFree(t_label);
      m_flags &= ~kKyGroupFlagLabel;
    } else {
      m_label = t_label;
      m_label_length = static_cast<uint16_t>(t_length);
    }
  }
  if (getflag(kKyGroupFlagMargins)) {
    KY_GROUP_TRY(KyStreamReadInt16(m_left_margin, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_right_margin, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_top_margin, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_bottom_margin, p_stream));
    setmarginsflag();
  }
  if (getflag(kKyGroupFlagBoundingRectLocked)) {
    KY_GROUP_TRY(KyStreamReadInt16(m_content_rect.x, p_stream));
    KY_GROUP_TRY(KyStreamReadInt16(m_content_rect.y, p_stream));
    KY_GROUP_TRY(KyStreamReadUInt16(m_content_rect.width, p_stream));
    KY_GROUP_TRY(KyStreamReadUInt16(m_content_rect.height, p_stream));
  }
  KY_GROUP_TRY(KyObjectLoadCustomPropSets(this, p_stream));

  for (;;) {
    uint8_t t_tag = 0;
    KY_GROUP_TRY(KyStreamReadUInt8(t_tag, p_stream));
    if (t_tag == kKyGroupEndRecordTag) break;
    // Not ours: the next reader takes it.
    if (!KyIsControlRecordTag(t_tag)) return KyStreamSeekRelative(p_stream, -1);
    KY_GROUP_TRY(loadchild(p_stream, p_version, t_tag));
  }
  KY_ASSERT(ChildRingHolds(this));

  if (p_version != nullptr && strncmp(p_version, "1.0", 3) == 0) {
    computecontentrect();
    if (RectsEqual(m_content_rect, m_rect)) m_flags &= ~(kKyObjectFlagShowBorder | kKyObjectFlagOpaque);
  }
  return kKyStreamDone;
}

// The field's stack-file record (tag 10) and the paragraph services the
// per-card records reach through their hooks.
//
// Record: tag 10, the common object record, i16 left, right, top and
// bottom margins, i16 firstIndent, with flag 0x4000000 a u16 count and
// that many u16 tab stops, the custom property sets, the per-card records
// (tag 11), then the vertical and the horizontal scrollbar (tag 15).
//
// Rules kept here:
// - the has-tab-stops flag is made true to the array before writing, so a
//   record never promises stops it does not hold;
// - a sharedText field writes only its card-0 record;
// - files of version 2.0 and older kept the rectangle 2 pixels larger on
//   every side, and their list fields took the focus;
// - the tag that ends the record's list is left for the caller.
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card_data.h"
#include "objects/custom_properties.h"
#include "objects/group.h"
#include "objects/object_pickle.h"
#include "text/field.h"
#include "text/field_seams.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "core/seam.h"
#include "objects/control_classes.h"

namespace {

#define KY_FIELD_TRY(p_expression)                          \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

// The version text of the file being read, for the paragraphs the per-card
// records read (their hook carries none).
const char *s_loading_version = nullptr;

int SaveParagraph(KyParagraph *p_paragraph, KyStream *p_stream, uint32_t) { return p_paragraph->save(p_stream); }

KyTextContainer *ContainerOf(KyObject *p_field) {
  return p_field != nullptr && p_field->gettype() == kKyObjectTypeField ? static_cast<KyField *>(p_field) : nullptr;
}

// The record keeps what these hand out by its head (objects/card_data.h).
int LoadParagraph(KyObject *p_field, bool p_with_attributes, KyStream *p_stream, KyParagraph *&r_paragraph) {
  std::unique_ptr<KyParagraph> t_paragraph = KyMakeOwned<KyParagraph>();
  if (t_paragraph == nullptr) return kKyStreamError;
  t_paragraph->setparent(ContainerOf(p_field));
  int t_status = t_paragraph->load(p_stream, s_loading_version, p_with_attributes);
  if (t_status != kKyStreamDone) return t_status;
  r_paragraph = t_paragraph.release();
  return kKyStreamDone;
}

KyParagraph *MakeParagraph(KyObject *p_field, const char *p_text, uint32_t p_length) {
  if (p_length > kKyParagraphMaxLength) p_length = kKyParagraphMaxLength;
  std::unique_ptr<KyParagraph> t_paragraph = KyMakeOwned<KyParagraph>();
  if (t_paragraph == nullptr) return nullptr;
  char *t_buffer = nullptr;
  if (!KyMemoryAllocate(p_length + 1, t_buffer)) return nullptr;
  memcpy(t_buffer, p_text, p_length);
  t_paragraph->settext(t_buffer, static_cast<uint16_t>(p_length), false);
  t_paragraph->setparent(ContainerOf(p_field));
  return t_paragraph.release();
}

}  // namespace

KyParagraph *KyFieldParagraphServices::copyring(KyParagraph *p_ring) { return KyParagraphRingCopy(p_ring).release(); }
void KyFieldParagraphServices::destroyring(KyParagraph *p_ring) { KyParagraphRing::adopt(p_ring).clear(); }
int KyFieldParagraphServices::save(KyParagraph *p_paragraph, KyStream *p_stream, uint32_t p_card_filter) {
  return SaveParagraph(p_paragraph, p_stream, p_card_filter);
}
int KyFieldParagraphServices::load(KyObject *p_field, bool p_unicode, KyStream *p_stream, KyParagraph *&r_paragraph) {
  return LoadParagraph(p_field, p_unicode, p_stream, r_paragraph);
}
KyParagraph *KyFieldParagraphServices::make(KyObject *p_field, const char *p_text, uint32_t p_length) {
  return MakeParagraph(p_field, p_text, p_length);
}
void KyFieldParagraphServices::append(KyParagraph *&x_ring, KyParagraph *p_paragraph) {
  p_paragraph->appendto(x_ring);
  KyParagraph::notechange();
}
KyParagraph *KyFieldParagraphServices::next(KyParagraph *p_paragraph) { return p_paragraph->next(); }

int KyField::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  if (m_tab_count != 0)
    m_flags |= kKyFieldFlagTabStops;
  else
    m_flags &= ~kKyFieldFlagTabStops;
  KY_FIELD_TRY(KyStreamWriteUInt8(kKyFieldRecordTag, p_stream));
  KY_FIELD_TRY(KyControl::save(p_stream, p_no_id, p_want_extended));
  KY_FIELD_TRY(KyStreamWriteInt16(m_left_margin, p_stream));
  KY_FIELD_TRY(KyStreamWriteInt16(m_right_margin, p_stream));
  KY_FIELD_TRY(KyStreamWriteInt16(m_top_margin, p_stream));
  KY_FIELD_TRY(KyStreamWriteInt16(m_bottom_margin, p_stream));
  KY_FIELD_TRY(KyStreamWriteInt16(m_first_indent, p_stream));
  if (getflag(kKyFieldFlagTabStops)) {
    KY_FIELD_TRY(KyStreamWriteUInt16(m_tab_count, p_stream));
    for (uint16_t i = 0; i < m_tab_count; i++) KY_FIELD_TRY(KyStreamWriteUInt16(m_tabs.get()[i], p_stream));
  }
  KY_FIELD_TRY(KyObjectSaveCustomPropSets(this, p_stream));

  const int32_t t_hscroll = m_hscroll, t_vscroll = m_vscroll;
  if (getflag(kKyFieldFlagSharedText)) {
    // The shared text is every card's, so a copy made for one card takes
    // it along: the card filter does not apply to it.
    KyCardData *t_shared = KyCardDataFind(m_card_texts, 0);
    if (t_shared != nullptr) KY_FIELD_TRY(t_shared->save(p_stream, kKyCardDataTagField, 0));
  } else {
    KY_FIELD_TRY(KyCardDataSaveRing(m_card_texts, p_stream, kKyCardDataTagField, Kypicklecardfilter));
  }
  if (m_vscrollbar != nullptr) KY_FIELD_TRY(m_vscrollbar->save(p_stream, p_no_id, p_want_extended));
  if (m_hscrollbar != nullptr) KY_FIELD_TRY(m_hscrollbar->save(p_stream, p_no_id, p_want_extended));

  // Writing joins equal runs, so an open field lays out again, quietly, and
  // keeps its offsets.
  if (isopen()) {
    KyScopedRestore<uint32_t> t_quiet(m_state, m_state | kKyObjectStateInternal);
    relayout(false);
    hscroll(t_hscroll - m_hscroll, false);
    vscroll(t_vscroll - m_vscroll, false);
    resetscrollbars(true);
  }
  return kKyStreamDone;
}

int KyField::load(KyStream *p_stream, const char *p_version) {
  KY_FIELD_TRY(KyControl::load(p_stream, p_version));
  KY_FIELD_TRY(KyStreamReadInt16(m_left_margin, p_stream));
  KY_FIELD_TRY(KyStreamReadInt16(m_right_margin, p_stream));
  KY_FIELD_TRY(KyStreamReadInt16(m_top_margin, p_stream));
  KY_FIELD_TRY(KyStreamReadInt16(m_bottom_margin, p_stream));
  KY_FIELD_TRY(KyStreamReadInt16(m_first_indent, p_stream));
  if (getflag(kKyFieldFlagTabStops)) {
    uint16_t t_count = 0;
    KY_FIELD_TRY(KyStreamReadUInt16(t_count, p_stream));
    uint16_t *t_tabs = nullptr;
    if (t_count != 0 && !KyMemoryNewUInt16Array(t_count, t_tabs)) return kKyStreamError;
    KyOwnedBlock<uint16_t> t_owned(t_tabs);
    for (uint16_t i = 0; i < t_count; i++) {
      int t_status = KyStreamReadUInt16(t_tabs[i], p_stream);
      if (t_status != kKyStreamDone) return t_status;
    }
    m_tabs = std::move(t_owned);
    m_tab_count = t_count;
  }
  if (p_version != nullptr && strncmp(p_version, "2.0", 3) <= 0) {
    m_rect = KyRectangleInset(m_rect, 2);
    if (getflag(kKyFieldFlagListBehavior)) m_flags |= kKyObjectFlagTraversalOn;
  }
  if (getflag(kKyFieldFlagVGrid)) m_flags |= kKyFieldFlagDontWrap;
  KY_FIELD_TRY(KyObjectLoadCustomPropSets(this, p_stream));

  KyScopedRestore<const char *> t_version(s_loading_version, p_version);
  for (;;) {
    uint8_t t_tag = 0;
    int t_status = KyStreamReadUInt8(t_tag, p_stream);
    // A record may end the data (an object copy).
    if (t_status == kKyStreamEnd) return kKyStreamDone;
    if (t_status != kKyStreamDone) return t_status;
    if (t_tag == kKyCardDataTagField) {
      std::unique_ptr<KyCardData> t_owned = KyMakeOwned<KyCardData>();
      if (t_owned == nullptr) return kKyStreamError;
      t_status = t_owned->load(p_stream, this, false);
      if (t_status != kKyStreamDone) return t_status;
      // The card texts' ring owns its records (KyCardDataFreeRing).
      t_owned.release()->appendto(m_card_texts);
      continue;
    }
    if (t_tag == kKyScrollbarRecordTag) {
      KyControl **t_slot = nullptr;
      if (getflag(kKyFieldFlagVScrollbar) && m_vscrollbar == nullptr)
        t_slot = &m_vscrollbar;
      else if (getflag(kKyFieldFlagHScrollbar) && m_hscrollbar == nullptr)
        t_slot = &m_hscrollbar;
      if (t_slot != nullptr) {
        std::unique_ptr<KyControl> t_owned(KyNewControlForRecordTag(t_tag, this));
        if (t_owned == nullptr) {
          fprintf(stderr, "Field: scrollbar records cannot be read in this build\n");
          return kKyStreamError;
        }
        t_owned->setparent(this);
        t_status = t_owned->load(p_stream, p_version);
        if (t_status != kKyStreamDone) return t_status;
        // The field's own bar, freed by destroyscrollbar.
        KyControl *t_bar = t_owned.release();
        t_bar->setflag(getflag(kKyObjectFlagDisabled), kKyObjectFlagDisabled);
        t_bar->allowmessages(false);
        KySeam<KyScrollbarServices>().setembedded(t_bar);
        *t_slot = t_bar;
        if (t_slot == &m_vscrollbar)
          m_scrollbar_width = t_bar->getrect().width;
        else if (m_vscrollbar == nullptr)
          m_scrollbar_width = t_bar->getrect().height;
        continue;
      }
    }
    return KyStreamSeekRelative(p_stream, -1);
  }
}

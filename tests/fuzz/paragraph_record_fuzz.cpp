// A paragraph record with its attribute and run records on arbitrary bytes.
// The first byte picks the version the record is read as, the second where
// the edits below happen. Whatever loads must tile its text with its runs,
// keep doing so through an insertion, a deletion, a split and a join, and
// save to bytes that load back and save the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "script/global_settings.h"
#include "text/block.h"
#include "text/fonts.h"
#include "text/paragraph.h"
#include "text/style_records.h"

#include "paragraph_check.h"

namespace {

int Load(KyParagraph &r_paragraph, const uint8_t *p_bytes, size_t p_size, const char *p_version) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), static_cast<uint32_t>(p_size)));
  uint8_t t_tag = 0;
  int t_status = KyStreamReadUInt8(t_tag, t_stream);
  if (t_status == kKyStreamDone) t_status = (t_tag == 12 || t_tag == 26) ? kKyStreamDone : kKyStreamError;
  if (t_status == kKyStreamDone) t_status = r_paragraph.load(t_stream, p_version, t_tag == 26);
  KyStreamClose(t_stream);
  return t_status;
}

bool Save(KyParagraph &p_paragraph, uint8_t *&r_bytes, uint32_t &r_length) {
  KyStream *t_stream = KyStreamCreateGrowable();
  bool t_ok = p_paragraph.save(t_stream) == kKyStreamDone;
  // The reader wants the tag of whatever follows.
  t_ok = t_ok && KyStreamWriteUInt8(0, t_stream) == kKyStreamDone;
  void *t_bytes = nullptr;
  t_ok = KyStreamTakeBuffer(t_stream, t_bytes, r_length) == kKyStreamDone && t_ok;
  r_bytes = static_cast<uint8_t *>(t_bytes);
  return t_ok;
}

uint32_t Aligned(KyParagraph &p_paragraph, uint32_t p_index) {
  if (p_index > p_paragraph.gettextlength()) p_index = p_paragraph.gettextlength();
  return p_paragraph.indextorun(p_index, false)->alignindex(p_index, false);
}

bool SameStyle(const KyCharStyle &a, const KyCharStyle &b) {
  return a.set == b.set && a.text_color == b.text_color && a.background_color == b.background_color &&
         a.link_text == b.link_text && a.image_source == b.image_source && a.metadata == b.metadata &&
         a.text_font == b.text_font && a.text_style == b.text_style && a.text_size == b.text_size &&
         a.text_shift == b.text_shift;
}

// Range queries over what was read stay inside the runs, and every run
// takes back its own unpacked attributes: a part the form cannot hold (a
// zero size read from a file) goes, and the form is then stable.
void Query(KyParagraph &p_paragraph, uint8_t p_pick) {
  const uint32_t t_length = p_paragraph.gettextlength();
  const uint32_t t_start = p_pick * t_length / 255;
  const uint32_t t_end = t_start + (t_length - t_start) / 2;
  for (uint16_t t_property : {kKyPropertyTextFont, kKyPropertyTextSize, kKyPropertyTextStyle, kKyPropertyForeColor,
                              kKyPropertyBackColor, kKyPropertyTextShift}) {
    KyTextRangeAtts t_atts{};
    p_paragraph.getatts(t_start, t_end, t_property, 1, t_atts);
  }
  bool t_state = false;
  p_paragraph.getflagstate(kKyBlockFlagLinkHilite, t_start, t_end, t_state);
  KyEvalContext t_ranges;
  p_paragraph.getflaggedranges(t_ranges, t_start, t_end, 0);
  uint32_t t_index = 0;
  KyBlock *t_run = p_paragraph.indextorun(t_start, false);
  if (p_paragraph.linkstart(t_run, t_index)->getindex() > t_run->getindex()) abort();
  if (p_paragraph.linkend(t_run, t_index)->getend() < t_run->getend()) abort();
  p_paragraph.setvisited(t_start, t_end, true);
  KyBlock *t_first = p_paragraph.getruns();
  KyBlock *r = t_first;
  do {
    KyCharStyle t_style, t_again, t_third;
    r->exportatts(t_style);
    if (!r->importatts(t_style)) abort();
    r->exportatts(t_again);
    if (!r->importatts(t_again)) abort();
    r->exportatts(t_third);
    if (!SameStyle(t_again, t_third)) abort();
    r = r->next();
  } while (r != t_first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize();
  if (!s_ready || size < 2 || size > 0x40000u) return 0;
  Kyswapbytes = true;
  static const char *const s_versions[] = {"1.3", "2.4", "2.7", "5.5"};
  static const uint32_t s_file_versions[] = {2400, 2400, 2700, 5500};
  const uint32_t t_pick = data[0] & 3;
  Kystackfileversion = s_file_versions[t_pick];
  KyFontTableClear();

  KyParagraph *t_paragraph = KyNew<KyParagraph>();
  if (Load(*t_paragraph, data + 2, size - 2, s_versions[t_pick]) != kKyStreamDone) {
    delete t_paragraph;
    KyFontTableClear();
    return 0;
  }
  KyFuzzCheckTiles(*t_paragraph);
  uint8_t *t_first = nullptr;
  uint32_t t_first_length = 0;
  if (!Save(*t_paragraph, t_first, t_first_length)) abort();
  Query(*t_paragraph, data[1]);

  // Edits at a place the input picks.
  const uint32_t t_at = Aligned(*t_paragraph, data[1] * uint32_t(t_paragraph->gettextlength()) / 255);
  t_paragraph->setfocusedindex(static_cast<uint16_t>(t_at));
  t_paragraph->inserttext("ab", 2, false);
  KyFuzzCheckTiles(*t_paragraph);
  const char16_t t_wide[] = u"\u4E2D";
  t_paragraph->inserttext(reinterpret_cast<const char *>(t_wide), 2, true);
  KyFuzzCheckTiles(*t_paragraph);
  t_paragraph->deletestring(Aligned(*t_paragraph, t_at / 2), Aligned(*t_paragraph, t_at + 1));
  KyFuzzCheckTiles(*t_paragraph);
  KyParagraph *t_tail = t_paragraph->split();
  KyFuzzCheckTiles(*t_paragraph);
  if (t_tail != nullptr) {
    KyFuzzCheckTiles(*t_tail);
    if (!t_paragraph->join(false)) delete t_tail;
    KyFuzzCheckTiles(*t_paragraph);
  }
  delete t_paragraph;

  // What was saved loads back; older versions drop what they cannot
  // store, and runs left equal merge, so the second save is the form that
  // must then stay the same.
  const char *t_version = Kystackfileversion >= 5500 ? "5.5" : Kystackfileversion >= 2700 ? "2.7" : "2.4";
  uint8_t *t_second = nullptr;
  uint32_t t_second_length = 0;
  {
    KyParagraph t_again;
    if (Load(t_again, t_first, t_first_length, t_version) != kKyStreamDone) abort();
    KyFuzzCheckTiles(t_again);
    if (!Save(t_again, t_second, t_second_length)) abort();
  }
  uint8_t *t_third = nullptr;
  uint32_t t_third_length = 0;
  {
    KyParagraph t_again;
    if (Load(t_again, t_second, t_second_length, t_version) != kKyStreamDone) abort();
    if (!Save(t_again, t_third, t_third_length)) abort();
  }
  if (t_third_length != t_second_length || memcmp(t_third, t_second, t_second_length) != 0) abort();
  if (Kystackfileversion >= 5500 && (t_second_length != t_first_length || memcmp(t_first, t_second, t_first_length) != 0))
    abort();
  KyMemoryFree(t_third);
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  KyFontTableClear();
  return 0;
}

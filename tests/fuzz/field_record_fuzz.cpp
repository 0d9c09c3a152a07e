// A field record (tag 10 and what follows) on arbitrary bytes. The first
// byte picks the version the record is read as. Whatever loads must answer
// its per-card texts and the index conversions over them, and save to bytes
// that load back and save the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card_data.h"
#include "script/global_settings.h"
#include "text/field.h"
#include "text/fonts.h"
#include "text/paragraph.h"
#include "program/wiring.h"

namespace {

KyField *Load(const uint8_t *p_bytes, size_t p_size, const char *p_version) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), static_cast<uint32_t>(p_size)));
  uint8_t t_tag = 0;
  int t_status = KyStreamReadUInt8(t_tag, t_stream);
  KyField *t_field = nullptr;
  if (t_status == kKyStreamDone && t_tag == 10) {
    t_field = KyNew<KyField>();
    if (t_field != nullptr && t_field->load(t_stream, p_version) != kKyStreamDone) {
      delete t_field;
      t_field = nullptr;
    }
  }
  KyStreamClose(t_stream);
  return t_field;
}

bool Save(KyField &p_field, uint8_t *&r_bytes, uint32_t &r_length) {
  KyStream *t_stream = KyStreamCreateGrowable();
  bool t_ok = p_field.save(t_stream, false, false) == kKyStreamDone;
  t_ok = t_ok && KyStreamWriteUInt8(0, t_stream) == kKyStreamDone;
  void *t_bytes = nullptr;
  t_ok = KyStreamTakeBuffer(t_stream, t_bytes, r_length) == kKyStreamDone && t_ok;
  r_bytes = static_cast<uint8_t *>(t_bytes);
  return t_ok;
}

// The conversions stay inside what the text holds.
void Convert(KyField &p_field) {
  KyCardData *t_first = p_field.peekcardtexts();
  if (t_first == nullptr) return;
  KyCardData *t_record = t_first;
  do {
    const uint32_t t_id = t_record->getid();
    uint32_t t_bytes = 0;
    KyParagraph *t_ring = p_field.getparagraphs(t_id);
    KyParagraph *p = t_ring;
    if (p != nullptr) do {
        t_bytes += p->gettextlength() + 1u;
        p = p->next();
      } while (p != t_ring);
    const uint32_t t_chars = p_field.countchars(t_id, 0, t_bytes);
    if (t_chars > t_bytes) abort();
    uint32_t s = 0, e = 0;
    p_field.chartoindex(t_id, s, e, t_chars / 2, t_chars - t_chars / 2);
    if (s > e) abort();
    uint32_t s2 = s, e2 = e;
    p_field.indextochar(t_id, s2, e2);
    if (s2 > e2 || e2 > t_chars) abort();
    KyEvalContext t_text;
    p_field.exporttext(t_id, false, t_text);
    t_record = static_cast<KyCardData *>(t_record->next());
  } while (t_record != t_first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize() && (KyProgramWire(), true);
  if (!s_ready || size < 2 || size > 0x40000u) return 0;
  Kyswapbytes = true;
  static const char *const s_versions[] = {"1.3", "2.0", "2.7", "5.5"};
  static const uint32_t s_file_versions[] = {2400, 2400, 2700, 5500};
  const uint32_t t_pick = data[0] & 3;
  Kystackfileversion = s_file_versions[t_pick];
  KyFontTableClear();

  KyField *t_field = Load(data + 1, size - 1, s_versions[t_pick]);
  if (t_field == nullptr) {
    KyFontTableClear();
    return 0;
  }
  Convert(*t_field);
  uint8_t *t_first = nullptr;
  uint32_t t_first_length = 0;
  const bool t_saved = Save(*t_field, t_first, t_first_length);
  delete t_field;
  // A record may hold what this build cannot write back (a text too long
  // for the compact form): it is refused, never cut.
  if (!t_saved) {
    KyMemoryFree(t_first);
    KyFontTableClear();
    return 0;
  }

  // What was saved loads back and then stays the same.
  const char *t_version = Kystackfileversion >= 5500 ? "5.5" : Kystackfileversion >= 2700 ? "2.7" : "2.4";
  uint8_t *t_second = nullptr, *t_third = nullptr;
  uint32_t t_second_length = 0, t_third_length = 0;
  KyField *t_again = Load(t_first, t_first_length, t_version);
  if (t_again == nullptr || !Save(*t_again, t_second, t_second_length)) abort();
  delete t_again;
  t_again = Load(t_second, t_second_length, t_version);
  if (t_again == nullptr || !Save(*t_again, t_third, t_third_length)) abort();
  delete t_again;
  if (t_third_length != t_second_length || memcmp(t_third, t_second, t_second_length) != 0) abort();
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  KyMemoryFree(t_third);
  KyFontTableClear();
  return 0;
}

// The common object record on arbitrary bytes. The first byte picks the
// version the record is read as; a group is read so that every base part of
// the extended block applies. Whatever loads must save, and that saved form
// must load back and save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/seam.h"
#include "objects/bitmap_effects.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/object.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"

namespace {

// A group whose record is the object base's alone, with the control's
// bitmap effects and layer mode.
class FuzzGroup : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeGroup; }
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override {
    return KyObject::save(p_stream, p_no_id, p_want_extended);
  }
  int load(KyStream *p_stream, const char *p_version) override { return KyObject::load(p_stream, p_version); }
};

KyName *g_face = nullptr;

// Every entry has a face, a style and a size, so what a record keeps of
// them survives the round trip.
class FuzzFontTable : public KyRecordFontTable {
 public:
  bool indexof(KyObject *, uint16_t &r_index) override {
    r_index = 0;
    return true;
  }
  bool lookup(uint16_t, KyName *&r_face, uint16_t &r_style, uint16_t &r_size, bool &r_unicode) override {
    r_face = g_face;
    r_style = 1;
    r_size = 11;
    r_unicode = false;
    return true;
  }
  void collect(KyObject *) override {}
  int save(KyStream *) override { return kKyStreamDone; }
  int load(KyStream *) override { return kKyStreamDone; }
  void clear() override {}
};
FuzzFontTable s_fonts;

bool RegisterFonts() {
  KySeamRegister<KyRecordFontTable>(&s_fonts);
  return true;
}

int LoadFrom(KyObject &x_object, const uint8_t *p_bytes, size_t p_size, const char *p_version) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), static_cast<uint32_t>(p_size)));
  int t_status = x_object.load(t_stream, p_version);
  KyStreamClose(t_stream);
  return t_status;
}

bool SaveTo(KyObject &p_object, uint8_t *&r_bytes, uint32_t &r_length) {
  KyStream *t_stream = KyStreamCreateGrowable();
  bool t_ok = p_object.save(t_stream, false, true) == kKyStreamDone;
  void *t_bytes = nullptr;
  t_ok = KyStreamTakeBuffer(t_stream, t_bytes, r_length) == kKyStreamDone && t_ok;
  r_bytes = static_cast<uint8_t *>(t_bytes);
  return t_ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready =
      KyNameTableInitialize() && KyNamesInitialize() && KyNameCreateWithCString("Fixed", g_face) && RegisterFonts();
  if (!s_ready || size < 1 || size > 0xFFFFFFu) return 0;
  Kyswapbytes = true;

  static const char *const s_versions[] = {"1.3", "2.4", "2.7", "5.5"};
  static const uint32_t s_file_versions[] = {2400, 2400, 2700, 5500};
  const uint32_t t_pick = data[0] & 3;
  Kystackfileversion = s_file_versions[t_pick];

  uint8_t *t_first = nullptr;
  uint32_t t_first_length = 0;
  {
    FuzzGroup t_object;
    if (LoadFrom(t_object, data + 1, size - 1, s_versions[t_pick]) != kKyStreamDone) return 0;
    // Records of old versions keep fields the writer of that version drops,
    // so only the round trip of what was written is compared.
    if (!SaveTo(t_object, t_first, t_first_length)) abort();
  }
  const char *t_version = Kystackfileversion >= 5500 ? "5.5" : Kystackfileversion >= 2700 ? "2.7" : "2.4";
  uint8_t *t_second = nullptr;
  uint32_t t_second_length = 0;
  {
    FuzzGroup t_again;
    if (LoadFrom(t_again, t_first, t_first_length, t_version) != kKyStreamDone) abort();
    if (!SaveTo(t_again, t_second, t_second_length)) abort();
  }
  if (t_second_length != t_first_length || memcmp(t_first, t_second, t_first_length) != 0) abort();
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  return 0;
}

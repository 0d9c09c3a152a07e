// The stored forms of custom property sets on arbitrary bytes. The input is
// a u16 length L, then L bytes of the common record's part (the default set
// and the tag-24 records), then the extended block's part. Loading reads
// only the bytes given, in the record's order; whatever loads must save and
// load again, and save to the same bytes once more.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/custom_properties.h"
#include "objects/object.h"
#include "objects/object_hooks.h"

namespace {

KyStream *StreamOn(const uint8_t *p_bytes, size_t p_size) {
  return KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), static_cast<uint32_t>(p_size)));
}

// In the order an object record holds them: the default set, the extended
// block (which makes unnamed sets for the records still to come), then the
// records naming the sets, which drop the sets no record named.
int Load(KyObject &x_object, const uint8_t *p_record, size_t p_record_size, const uint8_t *p_extended,
         size_t p_extended_size) {
  KyStream *t_stream = StreamOn(p_record, p_record_size);
  int t_status = KyObjectLoadDefaultCustomProps(&x_object, t_stream);
  if (t_status == kKyStreamDone) {
    KyStream *t_block = StreamOn(p_extended, p_extended_size);
    {
      KyObjectInputStream t_input(t_block, static_cast<uint32_t>(p_extended_size));
      t_status = KyObjectLoadExtendedCustomProps(&x_object, t_input);
    }
    KyStreamClose(t_block);
  }
  if (t_status == kKyStreamDone) {
    t_status = KyObjectLoadCustomPropSets(&x_object, t_stream);
    // The record part ends where the data ends: 3 after the last record.
    t_status = t_status == kKyStreamEnd ? kKyStreamDone : t_status == kKyStreamDone ? kKyStreamError : t_status;
  }
  KyStreamClose(t_stream);
  return t_status;
}

bool Take(KyStream *&x_stream, uint8_t *&r_bytes, uint32_t &r_length) {
  void *t_bytes = nullptr;
  bool t_ok = KyStreamTakeBuffer(x_stream, t_bytes, r_length) == kKyStreamDone;
  r_bytes = static_cast<uint8_t *>(t_bytes);
  return t_ok;
}

// Both parts of the object's sets as they save.
struct Saved {
  uint8_t *record = nullptr;
  uint32_t record_size = 0;
  uint8_t *extended = nullptr;
  uint32_t extended_size = 0;
  ~Saved() {
    KyMemoryFree(record);
    KyMemoryFree(extended);
  }
  bool equals(const Saved &p_other) const {
    return record_size == p_other.record_size && extended_size == p_other.extended_size &&
           memcmp(record, p_other.record, record_size) == 0 && memcmp(extended, p_other.extended, extended_size) == 0;
  }
};

void Save(KyObject &p_object, Saved &r_saved) {
  KyStream *t_stream = KyStreamCreateGrowable();
  if (KyObjectSaveDefaultCustomProps(&p_object, t_stream) != kKyStreamDone ||
      KyObjectSaveCustomPropSets(&p_object, t_stream) != kKyStreamDone)
    abort();
  if (!Take(t_stream, r_saved.record, r_saved.record_size)) abort();
  t_stream = KyStreamCreateGrowable();
  {
    KyObjectOutputStream t_output(t_stream);
    if (KyObjectSaveExtendedCustomProps(&p_object, t_output) != kKyStreamDone || t_output.flush() != kKyStreamDone)
      abort();
  }
  if (!Take(t_stream, r_saved.extended, r_saved.extended_size)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready = KyNameTableInitialize() && KyNamesInitialize();
  if (!s_ready || size < 2 || size > 0xFFFFFFFu) return 0;
  Kyswapbytes = true;
  size_t t_record_size = (static_cast<size_t>(data[0]) << 8) | data[1];
  if (t_record_size > size - 2) t_record_size = size - 2;
  const uint8_t *t_record = data + 2;
  const uint8_t *t_extended = t_record + t_record_size;
  size_t t_extended_size = size - 2 - t_record_size;

  KyObject t_object;
  if (Load(t_object, t_record, t_record_size, t_extended, t_extended_size) != kKyStreamDone) return 0;

  Saved t_first;
  Save(t_object, t_first);
  KyObject t_again;
  if (Load(t_again, t_first.record, t_first.record_size, t_first.extended, t_first.extended_size) != kKyStreamDone)
    abort();
  Saved t_second;
  Save(t_again, t_second);
  if (!t_second.equals(t_first)) abort();
  return 0;
}

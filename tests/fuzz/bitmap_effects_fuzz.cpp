// The stored form of bitmap effects on arbitrary bytes, read through a block
// limited to the input. Whatever loads must save, and that saved form must
// load back to the same record and save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/bitmap_effects.h"

namespace {

int LoadFrom(const uint8_t *p_bytes, size_t p_size, KyBitmapEffects *&x_effects) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), static_cast<uint32_t>(p_size)));
  int t_status;
  {
    KyObjectInputStream t_input(t_stream, static_cast<uint32_t>(p_size));
    t_status = KyBitmapEffectsLoad(x_effects, t_input);
  }
  KyStreamClose(t_stream);
  return t_status;
}

bool SaveTo(const KyBitmapEffects *p_effects, uint8_t *&r_bytes, uint32_t &r_length) {
  KyStream *t_stream = KyStreamCreateGrowable();
  bool t_ok;
  {
    KyObjectOutputStream t_output(t_stream);
    t_ok = KyBitmapEffectsSave(p_effects, t_output) == kKyStreamDone && t_output.flush() == kKyStreamDone;
  }
  void *t_bytes = nullptr;
  t_ok = KyStreamTakeBuffer(t_stream, t_bytes, r_length) == kKyStreamDone && t_ok;
  r_bytes = static_cast<uint8_t *>(t_bytes);
  return t_ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0xFFFFFFu) return 0;
  Kyswapbytes = true;
  KyBitmapEffects *t_effects = nullptr;
  if (LoadFrom(data, size, t_effects) != kKyStreamDone || t_effects == nullptr) {
    KyBitmapEffectsFree(t_effects);
    return 0;
  }
  uint8_t *t_first = nullptr;
  uint32_t t_first_length = 0;
  if (!SaveTo(t_effects, t_first, t_first_length) || t_first_length != KyBitmapEffectsMeasure(t_effects)) abort();
  KyBitmapEffects *t_again = nullptr;
  if (LoadFrom(t_first, t_first_length, t_again) != kKyStreamDone || t_again == nullptr) abort();
  uint8_t *t_second = nullptr;
  uint32_t t_second_length = 0;
  if (!SaveTo(t_again, t_second, t_second_length) || t_second_length != t_first_length ||
      memcmp(t_first, t_second, t_first_length) != 0)
    abort();
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  KyBitmapEffectsFree(t_effects);
  KyBitmapEffectsFree(t_again);
  return 0;
}

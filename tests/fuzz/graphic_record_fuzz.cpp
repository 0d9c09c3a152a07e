// A graphic record (tag 18 and what follows) on arbitrary bytes. The first
// byte picks the version the record is read as. Whatever loads must draw
// into a small surface, answer its points, and save to bytes that load back
// and save the same; a point count larger than the bytes left is refused
// before any allocation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/graphic.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/threads.h"
#include "core/typed_io.h"
#include "graphics/gfx_draw_context.h"
#include "program/wiring.h"
#include "script/global_settings.h"

namespace {

KyGraphic *Load(const uint8_t *p_bytes, size_t p_size, const char *p_version) {
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_bytes), static_cast<uint32_t>(p_size)));
  uint8_t t_tag = 0;
  KyGraphic *t_graphic = nullptr;
  if (KyStreamReadUInt8(t_tag, t_stream) == kKyStreamDone && t_tag == 18) {
    t_graphic = KyGraphicNew(nullptr);
    if (t_graphic != nullptr && t_graphic->load(t_stream, p_version) != kKyStreamDone) {
      delete t_graphic;
      t_graphic = nullptr;
    }
  }
  KyStreamClose(t_stream);
  return t_graphic;
}

bool Save(KyGraphic &p_graphic, uint8_t *&r_bytes, uint32_t &r_length) {
  KyStream *t_stream = KyStreamCreateGrowable();
  bool t_ok = p_graphic.save(t_stream, false, false) == kKyStreamDone;
  void *t_bytes = nullptr;
  t_ok = KyStreamTakeBuffer(t_stream, t_bytes, r_length) == kKyStreamDone && t_ok;
  r_bytes = static_cast<uint8_t *>(t_bytes);
  return t_ok;
}

void Use(KyGraphic &p_graphic) {
  std::vector<uint32_t> t_pixels(64 * 64, 0);
  KyGfxDrawContext t_context(64, 64, 64 * 4, t_pixels.data(), true);
  // The drawing is clipped to 64 x 64; the shapes themselves are as read.
  p_graphic.draw(&t_context, {0, 0, 64, 64}, false, false);
  p_graphic.hitrect({p_graphic.getrect().x, p_graphic.getrect().y, 1, 1});
  KyEvalContext t_value;
  p_graphic.getprop(0, kKyPropertyPoints, t_value, true);
  p_graphic.getprop(0, kKyPropertyFillGradient, t_value, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool s_ready =
      KyNameTableInitialize() && KyNamesInitialize() && (KyProgramWire(), KyRenderLocksCreate(), true);
  if (!s_ready || size < 2 || size > 0x40000u) return 0;
  Kyswapbytes = true;
  static const char *const s_versions[] = {"1.3", "2.4", "2.7", "5.5"};
  static const uint32_t s_file_versions[] = {2400, 2400, 2700, 5500};
  const uint32_t t_pick = data[0] & 3;
  Kystackfileversion = s_file_versions[t_pick];

  KyGraphic *t_graphic = Load(data + 1, size - 1, s_versions[t_pick]);
  if (t_graphic == nullptr) return 0;
  Use(*t_graphic);
  uint8_t *t_first = nullptr;
  uint32_t t_first_length = 0;
  const bool t_saved = Save(*t_graphic, t_first, t_first_length);
  delete t_graphic;
  if (!t_saved) {
    KyMemoryFree(t_first);
    return 0;
  }
  // Nothing writes the 1.3 form (its lines always carry dashes): what was
  // read as 1.3 was written as 2.4.
  const char *t_version = t_pick == 0 ? "2.4" : s_versions[t_pick];
  uint8_t *t_second = nullptr, *t_third = nullptr;
  uint32_t t_second_length = 0, t_third_length = 0;
  KyGraphic *t_again = Load(t_first, t_first_length, t_version);
  if (t_again == nullptr || !Save(*t_again, t_second, t_second_length)) abort();
  delete t_again;
  t_again = Load(t_second, t_second_length, t_version);
  if (t_again == nullptr || !Save(*t_again, t_third, t_third_length)) abort();
  delete t_again;
  if (t_third_length != t_second_length || memcmp(t_third, t_second, t_second_length) != 0) abort();
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  KyMemoryFree(t_third);
  return 0;
}

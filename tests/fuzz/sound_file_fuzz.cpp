// The sound file reader on arbitrary bytes: it refuses the input or gives
// samples that lie inside it, in a layout the device can be asked for, and
// the output conversion then keeps within them.
#include <cstdlib>
#include <cstring>

#include "controls/sound_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  uint8_t *t_block = nullptr;
  if (p_size == 0 || !KyMemoryAllocate(p_size, t_block)) return 0;
  memcpy(t_block, p_data, p_size);
  KySound t_sound;
  if (!KySoundDecodeFile(KyOwnedBlock<uint8_t>(t_block), p_size, t_sound)) return 0;
  if (t_sound.size > p_size || t_sound.channels == 0 || t_sound.sample_size == 0 || t_sound.sample_size > 4 ||
      t_sound.rate == 0)
    abort();
  KySound t_kept;
  if (KySoundConvertForOutput(t_sound, t_kept) && t_sound.format != kKyAudioFormatOutput) abort();
  return 0;
}

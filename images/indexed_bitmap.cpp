// Indexed bitmaps: creation and the exact conversions to and from bitmaps.
#include "images/indexed_bitmap.h"

#include "core/memory.h"

bool KyIndexedBitmapCreate(uint32_t p_width, uint32_t p_height, KyIndexedBitmap *&r_indexed) {
  // The same cap as bitmaps: sizes in 64 bits, nothing past 2^31 bytes.
  uint64_t t_size = static_cast<uint64_t>(p_width) * p_height;
  if (t_size > 0x80000000u) return false;
  KyIndexedBitmap *t_indexed = KyNew<KyIndexedBitmap>();
  if (t_indexed == nullptr) return false;
  *t_indexed = KyIndexedBitmap{p_width, p_height, p_width, nullptr, 0, kKyIndexedNoTransparency, nullptr};
  if (!KyMemoryNewArray(256, t_indexed->colors) ||
      (t_size != 0 && !KyMemoryNewArray(static_cast<size_t>(t_size), t_indexed->data))) {
    KyIndexedBitmapDestroy(t_indexed);
    return false;
  }
  r_indexed = t_indexed;
  return true;
}

void KyIndexedBitmapDestroy(KyIndexedBitmap *p_indexed) {
  if (p_indexed == nullptr) return;
  KyMemoryFree(p_indexed->colors);
  KyMemoryFree(p_indexed->data);
  delete p_indexed;
}

bool KyIndexedBitmapHasTransparency(const KyIndexedBitmap *p_indexed) {
  return p_indexed->transparent_index < p_indexed->color_count;
}

// Indexed bitmaps: creation and the exact conversions to and from bitmaps.
#include "images/indexed_bitmap.h"

#include "core/memory.h"

// Builds indexed bitmaps and converts them to and from 32-bit ones without changing a visible
// colour. Creation gives room for 256 colours; KyBitmapToIndexed lets AssignIndices fill indices
// and table in one pass, with ColorChains finding colours already met, and then cuts the table to
// the colours used. KyIndexedBitmapToBitmap goes the other way through a table of ready pixel
// words. A result is stored only on success, and the caller frees it with KyIndexedBitmapDestroy.
bool KyIndexedBitmapCreate(uint32_t p_width, uint32_t p_height, KyIndexedBitmap *&r_indexed) {
  // The same cap as bitmaps: sizes in 64 bits, nothing past 2^31 bytes.
  uint64_t t_size = static_cast<uint64_t>(p_width) * p_height;
  if (t_size > 0x80000000u) return false;
  KyIndexedBitmap *t_indexed = KyNew<KyIndexedBitmap>();
  if (t_indexed == nullptr) return false;
  *t_indexed = KyIndexedBitmap{p_width, p_height, p_width, nullptr, 0, kKyIndexedNoTransparency, nullptr};
  // The record was filled with null pointers first, so when the table cannot be had, the destroy
  // below finds data null and not garbage. A bitmap without pixels keeps data null.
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
  // The value for none is 256, which a count of at most 256 never exceeds.
  return p_indexed->transparent_index < p_indexed->color_count;
}

namespace {

// The exact conversion's colour lookup: 719 chains (a prime) over the full
// pixel word, at most 256 entries, all on the stack.
constexpr uint32_t kChainCount = 719;
// Entries are numbered 0 to 255, so -1 cannot be one of them.
constexpr int16_t kChainEnd = -1;

struct ColorChains {
  int16_t heads[kChainCount];
  struct Entry {
    uint32_t pixel;
    // Differs from the entry's own number once a transparent colour is in the table, as that has
    // no entry here: after red, transparent and blue, blue is entry 1 with index 2.
    uint8_t index;
    int16_t next;
  } entries[256];
  uint32_t used = 0;

  ColorChains() {
    for (int16_t &t_head : heads) t_head = kChainEnd;
  }
  // The table index of an opaque pixel, or -1 when it is new.
  int32_t find(uint32_t p_pixel) const {
    for (int16_t i = heads[p_pixel % kChainCount]; i != kChainEnd; i = entries[i].next)
      if (entries[i].pixel == p_pixel) return entries[i].index;
    return -1;
  }
  // A new entry goes to the head of its chain.
  void add(uint32_t p_pixel, uint32_t p_index) {
    int16_t &t_head = heads[p_pixel % kChainCount];
    // Does not test for room: AssignIndices stops at 256 table colours, and each entry here has
    // one of them.
    entries[used] = {p_pixel, static_cast<uint8_t>(p_index), t_head};
    t_head = static_cast<int16_t>(used++);
  }
};

KyColor ColorOfPixel(uint32_t p_pixel) {
  // Times 257 repeats the byte in both halves, 0x80 giving 0x8080 and 0xFF giving 0xFFFF, so the
  // top byte gives the component back exactly.
  auto t_component = [&](uint32_t p_shift) { return static_cast<uint16_t>(((p_pixel >> p_shift) & 0xFFu) * 257u); };
  return KyColor{p_pixel, t_component(16), t_component(8), t_component(0), 0};
}

// Indices in order of first appearance; false for partial alpha or a 257th
// entry.
bool AssignIndices(const KyBitmap *p_bitmap, KyIndexedBitmap *x_indexed) {
  ColorChains t_chains;
  for (uint32_t y = 0; y < p_bitmap->height; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, y);
    uint8_t *t_out = x_indexed->data + size_t{y} * x_indexed->stride;
    for (uint32_t x = 0; x < p_bitmap->width; x++) {
      uint32_t t_pixel = t_row[x], t_alpha = t_pixel >> 24;
      uint32_t t_index;
      if (t_alpha == 0) {
        // All pixels of alpha 0 share one entry whatever their colour bits; the first of them
        // claims the next free index.
        if (x_indexed->transparent_index == kKyIndexedNoTransparency) {
          if (x_indexed->color_count == 256) return false;
          x_indexed->transparent_index = x_indexed->color_count;
          x_indexed->colors[x_indexed->color_count++] = KyColor{0x00FFFFFFu, 0xFFFF, 0xFFFF, 0xFFFF, 0};
        }
        t_index = x_indexed->transparent_index;
      } else if (t_alpha != 255) {
        return false;
      } else {
        int32_t t_found = t_chains.find(t_pixel);
        if (t_found >= 0) {
          t_index = static_cast<uint32_t>(t_found);
        } else {
          if (x_indexed->color_count == 256) return false;
          t_index = x_indexed->color_count++;
          x_indexed->colors[t_index] = ColorOfPixel(t_pixel);
          t_chains.add(t_pixel, t_index);
        }
      }
      t_out[x] = static_cast<uint8_t>(t_index);
    }
  }
  return true;
}

}  // namespace

bool KyBitmapToIndexed(const KyBitmap *p_bitmap, KyIndexedBitmap *&r_indexed) {
  KyIndexedBitmap *t_indexed = nullptr;
  if (!KyIndexedBitmapCreate(p_bitmap->width, p_bitmap->height, t_indexed)) return false;
  if (!AssignIndices(p_bitmap, t_indexed)) {
    KyIndexedBitmapDestroy(t_indexed);
    return false;
  }
  KyColor *t_shrunk = t_indexed->colors;
  // A bitmap without pixels has no colours and keeps the full table, which avoids a reallocation
  // to zero bytes.
  if (t_indexed->color_count != 0 &&
      !KyMemoryReallocate(t_indexed->colors, sizeof(KyColor) * t_indexed->color_count, t_shrunk)) {
    KyIndexedBitmapDestroy(t_indexed);
    return false;
  }
  t_indexed->colors = t_shrunk;
  r_indexed = t_indexed;
  return true;
}

bool KyIndexedBitmapToBitmap(const KyIndexedBitmap *p_indexed, KyBitmap *&r_bitmap) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(p_indexed->width, p_indexed->height, t_bitmap)) return false;
  // Indices past the table, like the transparent one, become transparent
  // black.
  uint32_t t_table[256] = {};
  // Keeps a larger count from running past the 256 words of the table.
  uint32_t t_count = p_indexed->color_count < 256 ? p_indexed->color_count : 256;
  for (uint32_t i = 0; i < t_count; i++) {
    const KyColor &t_color = p_indexed->colors[i];
    t_table[i] = 0xFF000000u | uint32_t(t_color.red >> 8) << 16 | uint32_t(t_color.green >> 8) << 8 |
                 uint32_t(t_color.blue >> 8);
  }
  if (p_indexed->transparent_index < t_count) t_table[p_indexed->transparent_index] = 0;
  bool t_transparent = false;
  for (uint32_t y = 0; y < p_indexed->height; y++) {
    const uint8_t *t_in = p_indexed->data + size_t{y} * p_indexed->stride;
    uint32_t *t_row = KyBitmapRow(t_bitmap, y);
    for (uint32_t x = 0; x < p_indexed->width; x++) {
      t_row[x] = t_table[t_in[x]];
      // Colours in the table carry alpha 255, so a zero word can only come from the transparent
      // index or one past the table.
      if (t_row[x] == 0) t_transparent = true;
    }
  }
  t_bitmap->has_transparency = t_transparent ? 1 : 0;
  r_bitmap = t_bitmap;
  return true;
}

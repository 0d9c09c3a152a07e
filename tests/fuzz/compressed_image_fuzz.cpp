// A legacy compressed record made of arbitrary bytes, decoded. The input:
// width, height (each below 32), colour count, a byte whose bit 0 asks for
// a mask, then pieces of one length byte and that many bytes: the data, the
// mask, each plane, and the colours (three bytes each) from what is left.
//
// A decode either fails or gives a bitmap of the record's size whose flags
// are what a scan finds, with no partial alpha and nothing but 0 in its
// fully transparent pixels; the record's copy decodes the same; and the
// bitmap encoded again decodes to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "images/compressed_image.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

struct Input {
  const uint8_t *bytes;
  size_t size;
  uint8_t next() {
    if (size == 0) return 0;
    size--;
    return *bytes++;
  }
  // A piece of at most 255 bytes, as an owned block (null for none).
  uint8_t *piece(uint32_t &r_size) {
    uint32_t t_length = next();
    if (t_length > size) t_length = static_cast<uint32_t>(size);
    r_size = t_length;
    void *t_block = nullptr;
    if (t_length != 0) Check(KyMemoryAllocateCopy(bytes, t_length, t_block));
    bytes += t_length;
    size -= t_length;
    return static_cast<uint8_t *>(t_block);
  }
};

std::vector<uint32_t> PixelsOf(const KyBitmap *p_bitmap) {
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_pixels.push_back(KyBitmapRow(p_bitmap, y)[x]);
  return t_pixels;
}

bool Decodes(const KyCompressedImage *p_record, std::vector<uint32_t> &r_pixels) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyCompressedImageDecompress(p_record, t_bitmap)) return false;
  r_pixels = PixelsOf(t_bitmap);
  KyBitmapDestroy(t_bitmap);
  return true;
}

KyCompressedImage *RecordOf(Input &x_input) {
  KyCompressedImage *t_record = nullptr;
  Check(KyCompressedImageCreate(kKyImageCompressionNone, t_record));
  t_record->width = x_input.next() % 32;
  t_record->height = x_input.next() % 32;
  uint32_t t_count = x_input.next();
  bool t_mask = (x_input.next() & 1) != 0;
  t_record->data = x_input.piece(t_record->size);
  if (t_mask) t_record->mask = x_input.piece(t_record->mask_size);
  if (t_count != 0 && t_count <= 8) {
    Check(KyMemoryNewArray(t_count, t_record->planes) && KyMemoryNewArray(t_count, t_record->plane_sizes));
    for (uint32_t i = 0; i < t_count; i++) t_record->planes[i] = x_input.piece(t_record->plane_sizes[i]);
  }
  t_record->color_count = t_count;
  if (t_count != 0) {
    Check(KyMemoryNewArray(t_count, t_record->colors));
    for (uint32_t i = 0; i < t_count; i++) {
      KyColor &t_color = t_record->colors[i];
      t_color.red = static_cast<uint16_t>(x_input.next() * 257);
      t_color.green = static_cast<uint16_t>(x_input.next() * 257);
      t_color.blue = static_cast<uint16_t>(x_input.next() * 257);
    }
  }
  return t_record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  Input t_input = {p_data, p_size};
  KyCompressedImage *t_record = RecordOf(t_input);
  KyBitmap *t_bitmap = nullptr;
  if (KyCompressedImageDecompress(t_record, t_bitmap)) {
    Check(t_bitmap->width == t_record->width && t_bitmap->height == t_record->height);
    bool t_transparent = t_bitmap->has_transparency != 0;
    Check(!t_bitmap->has_alpha);
    Check(KyBitmapCheckTransparency(t_bitmap)->has_transparency == t_transparent && !t_bitmap->has_alpha);
    std::vector<uint32_t> t_pixels = PixelsOf(t_bitmap);
    for (uint32_t t_pixel : t_pixels) Check(t_pixel >> 24 == 255 || t_pixel == 0);

    KyCompressedImage *t_copy = nullptr;
    Check(KyCompressedImageCopy(t_record, t_copy));
    std::vector<uint32_t> t_copied;
    Check(Decodes(t_copy, t_copied) && t_copied == t_pixels);
    KyCompressedImageDestroy(t_copy);

    KyCompressedImage *t_again = nullptr;
    Check(KyCompressedImageCompressLegacy(t_bitmap, t_again));
    std::vector<uint32_t> t_back;
    Check(Decodes(t_again, t_back) && t_back == t_pixels);
    KyCompressedImageDestroy(t_again);
    KyBitmapDestroy(t_bitmap);
  }
  KyCompressedImageDestroy(t_record);
  return 0;
}

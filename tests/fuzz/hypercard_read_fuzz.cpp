// The HyperCard file reader on arbitrary bytes (bare, MacBinary or BinHex):
// it reads or fails without touching memory outside the input, and what it
// reads holds together: texts are as long as they say, pictures have rows
// for their rectangles.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "import/hypercard/hc_reader.h"
#include "import/hypercard/hc_status.h"

namespace {

void CheckContents(const KyRing<KyHyperCardContent> &p_contents) {
  for (KyHyperCardContent *t_content : p_contents)
    if (t_content->text == nullptr || strlen(t_content->text.get()) != t_content->text_length) abort();
}

void CheckLayer(const KyHyperCardLayer &p_layer) {
  if (p_layer.buttons.count() + p_layer.fields.count() > p_layer.part_count) abort();
  CheckContents(p_layer.contents);
  for (KyHyperCardButtonPart *t_part : p_layer.buttons) CheckContents(t_part->contents);
  for (KyHyperCardFieldPart *t_part : p_layer.fields) CheckContents(t_part->contents);
}

void CheckBitmap(const KyHyperCardBitmap &p_bitmap) {
  if (p_bitmap.image != nullptr && (p_bitmap.image_rect.width <= 0 || p_bitmap.image_rect.height <= 0)) abort();
  if (p_bitmap.image != nullptr) {
    // The last row's last byte is there to read.
    const size_t t_last = static_cast<size_t>(p_bitmap.image_row_bytes) * p_bitmap.image_rect.height - 1;
    volatile uint8_t t_byte = p_bitmap.image.get()[t_last];
    (void)t_byte;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  KyHyperCardStatusStart("fuzz");
  KyHyperCardFile t_file;
  if (KyHyperCardReadBytes(t_file, p_data, p_size) != kKyHyperCardReadDone) return 0;
  for (KyHyperCardCard *t_card : t_file.cards) CheckLayer(*t_card);
  for (KyHyperCardBackground *t_background : t_file.backgrounds) CheckLayer(*t_background);
  for (const KyRing<KyHyperCardBitmap> *t_ring : {&t_file.bitmaps, &t_file.icons, &t_file.cursors})
    for (KyHyperCardBitmap *t_bitmap : *t_ring) CheckBitmap(*t_bitmap);
  return 0;
}

// Importing arbitrary bytes, with a mask after the line "--mask--" when the
// input has one: on success exactly one of the stored record and the
// decoded bitmap comes back, a record holds every byte that was left and a
// bitmap has a size; on failure nothing does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/memory.h"
#include "core/stream.h"
#include "images/image_import.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

KyStream *Over(const std::string &p_bytes) {
  return KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 16) return 0;
  const std::string t_input(reinterpret_cast<const char *>(p_data), p_size);
  const size_t t_split = t_input.find("--mask--\n");
  // Copies of exactly their sizes, so reading past either is caught.
  const std::string t_image = t_input.substr(0, t_split);
  const std::string t_mask = t_split == std::string::npos ? std::string() : t_input.substr(t_split + 9);
  KyStream *t_stream = Over(t_image);
  KyStream *t_mask_stream = t_split == std::string::npos ? nullptr : Over(t_mask);
  if (t_stream == nullptr) return 0;
  int16_t t_hot_x = 1;
  int16_t t_hot_y = 1;
  char *t_name = nullptr;
  KyCompressedImage *t_record = nullptr;
  KyBitmap *t_bitmap = nullptr;
  if (KyImageImportStream(t_stream, t_mask_stream, t_hot_x, t_hot_y, t_name, t_record, t_bitmap)) {
    Check((t_record == nullptr) != (t_bitmap == nullptr));
    if (t_record != nullptr) Check(t_record->size <= t_image.size() && t_record->data != nullptr);
    if (t_bitmap != nullptr) Check(t_bitmap->width != 0 && t_bitmap->height != 0);
  } else {
    Check(t_record == nullptr && t_bitmap == nullptr && t_name == nullptr);
  }
  KyCompressedImageDestroy(t_record);
  if (t_bitmap != nullptr) KyBitmapDestroy(t_bitmap);
  KyMemoryFree(t_name);
  KyStreamClose(t_stream);
  if (t_mask_stream != nullptr) KyStreamClose(t_mask_stream);
  return 0;
}

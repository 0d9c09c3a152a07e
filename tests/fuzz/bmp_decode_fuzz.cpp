// The BMP loader on arbitrary bytes: it answers false or frames of its
// header's size, and reads nothing outside the input.
#include "images/image_formats.h"
#include "image_decode_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  ImageDecodeCheck(KyBmpImageLoaderCreate, p_data, p_size);
  return 0;
}

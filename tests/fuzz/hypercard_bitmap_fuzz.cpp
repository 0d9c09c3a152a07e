// The HyperCard picture decoder on arbitrary bytes: the first two bytes give
// the width (times 8) and the height; the decoder writes only inside its
// rows and reads only inside the input.
#include <cstdint>
#include <cstdlib>

#include "import/hypercard/hc_bitmap.h"
#include "import/hypercard/hc_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size < 2) return 0;
  const uint32_t t_width = p_data[0] * 8u, t_height = p_data[1];
  KyHyperCardStatusStart("fuzz");
  KyHyperCardPatterns t_patterns;
  KyOwnedBlock<uint8_t> t_rows;
  if (!KyHyperCardDecodeBitmap(p_data + 2, static_cast<uint32_t>(p_size - 2), t_width, t_height, t_patterns, t_rows))
    return 0;
  if (t_rows == nullptr) abort();
  return 0;
}

// Image data recognised by its first bytes.
#include "images/image_sniff.h"

#include <cstring>

namespace {

// Compares the start of the data with fixed signatures, testing the length first so that short
// data is never read past its end.
bool BeginsWith(const KyStringSlice &p_data, const char *p_bytes, uint32_t p_length) {
  return p_data.length >= p_length && memcmp(p_data.chars, p_bytes, p_length) == 0;
}

}  // namespace

bool KyImageDataIsJpeg(const KyStringSlice &p_data) {
  // BeginsWith vouches for two bytes only, hence the separate length test before bytes 4 to 8.
  return p_data.length >= 9 && BeginsWith(p_data, "\xFF\xE0", 2) && memcmp(p_data.chars + 4, "JFIF", 5) == 0;
}

bool KyImageDataIsPng(const KyStringSlice &p_data) { return BeginsWith(p_data, "\x89PNG\r\n\x1a\n", 8); }

bool KyImageDataIsGif(const KyStringSlice &p_data) {
  return BeginsWith(p_data, "GIF87a", 6) || BeginsWith(p_data, "GIF89a", 6);
}

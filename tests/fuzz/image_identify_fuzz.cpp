// Recognition and picture measuring on arbitrary bytes: identification
// answers false only for fewer than 8 bytes, and both leave the stream
// where they found it (past the preamble only for a PICT behind one).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stream.h"
#include "images/image_loader.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

bool PositionKept(int64_t p_start, int64_t p_end, bool p_picture) {
  return p_end == p_start || (p_picture && p_end == p_start + 512);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  if (p_size > 1 << 16) return 0;
  // A copy of exactly the input's size, so reading past it is caught.
  std::vector<char> t_bytes(p_data, p_data + p_size);
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_bytes.data(), static_cast<uint32_t>(p_size)));
  if (t_stream == nullptr) return 0;
  // From the start and from one byte in.
  for (int64_t t_start = 0; t_start <= 1 && t_start <= static_cast<int64_t>(p_size); t_start++) {
    KyStreamSeekAbsolute(t_stream, t_start);
    uint32_t t_width = 0, t_height = 0;
    bool t_picture = KyImageGetPictureSize(t_stream, t_width, t_height);
    Check(PositionKept(t_start, KyStreamTell(t_stream), t_picture));

    KyStreamSeekAbsolute(t_stream, t_start);
    KyImageFormat t_format = kKyImageFormatUnknown;
    bool t_identified = KyImageLoaderIdentify(t_stream, t_format);
    Check(t_identified == (p_size - t_start >= 8));
    Check(t_format <= kKyImageFormatXwd);
    Check(PositionKept(t_start, KyStreamTell(t_stream), t_identified && t_format == kKyImageFormatPicture));
  }
  KyStreamClose(t_stream);
  return 0;
}

// decompress on arbitrary bytes: a damaged header, stream, CRC or length
// fails cleanly, never with part of the text; a lying length costs no huge
// allocation; whatever inflates compresses and inflates back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "builtins/gzip.h"
#include "core/memory.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0xFFFFFFu) return 0;
  char *t_out = nullptr;
  uint32_t t_length = 0;
  KyGzipOutcome t_outcome = KyGzipDecompress(data, static_cast<uint32_t>(size), t_out, t_length);
  if (t_outcome != kKyGzipDone) return 0;
  char *t_packed = nullptr;
  uint32_t t_packed_length = 0;
  Check(KyGzipCompress(reinterpret_cast<const uint8_t *>(t_out), t_length, t_packed, t_packed_length) ==
        kKyGzipDone);
  char *t_again = nullptr;
  uint32_t t_again_length = 0;
  Check(KyGzipDecompress(reinterpret_cast<const uint8_t *>(t_packed), t_packed_length, t_again, t_again_length) ==
        kKyGzipDone);
  Check(t_again_length == t_length && (t_length == 0 || memcmp(t_again, t_out, t_length) == 0));
  KyMemoryFree(t_out);
  KyMemoryFree(t_packed);
  KyMemoryFree(t_again);
  return 0;
}

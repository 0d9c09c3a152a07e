// Records written to a growable stream and read back from memory, for the
// save and load round trips of object tests.
#ifndef KY_TESTS_SUPPORT_STREAM_BYTES_H
#define KY_TESTS_SUPPORT_STREAM_BYTES_H

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "core/string_slice.h"

// The bytes p_writer(stream) wrote, its status in r_status.
template <typename Writer>
std::vector<uint8_t> StreamBytes(Writer p_writer, int &r_status) {
  KyStream *t_stream = KyStreamCreateGrowable();
  r_status = p_writer(t_stream);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(t_stream, t_bytes, t_length);
  const uint8_t *t_start = static_cast<const uint8_t *>(t_bytes);
  std::vector<uint8_t> t_out;
  if (t_start != nullptr) t_out.assign(t_start, t_start + t_length);
  KyMemoryFree(t_bytes);
  return t_out;
}

// A stream reading p_bytes, which must outlive it.
inline KyStream *StreamOnBytes(const std::vector<uint8_t> &p_bytes) {
  return KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
}

#endif  // KY_TESTS_SUPPORT_STREAM_BYTES_H

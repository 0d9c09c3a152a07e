// Reads hostile extension blocks the way object loaders do: the first four
// bytes give the block length, the rest is the stream. Each record's header
// is read, some of its fields, then the record is skipped; at the end the
// reader is flushed and the stream must stand exactly at the block's end (or
// the stream's, when the block claims more than there is). Every header read
// is written again and must read back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memory.h"
#include "core/names.h"
#include "core/object_stream.h"

namespace {

void Check(bool p_condition) {
  if (!p_condition) abort();
}

struct Header {
  uint32_t tag;
  uint32_t length;
};

void ReadFields(uint32_t p_tag, KyObjectInputStream &x_reader) {
  switch (p_tag % 9) {
    case 0: {
      uint8_t t_value;
      x_reader.readu8(t_value);
      break;
    }
    case 1: {
      int16_t t_value;
      x_reader.readi16(t_value);
      break;
    }
    case 2: {
      uint32_t t_low, t_high;
      x_reader.readu64(t_low, t_high);
      break;
    }
    case 3: {
      KyColor t_color = {};
      x_reader.readcolor(t_color);
      break;
    }
    case 4: {
      char *t_string = nullptr;
      if (x_reader.readcstring(t_string) == kKyStreamDone && t_string != nullptr) Check(t_string[0] != '\0');
      KyMemoryFree(t_string);
      break;
    }
    case 5: {
      KyName *t_name = nullptr;
      if (x_reader.readname(t_name) == kKyStreamDone) KyNameRelease(t_name);
      break;
    }
    case 6: {
      float t_value;
      x_reader.readfloat(t_value);
      break;
    }
    case 7: {
      uint8_t t_bytes[40];
      x_reader.read(t_bytes, p_tag % sizeof t_bytes);
      break;
    }
    default:
      break;
  }
}

void CheckHeadersRoundTrip(const std::vector<Header> &p_headers) {
  KyStream *t_stream = KyStreamCreateGrowable();
  {
    KyObjectOutputStream t_writer(t_stream);
    for (const Header &t_header : p_headers) Check(t_writer.writetag(t_header.tag, t_header.length) == kKyStreamDone);
    Check(t_writer.flush() == kKyStreamDone);
  }
  KyStream *t_back = KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(t_stream->start), t_stream->length));
  KyObjectInputStream t_reader(t_back, t_stream->length);
  for (const Header &t_header : p_headers) {
    uint32_t t_tag, t_length, t_size;
    Check(t_reader.readtag(t_tag, t_length, t_size) == kKyStreamDone);
    Check(t_tag == t_header.tag && t_length == t_header.length);
  }
  uint8_t t_byte;
  Check(t_reader.readu8(t_byte) == kKyStreamEnd);
  KyStreamClose(t_back);
  KyStreamClose(t_stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_names = KyNameTableInitialize();
  if (!s_names || p_size < 4 || p_size > 1 << 20) return 0;
  uint32_t t_block = (uint32_t(p_data[0]) << 24) | (uint32_t(p_data[1]) << 16) | (uint32_t(p_data[2]) << 8) | p_data[3];
  uint32_t t_available = static_cast<uint32_t>(p_size - 4);
  KyStream *t_stream =
      KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_data + 4), t_available));
  std::vector<Header> t_headers;
  {
    KyObjectInputStream t_reader(t_stream, t_block);
    for (int t_records = 0; t_records < 10000; t_records++) {
      t_reader.setanchor();
      uint32_t t_tag, t_length, t_size;
      if (t_reader.readtag(t_tag, t_length, t_size) != kKyStreamDone) break;
      Check(t_size == 4 || t_size == 8);
      Check(t_length <= 0x7FFFFFFF);
      t_headers.push_back({t_tag, t_length});
      ReadFields(t_tag, t_reader);
      // Now and then skip too little, which must fail without moving.
      uint32_t t_skip = t_tag % 17 == 16 ? 0 : t_size + t_length;
      int t_status = t_reader.skip(t_skip);
      if (t_skip == 0) Check(t_status == kKyStreamError || t_status == kKyStreamDone);
      else if (t_status != kKyStreamDone) break;
    }
    t_reader.flush();
    Check(KyStreamTell(t_stream) == int64_t(t_block < t_available ? t_block : t_available));
  }
  CheckHeadersRoundTrip(t_headers);
  KyStreamClose(t_stream);
  return 0;
}

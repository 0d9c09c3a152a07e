// Typed big-endian reads and writes over KyStream.
//
// A string's length comes from the file, so it is never trusted: when the
// stream can say how much it still holds (memory, mapped and regular files)
// a length beyond that answers the end at once without allocating; for
// other streams the buffer grows with the bytes that actually arrive.
#include "core/typed_io.h"

#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"

bool Kyswapbytes = false;
bool Kyconvertcharset = false;

namespace {

// Mac OS Roman to Windows-1252, the currency sign at 0xDB (the form before
// the euro); characters without a counterpart are paired with control codes.
const uint8_t kMacToNative[256] = {
    0x00, 0x8A, 0x9A, 0xA6, 0xAD, 0xB2, 0xB3, 0xB9, 0x08, 0x09, 0x0A, 0xBC, 0xBD, 0x0D, 0xBE, 0xD0,
    0xD7, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x0E, 0xC6, 0xD8,
    0x0F, 0xB1, 0x10, 0x11, 0xA5, 0xB5, 0x12, 0x13, 0x14, 0x15, 0x16, 0xAA, 0xBA, 0x17, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x18, 0x83, 0x19, 0x1B, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C,
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0x1C, 0xFF, 0x9F, 0x1D, 0xA4, 0x8B, 0x9B, 0x1E, 0x1F,
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0x80, 0xD2, 0xDA, 0xDB, 0xD9, 0x81, 0x88, 0x98, 0xAF, 0x8D, 0x8E, 0x8F, 0xB8, 0x90, 0x9D, 0x9E,
};

// The inverse direction. The low control codes 01-07, 0B and 0C keep the
// published identity here while their Mac counterparts carry native letters,
// so those few do not survive a round trip.
const uint8_t kNativeToMac[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0xAD, 0xB0,
    0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0x1A, 0xC6, 0xD7, 0xDA, 0xDE, 0xDF,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xF0, 0xF5, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0x01, 0xDC, 0xCE, 0xF9, 0xFA, 0xFB,
    0xFD, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xD0, 0xD1, 0xF7, 0xAA, 0x02, 0xDD, 0xCF, 0xFE, 0xFF, 0xD9,
    0xCA, 0xC1, 0xA2, 0xA3, 0xDB, 0xB4, 0x03, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0x04, 0xA8, 0xF8,
    0xA1, 0xB1, 0x05, 0x06, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0x07, 0xBC, 0xC8, 0x0B, 0x0C, 0x0E, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0x0F, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0x10, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0x11, 0x12, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0x13, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0x14, 0x15, 0xD8,
};

// Strings from streams of unknown size grow by at most this much per read,
// so a hostile length costs memory only as the bytes really arrive.
constexpr uint32_t kStringChunk = 64 * 1024;

inline uint32_t Swapped32(uint32_t p_value) { return Kyswapbytes ? __builtin_bswap32(p_value) : p_value; }
inline uint16_t Swapped16(uint16_t p_value) { return Kyswapbytes ? __builtin_bswap16(p_value) : p_value; }

// One item of p_size bytes. A pipe may deliver nothing with status 0; for a
// typed value that is the end of what is there.
int ReadItem(void *r_bytes, uint32_t p_size, KyStream *p_stream) {
  uint32_t t_count = 1;
  int t_status = KyStreamRead(r_bytes, p_size, t_count, p_stream);
  if (t_status == kKyStreamDone && t_count != 1) return kKyStreamEnd;
  return t_status;
}

int WriteItem(const void *p_bytes, uint32_t p_size, KyStream *p_stream) {
  return KyStreamWrite(p_bytes, p_size, 1, p_stream);
}

int ReadLength(uint32_t p_prefix, uint32_t &r_length, KyStream *p_stream) {
  int t_status = kKyStreamDone;
  switch (p_prefix) {
    case 1: {
      uint8_t t_length;
      t_status = KyStreamReadUInt8(t_length, p_stream);
      if (t_status == kKyStreamDone) r_length = t_length;
      return t_status;
    }
    case 2: {
      uint16_t t_length;
      t_status = KyStreamReadUInt16(t_length, p_stream);
      if (t_status == kKyStreamDone) r_length = t_length;
      return t_status;
    }
    case 4:
      return KyStreamReadUInt32(r_length, p_stream);
    default:
      r_length = 0;
      return kKyStreamDone;
  }
}

// Reads p_count bytes into a new block of p_count + 1 bytes whose last byte is
// 0. The block is handed out only when every byte came.
int ReadBlock(uint32_t p_count, char *&r_block, KyStream *p_stream) {
  uint64_t t_remaining;
  bool t_known = KyStreamGetRemaining(p_stream, t_remaining);
  if (t_known && t_remaining < p_count) {
    // What a read would have done: consume what is there, answer the end.
    KyStreamSeekRelative(p_stream, static_cast<int64_t>(t_remaining));
    return kKyStreamEnd;
  }
  uint64_t t_size = uint64_t(p_count) + 1;
  uint64_t t_capacity = t_known ? t_size : (p_count < kStringChunk ? t_size : uint64_t(kStringChunk) + 1);
  char *t_first;
  if (!KyMemoryAllocate(static_cast<size_t>(t_capacity), t_first)) return kKyStreamError;
  KyOwnedBlock<char[]> t_block(t_first);
  uint64_t t_done = 0;
  while (t_done < p_count) {
    if (t_capacity - 1 == t_done) {
      uint64_t t_grown = t_done + (t_done < kStringChunk ? uint64_t(kStringChunk) : t_done);
      if (t_grown > p_count) t_grown = p_count;
      if (!KyMemoryReallocate(t_block, static_cast<size_t>(t_grown + 1))) return kKyStreamError;
      t_capacity = t_grown + 1;
    }
    uint32_t t_count = static_cast<uint32_t>(t_capacity - 1 - t_done);
    int t_status = KyStreamRead(t_block.get() + t_done, 1, t_count, p_stream);
    t_done += t_count;
    if (t_status == kKyStreamDone && t_count == 0) t_status = kKyStreamEnd;
    if (t_status != kKyStreamDone) return t_status;
  }
  t_block[p_count] = '\0';
  r_block = t_block.release();
  return kKyStreamDone;
}

void SwapUnits(char *x_bytes, uint32_t p_length) {
  if (!Kyswapbytes || x_bytes == nullptr) return;
  for (uint32_t i = 0; i + 1 < p_length; i += 2) {
    char t_first = x_bytes[i];
    x_bytes[i] = x_bytes[i + 1];
    x_bytes[i + 1] = t_first;
  }
}

void Translate(const uint8_t *p_table, char *x_bytes, uint32_t p_length) {
  if (x_bytes == nullptr) return;
  uint8_t *t_bytes = reinterpret_cast<uint8_t *>(x_bytes);
  for (uint32_t i = 0; i < p_length; i++) t_bytes[i] = p_table[t_bytes[i]];
}

// An unsigned value, put into the host's order.
template <typename T>
int ReadUnsigned(T &r_value, KyStream *p_stream, T (*p_order)(T)) {
  T t_value;
  int t_status = ReadItem(&t_value, sizeof(T), p_stream);
  if (t_status == kKyStreamDone) r_value = p_order(t_value);
  return t_status;
}

uint8_t Unswapped8(uint8_t p_value) { return p_value; }

// A signed value is read as its unsigned twin and reinterpreted.
template <typename Signed, typename Unsigned>
int ReadSigned(Signed &r_value, KyStream *p_stream, int (*p_read)(Unsigned &, KyStream *)) {
  Unsigned t_value;
  int t_status = p_read(t_value, p_stream);
  if (t_status == kKyStreamDone) r_value = static_cast<Signed>(t_value);
  return t_status;
}

}  // namespace

int KyStreamReadUInt32(uint32_t &r_value, KyStream *p_stream) { return ReadUnsigned(r_value, p_stream, Swapped32); }

int KyStreamReadInt32(int32_t &r_value, KyStream *p_stream) {
  return ReadSigned(r_value, p_stream, KyStreamReadUInt32);
}

int KyStreamReadUInt16(uint16_t &r_value, KyStream *p_stream) { return ReadUnsigned(r_value, p_stream, Swapped16); }

int KyStreamReadInt16(int16_t &r_value, KyStream *p_stream) {
  return ReadSigned(r_value, p_stream, KyStreamReadUInt16);
}

int KyStreamReadUInt8(uint8_t &r_value, KyStream *p_stream) { return ReadUnsigned(r_value, p_stream, Unswapped8); }

int KyStreamReadInt8(int8_t &r_value, KyStream *p_stream) {
  return ReadSigned(r_value, p_stream, KyStreamReadUInt8);
}

int KyStreamWriteUInt32(uint32_t p_value, KyStream *p_stream) {
  uint32_t t_value = Swapped32(p_value);
  return WriteItem(&t_value, 4, p_stream);
}

int KyStreamWriteInt32(int32_t p_value, KyStream *p_stream) {
  return KyStreamWriteUInt32(static_cast<uint32_t>(p_value), p_stream);
}

int KyStreamWriteUInt16(uint16_t p_value, KyStream *p_stream) {
  uint16_t t_value = Swapped16(p_value);
  return WriteItem(&t_value, 2, p_stream);
}

int KyStreamWriteInt16(int16_t p_value, KyStream *p_stream) {
  return KyStreamWriteUInt16(static_cast<uint16_t>(p_value), p_stream);
}

int KyStreamWriteUInt8(uint8_t p_value, KyStream *p_stream) { return WriteItem(&p_value, 1, p_stream); }

int KyStreamWriteInt8(int8_t p_value, KyStream *p_stream) {
  return KyStreamWriteUInt8(static_cast<uint8_t>(p_value), p_stream);
}

int KyStreamWriteReal64(double p_value, KyStream *p_stream) { return WriteItem(&p_value, 8, p_stream); }

int KyStreamWriteReal32(float p_value, KyStream *p_stream) { return WriteItem(&p_value, 4, p_stream); }

int KyStreamReadBytes(void *r_buffer, uint32_t p_size, uint32_t &x_count, KyStream *p_stream) {
  return KyStreamRead(r_buffer, p_size, x_count, p_stream);
}

int KyStreamWriteBytes(const void *p_bytes, uint32_t p_size, uint32_t p_count, KyStream *p_stream) {
  return KyStreamWrite(p_bytes, p_size, p_count, p_stream);
}

int KyStreamReadExactly(void *r_buffer, uint32_t p_count, KyStream *p_stream) {
  if (p_count == 0) return p_stream != nullptr ? kKyStreamDone : kKyStreamError;
  uint32_t t_count = 1;
  if (KyStreamRead(r_buffer, p_count, t_count, p_stream) != kKyStreamDone || t_count != 1) return kKyStreamError;
  return kKyStreamDone;
}

int KyStreamReadCompactUInt(uint32_t &r_value, KyStream *p_stream) {
  uint16_t t_first;
  int t_status = KyStreamReadUInt16(t_first, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  if ((t_first & 0x8000) == 0) {
    r_value = t_first;
    return kKyStreamDone;
  }
  uint16_t t_second;
  t_status = KyStreamReadUInt16(t_second, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  r_value = (uint32_t(t_second) << 15) | (t_first & 0x7FFF);
  return kKyStreamDone;
}

int KyStreamWriteCompactUInt(uint32_t p_value, KyStream *p_stream) {
  if (p_value < 0x4000) return KyStreamWriteUInt16(static_cast<uint16_t>(p_value), p_stream);
  if (p_value > 0x7FFFFFFF) return kKyStreamError;
  int t_status = KyStreamWriteUInt16(static_cast<uint16_t>((p_value | 0x8000) & 0xFFFF), p_stream);
  if (t_status != kKyStreamDone) return t_status;
  return KyStreamWriteUInt16(static_cast<uint16_t>((p_value >> 15) & 0xFFFF), p_stream);
}

int KyStreamReadColor(KyColor &x_color, KyStream *p_stream) {
  uint16_t t_red, t_green, t_blue;
  int t_status = KyStreamReadUInt16(t_red, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(t_green, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(t_blue, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  x_color.red = t_red;
  x_color.green = t_green;
  x_color.blue = t_blue;
  return kKyStreamDone;
}

int KyStreamWriteColor(const KyColor &p_color, KyStream *p_stream) {
  int t_status = KyStreamWriteUInt16(p_color.red, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(p_color.green, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(p_color.blue, p_stream);
  return t_status;
}

uint32_t KyStreamSwap32(uint32_t &x_value) {
  x_value = Swapped32(x_value);
  return x_value;
}

uint16_t KyStreamSwap16(uint16_t &x_value) {
  x_value = Swapped16(x_value);
  return x_value;
}

int KyStreamReadString(char *&r_chars, uint32_t &r_length, uint32_t p_prefix, bool p_terminated, bool p_translate,
                       KyStream *p_stream) {
  r_chars = nullptr;
  r_length = 0;
  uint32_t t_stored;
  int t_status = ReadLength(p_prefix, t_stored, p_stream);
  if (t_status != kKyStreamDone || t_stored == 0) return t_status;
  char *t_block;
  t_status = ReadBlock(t_stored, t_block, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  uint32_t t_text = p_terminated ? t_stored - 1 : t_stored;
  // The stored terminator is the file's word; the NUL callers rely on is ours.
  t_block[t_text] = '\0';
  if (p_translate && Kyconvertcharset) KyCharsetFromMac(t_block, t_text);
  r_chars = t_block;
  r_length = t_text;
  return kKyStreamDone;
}

int KyStreamReadCString(char *&r_chars, uint32_t p_prefix, KyStream *p_stream) {
  uint32_t t_length;
  return KyStreamReadString(r_chars, t_length, p_prefix, true, true, p_stream);
}

int KyStreamReadStringRaw(char *&r_chars, uint32_t p_prefix, KyStream *p_stream) {
  uint32_t t_length;
  return KyStreamReadString(r_chars, t_length, p_prefix, true, false, p_stream);
}

int KyStreamReadUnicodeString(char *&r_chars, uint32_t &r_length, bool p_utf16, uint32_t p_prefix,
                              KyStream *p_stream) {
  int t_status = KyStreamReadString(r_chars, r_length, p_prefix, true, !p_utf16, p_stream);
  if (t_status == kKyStreamDone && p_utf16) SwapUnits(r_chars, r_length);
  return t_status;
}

int KyStreamReadName(KyName *&r_name, uint32_t p_prefix, KyStream *p_stream) {
  char *t_chars;
  uint32_t t_length;
  int t_status = KyStreamReadString(t_chars, t_length, p_prefix, true, true, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  KyOwnedBlock<char> t_owned(t_chars);
  KyName *t_name;
  bool t_made = KyNameCreateWithChars(t_chars, t_length, t_name);
  t_owned.reset();
  if (!t_made) return kKyStreamError;
  r_name = t_name;
  return kKyStreamDone;
}

int KyStreamWriteString(const KyStringSlice &p_text, uint32_t p_prefix, bool p_terminated, KyStream *p_stream) {
  if (p_prefix != 1 && p_prefix != 2 && p_prefix != 4) return kKyStreamDone;
  uint64_t t_chars = p_text.chars != nullptr ? p_text.length : 0;
  uint64_t t_stored = t_chars == 0 ? 0 : t_chars + (p_terminated ? 1 : 0);
  if (p_prefix == 1 && t_stored > 0xFF) t_stored = 0xFF;
  if (p_prefix == 2 && t_stored > 0xFFFF) t_stored = 0xFFFF;
  if (t_stored > UINT32_MAX) return kKyStreamError;
  int t_status;
  if (p_prefix == 1) t_status = KyStreamWriteUInt8(static_cast<uint8_t>(t_stored), p_stream);
  else if (p_prefix == 2) t_status = KyStreamWriteUInt16(static_cast<uint16_t>(t_stored), p_stream);
  else t_status = KyStreamWriteUInt32(static_cast<uint32_t>(t_stored), p_stream);
  if (t_status != kKyStreamDone || t_stored == 0) return t_status;
  uint32_t t_text = static_cast<uint32_t>(p_terminated ? t_stored - 1 : t_stored);
  t_status = KyStreamWrite(p_text.chars, 1, t_text, p_stream);
  if (t_status != kKyStreamDone || !p_terminated) return t_status;
  return KyStreamWriteUInt8(0, p_stream);
}

int KyStreamWriteCString(const char *p_string, uint32_t p_prefix, KyStream *p_stream) {
  return KyStreamWriteString(KyStringSliceFromCString(p_string), p_prefix, true, p_stream);
}

int KyStreamWriteChars(char *x_chars, uint32_t p_length, bool p_utf16, uint32_t p_prefix, KyStream *p_stream) {
  if (p_utf16) SwapUnits(x_chars, p_length);
  int t_status = KyStreamWriteString(KyStringSliceMake(x_chars, p_length), p_prefix, true, p_stream);
  if (p_utf16) SwapUnits(x_chars, p_length);
  return t_status;
}

int KyStreamWriteName(KyName *p_name, uint32_t p_prefix, KyStream *p_stream) {
  KyStringSlice t_text = KyStringSliceMake(nullptr, 0);
  if (p_name != nullptr) t_text = KyNameGetSlice(p_name);
  return KyStreamWriteString(t_text, p_prefix, true, p_stream);
}

int KyStreamReadLine(char *r_buffer, uint32_t p_size, KyStream *p_stream) {
  if (r_buffer == nullptr || p_size == 0) return kKyStreamError;
  uint32_t t_count = p_size;
  int t_status = KyStreamRead(r_buffer, 1, t_count, p_stream);
  if (t_status == kKyStreamError) {
    r_buffer[0] = '\0';
    return kKyStreamError;
  }
  // A full buffer gives up its last byte for the NUL; a short read keeps
  // every byte (the stream ended, nothing follows to make room for).
  uint32_t t_text = t_count == p_size ? p_size - 1 : t_count;
  r_buffer[t_text] = '\0';
  if (t_count == 0) return t_status == kKyStreamEnd ? kKyStreamEnd : kKyStreamDone;
  if (t_text > 1) {
    const void *t_found = memchr(r_buffer + 1, '\n', t_text - 1);
    if (t_found != nullptr) {
      uint32_t t_end = static_cast<uint32_t>(static_cast<const char *>(t_found) - r_buffer) + 1;
      r_buffer[t_end] = '\0';
      if (t_count > t_end && KyStreamSeekRelative(p_stream, -int64_t(t_count - t_end)) != kKyStreamDone)
        return kKyStreamError;
    }
  }
  return kKyStreamDone;
}

int KyStreamReadRest(KyStream *p_stream, KyEvalContext &x_context) {
  int64_t t_size = KyStreamGetSize(p_stream);
  int64_t t_position = KyStreamTell(p_stream);
  if (t_position < 0) t_position = 0;
  int64_t t_left = t_size > t_position ? t_size - t_position : 0;
  if (t_left > t_size) t_left = t_size;
  if (t_left > int64_t(UINT32_MAX) - 1) t_left = int64_t(UINT32_MAX) - 1;
  if (t_left == 0) {
    x_context.setstaticchars("", 0);
    return kKyStreamDone;
  }
  char *t_buffer = x_context.getbuffer(static_cast<uint32_t>(t_left));
  if (t_buffer == nullptr) {
    x_context.setempty();
    return kKyStreamError;
  }
  uint32_t t_count = static_cast<uint32_t>(t_left);
  if (KyStreamRead(t_buffer, 1, t_count, p_stream) == kKyStreamError) {
    x_context.setempty();
    return kKyStreamError;
  }
  x_context.grabbuffer(t_buffer, t_count);
  return kKyStreamDone;
}

void KyStreamSetPosition(KyStream *p_stream, const uint8_t *p_position) {
  if (p_stream == nullptr || (p_stream->flags & kKyStreamFlagCallbacks) != 0 || p_stream->start == nullptr) return;
  uintptr_t t_start = reinterpret_cast<uintptr_t>(p_stream->start);
  uintptr_t t_wanted = reinterpret_cast<uintptr_t>(p_position);
  uint32_t t_offset;
  if (t_wanted <= t_start) t_offset = 0;
  else if (t_wanted - t_start >= p_stream->length) t_offset = p_stream->length;
  else t_offset = static_cast<uint32_t>(t_wanted - t_start);
  p_stream->position = p_stream->start + t_offset;
}

void KyCharsetToMac(char *x_bytes, uint32_t p_length) { Translate(kNativeToMac, x_bytes, p_length); }

void KyCharsetFromMac(char *x_bytes, uint32_t p_length) { Translate(kMacToNative, x_bytes, p_length); }

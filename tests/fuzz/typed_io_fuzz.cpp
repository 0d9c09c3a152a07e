// Drives the typed readers over hostile bytes. The input is its own program:
// each step reads an operation byte from the stream, then the operation reads
// its value from the bytes that follow. Whatever a reader accepts is written
// again and read back, and must come back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/names.h"
#include "core/typed_io.h"

namespace {

// Calls abort instead of assert, so a failed check stops the run in builds with NDEBUG too.
void Check(bool p_condition) {
  if (!p_condition) abort();
}

// The callers release or close whatever holds the bytes only after closing the stream made here;
// keep that order.
KyStream *OnBytes(const void *p_bytes, uint32_t p_length) {
  return KyStreamCreateOnMemory(KyStringSliceMake(static_cast<const char *>(p_bytes), p_length));
}

// A position equal to start + length is allowed: that is the end of the input.
void CheckPosition(KyStream *p_stream) {
  Check(p_stream->position >= p_stream->start && p_stream->position <= p_stream->start + p_stream->length);
}

// Writes a string and reads it back with the same shape.
void RoundTripString(const char *p_chars, uint32_t p_length, uint32_t p_prefix, bool p_terminated) {
  KyStream *t_out = KyStreamCreateGrowable();
  Check(KyStreamWriteString(KyStringSliceMake(p_chars, p_length), p_prefix, p_terminated, t_out) == kKyStreamDone);
  void *t_bytes;
  uint32_t t_size;
  // From here the buffer belongs to this function, which frees it at the end; t_out is not closed
  // after the take.
  Check(KyStreamTakeBuffer(t_out, t_bytes, t_size) == kKyStreamDone);
  KyStream *t_in = OnBytes(t_bytes, t_size);
  char *t_chars;
  uint32_t t_length;
  Check(KyStreamReadString(t_chars, t_length, p_prefix, p_terminated, false, t_in) == kKyStreamDone);
  Check(t_length == p_length);
  // An empty string may come back as a null pointer, and memcmp must not be given null even for
  // zero bytes.
  Check(p_length == 0 || memcmp(t_chars, p_chars, p_length) == 0);
  // The reader has to use up exactly what the writer produced; a stray prefix or terminator byte
  // would show here.
  Check(KyStreamIsAtEnd(t_in));
  KyMemoryFree(t_chars);
  KyStreamClose(t_in);
  KyMemoryFree(t_bytes);
}

// One byte holds the whole instruction: the low four bits choose the operation, bits 4 and 5 the
// prefix size, bit 6 a flag. 0x64 is operation 4 with a prefix of 2 and the flag set. Some
// operations use the high bits as a size or distance instead.
void Step(uint8_t p_op, KyStream *p_in, KyStream *p_out) {
  uint32_t t_prefix = (p_op >> 4) & 3;
  // The two bits 0, 1, 2, 3 become prefix sizes 1, 1, 2, 4.
  if (t_prefix == 3) t_prefix = 4;
  if (t_prefix == 0) t_prefix = 1;
  bool t_flag = (p_op & 0x40) != 0;
  switch (p_op & 0x0F) {
    case 0: {
      uint32_t t_value;
      // What goes to p_out is not read back; these cases only run the writer on accepted values.
      if (KyStreamReadUInt32(t_value, p_in) == kKyStreamDone) KyStreamWriteUInt32(t_value, p_out);
      break;
    }
    case 1: {
      int16_t t_value;
      if (KyStreamReadInt16(t_value, p_in) == kKyStreamDone) KyStreamWriteInt16(t_value, p_out);
      break;
    }
    case 2: {
      uint32_t t_value;
      if (KyStreamReadCompactUInt(t_value, p_in) != kKyStreamDone) break;
      // The value is compared and not the bytes, so this does not require the input to have used
      // the writer's own encoding.
      KyStream *t_out = KyStreamCreateGrowable();
      Check(KyStreamWriteCompactUInt(t_value, t_out) == kKyStreamDone);
      KyStream *t_back = OnBytes(t_out->start, t_out->length);
      uint32_t t_again;
      Check(KyStreamReadCompactUInt(t_again, t_back) == kKyStreamDone && t_again == t_value);
      KyStreamClose(t_back);
      KyStreamClose(t_out);
      break;
    }
    case 3: {
      KyColor t_color = {};
      if (KyStreamReadColor(t_color, p_in) == kKyStreamDone) KyStreamWriteColor(t_color, p_out);
      break;
    }
    case 4:
    case 5: {
      char *t_chars;
      uint32_t t_length;
      // Operation 4 reads the terminated form, operation 5 the unterminated one.
      bool t_terminated = (p_op & 1) == 0;
      if (KyStreamReadString(t_chars, t_length, t_prefix, t_terminated, t_flag, p_in) != kKyStreamDone) break;
      // Null is accepted only with length 0. Otherwise a NUL must follow the counted characters,
      // in the unterminated form as well.
      Check(t_chars == nullptr ? t_length == 0 : t_chars[t_length] == '\0');
      // Strings the readers accept are the writers' own shape, except that
      // a terminated text may hold NULs; the round trip keeps those too.
      RoundTripString(t_chars, t_length, t_prefix, t_terminated);
      KyMemoryFree(t_chars);
      break;
    }
    case 6: {
      char *t_chars;
      if (KyStreamReadCString(t_chars, t_prefix, p_in) == kKyStreamDone) {
        KyStreamWriteCString(t_chars, t_prefix, p_out);
        KyMemoryFree(t_chars);
      }
      break;
    }
    case 7: {
      char *t_chars;
      uint32_t t_length;
      if (KyStreamReadUnicodeString(t_chars, t_length, t_flag, t_prefix, p_in) == kKyStreamDone) {
        KyStreamWriteChars(t_chars, t_length, t_flag, t_prefix, p_out);
        KyMemoryFree(t_chars);
      }
      break;
    }
    case 8: {
      KyName *t_name = nullptr;
      // A refused read leaves the case at once, so only a name that was really read gets released
      // below.
      if (KyStreamReadName(t_name, t_prefix, p_in) != kKyStreamDone) break;
      KyStream *t_out = KyStreamCreateGrowable();
      Check(KyStreamWriteName(t_name, t_prefix, t_out) == kKyStreamDone);
      KyStream *t_back = OnBytes(t_out->start, t_out->length);
      KyName *t_again = nullptr;
      // Read back untranslated (the text was translated once already). A
      // name cut by a short prefix reads back as its cut form, so only names
      // that fit are compared.
      bool t_convert = Kyconvertcharset;
      Kyconvertcharset = false;
      int t_status = KyStreamReadName(t_again, t_prefix, t_back);
      Kyconvertcharset = t_convert;
      // The second read may fail without being an error here; only a name that does come back is
      // compared.
      if (t_status == kKyStreamDone) {
        // The pointers are compared, not the text: equal names are expected to be the same KyName.
        // Each successful read is still paired with its own release.
        if (KyNameGetLength(t_name) < 254) Check(t_again == t_name);
        KyNameRelease(t_again);
      }
      KyStreamClose(t_back);
      KyStreamClose(t_out);
      KyNameRelease(t_name);
      break;
    }
    case 9: {
      char t_line[64];
      // Sizes run from 1 to 61, inside the 64 bytes of t_line: 0xF9 gives 1 + 15 * 4 = 61. With
      // size 1 there is room for the NUL alone, so the line must come back empty.
      uint32_t t_size = 1 + (p_op >> 4) * 4;
      int t_status = KyStreamReadLine(t_line, t_size, p_in);
      Check(t_status != kKyStreamError);
      Check(strlen(t_line) < t_size);
      break;
    }
    case 10:
      KyStreamPutBack(p_op, p_in);
      break;
    // The offset is signed, -128 to 127, and can point past either end. The seek must still report
    // done, and the position check after the switch shows whether it stayed inside.
    case 11: {
      int8_t t_offset;
      if (KyStreamReadInt8(t_offset, p_in) == kKyStreamDone) Check(KyStreamSeekRelative(p_in, t_offset) == kKyStreamDone);
      break;
    }
    case 12: {
      uint8_t t_bytes[16];
      // At most 1 + 15 = 16 bytes, the size of t_bytes.
      KyStreamReadExactly(t_bytes, 1 + (p_op >> 4), p_in);
      break;
    }
    case 13: {
      uint8_t t_bytes[64];
      // Three items of up to 16 bytes take 48 of the 64. t_count goes in as the number wanted and
      // is checked afterwards as the number read, which may fall short only when the status is not
      // done.
      uint32_t t_size = 1 + (p_op >> 4);
      uint32_t t_count = 3;
      int t_status = KyStreamReadBytes(t_bytes, t_size, t_count, p_in);
      Check(t_count <= 3);
      Check(t_status != kKyStreamDone || t_count == 3);
      break;
    }
    case 14: {
      // Possibly before the start: the setter must clamp it.
      uintptr_t t_wanted = reinterpret_cast<uintptr_t>(p_in->position) - (p_op >> 4);
      // The target is worked out as an integer, up to 15 bytes back, because pointer arithmetic
      // that leaves the buffer is undefined.
      KyStreamSetPosition(p_in, reinterpret_cast<const uint8_t *>(t_wanted));
      break;
    }
    case 15: {
      char t_text[32];
      // The low four bits are all set in this case, so the shift gives 1 to 31 and fits t_text.
      uint32_t t_length = p_op >> 3;
      uint32_t t_count = t_length;
      KyStreamRead(t_text, 1, t_count, p_in);
      KyCharsetToMac(t_text, t_count);
      KyCharsetFromMac(t_text, t_count);
      break;
    }
  }
  // Checked after every operation, whether its value was accepted or refused.
  CheckPosition(p_in);
}

}  // namespace

// The first input byte is not part of the program: its lowest bit turns charset conversion on or
// off. An empty input is refused because that byte is read unconditionally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_names = KyNameTableInitialize();
  if (!s_names || p_size == 0 || p_size > 1 << 20) return 0;
  Kyswapbytes = true;
  Kyconvertcharset = (p_data[0] & 1) != 0;
  KyStream *t_in = OnBytes(p_data + 1, static_cast<uint32_t>(p_size - 1));
  KyStream *t_out = KyStreamCreateGrowable();
  // Put-backs and backward seeks can return to bytes already read, so the input's length alone
  // does not bound the loop; the step count does.
  for (int t_steps = 0; t_steps < 4096; t_steps++) {
    uint8_t t_op;
    if (KyStreamReadUInt8(t_op, t_in) != kKyStreamDone) break;
    Step(t_op, t_in, t_out);
  }
  void *t_bytes;
  uint32_t t_length;
  KyStreamTakeBuffer(t_out, t_bytes, t_length);
  KyMemoryFree(t_bytes);
  KyStreamClose(t_in);
  // The flag is global and would otherwise carry over into the next input run in this process.
  Kyconvertcharset = false;
  return 0;
}

// KyTextBuffer: the growable output of the text exporters (plain text,
// HTML, RTF), in native 8-bit text (Windows-1252) or UTF-16 code units.
//
// Rules kept here:
// - capacity grows in 64 KiB steps, so a large export reallocates rarely;
// - a failed growth leaves the bytes written so far and sets failed: an
//   exporter that finds it set reports the failure instead of handing over
//   a truncated text;
// - length never passes 2^31 - 1: a text that would is a failure too.
//
// Main thread only.
#ifndef KY_TEXT_TEXT_BUFFER_H
#define KY_TEXT_TEXT_BUFFER_H

#include <cstdint>

#include "core/memory.h"

class KyEvalContext;

struct KyTextBuffer {
  KyTextBuffer() = default;
  KyTextBuffer(const KyTextBuffer &) = delete;
  KyTextBuffer &operator=(const KyTextBuffer &) = delete;

  KyOwnedBlock<char> bytes;
  uint32_t length = 0;
  uint32_t capacity = 0;
  uint8_t unicode = 0;
  bool failed = false;
};

bool KyTextBufferReserve(KyTextBuffer &x_buffer, uint32_t p_count);
// Text in either encoding (length in bytes), converted to the buffer's.
bool KyTextBufferAppend(KyTextBuffer &x_buffer, const char *p_text, uint32_t p_length, bool p_unicode);
bool KyTextBufferAppendFormat(KyTextBuffer &x_buffer, const char *p_format, ...) __attribute__((format(printf, 2, 3)));
bool KyTextBufferAppendCString(KyTextBuffer &x_buffer, const char *p_string);
bool KyTextBufferAppendByte(KyTextBuffer &x_buffer, char p_byte);
// One UTF-16 unit into a UTF-16 buffer, or its native byte ("?" without
// one) into a native buffer.
bool KyTextBufferAppendUnit(KyTextBuffer &x_buffer, uint16_t p_unit);
// Hands the bytes to the context (the buffer is left empty); false, the
// context untouched, when an append failed.
bool KyTextBufferHandOver(KyTextBuffer &x_buffer, KyEvalContext &r_context);

// The longest leading stretch of UTF-16 text that is all representable in
// the native set, or all not, cut at clusters (a character and the
// combining marks after it). A representable stretch is written to
// r_bytes (room for p_count bytes) and r_produced is its byte count; an
// unrepresentable one produces 0. Answers the units used (at least one
// when p_count is not 0).
uint32_t KyUnicodeToNativeRun(const uint16_t *p_units, uint32_t p_count, char *r_bytes, uint32_t &r_produced);

#endif

// The typed layer over KyStream that every binary format of the runtime is
// built from: big-endian integers, length-prefixed strings, names, UTF-16
// strings, compact sizes, colours, and the Mac OS Roman <-> native (Windows
// 1252) tables for files from the other platform.
//
// Encodings (in the stream):
//   u8 / u16 / u32     1, 2, 4 bytes, big-endian (swapped only while Kyswapbytes)
//   real64 / real32    8 / 4 bytes in the machine's own order, never swapped
//   colour             red, green, blue as three u16 (the pixel is not stored)
//   compact size       below 0x4000 one u16; else (v | 0x8000) & 0xFFFF, then
//                      (v >> 15) & 0xFFFF; values up to 2^31 - 1
//   string             a length L as u8, u16 or u32, then L bytes; L = 0 is no
//                      string. Terminated strings count a final NUL in L.
//                      Writers clamp L to 255 (u8) or 65535 (u16).
//   UTF-16 string      a terminated string of big-endian units; L = 2 x units + 1
//   name               a terminated string; the empty name is L = 0
//
// Every operation answers the stream status: 0 done, 2 error, 3 end of data;
// it stops at the first failing stream call. Strings allocate only after
// their length was read, never more than the stream can still deliver when
// that is known, and free their buffer on any later failure.
//
// Main thread only (the two switches below are globals).
#ifndef KY_CORE_TYPED_IO_H
#define KY_CORE_TYPED_IO_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/stream.h"
#include "core/string_slice.h"

struct KyName;
class KyEvalContext;

// Set by the engine start on this little-endian machine: integers are
// swapped to and from big-endian.
extern bool Kyswapbytes;
// Set while a stack file from the other platform is read: string readers
// translate text from Mac OS Roman to the native set.
extern bool Kyconvertcharset;

// Integers. The value is written only when the read succeeded.
int KyStreamReadUInt32(uint32_t &r_value, KyStream *p_stream);
int KyStreamReadInt32(int32_t &r_value, KyStream *p_stream);
int KyStreamReadUInt16(uint16_t &r_value, KyStream *p_stream);
int KyStreamReadInt16(int16_t &r_value, KyStream *p_stream);
int KyStreamReadUInt8(uint8_t &r_value, KyStream *p_stream);
int KyStreamReadInt8(int8_t &r_value, KyStream *p_stream);
int KyStreamWriteUInt32(uint32_t p_value, KyStream *p_stream);
int KyStreamWriteInt32(int32_t p_value, KyStream *p_stream);
int KyStreamWriteUInt16(uint16_t p_value, KyStream *p_stream);
int KyStreamWriteInt16(int16_t p_value, KyStream *p_stream);
int KyStreamWriteUInt8(uint8_t p_value, KyStream *p_stream);
int KyStreamWriteInt8(int8_t p_value, KyStream *p_stream);
int KyStreamWriteReal64(double p_value, KyStream *p_stream);
int KyStreamWriteReal32(float p_value, KyStream *p_stream);

int KyStreamReadBytes(void *r_buffer, uint32_t p_size, uint32_t &x_count, KyStream *p_stream);
int KyStreamWriteBytes(const void *p_bytes, uint32_t p_size, uint32_t p_count, KyStream *p_stream);
// 0 only when exactly p_count bytes came; anything else is 2.
int KyStreamReadExactly(void *r_buffer, uint32_t p_count, KyStream *p_stream);

int KyStreamReadCompactUInt(uint32_t &r_value, KyStream *p_stream);
// Values of 2^31 and above cannot be encoded: 2, nothing written.
int KyStreamWriteCompactUInt(uint32_t p_value, KyStream *p_stream);

// Reads red, green and blue; pixel and flags are left as they were.
int KyStreamReadColor(KyColor &x_color, KyStream *p_stream);
int KyStreamWriteColor(const KyColor &p_color, KyStream *p_stream);

// Swap in place while Kyswapbytes is set; answer the value.
uint32_t KyStreamSwap32(uint32_t &x_value);
uint16_t KyStreamSwap16(uint16_t &x_value);

// Strings. p_prefix is the size of the length (1, 2 or 4; any other size
// reads no length, which is no string). The characters come back as a new
// block of the core memory helpers, or null for no string; the length
// excludes the NUL. The text is always followed by a NUL in the block, even
// when the stored terminator byte was not 0. On failure the outputs are null
// and 0.
int KyStreamReadString(char *&r_chars, uint32_t &r_length, uint32_t p_prefix, bool p_terminated, bool p_translate,
                       KyStream *p_stream);
int KyStreamReadCString(char *&r_chars, uint32_t p_prefix, KyStream *p_stream);
int KyStreamReadStringRaw(char *&r_chars, uint32_t p_prefix, KyStream *p_stream);
// With p_utf16 the text is big-endian units brought to machine order and never
// translated; without it, a translated 8-bit string. The length is in bytes.
int KyStreamReadUnicodeString(char *&r_chars, uint32_t &r_length, bool p_utf16, uint32_t p_prefix,
                              KyStream *p_stream);
// An empty or absent string gives the empty name. One new reference on
// success; the output is untouched on failure (2 when interning fails).
int KyStreamReadName(KyName *&r_name, uint32_t p_prefix, KyStream *p_stream);

// A prefix size other than 1, 2 or 4 writes nothing and answers 0.
int KyStreamWriteString(const KyStringSlice &p_text, uint32_t p_prefix, bool p_terminated, KyStream *p_stream);
int KyStreamWriteCString(const char *p_string, uint32_t p_prefix, KyStream *p_stream);
// Terminated. With p_utf16 the units are swapped to big-endian in place for
// the write and swapped back afterwards (also when the write fails).
int KyStreamWriteChars(char *x_chars, uint32_t p_length, bool p_utf16, uint32_t p_prefix, KyStream *p_stream);
int KyStreamWriteName(KyName *p_name, uint32_t p_prefix, KyStream *p_stream);

// Reads one line into a buffer of p_size bytes (NUL-terminated). The text
// ends just after the first line feed that follows other text (a line feed
// at the very start stays part of it) and the stream is moved back to stand
// after that line feed. A line longer than the buffer comes back cut to
// p_size - 1 bytes and the byte at the cut is consumed. 0 when text came,
// 3 when the stream had nothing left, 2 when a read or move failed.
int KyStreamReadLine(char *r_buffer, uint32_t p_size, KyStream *p_stream);
// Everything from the position to the end becomes the context's string
// value. 0, or 2 when out of memory or the read failed.
int KyStreamReadRest(KyStream *p_stream, KyEvalContext &x_context);
// Moves a memory stream's position, clamped to its data.
void KyStreamSetPosition(KyStream *p_stream, const uint8_t *p_position);

// In-place translation between the native set and Mac OS Roman.
void KyCharsetToMac(char *x_bytes, uint32_t p_length);
void KyCharsetFromMac(char *x_bytes, uint32_t p_length);

#endif

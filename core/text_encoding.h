// Conversions between UTF-8, UTF-16 (machine order), Windows-1252 and the
// platform's length-prefixed 16-bit strings. Lengths given to the
// converters are in bytes, never in units.
#ifndef KY_CORE_TEXT_ENCODING_H
#define KY_CORE_TEXT_ENCODING_H

#include <cstdint>

#include "platform/host/bstr.h"

// Decodes UTF-8 into UTF-16; answers the number of bytes written (or needed
// when p_capacity is 0). Bad sequences skip one byte and yield nothing.
uint32_t KyUtf8Decode(const char *p_bytes, uint32_t p_byte_length, uint16_t *r_units, uint32_t p_capacity);
// Encodes UTF-16 as UTF-8; answers the number of bytes written or needed.
uint32_t KyUtf8Encode(const uint16_t *p_units, uint32_t p_byte_length, char *r_bytes, uint32_t p_capacity);
bool KyUtf8CStringToWide(const char *p_string, uint16_t *&r_wide);
bool KyWideCharsToUtf8(const uint16_t *p_units, uint32_t p_unit_count, char *&r_string);
// The ...Chars forms take and give a length, so NUL bytes convert like any
// other; the result is followed by a NUL all the same.
bool KyWideCharsToUtf8(const uint16_t *p_units, uint32_t p_unit_count, char *&r_string, uint32_t &r_length);
bool KyWideCStringToUtf8(const uint16_t *p_wide, char *&r_string);
bool KyUtf8CStringToWindows1252(const char *p_string, char *&r_string);
bool KyWindows1252CStringToUtf8(const char *p_string, char *&r_string);
bool KyUtf8CharsToWindows1252(const char *p_string, uint32_t p_length, char *&r_string, uint32_t &r_length);
bool KyWindows1252CharsToUtf8(const char *p_string, uint32_t p_length, char *&r_string, uint32_t &r_length);
bool KyCStringToBSTR(const char *p_string, KyBSTR &r_bstr);
bool KyBSTRToCString(KyBSTR p_bstr, char *&r_string);

#endif

// Numbers as text and text as numbers.
//
// Text becomes a number through one integer scanner (which the typed parsers
// of 16- and 32-bit fields, pairs and rectangles share) and, when that fails,
// a decimal conversion. Numbers become text through the numberFormat: width,
// trailing and force, three 16-bit fields (default 8, 6, 0: "0.######"),
// printed as "%0*.*f" and then trimmed.
//
// White space and digits are the native character table's classes
// (platform/host/charclass.h), never the C library's. The decimal point is
// "." both ways whatever the locale. Text is always taken with its length: no
// scanner reads past it, and a NUL inside is an ordinary byte that is not part
// of any number.
#ifndef KY_CORE_NUMBER_TEXT_H
#define KY_CORE_NUMBER_TEXT_H

#include <cstdint>

#include "core/string_slice.h"

// The buffer KyNumberFormat makes at least; the decimal conversion works on a
// copy of at most one byte less.
constexpr uint32_t kKyNumberBufferSize = 384;

void KyStringSkipSpaces(const char *&x_cursor, uint32_t &x_length);

// The integer scanner. A delimiter of 0 means none. On success the done flag
// is set and the cursor is past the number, the white space after it and the
// delimiter that ended it; on failure the value is 0 and the cursor is where
// it was.
int32_t KyNumberParseInteger(const char *&x_cursor, uint32_t &x_length, char p_delimiter, bool &r_done,
                             bool p_round, bool p_octal);

// True when the whole text is a number. The value is set whenever a number
// was read (also when text follows it), else 0.
bool KyNumberParseReal(const KyStringSlice &p_text, double &r_value, bool p_octal);
// On success the cursor is past the number, the white space after it and one
// delimiter if it comes next; on failure the cursor is where it was.
double KyNumberParseRealWithDelimiter(const char *&x_cursor, uint32_t &x_length, char p_delimiter,
                                      bool &r_done, bool p_octal);

// True when the whole text is one integer; the value is untouched otherwise.
// The 16-bit forms round at the first fraction digit and keep the low 16
// bits; the 32-bit forms accept only zeros after a point.
bool KyNumberParseInt16(const KyStringSlice &p_text, int16_t &r_value);
bool KyNumberParseUInt16(const KyStringSlice &p_text, uint16_t &r_value);
bool KyNumberParseInt32(const KyStringSlice &p_text, int32_t &r_value);
bool KyNumberParseUInt32(const KyStringSlice &p_text, uint32_t &r_value);

// "a,b" and "a,b,c,d" (points and rectangles), each value rounded and kept to
// its low 16 bits. The values are untouched unless the whole text matches.
bool KyNumberParsePair(const KyStringSlice &p_text, int16_t &r_a, int16_t &r_b);
bool KyNumberParseQuad(const KyStringSlice &p_text, int16_t &r_a, int16_t &r_b, int16_t &r_c, int16_t &r_d);

// Reads a numberFormat pattern ("0.######", "0.00", "#.##", "000"). Counts
// beyond 65535 are held at 65535.
void KyNumberFormatParse(const KyStringSlice &p_pattern, uint16_t &r_width, uint16_t &r_trailing,
                         uint16_t &r_force);
// The pattern text of a numberFormat, as a new C string (free it with
// KyMemoryFree); the inverse of KyNumberFormatParse on canonical patterns.
// False when out of memory.
bool KyNumberFormatPatternText(uint16_t p_width, uint16_t p_trailing, uint16_t p_force, char *&r_text,
                               uint32_t &r_length);

// Writes the number into the buffer, which it makes at least
// kKyNumberBufferSize bytes and grows to whatever the text needs (a buffer
// given in must come from the core memory helpers). Answers the text's length,
// which is at least 1; 0 only when out of memory, with the buffer as it was.
uint32_t KyNumberFormat(char *&x_buffer, uint32_t &x_capacity, double p_value, uint16_t p_width,
                        uint16_t p_trailing, uint16_t p_force);
// Trims trailing fraction zeros in place, keeping the first p_force fraction
// digits; a point left last goes too. Does nothing when p_precision is 0.
void KyNumberFormatTrim(char *x_string, uint16_t p_precision, uint16_t p_force);

// The wrap operator: x wrapped into 1..|n|, keeping the sign of x.
double KyNumberWrap(double p_x, double p_n);

#endif

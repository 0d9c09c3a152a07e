// Table lookups between the native 8-bit character sets and UTF-16, and the
// character classes used for line breaking and word boundaries.
#ifndef KY_CORE_UNICODE_H
#define KY_CORE_UNICODE_H

#include <cstdint>

// Only the 27 characters Windows-1252 puts at 0x80-0x9F; callers map Latin-1
// code points themselves.
bool KyUnicodeToWindows1252(uint32_t p_codepoint, uint8_t &r_byte);
bool KyUnicodeToMacRoman(uint32_t p_codepoint, uint8_t &r_byte);
bool KyUnicodeToISO8859_15(uint32_t p_codepoint, uint8_t &r_byte);
bool KyUnicodeComposeToWindows1252(uint32_t p_base, uint32_t p_combining, uint8_t &r_byte);
bool KyUnicodeComposeToMacRoman(uint32_t p_base, uint32_t p_combining, uint8_t &r_byte);
bool KyUnicodeComposeToISO8859_15(uint32_t p_base, uint32_t p_combining, uint8_t &r_byte);
// Defined for 0x80-0x9F; every other byte is the code point of its value.
uint32_t KyWindows1252ToUnicode(uint8_t p_byte);
uint32_t KyMacRomanToUnicode(uint8_t p_byte);
bool KyUnicodeIsCombining(uint32_t p_codepoint);
bool KyUnicodeIsNoSpaceScript(uint32_t p_codepoint);
int KyUnicodeGetLineBreakClass(uint32_t p_codepoint);
int KyUnicodeGetWordBreakClass(uint32_t p_codepoint);
bool KyUnicodeIsWordBoundary(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d);

#endif

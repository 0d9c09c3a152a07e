// Character-set numbers: the language names scripts use for them (uniEncode,
// uniDecode, fontLanguage), the platform's font character sets, and the
// conversions between text of a character set and UTF-16.
//
// Numbers: 0 ANSI (the native set, Windows-1252 here), 1 Roman, 2 Japanese,
// 3 Chinese, 4 Korean, 5 Arabic, 6 Hebrew, 7 Russian, 8 Turkish,
// 9 Bulgarian, 10 Ukrainian, 11 Polish, 12 Greek, 13 simplified Chinese,
// 14 Thai, 15 Vietnamese, 16 Lithuanian, 17 Unicode (UTF-16), 18 UTF-8.
//
// Lengths are in bytes, UTF-16 little-endian (the machine's order here). A
// null output or a capacity of 0 only measures; a result that does not fit
// the capacity gives 0, as the platform's converters do.
#ifndef KY_CORE_CHARSETS_H
#define KY_CORE_CHARSETS_H

#include <cstdint>

enum : uint8_t {
  kKyCharsetAnsi = 0,
  kKyCharsetUnicode = 17,
  kKyCharsetUtf8 = 18,
};

// The first language whose name begins, caselessly, with the text ("jap"
// gives 2, "" gives 0); 0 when none does. Null counts as empty.
uint8_t KyCharsetFromLanguage(const char *p_language);
// The first language of the number ("ANSI" for 0); null when none.
const char *KyLanguageFromCharset(uint8_t p_charset);
uint8_t KyCharsetFromPlatformCharset(uint8_t p_platform);
uint8_t KyPlatformCharsetFromCharset(uint8_t p_charset);
// The character set a UTF-16 unit most likely belongs to, by its range.
uint8_t KyCharsetFromCodePoint(uint16_t p_unit);

// Text of the character set to UTF-16 and back: UTF-8 for 18, otherwise the
// code page the system services give for the number (the native table while
// none are installed).
uint32_t KyNativeToWide(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity,
                        uint8_t p_charset);
uint32_t KyWideToNative(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity,
                        uint8_t p_charset);

// The native set itself: each byte through the Windows-1252 table, each
// unit back ("?" for one the set lacks).
uint32_t KyWindows1252ToWide(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity);
uint32_t KyWideToWindows1252(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity);

// Bytes 0x80-0x9F through the Windows-1252 table; every other byte as its
// own code.
uint32_t KyWindows1252Char(uint8_t p_byte);

#endif

// The system's side of character sets: which language (a Windows language
// id, as stack files and the keyboard name them) stands for each engine
// character set, the code page of that language, and conversion between
// text in a code page and UTF-16.
//
// Code pages are the Windows numbers the languages imply (1252 for the
// native set, 932 for Japanese, ...). The native set converts through our
// own Windows-1252 table; the others through iconv. Text the target cannot
// hold becomes U+FFFD one way and "?" the other, one unit or byte at a time.
//
// Main thread only (the iconv descriptors are cached per code page).
#ifndef KY_SERVICES_CHARSETS_H
#define KY_SERVICES_CHARSETS_H

#include <cstdint>

// The first row with that character set; 0 when none.
uint16_t KySystemLanguageFromCharset(uint8_t p_charset);
// The first row with that language (its low 16 bits); 0 when none.
uint8_t KySystemCharsetFromLanguage(uint32_t p_language);
// The default ANSI code page of the character set's language; the user's
// default (1252) for language 0 and 0x400.
uint32_t KySystemCodePageFromCharset(uint8_t p_charset);

// Lengths in bytes; a null output or a capacity of 0 measures; a result
// that does not fit gives 0, and so does a code page iconv lacks.
uint32_t KySystemNativeToUnicode(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity,
                                 uint8_t p_charset);
uint32_t KySystemUnicodeToNative(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity,
                                 uint8_t p_charset);

// Text in a Windows code page by number (1252 through the native table,
// 65001 UTF-8, the Mac and ISO sets by their iconv names, others as "CPn")
// to UTF-16; lengths and measuring as above. 0 also for a code page iconv
// lacks.
uint32_t KySystemCodePageToUnicode(uint32_t p_code_page, const char *p_bytes, uint32_t p_length, uint16_t *r_units,
                                   uint32_t p_capacity);

// Frees the cached converters (engine shutdown, tests).
void KySystemCharsetsFinalize();

bool KySystemIsNan(double p_value);
// Whether the C runtime descriptor is a terminal.
bool KySystemIsTerminal(int p_descriptor);

#endif

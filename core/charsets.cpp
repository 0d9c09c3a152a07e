// The language and font character-set tables, searched in their order.
#include "core/charsets.h"

#include <cstring>

#include "core/system_services.h"
#include "core/text_encoding.h"
#include "core/unicode.h"
#include "platform/host/charclass.h"

namespace {

// Maps between language names, character-set numbers and the platform's font numbers by walking
// two small tables in which the first matching row wins, so the order of rows decides ties. The
// text converters take UTF-8 through its own codec, hand the other sets to the installed system
// services, and fall back on the Windows-1252 table when there are none. They keep no state here,
// so a caller can measure with a null output and then call again with a buffer of that size.
struct LanguageRow {
  const char *name;
  uint8_t charset;
};

// Order matters in both directions: "u" stops at Ukrainian (10) before it can reach Unicode, and
// 17 gives back "Unicode" because that row stands before "w".
const LanguageRow kLanguages[] = {
    {"ANSI", 0},     {"Arabic", 5},  {"Bulgarian", 9}, {"Chinese", 3},       {"English", 0},  {"Greek", 12},
    {"Hebrew", 6},   {"Japanese", 2}, {"Korean", 4},   {"Lithuanian", 16},   {"Polish", 11},  {"Roman", 1},
    {"Russian", 7},  {"SimpleChinese", 13},           {"Thai", 14},         {"Turkish", 8},  {"Ukrainian", 10},
    {"Unicode", 17}, {"UTF8", 18},   {"Vietnamese", 15}, {"w", 17},         {"*", 0},
};

struct FontRow {
  uint8_t charset;
  uint8_t platform;
};

// Rows may share a set: platform numbers 178, 179 and 180 all give 5, but 5 gives back only 178,
// the first of them.
const FontRow kFontCharsets[] = {
    {0, 0},   {0, 1},   {2, 128}, {3, 136}, {5, 178},  {5, 179}, {5, 180},
    {6, 177}, {6, 181}, {12, 161}, {4, 129}, {14, 222}, {7, 204}, {13, 134},
};

bool BeginsCaselessly(const char *p_name, const char *p_prefix) {
  for (; *p_prefix != '\0'; p_name++, p_prefix++) {
    // The text outlasts the name, so "Thailand" does not match "Thai".
    if (*p_name == '\0') return false;
    if (KyCharFold(static_cast<uint8_t>(*p_name)) != KyCharFold(static_cast<uint8_t>(*p_prefix))) return false;
  }
  return true;
}

uint8_t Windows1252ByteOf(uint16_t p_unit) {
  uint8_t t_byte;
  if (KyUnicodeToWindows1252(p_unit, t_byte)) return t_byte;
  // Units that equal their own byte. A unit in 0x80-0x9F that the table did not take ends as '?'.
  if (p_unit < 0x80 || (p_unit >= 0xA0 && p_unit <= 0xFF)) return static_cast<uint8_t>(p_unit);
  return '?';
}

}  // namespace

uint8_t KyCharsetFromLanguage(const char *p_language) {
  const char *t_language = p_language != nullptr ? p_language : "";
  for (const LanguageRow &t_row : kLanguages)
    if (BeginsCaselessly(t_row.name, t_language)) return t_row.charset;
  return 0;
}

const char *KyLanguageFromCharset(uint8_t p_charset) {
  for (const LanguageRow &t_row : kLanguages)
    if (t_row.charset == p_charset) return t_row.name;
  return nullptr;
}

uint8_t KyCharsetFromPlatformCharset(uint8_t p_platform) {
  for (const FontRow &t_row : kFontCharsets)
    if (t_row.platform == p_platform) return t_row.charset;
  return 0;
}

uint8_t KyPlatformCharsetFromCharset(uint8_t p_charset) {
  for (const FontRow &t_row : kFontCharsets)
    if (t_row.charset == p_charset) return t_row.platform;
  // A set without a row, such as 8, gets 0, the same answer as set 0 itself.
  return 0;
}

uint8_t KyCharsetFromCodePoint(uint16_t p_unit) {
  if (p_unit < 256) return 0;
  if (p_unit <= 591) return 12;
  if ((p_unit >= 880 && p_unit <= 1023) || (p_unit >= 7936 && p_unit <= 8191)) return 12;
  if (p_unit >= 1024 && p_unit <= 1279) return 7;
  if (p_unit >= 1424 && p_unit <= 1535) return 6;
  if (p_unit >= 1536 && p_unit <= 1791) return 5;
  if (p_unit >= 3584 && p_unit <= 3711) return 14;
  if (p_unit >= 44032 && p_unit <= 55203) return 4;
  // Whatever no range above claims lands here, for example 0x4E00 (19968).
  return 2;
}

uint32_t KyNativeToWide(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity,
                        uint8_t p_charset) {
  // Turning a null output into capacity 0 lets one test below cover both ways of measuring.
  if (r_units == nullptr) p_capacity = 0;
  if (p_charset == kKyCharsetUtf8) {
    // Measuring needs its own exit: with capacity 0 the fit check below would turn any count above
    // 0 into 0.
    if (p_capacity == 0) return KyUtf8Decode(p_bytes, p_length, nullptr, 0);
    // The decoder writes what fits; a result that does not fit all gives 0.
    if (KyUtf8Decode(p_bytes, p_length, nullptr, 0) > p_capacity) return 0;
    return KyUtf8Decode(p_bytes, p_length, r_units, p_capacity);
  }
  KySystemServices *t_system = KySystemServicesGet();
  if (t_system == nullptr) return KyWindows1252ToWide(p_bytes, p_length, r_units, p_capacity);
  return t_system->nativetounicode(p_bytes, p_length, r_units, p_capacity, p_charset);
}

uint32_t KyWideToNative(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity,
                        uint8_t p_charset) {
  if (r_bytes == nullptr) p_capacity = 0;
  if (p_charset == kKyCharsetUtf8) {
    // As in KyNativeToWide, measuring leaves before the fit check.
    if (p_capacity == 0) return KyUtf8Encode(p_units, p_length, nullptr, 0);
    if (KyUtf8Encode(p_units, p_length, nullptr, 0) > p_capacity) return 0;
    return KyUtf8Encode(p_units, p_length, r_bytes, p_capacity);
  }
  KySystemServices *t_system = KySystemServicesGet();
  if (t_system == nullptr) return KyWideToWindows1252(p_units, p_length, r_bytes, p_capacity);
  return t_system->unicodetonative(p_units, p_length, r_bytes, p_capacity, p_charset);
}

uint32_t KyWindows1252ToWide(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity) {
  // Doubled in 64 bits because 0x80000000 bytes need 0x100000000, which would wrap to 0 in 32
  // bits; such a length is refused instead.
  uint64_t t_need = static_cast<uint64_t>(p_length) * 2;
  if (t_need > 0xFFFFFFFFu) return 0;
  if (r_units == nullptr || p_capacity == 0) return static_cast<uint32_t>(t_need);
  if (t_need > p_capacity) return 0;
  for (uint32_t i = 0; i < p_length; i++) {
    uint16_t t_unit = static_cast<uint16_t>(KyWindows1252Char(static_cast<uint8_t>(p_bytes[i])));
    // Copying bytes puts no alignment demand on r_units.
    memcpy(reinterpret_cast<uint8_t *>(r_units) + static_cast<size_t>(i) * 2, &t_unit, 2);
  }
  return static_cast<uint32_t>(t_need);
}

uint32_t KyWideToWindows1252(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity) {
  // An odd last byte is dropped: 7 bytes hold 3 units.
  const uint32_t t_count = p_length / 2;
  if (r_bytes == nullptr || p_capacity == 0) return t_count;
  if (t_count > p_capacity) return 0;
  for (uint32_t i = 0; i < t_count; i++) {
    uint16_t t_unit;
    memcpy(&t_unit, reinterpret_cast<const uint8_t *>(p_units) + static_cast<size_t>(i) * 2, 2);
    r_bytes[i] = static_cast<char>(Windows1252ByteOf(t_unit));
  }
  return t_count;
}

uint32_t KyWindows1252Char(uint8_t p_byte) {
  return p_byte >= 0x80 && p_byte <= 0x9F ? KyWindows1252ToUnicode(p_byte) : p_byte;
}

// Character sets through their languages' code pages.
#include "services/charsets.h"

#include <errno.h>
#include <iconv.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/charsets.h"
#include "core/memory.h"

namespace {

struct LanguageRow {
  uint8_t charset;
  uint16_t language;
};

const LanguageRow kLanguages[] = {
    {0, 0x409},  {1, 0x409},  {2, 0x411},  {3, 0x404}, {5, 0x401},  {7, 0x419},  {8, 0x41F},  {9, 0x402},
    {11, 0x415}, {10, 0x422}, {6, 0x40D},  {12, 0x408}, {4, 0x412}, {14, 0x41E}, {13, 0x804}, {17, 0x400},
};

struct CodePageRow {
  uint16_t language;
  uint16_t code_page;
};

// The default ANSI code page of each language the table names.
const CodePageRow kCodePages[] = {
    {0x409, 1252}, {0x411, 932},  {0x404, 950},  {0x401, 1256}, {0x419, 1251}, {0x41F, 1254},
    {0x402, 1251}, {0x415, 1250}, {0x422, 1251}, {0x40D, 1255}, {0x408, 1253}, {0x412, 949},
    {0x41E, 874},  {0x804, 936},
};

constexpr uint32_t kUserDefaultCodePage = 1252;

// One cached pair of descriptors a code page: to UTF-16 and from it.
struct Converter {
  uint32_t code_page;
  iconv_t to_wide;
  iconv_t from_wide;
};

Converter s_converters[8];
uint32_t s_converter_count = 0;

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Code pages iconv knows by a name of their own rather than "CPn".
struct CodePageName {
  uint32_t code_page;
  const char *name;
};
const CodePageName kCodePageNames[] = {
    {65001, "UTF-8"},        {20127, "ASCII"},          {10000, "MACINTOSH"},   {10006, "MAC-GREEK"},
    {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},  {10081, "MAC-TURKISH"},
    {20866, "KOI8-R"},       {21866, "KOI8-U"},         {51932, "EUC-JP"},      {50220, "ISO-2022-JP"},
    {54936, "GB18030"},      {51949, "EUC-KR"},
};

void CodePageIconvName(uint32_t p_code_page, char (&r_name)[24]) {
  for (const CodePageName &t_row : kCodePageNames)
    if (t_row.code_page == p_code_page) {
      snprintf(r_name, sizeof(r_name), "%s", t_row.name);
      return;
    }
  if (p_code_page >= 28591 && p_code_page <= 28606)
    snprintf(r_name, sizeof(r_name), "ISO-8859-%u", p_code_page - 28590);
  else
    snprintf(r_name, sizeof(r_name), "CP%u", p_code_page);
}

Converter *FindConverter(uint32_t p_code_page) {
  for (uint32_t i = 0; i < s_converter_count; i++)
    if (s_converters[i].code_page == p_code_page) return &s_converters[i];
  if (s_converter_count == sizeof(s_converters) / sizeof(s_converters[0])) KySystemCharsetsFinalize();
  char t_name[24];
  CodePageIconvName(p_code_page, t_name);
  Converter &t_new = s_converters[s_converter_count];
  t_new.code_page = p_code_page;
  t_new.to_wide = iconv_open("UTF-16LE", t_name);
  t_new.from_wide = iconv_open(t_name, "UTF-16LE");
  s_converter_count++;
  return &t_new;
}

// Converts the whole input one step at a time so that a sequence the target
// lacks costs one input unit and one replacement. Writes into r_out when it
// is not null (p_capacity bytes); answers the bytes the result needs, or
// UINT64_MAX when r_out was too small.
uint64_t Convert(iconv_t p_converter, const char *p_in, uint32_t p_length, uint32_t p_skip, const char *p_replacement,
                 uint32_t p_replacement_length, char *r_out, uint32_t p_capacity) {
  iconv(p_converter, nullptr, nullptr, nullptr, nullptr);
  char *t_in = const_cast<char *>(p_in);
  size_t t_in_left = p_length;
  uint64_t t_total = 0;
  char t_scratch[256];
  // Moves what a step made to the output; false when it does not fit.
  auto t_emit = [&](uint32_t p_made) {
    if (r_out != nullptr) {
      if (t_total + p_made > p_capacity) return false;
      memcpy(r_out + t_total, t_scratch, p_made);
    }
    t_total += p_made;
    return true;
  };
  while (t_in_left > 0) {
    char *t_out = t_scratch;
    size_t t_out_left = sizeof(t_scratch);
    size_t t_result = iconv(p_converter, &t_in, &t_in_left, &t_out, &t_out_left);
    uint32_t t_made = static_cast<uint32_t>(sizeof(t_scratch) - t_out_left);
    if (t_result == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or unmappable sequence, or one cut short at the end.
      if (t_made + p_replacement_length <= sizeof(t_scratch)) {
        memcpy(t_scratch + t_made, p_replacement, p_replacement_length);
        t_made += p_replacement_length;
      }
      size_t t_skip = t_in_left < p_skip ? t_in_left : p_skip;
      t_in += t_skip;
      t_in_left -= t_skip;
    }
    if (!t_emit(t_made)) return UINT64_MAX;
  }
  // Some converters (1255, 1258) hold a character back to compose it with
  // the next one: the end lets it go.
  char *t_out = t_scratch;
  size_t t_out_left = sizeof(t_scratch);
  iconv(p_converter, nullptr, nullptr, &t_out, &t_out_left);
  if (!t_emit(static_cast<uint32_t>(sizeof(t_scratch) - t_out_left))) return UINT64_MAX;
  return t_total;
}

}  // namespace

uint16_t KySystemLanguageFromCharset(uint8_t p_charset) {
  for (const LanguageRow &t_row : kLanguages)
    if (t_row.charset == p_charset) return t_row.language;
  return 0;
}

uint8_t KySystemCharsetFromLanguage(uint32_t p_language) {
  for (const LanguageRow &t_row : kLanguages)
    if (t_row.language == (p_language & 0xFFFF)) return t_row.charset;
  return 0;
}

uint32_t KySystemCodePageFromCharset(uint8_t p_charset) {
  uint16_t t_language = KySystemLanguageFromCharset(p_charset);
  for (const CodePageRow &t_row : kCodePages)
    if (t_row.language == t_language) return t_row.code_page;
  return kUserDefaultCodePage;
}

uint32_t KySystemNativeToUnicode(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity,
                                 uint8_t p_charset) {
  return KySystemCodePageToUnicode(KySystemCodePageFromCharset(p_charset), p_bytes, p_length, r_units, p_capacity);
}

uint32_t KySystemCodePageToUnicode(uint32_t p_code_page, const char *p_bytes, uint32_t p_length, uint16_t *r_units,
                                   uint32_t p_capacity) {
  if (r_units == nullptr) p_capacity = 0;
  uint32_t t_code_page = p_code_page;
  if (t_code_page == kUserDefaultCodePage) return KyWindows1252ToWide(p_bytes, p_length, r_units, p_capacity);
  Converter *t_converter = FindConverter(t_code_page);
  if (t_converter->to_wide == kNoConverter) return 0;
  static const char kReplacement[2] = {static_cast<char>(0xFD), static_cast<char>(0xFF)};
  uint64_t t_length = Convert(t_converter->to_wide, p_bytes, p_length, 1, kReplacement, 2,
                              p_capacity != 0 ? reinterpret_cast<char *>(r_units) : nullptr, p_capacity);
  return t_length > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(t_length);
}

uint32_t KySystemUnicodeToNative(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity,
                                 uint8_t p_charset) {
  if (r_bytes == nullptr) p_capacity = 0;
  uint32_t t_code_page = KySystemCodePageFromCharset(p_charset);
  if (t_code_page == kUserDefaultCodePage) return KyWideToWindows1252(p_units, p_length, r_bytes, p_capacity);
  Converter *t_converter = FindConverter(t_code_page);
  if (t_converter->from_wide == kNoConverter) return 0;
  uint64_t t_length = Convert(t_converter->from_wide, reinterpret_cast<const char *>(p_units), p_length & ~1u, 2,
                              "?", 1, p_capacity != 0 ? r_bytes : nullptr, p_capacity);
  return t_length > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(t_length);
}

void KySystemCharsetsFinalize() {
  for (uint32_t i = 0; i < s_converter_count; i++) {
    if (s_converters[i].to_wide != kNoConverter) iconv_close(s_converters[i].to_wide);
    if (s_converters[i].from_wide != kNoConverter) iconv_close(s_converters[i].from_wide);
  }
  s_converter_count = 0;
}

bool KySystemIsNan(double p_value) { return std::isnan(p_value); }

bool KySystemIsTerminal(int p_descriptor) { return isatty(p_descriptor) == 1; }

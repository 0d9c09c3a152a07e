// Character tables between the native 8-bit sets and UTF-16.
//
// Invariants kept here:
// - Every table is sorted by its key and its spans do not overlap; the
//   lookups are binary searches and the static_asserts below hold the
//   tables to that, generated ones included.
// - The code-page tables are the published mappings, written out here; the
//   composition, script and class tables are generated from the Unicode
//   character database at build time (tools/gen_unicode_tables.py).
// - Class tables store only non-zero classes: a code point in no row has
//   class 0.
#include "core/unicode.h"

#include <cstddef>

namespace {

struct KyUnicodeByteRow {
  uint32_t codepoint;
  uint8_t byte;
};

struct KyUnicodeCompositionRow {
  uint32_t pair;  // base << 16 | combining character
  uint8_t byte;
};

struct KyUnicodeSpanRow {
  uint32_t start;
  uint32_t end;  // inclusive
};

struct KyUnicodeClassRow {
  uint32_t start;
  uint32_t count;
  uint8_t klass;
};

// A combining span covers start .. start + length, both ends included.
struct KyUnicodeCombiningRow {
  uint32_t start;
  uint32_t length;
};

#include "core/unicode_tables_data.inc"

// The 27 characters Windows-1252 places at 0x80-0x9F.
constexpr KyUnicodeByteRow kKyUnicodeToWindows1252[] = {
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F}, {0x017D, 0x8E},
    {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98}, {0x2013, 0x96}, {0x2014, 0x97},
    {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84},
    {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};

// The upper half of Mac OS Roman (0xDB is the euro sign, 0xF0 the private
// use character of the vendor logo).
constexpr KyUnicodeByteRow kKyUnicodeToMacRoman[] = {
    {0x00A0, 0xCA}, {0x00A1, 0xC1}, {0x00A2, 0xA2}, {0x00A3, 0xA3}, {0x00A5, 0xB4}, {0x00A7, 0xA4},
    {0x00A8, 0xAC}, {0x00A9, 0xA9}, {0x00AA, 0xBB}, {0x00AB, 0xC7}, {0x00AC, 0xC2}, {0x00AE, 0xA8},
    {0x00AF, 0xF8}, {0x00B0, 0xA1}, {0x00B1, 0xB1}, {0x00B4, 0xAB}, {0x00B5, 0xB5}, {0x00B6, 0xA6},
    {0x00B7, 0xE1}, {0x00B8, 0xFC}, {0x00BA, 0xBC}, {0x00BB, 0xC8}, {0x00BF, 0xC0}, {0x00C0, 0xCB},
    {0x00C1, 0xE7}, {0x00C2, 0xE5}, {0x00C3, 0xCC}, {0x00C4, 0x80}, {0x00C5, 0x81}, {0x00C6, 0xAE},
    {0x00C7, 0x82}, {0x00C8, 0xE9}, {0x00C9, 0x83}, {0x00CA, 0xE6}, {0x00CB, 0xE8}, {0x00CC, 0xED},
    {0x00CD, 0xEA}, {0x00CE, 0xEB}, {0x00CF, 0xEC}, {0x00D1, 0x84}, {0x00D2, 0xF1}, {0x00D3, 0xEE},
    {0x00D4, 0xEF}, {0x00D5, 0xCD}, {0x00D6, 0x85}, {0x00D8, 0xAF}, {0x00D9, 0xF4}, {0x00DA, 0xF2},
    {0x00DB, 0xF3}, {0x00DC, 0x86}, {0x00DF, 0xA7}, {0x00E0, 0x88}, {0x00E1, 0x87}, {0x00E2, 0x89},
    {0x00E3, 0x8B}, {0x00E4, 0x8A}, {0x00E5, 0x8C}, {0x00E6, 0xBE}, {0x00E7, 0x8D}, {0x00E8, 0x8F},
    {0x00E9, 0x8E}, {0x00EA, 0x90}, {0x00EB, 0x91}, {0x00EC, 0x93}, {0x00ED, 0x92}, {0x00EE, 0x94},
    {0x00EF, 0x95}, {0x00F1, 0x96}, {0x00F2, 0x98}, {0x00F3, 0x97}, {0x00F4, 0x99}, {0x00F5, 0x9B},
    {0x00F6, 0x9A}, {0x00F7, 0xD6}, {0x00F8, 0xBF}, {0x00F9, 0x9D}, {0x00FA, 0x9C}, {0x00FB, 0x9E},
    {0x00FC, 0x9F}, {0x00FF, 0xD8}, {0x0131, 0xF5}, {0x0152, 0xCE}, {0x0153, 0xCF}, {0x0178, 0xD9},
    {0x0192, 0xC4}, {0x02C6, 0xF6}, {0x02C7, 0xFF}, {0x02D8, 0xF9}, {0x02D9, 0xFA}, {0x02DA, 0xFB},
    {0x02DB, 0xFE}, {0x02DC, 0xF7}, {0x02DD, 0xFD}, {0x03A9, 0xBD}, {0x03C0, 0xB9}, {0x2013, 0xD0},
    {0x2014, 0xD1}, {0x2018, 0xD4}, {0x2019, 0xD5}, {0x201A, 0xE2}, {0x201C, 0xD2}, {0x201D, 0xD3},
    {0x201E, 0xE3}, {0x2020, 0xA0}, {0x2021, 0xE0}, {0x2022, 0xA5}, {0x2026, 0xC9}, {0x2030, 0xE4},
    {0x2039, 0xDC}, {0x203A, 0xDD}, {0x2044, 0xDA}, {0x20AC, 0xDB}, {0x2122, 0xAA}, {0x2202, 0xB6},
    {0x2206, 0xC6}, {0x220F, 0xB8}, {0x2211, 0xB7}, {0x221A, 0xC3}, {0x221E, 0xB0}, {0x222B, 0xBA},
    {0x2248, 0xC5}, {0x2260, 0xAD}, {0x2264, 0xB2}, {0x2265, 0xB3}, {0x25CA, 0xD7}, {0xF8FF, 0xF0},
    {0xFB01, 0xDE}, {0xFB02, 0xDF},
};

// Bytes 0xA4-0xBE of ISO 8859-15: the eight that differ from Latin-1 and
// the Latin-1 characters between them. The rest of the upper half is
// Latin-1 and needs no lookup.
constexpr KyUnicodeByteRow kKyUnicodeToISO8859_15[] = {
    {0x00A5, 0xA5}, {0x00A7, 0xA7}, {0x00A9, 0xA9}, {0x00AA, 0xAA}, {0x00AB, 0xAB}, {0x00AC, 0xAC},
    {0x00AD, 0xAD}, {0x00AE, 0xAE}, {0x00AF, 0xAF}, {0x00B0, 0xB0}, {0x00B1, 0xB1}, {0x00B2, 0xB2},
    {0x00B3, 0xB3}, {0x00B5, 0xB5}, {0x00B6, 0xB6}, {0x00B7, 0xB7}, {0x00B9, 0xB9}, {0x00BA, 0xBA},
    {0x00BB, 0xBB}, {0x0152, 0xBC}, {0x0153, 0xBD}, {0x0160, 0xA6}, {0x0161, 0xA8}, {0x0178, 0xBE},
    {0x017D, 0xB4}, {0x017E, 0xB8}, {0x20AC, 0xA4},
};

// Bytes 0x80-0x9F; the five unassigned ones stand for the C1 control of the
// same value, so text passes through them unchanged.
constexpr uint16_t kKyWindows1252ToUnicode[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80-0xFF.
constexpr uint16_t kKyMacRomanToUnicode[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Combining characters by span: start and the count of code points from it.
// Each span stops short of start + count; counting that end in as well
// would take in letters and punctuation (0370, 0671, 05BE, 3030 ...).
constexpr KyUnicodeCombiningRow kKyCombiningRanges[] = {
    {0x00300, 0x4F}, {0x00350, 0x20}, {0x00483, 0x04}, {0x00591, 0x2D}, {0x005BF, 0x01}, {0x005C1, 0x02},
    {0x005C4, 0x02}, {0x005C7, 0x01}, {0x00610, 0x06}, {0x0064B, 0x14}, {0x00670, 0x01}, {0x006D6, 0x07},
    {0x006DF, 0x06}, {0x006E7, 0x02}, {0x006EA, 0x04}, {0x00711, 0x01}, {0x00730, 0x1B}, {0x007EB, 0x09},
    {0x0093C, 0x01}, {0x0094D, 0x01}, {0x00951, 0x04}, {0x009BC, 0x01}, {0x009CD, 0x01}, {0x00A3C, 0x01},
    {0x00A4D, 0x01}, {0x00ABC, 0x01}, {0x00ACD, 0x01}, {0x00B3C, 0x01}, {0x00B4D, 0x01}, {0x00BCD, 0x01},
    {0x00C4D, 0x01}, {0x00C55, 0x02}, {0x00CBC, 0x01}, {0x00CCD, 0x01}, {0x00D4D, 0x01}, {0x00DCA, 0x01},
    {0x00E38, 0x03}, {0x00E48, 0x04}, {0x00EB8, 0x02}, {0x00EC8, 0x04}, {0x00F18, 0x02}, {0x00F35, 0x01},
    {0x00F37, 0x01}, {0x00F39, 0x01}, {0x00F71, 0x02}, {0x00F74, 0x01}, {0x00F7A, 0x04}, {0x00F80, 0x01},
    {0x00F82, 0x03}, {0x00F86, 0x02}, {0x00FC6, 0x01}, {0x01037, 0x01}, {0x01039, 0x01}, {0x0135F, 0x01},
    {0x01714, 0x01}, {0x01734, 0x01}, {0x017D2, 0x01}, {0x017DD, 0x01}, {0x018A9, 0x01}, {0x01939, 0x03},
    {0x01A17, 0x02}, {0x01B34, 0x01}, {0x01B44, 0x01}, {0x01B6B, 0x09}, {0x01DC0, 0x0B}, {0x01DFE, 0x02},
    {0x020D0, 0x0D}, {0x020E1, 0x01}, {0x020E5, 0x0B}, {0x0302A, 0x06}, {0x03099, 0x02}, {0x0A806, 0x01},
    {0x0FB1E, 0x01}, {0x0FE20, 0x04}, {0x10A0D, 0x01}, {0x10A0F, 0x01}, {0x10A38, 0x03}, {0x10A3F, 0x01},
    {0x1D165, 0x05}, {0x1D16D, 0x06}, {0x1D17B, 0x08}, {0x1D185, 0x07}, {0x1D1AA, 0x04}, {0x1D242, 0x03},
};

// --- compile-time shape checks ---------------------------------------------

template <typename Row, size_t N>
constexpr bool KyKeysAscend(const Row (&p_rows)[N]) {
  for (size_t i = 1; i < N; i++)
    if (!(p_rows[i - 1].codepoint < p_rows[i].codepoint)) return false;
  return true;
}

template <size_t N>
constexpr bool KyPairsAscend(const KyUnicodeCompositionRow (&p_rows)[N]) {
  for (size_t i = 1; i < N; i++)
    if (!(p_rows[i - 1].pair < p_rows[i].pair)) return false;
  return true;
}

template <size_t N>
constexpr bool KySpansAscend(const KyUnicodeSpanRow (&p_rows)[N]) {
  for (size_t i = 0; i < N; i++) {
    if (p_rows[i].end < p_rows[i].start) return false;
    if (i > 0 && !(p_rows[i - 1].end < p_rows[i].start)) return false;
  }
  return true;
}

template <size_t N>
constexpr bool KyClassRowsAscend(const KyUnicodeClassRow (&p_rows)[N]) {
  for (size_t i = 0; i < N; i++) {
    if (p_rows[i].count == 0 || p_rows[i].klass == 0) return false;
    if (i > 0 && !(p_rows[i - 1].start + p_rows[i - 1].count <= p_rows[i].start)) return false;
  }
  return true;
}

template <size_t N>
constexpr bool KyCombiningRowsAscend(const KyUnicodeCombiningRow (&p_rows)[N]) {
  for (size_t i = 1; i < N; i++)
    if (!(p_rows[i - 1].start + p_rows[i - 1].length < p_rows[i].start)) return false;
  return true;
}

static_assert(KyKeysAscend(kKyUnicodeToWindows1252), "Windows-1252 table out of order");
static_assert(KyKeysAscend(kKyUnicodeToMacRoman), "Mac OS Roman table out of order");
static_assert(KyKeysAscend(kKyUnicodeToISO8859_15), "ISO 8859-15 table out of order");
static_assert(KyPairsAscend(kKyComposeWindows1252), "composition table out of order");
static_assert(KyPairsAscend(kKyComposeMacRoman), "composition table out of order");
static_assert(KyPairsAscend(kKyComposeISO8859_15), "composition table out of order");
static_assert(KySpansAscend(kKyNoSpaceScriptRanges), "no-space table out of order");
static_assert(KyClassRowsAscend(kKyLineBreakClassRanges), "line-break table out of order");
static_assert(KyClassRowsAscend(kKyWordBreakClassRanges), "word-break table out of order");
static_assert(KyCombiningRowsAscend(kKyCombiningRanges), "combining table out of order");

// --- lookups -----------------------------------------------------------------

// Index of the last row whose key is <= p_key, or N when there is none.
template <typename Row, size_t N, typename Key>
size_t KyFindLastAtOrBelow(const Row (&p_rows)[N], uint32_t p_key, Key p_key_of) {
  size_t t_low = 0;
  size_t t_high = N;
  while (t_low < t_high) {
    size_t t_mid = t_low + (t_high - t_low) / 2;
    if (p_key_of(p_rows[t_mid]) <= p_key)
      t_low = t_mid + 1;
    else
      t_high = t_mid;
  }
  return t_low == 0 ? N : t_low - 1;
}

template <size_t N>
bool KyLookupByte(const KyUnicodeByteRow (&p_rows)[N], uint32_t p_codepoint, uint8_t &r_byte) {
  size_t t_index = KyFindLastAtOrBelow(p_rows, p_codepoint, [](const KyUnicodeByteRow &r) { return r.codepoint; });
  if (t_index == N || p_rows[t_index].codepoint != p_codepoint) return false;
  r_byte = p_rows[t_index].byte;
  return true;
}

template <size_t N>
bool KyLookupComposition(const KyUnicodeCompositionRow (&p_rows)[N], uint32_t p_base, uint32_t p_combining,
                         uint8_t &r_byte) {
  // The pair key holds two 16-bit halves; anything wider has no composition.
  if (p_base > 0xFFFF || p_combining > 0xFFFF) return false;
  uint32_t t_pair = (p_base << 16) | p_combining;
  size_t t_index = KyFindLastAtOrBelow(p_rows, t_pair, [](const KyUnicodeCompositionRow &r) { return r.pair; });
  if (t_index == N || p_rows[t_index].pair != t_pair) return false;
  r_byte = p_rows[t_index].byte;
  return true;
}

template <size_t N>
int KyLookupClass(const KyUnicodeClassRow (&p_rows)[N], uint32_t p_codepoint) {
  size_t t_index = KyFindLastAtOrBelow(p_rows, p_codepoint, [](const KyUnicodeClassRow &r) { return r.start; });
  if (t_index == N || p_codepoint - p_rows[t_index].start >= p_rows[t_index].count) return 0;
  return p_rows[t_index].klass;
}

enum {
  kKyWordOther = 0,
  kKyWordKatakana = 1,
  kKyWordALetter = 2,
  kKyWordMidLetter = 3,
  kKyWordMidNum = 4,
  kKyWordMidNumLet = 5,
  kKyWordNumeric = 6,
  kKyWordExtendNumLet = 7,
};

}  // namespace

bool KyUnicodeToWindows1252(uint32_t p_codepoint, uint8_t &r_byte) {
  return KyLookupByte(kKyUnicodeToWindows1252, p_codepoint, r_byte);
}

bool KyUnicodeToMacRoman(uint32_t p_codepoint, uint8_t &r_byte) {
  return KyLookupByte(kKyUnicodeToMacRoman, p_codepoint, r_byte);
}

bool KyUnicodeToISO8859_15(uint32_t p_codepoint, uint8_t &r_byte) {
  return KyLookupByte(kKyUnicodeToISO8859_15, p_codepoint, r_byte);
}

bool KyUnicodeComposeToWindows1252(uint32_t p_base, uint32_t p_combining, uint8_t &r_byte) {
  return KyLookupComposition(kKyComposeWindows1252, p_base, p_combining, r_byte);
}

bool KyUnicodeComposeToMacRoman(uint32_t p_base, uint32_t p_combining, uint8_t &r_byte) {
  return KyLookupComposition(kKyComposeMacRoman, p_base, p_combining, r_byte);
}

bool KyUnicodeComposeToISO8859_15(uint32_t p_base, uint32_t p_combining, uint8_t &r_byte) {
  return KyLookupComposition(kKyComposeISO8859_15, p_base, p_combining, r_byte);
}

uint32_t KyWindows1252ToUnicode(uint8_t p_byte) {
  // Outside the table a byte is its own code point, so a stray call is harmless.
  if (p_byte < 0x80 || p_byte > 0x9F) return p_byte;
  return kKyWindows1252ToUnicode[p_byte - 0x80];
}

uint32_t KyMacRomanToUnicode(uint8_t p_byte) {
  if (p_byte < 0x80) return p_byte;
  return kKyMacRomanToUnicode[p_byte - 0x80];
}

bool KyUnicodeIsCombining(uint32_t p_codepoint) {
  size_t t_index =
      KyFindLastAtOrBelow(kKyCombiningRanges, p_codepoint, [](const KyUnicodeCombiningRow &r) { return r.start; });
  if (t_index == sizeof(kKyCombiningRanges) / sizeof(kKyCombiningRanges[0])) return false;
  return p_codepoint - kKyCombiningRanges[t_index].start < kKyCombiningRanges[t_index].length;
}

bool KyUnicodeIsNoSpaceScript(uint32_t p_codepoint) {
  size_t t_index =
      KyFindLastAtOrBelow(kKyNoSpaceScriptRanges, p_codepoint, [](const KyUnicodeSpanRow &r) { return r.start; });
  if (t_index == sizeof(kKyNoSpaceScriptRanges) / sizeof(kKyNoSpaceScriptRanges[0])) return false;
  return p_codepoint <= kKyNoSpaceScriptRanges[t_index].end;
}

int KyUnicodeGetLineBreakClass(uint32_t p_codepoint) { return KyLookupClass(kKyLineBreakClassRanges, p_codepoint); }

int KyUnicodeGetWordBreakClass(uint32_t p_codepoint) { return KyLookupClass(kKyWordBreakClassRanges, p_codepoint); }

bool KyUnicodeIsWordBoundary(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d) {
  int a = KyUnicodeGetWordBreakClass(p_a);
  int b = KyUnicodeGetWordBreakClass(p_b);
  int c = KyUnicodeGetWordBreakClass(p_c);
  int d = KyUnicodeGetWordBreakClass(p_d);

  auto t_is_letter_or_number = [](int k) { return k == kKyWordALetter || k == kKyWordNumeric; };

  // Runs of one kind, and letters with digits.
  if (b == c && (b == kKyWordKatakana || b == kKyWordALetter || b == kKyWordNumeric)) return false;
  if (t_is_letter_or_number(b) && t_is_letter_or_number(c)) return false;

  // Letter, (MidLetter | MidNumLet), letter.
  auto t_is_mid_letter = [](int k) { return k == kKyWordMidLetter || k == kKyWordMidNumLet; };
  if (b == kKyWordALetter && t_is_mid_letter(c) && d == kKyWordALetter) return false;
  if (a == kKyWordALetter && t_is_mid_letter(b) && c == kKyWordALetter) return false;

  // Digit, (MidNum | MidNumLet), digit.
  auto t_is_mid_num = [](int k) { return k == kKyWordMidNum || k == kKyWordMidNumLet; };
  if (b == kKyWordNumeric && t_is_mid_num(c) && d == kKyWordNumeric) return false;
  if (a == kKyWordNumeric && t_is_mid_num(b) && c == kKyWordNumeric) return false;

  // Connector punctuation binds on both sides.
  if (c == kKyWordExtendNumLet &&
      (b == kKyWordKatakana || b == kKyWordALetter || b == kKyWordNumeric || b == kKyWordExtendNumLet))
    return false;
  if (b == kKyWordExtendNumLet && (c == kKyWordKatakana || c == kKyWordALetter || c == kKyWordNumeric))
    return false;

  return true;
}

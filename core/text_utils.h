// Small text operations shared by the language, the object model and the
// built-in functions: booleans and flag words from script text, case mapping
// into buffers, substring search, the offset of a word, item or line in a text,
// object names written with their type word, line splitting, base64 and URL
// coding, and the one stable sort behind every sort of the runtime.
//
// Case: lowering follows the caseless rule of string slices (the native
// character table); upper-casing uses the same table's upper-case map. Only
// the international sort asks the C library (strcoll under the locale chosen
// at start-up).
//
// Every operation takes text with its length and never reads past it.
#ifndef KY_CORE_TEXT_UTILS_H
#define KY_CORE_TEXT_UTILS_H

#include <cstdint>

#include "core/string_slice.h"

class KyEvalContext;
struct KyName;

// "true" or "false" (exactly, caselessly). False for any other text, with the
// value untouched.
bool KyStringToBoolean(const KyStringSlice &p_text, bool &r_value);
// Decimal digits only (no sign, point or spaces) whose value fits 32 bits.
// False for any other text, with the value untouched.
bool KyStringToUnsigned(const KyStringSlice &p_text, uint32_t &r_value);
// "true" sets the bits of the mask, "false" clears them; changed tells whether
// the word is now different. False (word untouched) for any other text.
bool KyStringSetFlag(const KyStringSlice &p_text, uint32_t &x_flags, uint32_t p_mask, bool &r_changed);
// "down" for true, "up" for false.
const char *KyDirectionName(bool p_down);

// Copy the slice's bytes into a destination of at least its length (no NUL is
// added), lowered or upper-cased on the way.
void KyStringLowerCopy(char *r_destination, const KyStringSlice &p_text);
void KyStringUpperCopy(char *r_destination, const KyStringSlice &p_text);
char KyCharUpper(char p_char);

// The first offset of the needle in the haystack; the offset is 0 when there
// is none (also for an empty needle or haystack).
bool KyStringFind(const KyStringSlice &p_needle, const KyStringSlice &p_haystack, uint32_t &r_offset,
                  bool p_case_sensitive);

// The number (from 1) of the first word, line or item of the haystack that
// holds the context's string (equals it with whole matches), 0 for none. The
// number becomes the context's value and is also handed out. Chunk types:
// 60 line (lineDelimiter), 62 word, any other the itemDelimiter.
void KyChunkOffset(KyEvalContext &x_context, const KyStringSlice &p_haystack, bool p_whole_matches,
                   uint32_t p_chunk_type, uint32_t &r_offset);

// True when the slice names the object: the name itself, or the type word of
// the object type code followed somewhere by the name in double quotes
// (button "OK").
bool KyStringMatchesName(const KyStringSlice &p_text, uint32_t p_type, KyName *p_name);

// The bytes before the first occurrence of the byte, and those after it;
// without one, the whole slice and an empty tail. Always true.
bool KyStringSliceSplitAt(const KyStringSlice &p_text, char p_byte, KyStringSlice &r_head, KyStringSlice &r_tail);

// One line of a split text: where it starts and its length in bytes, the line
// feed excluded.
struct KyTextLine {
  const char *start;
  uint32_t length;
};
// Splits at line feeds (16-bit line feeds with p_wide). Frees any array given
// in (KyMemoryFree) and hands out a new one, null for no lines. A final line
// feed starts no empty line. False only when out of memory (no lines then).
bool KyTextSplitLines(const KyStringSlice &p_text, KyTextLine *&x_lines, uint32_t &r_count, bool p_wide);

// A record of the stable sort. The caller fills the key (text sorts) or the
// number (numeric and dateTime sorts); payload and spare ride along.
struct KySortRecord {
  const char *key;
  double number;
  void *payload;
  uintptr_t spare;
};
enum KySortType : uint32_t {
  kKySortTypeText = 7,
  kKySortTypeNumeric = 8,
  kKySortTypeInternational = 9,
  kKySortTypeDateTime = 10,
};
// The key of a piece that has no number: it sorts first in ascending order.
constexpr double kKySortLowestKey = -1.7976931348623157e308;
enum KySortDirection : uint32_t {
  kKySortAscending = 11,
  kKySortDescending = 12,
};
// Records that compare equal keep their order in both directions. False only
// when out of memory, with the records as they were.
bool KySortRecords(KySortRecord *x_records, uint32_t p_count, uint32_t p_direction, uint32_t p_type);

// Each replaces the context's text (a number gets its text first, an array
// counts as empty) by its coded form and leaves a string. False only when out
// of memory, with the value as it was.
bool KyBase64Encode(KyEvalContext &x_context);
bool KyBase64Decode(KyEvalContext &x_context);
bool KyUrlEncode(KyEvalContext &x_context);
bool KyUrlDecodeText(KyEvalContext &x_context);

// Caseless equality of two NUL-terminated texts, each either native or (with
// its flag) UTF-16 in machine order, which is made native first. A null text
// counts as empty.
bool KyTextIsEqualToCaseless(const char *p_left, bool p_left_wide, const char *p_right, bool p_right_wide);

#endif

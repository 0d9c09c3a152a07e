// Text utilities. The coding routines work in place where their output can
// never outgrow their input (base64 and URL decoding: every step writes no
// more bytes than it has read), and build a new block first where it can
// (encoding), so the old text stays valid until the new one is complete.
#include "core/text_utils.h"

#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "platform/host/charclass.h"

namespace {

// Any chunk type other than these two is handled as text split by the context's item delimiter.
constexpr uint32_t kChunkTypeLine = 60;
constexpr uint32_t kChunkTypeWord = 62;

// The largest text the coders make: what an evaluation context can hold.
constexpr uint64_t kMaxOutput = 0xFFFFFE00u;

// Has to stay a multiple of 4: the encoder turns it into 72 / 4 * 3 = 54 input bytes a line, and
// only whole groups may end a line.
constexpr uint32_t kBase64LineLength = 72;

// A character's position is its six-bit value; Base64ValueOf is the inverse and has to change with
// it.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHexDigits[] = "0123456789ABCDEF";

inline uint8_t Fold(char p_char) { return KyCharFold(static_cast<uint8_t>(p_char)); }

// The caller has already matched the lengths: p_length bytes are read from both sides.
inline bool SliceIsEqual(const char *p_left, const char *p_right, uint32_t p_length, bool p_case_sensitive) {
  if (p_case_sensitive) return memcmp(p_left, p_right, p_length) == 0;
  return KyMemoryCompareCaseless(p_left, p_right, p_length) == 0;
}

// The type word of an object type, as scripts write it before a quoted name.
const char *ObjectTypeName(uint32_t p_type) {
  // A type without a word here gives null, and KyStringMatchesName then accepts only the bare name
  // for it.
  switch (p_type) {
    case 41: return "stack";
    case 42: return "audioclip";
    case 43: return "videoclip";
    case 45: return "card";
    case 47: return "group";
    case 48: return "control";
    case 49: return "button";
    case 51: return "scrollbar";
    case 52: return "player";
    case 53: return "image";
    case 54: return "graphic";
    case 55: return "eps";
    case 56: return "magnifier";
    case 57: return "colorpalette";
    case 58: return "field";
    default: return nullptr;
  }
}

// A word: a run up to the next white space, or a double-quoted run through
// its closing quote (or up to a line feed when the quote is not closed on
// its line). Answers the end of the word that starts at p_start.
uint32_t WordEnd(const char *p_chars, uint32_t p_length, uint32_t p_start) {
  // Starting one past p_start means the answer is always beyond it, so WordOffset makes progress.
  // A quote matters only as the first byte: "ab"c is two words without a space between them, while
  // a"b c" breaks at the space.
  uint32_t i = p_start + 1;
  if (p_chars[p_start] == '"') {
    while (i < p_length && p_chars[i] != '"' && p_chars[i] != '\n') i++;
    if (i < p_length && p_chars[i] == '"') i++;
    return i;
  }
  while (i < p_length && !KyCharIsSpace(static_cast<uint8_t>(p_chars[i]))) i++;
  return i;
}

// Answers the 1-based number of the first matching word, 0 for none. The quotes belong to the
// word: looking for b in the text a "b c" b gives 3 for whole matches, since the second word is
// five bytes long, but 2 when a match inside a word is enough. An empty needle matches no word.
uint32_t WordOffset(const KyStringSlice &p_needle, const KyStringSlice &p_haystack, bool p_whole,
                    bool p_case_sensitive) {
  const char *t_chars = p_haystack.chars;
  uint32_t t_length = p_haystack.length;
  uint32_t t_number = 0;
  uint32_t i = 0;
  for (;;) {
    while (i < t_length && KyCharIsSpace(static_cast<uint8_t>(t_chars[i]))) i++;
    if (i >= t_length) return 0;
    uint32_t t_end = WordEnd(t_chars, t_length, i);
    t_number++;
    KyStringSlice t_word = KyStringSliceMake(t_chars + i, t_end - i);
    bool t_match;
    if (p_whole) {
      t_match = t_word.length == p_needle.length && SliceIsEqual(t_word.chars, p_needle.chars, t_word.length,
                                                                 p_case_sensitive);
    } else {
      uint32_t t_offset;
      t_match = KyStringFind(p_needle, t_word, t_offset, p_case_sensitive);
    }
    if (t_match) return t_number;
    i = t_end;
  }
}

uint32_t CountByte(const char *p_chars, uint32_t p_length, char p_byte) {
  uint32_t t_count = 0;
  for (uint32_t i = 0; i < p_length; i++)
    if (p_chars[i] == p_byte) t_count++;
  return t_count;
}

// Answers the 1-based number of the chunk in which the match begins, 0 for none. With b in ab,b,c
// and a comma, a partial match is found at offset 1 and gives 1. A whole match rejects that place
// because a stands before it, goes on from the comma at 2, finds offset 3 and counts one comma
// before it, which gives 2.
uint32_t DelimitedOffset(const KyStringSlice &p_needle, const KyStringSlice &p_haystack, char p_delimiter,
                         bool p_whole, bool p_case_sensitive) {
  const char *t_chars = p_haystack.chars;
  uint32_t t_length = p_haystack.length;
  uint32_t t_start = 0;
  for (;;) {
    uint32_t t_found;
    KyStringSlice t_rest = KyStringSliceMake(t_chars + t_start, t_length - t_start);
    if (!KyStringFind(p_needle, t_rest, t_found, p_case_sensitive)) return 0;
    uint32_t t_match = t_start + t_found;
    uint32_t t_after = t_match + p_needle.length;
    // A whole match needs a delimiter or an end of the text on both sides. The needle may hold
    // delimiters itself, so b,c fills two chunks of a,b,c and answers the first one, 2.
    bool t_fills = (t_match == 0 || t_chars[t_match - 1] == p_delimiter) &&
                   (t_after == t_length || t_chars[t_after] == p_delimiter);
    if (!p_whole || t_fills) return 1 + CountByte(t_chars, t_match, p_delimiter);
    // Go on from the first delimiter at or after the match, so that a match
    // right behind it begins a chunk. A needle that itself begins with the
    // delimiter would find the same place again: then step past it.
    const void *t_next = memchr(t_chars + t_match, static_cast<unsigned char>(p_delimiter), t_length - t_match);
    if (t_next == nullptr) return 0;
    uint32_t t_delimiter = static_cast<uint32_t>(static_cast<const char *>(t_next) - t_chars);
    if (t_delimiter == t_start) {
      t_next = memchr(t_chars + t_delimiter + 1, static_cast<unsigned char>(p_delimiter),
                      t_length - t_delimiter - 1);
      if (t_next == nullptr) return 0;
      t_delimiter = static_cast<uint32_t>(static_cast<const char *>(t_next) - t_chars);
    }
    t_start = t_delimiter;
  }
}

// The text a coder works on; an array has none.
KyStringSlice ContextText(KyEvalContext &x_context) {
  // The slice is a view of the context's text, so callers finish with it before they give the
  // context a new value.
  if (!x_context.ensurestring()) return KyStringSliceMake("", 0);
  return x_context.getstring();
}

// The context's text, owned, so that it can be rewritten in place. Null
// chars with length 0 is a valid empty answer.
bool OwnedContextText(KyEvalContext &x_context, char *&r_chars, uint32_t &r_length) {
  // A value that cannot be made a string is replaced by empty text, so false from here means only
  // that owning the text failed.
  if (!x_context.ensurestring()) x_context.setstaticchars("", 0);
  // Ownership comes before the slice is taken, because the callers write through the pointer; the
  // const_cast below relies on it.
  if (!x_context.ownstring()) return false;
  KyStringSlice t_text = x_context.getstring();
  r_chars = const_cast<char *>(t_text.chars);
  r_length = t_text.length;
  return true;
}

// The result is signed so that -1 can mark a byte outside the alphabet; the padding character is
// one of those and is recognised by the decoder itself.
constexpr int8_t Base64ValueOf(uint32_t p_char) {
  return p_char >= 'A' && p_char <= 'Z'   ? static_cast<int8_t>(p_char - 'A')
         : p_char >= 'a' && p_char <= 'z' ? static_cast<int8_t>(p_char - 'a' + 26)
         : p_char >= '0' && p_char <= '9' ? static_cast<int8_t>(p_char - '0' + 52)
         : p_char == '+'                  ? 62
         : p_char == '/'                  ? 63
                                          : -1;
}

struct Base64Table {
  // One entry for every value of a byte, filled at compile time, so a uint8_t index needs no range
  // check.
  int8_t values[256];
  constexpr Base64Table() : values() {
    for (uint32_t i = 0; i < 256; i++) values[i] = Base64ValueOf(i);
  }
};
constexpr Base64Table kBase64Values;

inline int Base64Value(uint8_t p_char) { return kBase64Values.values[p_char]; }

// Writes the bytes of a group with p_filled places given (the rest padding).
uint32_t Base64Flush(const uint8_t p_values[4], uint32_t p_filled, char *r_out) {
  // One character carries only six bits, too few for a byte, so a lone leftover yields nothing.
  if (p_filled < 2) return 0;
  // The four six-bit values make 24 bits, first value on top. For TWE= the values are 19, 22 and
  // 4, the bits are 0x4D6100, and with three places filled the bytes 0x4D and 0x61 come out.
  uint32_t t_bits = (static_cast<uint32_t>(p_values[0]) << 18) | (static_cast<uint32_t>(p_values[1]) << 12) |
                    (static_cast<uint32_t>(p_values[2]) << 6) | p_values[3];
  r_out[0] = static_cast<char>(t_bits >> 16);
  if (p_filled == 2) return 1;
  r_out[1] = static_cast<char>(t_bits >> 8);
  if (p_filled == 3) return 2;
  r_out[2] = static_cast<char>(t_bits);
  return 3;
}

// Only the unreserved bytes of form encoding stay; anything else, including
// letters beyond ASCII, is escaped so the result is always a valid URL part.
inline bool UrlKeeps(uint8_t p_char) {
  // Space and line feed are not kept either; KyUrlEncode gives them forms of their own.
  return (p_char >= 'a' && p_char <= 'z') || (p_char >= 'A' && p_char <= 'Z') || (p_char >= '0' && p_char <= '9') ||
         p_char == '*' || p_char == '-' || p_char == '.' || p_char == '_';
}

// A byte that is no hexadecimal digit counts as 0, so a malformed escape still decodes to some
// byte.
inline uint8_t HexValue(uint8_t p_char) {
  if (p_char >= '0' && p_char <= '9') return static_cast<uint8_t>(p_char - '0');
  if (p_char >= 'a' && p_char <= 'f') return static_cast<uint8_t>(p_char - 'a' + 10);
  if (p_char >= 'A' && p_char <= 'F') return static_cast<uint8_t>(p_char - 'A' + 10);
  return 0;
}

// The two text types look only at key, which must be NUL-terminated, with null ordering as empty
// text; every other type looks only at number.
int CompareRecords(const KySortRecord &p_left, const KySortRecord &p_right, uint32_t p_type) {
  if (p_type == kKySortTypeText || p_type == kKySortTypeInternational) {
    const char *t_left = p_left.key != nullptr ? p_left.key : "";
    const char *t_right = p_right.key != nullptr ? p_right.key : "";
    // strcmp orders by unsigned bytes; strcoll follows the locale selected at
    // start-up.
    return p_type == kKySortTypeText ? strcmp(t_left, t_right) : strcoll(t_left, t_right);
  }
  if (p_left.number < p_right.number) return -1;
  if (p_left.number > p_right.number) return 1;
  return 0;
}

// Top-down merge sort; the left record wins every tie, which keeps it stable
// in both directions.
void MergeSort(KySortRecord *x_records, KySortRecord *p_temp, uint32_t p_count, bool p_descending,
               uint32_t p_type) {
  if (p_count < 2) return;
  uint32_t t_half = p_count / 2;
  // Both halves can share p_temp because each call copies its result back into x_records before it
  // returns.
  MergeSort(x_records, p_temp, t_half, p_descending, p_type);
  MergeSort(x_records + t_half, p_temp, p_count - t_half, p_descending, p_type);
  uint32_t l = 0, r = t_half, o = 0;
  while (l < t_half && r < p_count) {
    int t_order = CompareRecords(x_records[l], x_records[r], p_type);
    // Descending order turns the test round instead of reversing the result, so equal records keep
    // their input order there too.
    bool t_left = p_descending ? t_order >= 0 : t_order <= 0;
    p_temp[o++] = t_left ? x_records[l++] : x_records[r++];
  }
  while (l < t_half) p_temp[o++] = x_records[l++];
  while (r < p_count) p_temp[o++] = x_records[r++];
  KyMemoryCopy(x_records, p_temp, sizeof(KySortRecord) * p_count);
}

// A NUL-terminated text as native bytes in a context.
bool LoadNative(KyEvalContext &r_context, const char *p_text, bool p_wide) {
  // Null loads as empty text, so the comparison built on this treats null and an empty string as
  // equal.
  if (p_text == nullptr) {
    r_context.setstaticchars("", 0);
    return true;
  }
  if (!p_wide) {
    r_context.setstaticcstring(p_text);
    return true;
  }
  // Counts units up to the terminating zero unit. Each is fetched with memcpy because a char
  // pointer need not be aligned for 16-bit reads.
  uint32_t t_units = 0;
  for (;;) {
    uint16_t t_unit;
    memcpy(&t_unit, p_text + static_cast<size_t>(t_units) * 2, 2);
    if (t_unit == 0) break;
    t_units++;
  }
  // The conversion replaces the context's contents, so the UTF-16 bytes are copied in first and
  // the caller's text stays as it was.
  if (!r_context.copybytes(p_text, t_units * 2)) return false;
  return r_context.unicodetonative();
}

}  // namespace

// Accepts decimal digits only: no sign, space or empty text. Leading zeros are allowed, and
// r_value is written only on success.
bool KyStringToUnsigned(const KyStringSlice &p_text, uint32_t &r_value) {
  if (p_text.length == 0) return false;
  uint64_t t_value = 0;
  for (uint32_t i = 0; i < p_text.length; i++) {
    char t_char = p_text.chars[i];
    if (t_char < '0' || t_char > '9') return false;
    // The limit is tested after every digit, so the 64-bit value is at most 4294967295 * 10 + 9
    // here and cannot wrap; 4294967296 is refused at its last digit.
    t_value = t_value * 10 + static_cast<uint32_t>(t_char - '0');
    if (t_value > UINT32_MAX) return false;
  }
  r_value = static_cast<uint32_t>(t_value);
  return true;
}

// The whole text has to be the word, in either case; surrounding spaces make it fail, and r_value
// is then left alone.
bool KyStringToBoolean(const KyStringSlice &p_text, bool &r_value) {
  static const KyStringSlice s_true = {"true", 4};
  static const KyStringSlice s_false = {"false", 5};
  if (p_text.isequalto(s_true)) {
    r_value = true;
    return true;
  }
  if (p_text.isequalto(s_false)) {
    r_value = false;
    return true;
  }
  return false;
}

// Sets or clears all bits of p_mask together. With flags 6, mask 2 and the text false, the flags
// become 4 and r_changed is true. Text that is no boolean leaves both outputs untouched.
bool KyStringSetFlag(const KyStringSlice &p_text, uint32_t &x_flags, uint32_t p_mask, bool &r_changed) {
  bool t_value;
  if (!KyStringToBoolean(p_text, t_value)) return false;
  uint32_t t_flags = t_value ? (x_flags | p_mask) : (x_flags & ~p_mask);
  r_changed = t_flags != x_flags;
  x_flags = t_flags;
  return true;
}

const char *KyDirectionName(bool p_down) { return p_down ? "down" : "up"; }

// Writes exactly p_text.length bytes and no terminator, so the caller provides the room and adds a
// NUL if one is needed.
void KyStringLowerCopy(char *r_destination, const KyStringSlice &p_text) {
  for (uint32_t i = 0; i < p_text.length; i++) r_destination[i] = static_cast<char>(Fold(p_text.chars[i]));
}

void KyStringUpperCopy(char *r_destination, const KyStringSlice &p_text) {
  for (uint32_t i = 0; i < p_text.length; i++) r_destination[i] = KyCharUpper(p_text.chars[i]);
}

char KyCharUpper(char p_char) { return static_cast<char>(KyCharFoldUpper(static_cast<uint8_t>(p_char))); }

// Finds the first occurrence. An empty needle is never found, and r_offset is 0 on failure as well
// as for a match at the start, so callers must test the answer.
bool KyStringFind(const KyStringSlice &p_needle, const KyStringSlice &p_haystack, uint32_t &r_offset,
                  bool p_case_sensitive) {
  r_offset = 0;
  uint32_t t_needle = p_needle.length;
  uint32_t t_haystack = p_haystack.length;
  // This also keeps t_haystack - t_needle in the loops below from wrapping.
  if (t_needle == 0 || t_haystack == 0 || t_haystack < t_needle) return false;
  const char *t_chars = p_haystack.chars;
  if (p_case_sensitive) {
    char t_first = p_needle.chars[0];
    for (uint32_t i = 0; i <= t_haystack - t_needle; i++) {
      if (t_chars[i] == t_first && memcmp(t_chars + i, p_needle.chars, t_needle) == 0) {
        r_offset = i;
        return true;
      }
    }
    return false;
  }
  // The folded first byte is a cheap filter before the full comparison. Fold has to agree with the
  // caseless rule: two bytes equal there but folded differently here would hide a match.
  uint8_t t_first = Fold(p_needle.chars[0]);
  for (uint32_t i = 0; i <= t_haystack - t_needle; i++) {
    if (Fold(t_chars[i]) == t_first && KyMemoryCompareCaseless(t_chars + i, p_needle.chars, t_needle) == 0) {
      r_offset = i;
      return true;
    }
  }
  return false;
}

// The needle is the context's own text, and the context's value is replaced by the chunk number
// found, 0 for none.
void KyChunkOffset(KyEvalContext &x_context, const KyStringSlice &p_haystack, bool p_whole_matches,
                   uint32_t p_chunk_type, uint32_t &r_offset) {
  KyStringSlice t_needle = ContextText(x_context);
  bool t_case_sensitive = x_context.getcasesensitive();
  uint32_t t_number;
  if (p_chunk_type == kChunkTypeWord) {
    t_number = WordOffset(t_needle, p_haystack, p_whole_matches, t_case_sensitive);
  } else {
    char t_delimiter = p_chunk_type == kChunkTypeLine ? x_context.getlinedelimiter() : x_context.getitemdelimiter();
    t_number = DelimitedOffset(t_needle, p_haystack, t_delimiter, p_whole_matches, t_case_sensitive);
  }
  r_offset = t_number;
  // Comes last, because the needle is a view of the text that this replaces.
  x_context.setnumber(static_cast<double>(t_number));
}

// Accepts the bare name, or the type's word followed by the name in quotes, all caselessly. For
// button "OK" and the name OK, the first quote is at 7 and the closing one must be at 7 + 1 + 2 =
// 10. An empty name or text never matches.
bool KyStringMatchesName(const KyStringSlice &p_text, uint32_t p_type, KyName *p_name) {
  if (p_name == nullptr || KyNameIsEmpty(p_name) || p_text.length == 0) return false;
  KyStringSlice t_name = KyNameGetSlice(p_name);
  if (t_name.isequalto(p_text)) return true;
  const void *t_found = memchr(p_text.chars, '"', p_text.length);
  if (t_found == nullptr) return false;
  uint32_t t_quote = static_cast<uint32_t>(static_cast<const char *>(t_found) - p_text.chars);
  // Computed in 64 bits so that a long name cannot wrap the sum; the range check then also covers
  // the name comparison below.
  uint64_t t_close = static_cast<uint64_t>(t_quote) + 1 + t_name.length;
  if (t_close >= p_text.length || p_text.chars[t_close] != '"') return false;
  if (KyMemoryCompareCaseless(p_text.chars + t_quote + 1, t_name.chars, t_name.length) != 0) return false;
  const char *t_type = ObjectTypeName(p_type);
  if (t_type == nullptr) return false;
  uint32_t t_type_length = static_cast<uint32_t>(strlen(t_type));
  // The word must fit before the opening quote, otherwise the comparison would run into the quoted
  // name.
  return t_type_length <= t_quote && KyMemoryCompareCaseless(p_text.chars, t_type, t_type_length) == 0;
}

// Splits at the first p_byte and drops it: a=b=c at = gives a and b=c. Both results point into
// p_text. r_head must be a different object from p_text, since it is written before the tail is
// computed from p_text.
bool KyStringSliceSplitAt(const KyStringSlice &p_text, char p_byte, KyStringSlice &r_head, KyStringSlice &r_tail) {
  const void *t_found =
      p_text.length != 0 ? memchr(p_text.chars, static_cast<unsigned char>(p_byte), p_text.length) : nullptr;
  if (t_found == nullptr) {
    r_head = p_text;
    // Without the byte the tail is empty but its pointer is never null. The answer is true here as
    // well, so it does not tell whether the byte was found.
    r_tail = KyStringSliceMake(p_text.chars != nullptr ? p_text.chars + p_text.length : "", 0);
    return true;
  }
  uint32_t t_at = static_cast<uint32_t>(static_cast<const char *>(t_found) - p_text.chars);
  r_head = KyStringSliceMake(p_text.chars, t_at);
  r_tail = KyStringSliceMake(p_text.chars + t_at + 1, p_text.length - t_at - 1);
  return true;
}

// The lines borrow from p_text, so the text must outlive them; only the array is allocated. The
// old array is freed first, so x_lines must come in null or hold an earlier result. After a
// failure it is null and the count 0.
bool KyTextSplitLines(const KyStringSlice &p_text, KyTextLine *&x_lines, uint32_t &r_count, bool p_wide) {
  KyMemoryFree(x_lines);
  x_lines = nullptr;
  r_count = 0;
  uint32_t t_unit = p_wide ? 2 : 1;
  // An odd last byte is no whole UTF-16 unit and is dropped.
  uint32_t t_length = p_wide ? (p_text.length & ~1u) : p_text.length;
  if (t_length == 0) return true;
  const char *t_chars = p_text.chars;
  auto t_is_line_feed = [&](uint32_t p_at) {
    if (!p_wide) return t_chars[p_at] == '\n';
    uint16_t t_value;
    memcpy(&t_value, t_chars + p_at, 2);
    return t_value == 10;
  };

  // A line feed in the last unit is left out of the count, because it ends the last line and
  // starts no new one. The four bytes of a, feed, b, feed count as 2, which is what the loop below
  // fills.
  uint32_t t_count = 1;
  for (uint32_t i = 0; i + t_unit < t_length; i += t_unit)
    if (t_is_line_feed(i)) t_count++;

  KyTextLine *t_lines;
  if (!KyMemoryNewArray(t_count, t_lines)) return false;
  uint32_t t_line = 0;
  uint32_t t_start = 0;
  for (uint32_t i = 0; i < t_length; i += t_unit) {
    if (!t_is_line_feed(i)) continue;
    t_lines[t_line].start = t_chars + t_start;
    t_lines[t_line].length = i - t_start;
    t_line++;
    t_start = i + t_unit;
  }
  // Only text after the last line feed makes this line; a text ending in a feed has none.
  if (t_start < t_length) {
    t_lines[t_line].start = t_chars + t_start;
    t_lines[t_line].length = t_length - t_start;
    t_line++;
  }
  x_lines = t_lines;
  r_count = t_line;
  return true;
}

// Any direction but kKySortDescending sorts ascending. The temporary array is the only allocation,
// so a false answer leaves the records in their old order.
bool KySortRecords(KySortRecord *x_records, uint32_t p_count, uint32_t p_direction, uint32_t p_type) {
  if (p_count < 2) return true;
  KySortRecord *t_temp;
  if (!KyMemoryNewArray(p_count, t_temp)) return false;
  KyOwnedBlock<KySortRecord[]> t_owned_temp(t_temp);
  MergeSort(x_records, t_temp, p_count, p_direction == kKySortDescending, p_type);
  return true;
}

// Replaces the text by its base64 form, with a line feed after every full 72 characters, even when
// nothing follows. The result is built in a separate block, since it is longer than the input
// being read.
bool KyBase64Encode(KyEvalContext &x_context) {
  KyStringSlice t_text = ContextText(x_context);
  if (t_text.length == 0) {
    x_context.setstaticchars("", 0);
    return true;
  }
  // Every started group of three bytes takes four characters: 55 bytes give 19 groups, 76
  // characters and one line feed, 77 in all. The sum is done in 64 bits, so the limit is tested
  // before anything is narrowed.
  uint64_t t_chars = (static_cast<uint64_t>(t_text.length) + 2) / 3 * 4;
  uint64_t t_size = t_chars + t_chars / kBase64LineLength;
  if (t_size > kMaxOutput) return false;
  char *t_out;
  if (!KyMemoryAllocate(static_cast<size_t>(t_size), t_out)) return false;

  const uint8_t *t_in = reinterpret_cast<const uint8_t *>(t_text.chars);
  uint32_t t_length = t_text.length;
  uint32_t o = 0;
  uint32_t t_line = 0;
  uint32_t i = 0;
  // Whole lines first: 54 bytes give 72 characters and the line feed.
  constexpr uint32_t kLineBytes = kBase64LineLength / 4 * 3;
  for (; t_length - i >= kLineBytes; i += kLineBytes) {
    for (uint32_t j = i; j < i + kLineBytes; j += 3) {
      const uint32_t t_bits = static_cast<uint32_t>(t_in[j]) << 16 | static_cast<uint32_t>(t_in[j + 1]) << 8 | t_in[j + 2];
      t_out[o] = kBase64Alphabet[t_bits >> 18];
      t_out[o + 1] = kBase64Alphabet[(t_bits >> 12) & 63];
      t_out[o + 2] = kBase64Alphabet[(t_bits >> 6) & 63];
      t_out[o + 3] = kBase64Alphabet[t_bits & 63];
      o += 4;
    }
    t_out[o++] = '\n';
  }
  // Fewer than 54 bytes are left, the last group perhaps incomplete. Missing bytes stay zero in
  // t_bits and their characters become padding, so the single byte M gives TQ==.
  for (; i < t_length; i += 3) {
    uint32_t t_left = t_length - i;
    uint32_t t_bits = static_cast<uint32_t>(t_in[i]) << 16;
    if (t_left > 1) t_bits |= static_cast<uint32_t>(t_in[i + 1]) << 8;
    if (t_left > 2) t_bits |= t_in[i + 2];
    char t_group[4] = {kBase64Alphabet[(t_bits >> 18) & 63], kBase64Alphabet[(t_bits >> 12) & 63],
                       t_left > 1 ? kBase64Alphabet[(t_bits >> 6) & 63] : '=',
                       t_left > 2 ? kBase64Alphabet[t_bits & 63] : '='};
    for (char t_char : t_group) {
      t_out[o++] = t_char;
      // Reached when 52 or 53 bytes are left: they fill 18 groups, exactly one line, and the size
      // above has already counted this line feed.
      if (++t_line == kBase64LineLength) {
        t_out[o++] = '\n';
        t_line = 0;
      }
    }
  }
  x_context.grabbuffer(t_out, o);
  return true;
}

// Decodes in place through t_in and t_chars, two views of the same buffer. Writing never catches
// up with reading, because every three bytes written follow at least four read.
bool KyBase64Decode(KyEvalContext &x_context) {
  char *t_chars;
  uint32_t t_length;
  if (!OwnedContextText(x_context, t_chars, t_length)) return false;
  uint8_t t_values[4] = {0, 0, 0, 0};
  uint32_t t_filled = 0;
  uint32_t o = 0;
  bool t_stopped = false;
  const uint8_t *t_in = reinterpret_cast<const uint8_t *>(t_chars);
  for (uint32_t i = 0; i < t_length && !t_stopped; i++) {
    // A whole group of four alphabet characters at a group's start: the
    // common case, three bytes at once (the output never overtakes i).
    if (t_filled == 0 && t_length - i >= 4) {
      const int t_a = Base64Value(t_in[i]), t_b = Base64Value(t_in[i + 1]), t_c = Base64Value(t_in[i + 2]),
                t_d = Base64Value(t_in[i + 3]);
      // A byte outside the alphabet is -1, and its sign bit survives the OR, so one test covers
      // all four. All four are read before the first write.
      if ((t_a | t_b | t_c | t_d) >= 0) {
        const uint32_t t_bits = static_cast<uint32_t>(t_a) << 18 | static_cast<uint32_t>(t_b) << 12 |
                                static_cast<uint32_t>(t_c) << 6 | static_cast<uint32_t>(t_d);
        t_chars[o++] = static_cast<char>(t_bits >> 16);
        t_chars[o++] = static_cast<char>(t_bits >> 8);
        t_chars[o++] = static_cast<char>(t_bits);
        // The loop's own i++ supplies the fourth step.
        i += 3;
        continue;
      }
    }
    uint8_t t_char = t_in[i];
    if (t_char == '=' || t_char == '\0') {
      // Closes the group; its open places count as padding.
      o += Base64Flush(t_values, t_filled, t_chars + o);
      // Padding ends the decoding and whatever follows is ignored; a NUL closes its group only,
      // and the next character starts a new one.
      t_stopped = t_char == '=';
      t_filled = 0;
      KyMemoryClear(t_values, sizeof(t_values));
      continue;
    }
    int t_value = Base64Value(t_char);
    // Line feeds, spaces and other bytes outside the alphabet are skipped without disturbing the
    // group being filled.
    if (t_value < 0) continue;
    t_values[t_filled++] = static_cast<uint8_t>(t_value);
    if (t_filled == 4) {
      o += Base64Flush(t_values, 4, t_chars + o);
      t_filled = 0;
      KyMemoryClear(t_values, sizeof(t_values));
    }
  }
  // Text that ends without padding still gives the bytes of its last, partly filled group; after
  // padding they have already been written.
  if (!t_stopped) o += Base64Flush(t_values, t_filled, t_chars + o);
  x_context.substring(0, o);
  return true;
}

// Works in two passes, one to measure and one to write. Both have to sort the bytes into the same
// classes, or the block would not fit the output.
bool KyUrlEncode(KyEvalContext &x_context) {
  KyStringSlice t_text = ContextText(x_context);
  const uint8_t *t_in = reinterpret_cast<const uint8_t *>(t_text.chars);
  uint64_t t_size = 0;
  for (uint32_t i = 0; i < t_text.length; i++) {
    uint8_t t_char = t_in[i];
    // Kept bytes and spaces take one byte, a line feed six, the rest three: a, space, b, line feed
    // needs 1 + 1 + 1 + 6 = 9.
    t_size += UrlKeeps(t_char) || t_char == ' ' ? 1 : t_char == '\n' ? 6 : 3;
  }
  if (t_size == 0) {
    x_context.setstaticchars("", 0);
    return true;
  }
  if (t_size > kMaxOutput) return false;
  char *t_out;
  if (!KyMemoryAllocate(static_cast<size_t>(t_size), t_out)) return false;
  uint32_t o = 0;
  for (uint32_t i = 0; i < t_text.length; i++) {
    uint8_t t_char = t_in[i];
    if (UrlKeeps(t_char)) {
      t_out[o++] = static_cast<char>(t_char);
    } else if (t_char == ' ') {
      t_out[o++] = '+';
    } else if (t_char == '\n') {
      // A line feed goes out as an escaped CR LF pair, which KyUrlDecodeText turns back into a
      // single line feed.
      KyMemoryCopy(t_out + o, "%0D%0A", 6);
      o += 6;
    } else {
      t_out[o++] = '%';
      t_out[o++] = kHexDigits[t_char >> 4];
      t_out[o++] = kHexDigits[t_char & 15];
    }
  }
  x_context.grabbuffer(t_out, o);
  return true;
}

// Decodes in place: each step reads at least as many bytes as it writes, so o never passes i. Line
// ends come out as a single line feed, whether they were escaped or raw.
bool KyUrlDecodeText(KyEvalContext &x_context) {
  char *t_chars;
  uint32_t t_length;
  if (!OwnedContextText(x_context, t_chars, t_length)) return false;
  uint32_t o = 0;
  uint32_t i = 0;
  while (i < t_length) {
    char t_char = t_chars[i++];
    if (t_char == '%') {
      // Digits missing at the end of the text count as 0, so a final %4 gives the byte 0x40.
      uint8_t t_high = i < t_length ? HexValue(static_cast<uint8_t>(t_chars[i])) : 0;
      uint8_t t_low = i + 1 < t_length ? HexValue(static_cast<uint8_t>(t_chars[i + 1])) : 0;
      bool t_short = i + 2 > t_length;
      i += 2;
      char t_byte = static_cast<char>((t_high << 4) | t_low);
      // An escaped CR is dropped, so %0D%0A leaves only the line feed.
      if (t_byte != '\r') t_chars[o++] = t_byte;
      // The step of two has carried i past the end of the text here, so nothing is left to read.
      if (t_short) break;
    } else if (t_char == '+') {
      t_chars[o++] = ' ';
    } else if (t_char == '\r') {
      t_chars[o++] = '\n';
      // A raw CR has already become a line feed, so the one following it is swallowed; otherwise
      // CR LF would give two.
      if (i < t_length && t_chars[i] == '\n') i++;
    } else {
      t_chars[o++] = t_char;
    }
  }
  x_context.substring(0, o);
  return true;
}

// Brings both texts to native bytes first, so a wide and a narrow text can be compared under the
// one caseless rule.
bool KyTextIsEqualToCaseless(const char *p_left, bool p_left_wide, const char *p_right, bool p_right_wide) {
  KyEvalContext t_left;
  KyEvalContext t_right;
  // A text that cannot be loaded answers false, the same as texts that differ.
  if (!LoadNative(t_left, p_left, p_left_wide) || !LoadNative(t_right, p_right, p_right_wide)) return false;
  return t_left.getstring().isequalto(t_right.getstring());
}

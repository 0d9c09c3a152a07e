// C strings, string arrays and singly linked lists.
//
// A null string reads as "" wherever that is harmless, so no caller has to
// guard before asking a question of a string it may not have. Every caseless
// operation lowers through the native character table (KyCharLower), never
// through the C library, whose locale cannot classify Windows-1252 bytes.
#include "core/cstring.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "core/memory.h"
#include "core/string_slice.h"
#include "platform/host/charclass.h"

namespace {

// The result can go straight to strlen, strcmp and strstr, which must not be given null. The "" is
// static storage, so it must not be freed or written to.
inline const char *OrEmpty(const char *p_string) { return p_string != nullptr ? p_string : ""; }

// The caseless prefix test shared by the prefix, begins-with and ends-with
// forms: n bytes compared, stopping early where both strings end together.
bool EqualPrefixCaseless(const char *p_left, const char *p_right, uint32_t p_count) {
  for (uint32_t i = 0; i < p_count; i++) {
    uint8_t a = static_cast<uint8_t>(p_left[i]);
    uint8_t b = static_cast<uint8_t>(p_right[i]);
    // The character table is consulted only for bytes that differ as they stand.
    if (a != b && KyCharLower(static_cast<char>(a)) != KyCharLower(static_cast<char>(b))) return false;
    // Going on would read past both terminators. "ab" against "AB" with a count of 5 stops here at
    // the third byte and answers true.
    if (a == 0) return true;
  }
  return true;
}

// Numbers format with "." whatever locale the user runs under.
locale_t FormatLocale() {
  // Made once, on the first call, and kept from then on. A null result means newlocale failed, and
  // formatting then goes on under the thread's current locale.
  static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return s_locale;
}

bool FormatInto(char *r_buffer, size_t p_size, const char *p_format, va_list p_args, int &r_length) {
  locale_t t_locale = FormatLocale();
  // uselocale switches the calling thread only, so other threads keep their own locale meanwhile.
  locale_t t_previous = t_locale != static_cast<locale_t>(0) ? uselocale(t_locale) : static_cast<locale_t>(0);
  r_length = vsnprintf(r_buffer, p_size, p_format, p_args);
  // The thread's locale goes back before the result is judged, so a failed format restores it too.
  if (t_previous != static_cast<locale_t>(0)) uselocale(t_previous);
  return r_length >= 0;
}

// Measures, then formats into a block of the old text plus the new.
bool AppendFormatV(char *&x_string, const char *p_format, va_list p_args) {
  va_list t_measure;
  // vsnprintf uses up the list it is given and the text is formatted twice, so the measuring pass
  // works on a copy and p_args stays fresh for the writing pass.
  va_copy(t_measure, p_args);
  int t_length;
  // With no buffer and a size of 0, vsnprintf writes nothing and returns the length needed,
  // without the terminator.
  bool t_measured = FormatInto(nullptr, 0, p_format, t_measure, t_length);
  va_end(t_measure);
  if (!t_measured) return false;
  size_t t_old = x_string != nullptr ? strlen(x_string) : 0;
  char *t_block;
  // Appending "%d" with 42 to "ab" asks for 2 + 2 + 1 = 5 bytes. The arguments are read again
  // after this call, which may move the block, so none of them may point into x_string.
  if (!KyMemoryReallocate(x_string, t_old + static_cast<size_t>(t_length) + 1, t_block)) return false;
  if (x_string == nullptr) t_block[0] = '\0';
  int t_written;
  FormatInto(t_block + t_old, static_cast<size_t>(t_length) + 1, p_format, p_args, t_written);
  x_string = t_block;
  return true;
}

// The old text, a separator (unless first), then the new text.
bool AppendWithSeparator(char *&x_string, const char *p_text, char p_separator, bool p_first) {
  size_t t_old = x_string != nullptr ? strlen(x_string) : 0;
  size_t t_add = strlen(OrEmpty(p_text));
  // p_first alone decides, not whether there is old text: a null x_string with p_first false gives
  // ",b" for "b". A null p_text after "a" gives "a,", an empty last item.
  size_t t_sep = p_first ? 0 : 1;
  char *t_block;
  if (!KyMemoryReallocate(x_string, t_old + t_sep + t_add + 1, t_block)) return false;
  if (t_sep != 0) t_block[t_old] = p_separator;
  KyMemoryCopy(t_block + t_old + t_sep, OrEmpty(p_text), t_add);
  t_block[t_old + t_sep + t_add] = '\0';
  x_string = t_block;
  return true;
}

}  // namespace

uint32_t KyCStringLength(const char *p_string) {
  return p_string != nullptr ? static_cast<uint32_t>(strlen(p_string)) : 0;
}

bool KyCStringIsEmpty(const char *p_string) { return p_string == nullptr || *p_string == '\0'; }

// Null answers false, but "" answers true because the loop meets no offending character. Signs and
// blanks fail.
bool KyCStringIsDigits(const char *p_string) {
  if (p_string == nullptr) return false;
  for (; *p_string != '\0'; p_string++)
    if (*p_string < '0' || *p_string > '9') return false;
  return true;
}

// r_value is written only on success. An empty string, a sign or a blank makes the whole
// conversion fail.
bool KyCStringToUInt(const char *p_string, uint32_t &r_value) {
  if (KyCStringIsEmpty(p_string)) return false;
  uint32_t t_value = 0;
  for (; *p_string != '\0'; p_string++) {
    if (*p_string < '0' || *p_string > '9') return false;
    uint32_t t_digit = static_cast<uint32_t>(*p_string - '0');
    // Any step past 32 bits fails, not only the ones that wrap below the
    // value before them (9999999999 wraps upward).
    if (t_value > (UINT32_MAX - t_digit) / 10) return false;
    t_value = t_value * 10 + t_digit;
  }
  r_value = t_value;
  return true;
}

int KyCStringCompare(const char *p_left, const char *p_right) {
  int t_result = strcmp(OrEmpty(p_left), OrEmpty(p_right));
  // strcmp promises only the sign of its result, so it is brought down to exactly -1, 0 or 1.
  return t_result < 0 ? -1 : (t_result > 0 ? 1 : 0);
}

int KyCStringCompareNoCase(const char *p_left, const char *p_right) {
  return KyCStringCompareCaseless(OrEmpty(p_left), OrEmpty(p_right));
}

bool KyCStringEqual(const char *p_left, const char *p_right) {
  return strcmp(OrEmpty(p_left), OrEmpty(p_right)) == 0;
}

bool KyCStringEqualCaseless(const char *p_left, const char *p_right) {
  return KyCStringCompareCaseless(OrEmpty(p_left), OrEmpty(p_right)) == 0;
}

bool KyCStringEqualPrefix(const char *p_left, const char *p_right, uint32_t p_count) {
  // strncmp stops at a shared terminator, so p_count may exceed both lengths: "ab" and "ab" with a
  // count of 5 are equal.
  return strncmp(OrEmpty(p_left), OrEmpty(p_right), p_count) == 0;
}

bool KyCStringEqualPrefixCaseless(const char *p_left, const char *p_right, uint32_t p_count) {
  return EqualPrefixCaseless(OrEmpty(p_left), OrEmpty(p_right), p_count);
}

bool KyCStringBeginsWith(const char *p_string, const char *p_prefix) {
  size_t t_length = strlen(OrEmpty(p_string));
  size_t t_prefix = strlen(OrEmpty(p_prefix));
  // The length test comes first so that memcmp stays within p_string. An empty prefix compares no
  // bytes and matches any string.
  return t_length >= t_prefix && memcmp(OrEmpty(p_string), OrEmpty(p_prefix), t_prefix) == 0;
}

bool KyCStringBeginsWithCaseless(const char *p_string, const char *p_prefix) {
  size_t t_length = strlen(OrEmpty(p_string));
  size_t t_prefix = strlen(OrEmpty(p_prefix));
  return t_length >= t_prefix &&
         KyMemoryCompareCaseless(OrEmpty(p_string), OrEmpty(p_prefix), static_cast<uint32_t>(t_prefix)) == 0;
}

bool KyCStringEndsWith(const char *p_string, const char *p_suffix) {
  size_t t_length = strlen(OrEmpty(p_string));
  size_t t_suffix = strlen(OrEmpty(p_suffix));
  // The tail starts at length minus suffix length: 8 - 4 = 4 for "file.txt" and ".txt". Without
  // the length test a longer suffix would start before the string.
  return t_length >= t_suffix && memcmp(OrEmpty(p_string) + t_length - t_suffix, OrEmpty(p_suffix), t_suffix) == 0;
}

bool KyCStringEndsWithCaseless(const char *p_string, const char *p_suffix) {
  size_t t_length = strlen(OrEmpty(p_string));
  size_t t_suffix = strlen(OrEmpty(p_suffix));
  return t_length >= t_suffix && KyMemoryCompareCaseless(OrEmpty(p_string) + t_length - t_suffix, OrEmpty(p_suffix),
                                                         static_cast<uint32_t>(t_suffix)) == 0;
}

bool KyCStringFirstIndexOfChar(const char *p_string, char p_char, uint32_t &r_offset) {
  if (p_string == nullptr) return false;
  // The loop ends at the terminator before comparing it, so a search for '\0' answers false.
  // r_offset is left alone when nothing is found.
  for (const char *t_at = p_string; *t_at != '\0'; t_at++)
    if (*t_at == p_char) {
      r_offset = static_cast<uint32_t>(t_at - p_string);
      return true;
    }
  return false;
}

bool KyCStringLastIndexOfChar(const char *p_string, char p_char, uint32_t &r_offset) {
  if (p_string == nullptr) return false;
  const char *t_found = nullptr;
  for (const char *t_at = p_string; *t_at != '\0'; t_at++)
    if (*t_at == p_char) t_found = t_at;
  if (t_found == nullptr) return false;
  r_offset = static_cast<uint32_t>(t_found - p_string);
  return true;
}

bool KyCStringFirstIndexOf(const char *p_string, const char *p_substring, uint32_t &r_offset) {
  if (p_string == nullptr) return false;
  // strstr finds an empty substring at the start, so a null or empty p_substring gives offset 0,
  // where the last-index form gives the length.
  const char *t_found = strstr(p_string, OrEmpty(p_substring));
  if (t_found == nullptr) return false;
  r_offset = static_cast<uint32_t>(t_found - p_string);
  return true;
}

bool KyCStringLastIndexOf(const char *p_string, const char *p_substring, uint32_t &r_offset) {
  if (p_string == nullptr) return false;
  p_substring = OrEmpty(p_substring);
  // The empty substring occurs at the very end; searching on from one byte
  // after that match would run past the terminator.
  if (*p_substring == '\0') {
    r_offset = static_cast<uint32_t>(strlen(p_string));
    return true;
  }
  const char *t_last = nullptr;
  // Stepping on by one byte, not by the match's length, lets overlapping matches count: "aa" in
  // "aaa" is found at 0 and then at 1, and 1 is the answer.
  for (const char *t_at = strstr(p_string, p_substring); t_at != nullptr; t_at = strstr(t_at + 1, p_substring))
    t_last = t_at;
  if (t_last == nullptr) return false;
  r_offset = static_cast<uint32_t>(t_last - p_string);
  return true;
}

bool KyCStringContains(const char *p_string, const char *p_substring) {
  uint32_t t_offset;
  // A null p_string contains nothing, not even the empty substring.
  return KyCStringFirstIndexOf(p_string, p_substring, t_offset);
}

bool KyCStringClone(const char *p_string, char *&r_copy) {
  // Null is copied as null and counts as success, so an answer of true does not promise a block.
  if (p_string == nullptr) {
    r_copy = nullptr;
    return true;
  }
  return KyCStringCloneSubstring(p_string, static_cast<uint32_t>(strlen(p_string)), r_copy);
}

bool KyCStringCloneSubstring(const char *p_bytes, uint32_t p_count, char *&r_copy) {
  // Null bytes with a count of 0 are accepted and give an allocated empty string, unlike cloning a
  // null string.
  if (p_bytes == nullptr && p_count != 0) return false;
  char *t_copy;
  // The count is widened before 1 is added; in 32 bits, UINT32_MAX + 1 would wrap to 0.
  if (!KyMemoryAllocate(static_cast<size_t>(p_count) + 1, t_copy)) return false;
  KyMemoryCopy(t_copy, p_bytes, p_count);
  t_copy[p_count] = '\0';
  r_copy = t_copy;
  return true;
}

bool KyCStringClone(const char *p_string, KyOwnedBlock<char> &r_copy) {
  char *t_copy;
  if (!KyCStringClone(p_string, t_copy)) return false;
  r_copy.reset(t_copy);
  return true;
}

bool KyCStringCloneSubstring(const char *p_bytes, uint32_t p_count, KyOwnedBlock<char> &r_copy) {
  char *t_copy;
  if (!KyCStringCloneSubstring(p_bytes, p_count, t_copy)) return false;
  r_copy.reset(t_copy);
  return true;
}

bool KyCStringAppend(char *&x_string, const char *p_other) {
  size_t t_old = x_string != nullptr ? strlen(x_string) : 0;
  size_t t_add = strlen(OrEmpty(p_other));
  // An existing block stays as it is when there is nothing to add, but a null x_string goes on and
  // becomes an allocated "".
  if (x_string != nullptr && t_add == 0) return true;
  char *t_block;
  if (!KyMemoryReallocate(x_string, t_old + t_add + 1, t_block)) return false;
  KyMemoryCopy(t_block + t_old, OrEmpty(p_other), t_add);
  t_block[t_old + t_add] = '\0';
  x_string = t_block;
  return true;
}

bool KyCStringFormat(char *&r_string, const char *p_format, ...) {
  va_list t_args;
  va_start(t_args, p_format);
  bool t_done = KyCStringFormatV(r_string, p_format, t_args);
  va_end(t_args);
  return t_done;
}

bool KyCStringFormatV(char *&r_string, const char *p_format, va_list p_args) {
  // Starting from null turns the append into a plain format. The former value of r_string is
  // overwritten, not freed, so a caller that owns a block there must release it first.
  char *t_string = nullptr;
  if (!AppendFormatV(t_string, p_format, p_args)) return false;
  r_string = t_string;
  return true;
}

bool KyCStringAppendFormat(char *&x_string, const char *p_format, ...) {
  va_list t_args;
  va_start(t_args, p_format);
  bool t_done = AppendFormatV(x_string, p_format, t_args);
  va_end(t_args);
  return t_done;
}

bool KyCStringAppendLine(char *&x_string, const char *p_text, bool p_first) {
  return AppendWithSeparator(x_string, p_text, '\n', p_first);
}

bool KyCStringAppendItem(char *&x_string, const char *p_text, bool p_first) {
  return AppendWithSeparator(x_string, p_text, ',', p_first);
}

char *KyCStringTokenize(char *p_string, const char *p_delimiters) {
  // The one piece of remembered state, per thread as the C library keeps it.
  static thread_local char *s_next = nullptr;
  // A non-null p_string starts a new scan and drops the thread's previous one; null carries on
  // with it. The remembered position points into the caller's buffer, which is cut up in place and
  // must live until the scan ends.
  char *t_start = p_string;
  if (t_start == nullptr) {
    if (s_next == nullptr) {
      errno = EINVAL;
      return nullptr;
    }
    t_start = s_next;
  }
  // Reaching the end gives null, so a trailing delimiter yields no empty token: "a,,b," split at
  // "," gives "a", "", "b" and then null. One more call with null sets EINVAL.
  if (*t_start == '\0') {
    s_next = nullptr;
    return nullptr;
  }
  char *t_end = strpbrk(t_start, OrEmpty(p_delimiters));
  if (t_end != nullptr) {
    *t_end = '\0';
    s_next = t_end + 1;
  } else {
    // The position rests on the terminator instead of becoming null, so the next call ends the
    // scan without setting errno.
    s_next = t_start + strlen(t_start);
  }
  return t_start;
}

char KyCharLower(char p_char) {
  // char may be signed, and Windows-1252 has letters above 0x7F, so the table functions get the
  // byte as unsigned.
  uint8_t t_byte = static_cast<uint8_t>(p_char);
  return KyCharIsUpper(t_byte) ? static_cast<char>(KyCharFold(t_byte)) : p_char;
}

bool KyTextUnitEquals(const void *p_position, char p_char, bool p_wide) {
  if (!p_wide) return *static_cast<const char *>(p_position) == p_char;
  uint16_t t_unit;
  // Copying the bytes allows a position that is not aligned for a 16-bit read.
  memcpy(&t_unit, p_position, sizeof t_unit);
  // The byte counts as signed here, so bytes from 0x80 up match no unit.
  return static_cast<int>(t_unit) == static_cast<int>(static_cast<signed char>(p_char));
}

// ---- String arrays ----

bool KyCStringSplit(const char *p_string, char p_separator, char **&r_array, uint32_t &r_count) {
  if (p_string == nullptr) {
    r_array = nullptr;
    r_count = 0;
    return true;
  }
  // Parts number one more than the separators: "a,,b" gives three, the middle one empty, and ""
  // gives one empty part.
  uint32_t t_count = 1;
  for (const char *t_at = p_string; *t_at != '\0'; t_at++)
    if (*t_at == p_separator) t_count++;
  void **t_slots;
  if (!KyMemoryNewPointerArray(t_count, t_slots)) return false;
  char **t_array = reinterpret_cast<char **>(t_slots);
  const char *t_part = p_string;
  for (uint32_t i = 0; i < t_count; i++) {
    const char *t_end = t_part;
    while (*t_end != '\0' && *t_end != p_separator) t_end++;
    if (!KyCStringCloneSubstring(t_part, static_cast<uint32_t>(t_end - t_part), t_array[i])) {
      // Only the slots before i hold copies, so just those are freed, along with the array.
      KyCStringArrayFree(t_array, i);
      return false;
    }
    // After the last part this points one past the terminator, but the count ends the loop before
    // it is read.
    t_part = t_end + 1;
  }
  r_array = t_array;
  r_count = t_count;
  return true;
}

bool KyCStringSplitWords(const char *p_string, char **&r_array, uint32_t &r_count) {
  char **t_array = nullptr;
  uint32_t t_count = 0;
  size_t t_capacity = 0;
  const char *t_at = OrEmpty(p_string);
  for (;;) {
    while (*t_at == ' ') t_at++;
    if (*t_at == '\0') break;
    const char *t_start = t_at;
    // A quoted word keeps its quotes and ends at the closing one even with no blank after it: "a
    // b"c gives "a b" and c. An unclosed quote runs to the end of the text, and a quote inside a
    // word is an ordinary character.
    if (*t_at == '"') {
      t_at++;
      while (*t_at != '\0' && *t_at != '"') t_at++;
      if (*t_at == '"') t_at++;
    } else {
      while (*t_at != '\0' && *t_at != ' ') t_at++;
    }
    if (t_count == t_capacity) {
      // Room grows 4, 8, 16 and so on, as the number of words is not known beforehand.
      size_t t_new_capacity = t_capacity == 0 ? 4 : t_capacity * 2;
      void *t_block = t_array;
      if (!KyMemoryResizeArray(t_new_capacity, sizeof(char *), t_block, t_capacity)) {
        KyCStringArrayFree(t_array, t_count);
        return false;
      }
      t_array = static_cast<char **>(t_block);
    }
    if (!KyCStringCloneSubstring(t_start, static_cast<uint32_t>(t_at - t_start), t_array[t_count])) {
      KyCStringArrayFree(t_array, t_count);
      return false;
    }
    t_count++;
  }
  // A text without words succeeds with a null array and a count of 0.
  r_array = t_array;
  r_count = t_count;
  return true;
}

bool KyCStringJoin(char *const *p_array, uint32_t p_count, char p_separator, char *&r_string) {
  size_t t_length = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    if (i != 0) t_length++;
    // Null elements add no text but keep their separators: "a", null and "b" measure 4 and join as
    // "a,,b". This pass must count just what the second one writes.
    if (p_array != nullptr) t_length += strlen(OrEmpty(p_array[i]));
  }
  char *t_string;
  if (!KyMemoryAllocate(t_length + 1, t_string)) return false;
  char *t_at = t_string;
  for (uint32_t i = 0; i < p_count; i++) {
    if (i != 0) *t_at++ = p_separator;
    const char *t_element = p_array != nullptr ? OrEmpty(p_array[i]) : "";
    size_t t_element_length = strlen(t_element);
    KyMemoryCopy(t_at, t_element, t_element_length);
    t_at += t_element_length;
  }
  *t_at = '\0';
  r_string = t_string;
  return true;
}

bool KyCStringArrayClone(char *const *p_array, uint32_t p_count, char **&r_array) {
  void **t_slots;
  if (!KyMemoryNewPointerArray(p_count, t_slots)) return false;
  char **t_array = reinterpret_cast<char **>(t_slots);
  for (uint32_t i = 0; i < p_count; i++) {
    // Null elements stay null in the copy, and a null p_array gives p_count null slots.
    if (!KyCStringClone(p_array != nullptr ? p_array[i] : nullptr, t_array[i])) {
      KyCStringArrayFree(t_array, i);
      return false;
    }
  }
  r_array = t_array;
  return true;
}

// p_count must cover only filled slots, which is why the failing loops above pass the number of
// copies made so far.
void KyCStringArrayFree(char **p_array, uint32_t p_count) {
  if (p_array == nullptr) return;
  for (uint32_t i = 0; i < p_count; i++) KyMemoryFree(p_array[i]);
  KyMemoryFree(p_array);
}

// ---- Singly linked lists ----
// An unlinked node keeps its next pointer, so a walk may remove the node it
// stands on and still step on.

void KyListAppend(KyListLink *&x_list, KyListLink *p_node) {
  // Walking the links, not the nodes, makes an empty list no special case, since the first link is
  // the list head itself. The node's own next is not cleared: it must be null for the node to be
  // last, or whatever follows it joins the list too.
  KyListLink **t_link = &x_list;
  while (*t_link != nullptr) t_link = &(*t_link)->next;
  *t_link = p_node;
}

void KyListPushFront(KyListLink *&x_list, KyListLink *p_node) {
  p_node->next = x_list;
  x_list = p_node;
}

KyListLink *KyListPopFront(KyListLink *&x_list) {
  KyListLink *t_node = x_list;
  if (t_node == nullptr) return nullptr;
  // The popped node still points at the rest of the list, so clear its next before appending it
  // elsewhere.
  x_list = t_node->next;
  return t_node;
}

void KyListRemove(KyListLink *&x_list, KyListLink *p_node) {
  // Removing the first node rewrites x_list through the same link. A node that is not on the list
  // changes nothing.
  for (KyListLink **t_link = &x_list; *t_link != nullptr; t_link = &(*t_link)->next)
    if (*t_link == p_node) {
      *t_link = p_node->next;
      return;
    }
}

// C strings (NUL-terminated 8-bit text), string arrays, splitting, joining,
// printf-style formatting into allocated strings, and singly linked lists.
// A null string counts as the empty string wherever the operation allows it.
#ifndef KY_CORE_CSTRING_H
#define KY_CORE_CSTRING_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"

uint32_t KyCStringLength(const char *p_string);
bool KyCStringIsEmpty(const char *p_string);
bool KyCStringIsDigits(const char *p_string);
bool KyCStringToUInt(const char *p_string, uint32_t &r_value);
int KyCStringCompare(const char *p_left, const char *p_right);
int KyCStringCompareNoCase(const char *p_left, const char *p_right);
bool KyCStringEqual(const char *p_left, const char *p_right);
bool KyCStringEqualCaseless(const char *p_left, const char *p_right);
bool KyCStringEqualPrefix(const char *p_left, const char *p_right, uint32_t p_count);
bool KyCStringEqualPrefixCaseless(const char *p_left, const char *p_right, uint32_t p_count);
bool KyCStringBeginsWith(const char *p_string, const char *p_prefix);
bool KyCStringBeginsWithCaseless(const char *p_string, const char *p_prefix);
bool KyCStringEndsWith(const char *p_string, const char *p_suffix);
bool KyCStringEndsWithCaseless(const char *p_string, const char *p_suffix);
bool KyCStringFirstIndexOfChar(const char *p_string, char p_char, uint32_t &r_offset);
bool KyCStringLastIndexOfChar(const char *p_string, char p_char, uint32_t &r_offset);
bool KyCStringFirstIndexOf(const char *p_string, const char *p_substring, uint32_t &r_offset);
bool KyCStringLastIndexOf(const char *p_string, const char *p_substring, uint32_t &r_offset);
bool KyCStringContains(const char *p_string, const char *p_substring);
bool KyCStringClone(const char *p_string, char *&r_copy);
bool KyCStringCloneSubstring(const char *p_bytes, uint32_t p_count, char *&r_copy);
// The same, into an owner (which keeps what it held when out of memory).
bool KyCStringClone(const char *p_string, KyOwnedBlock<char> &r_copy);
bool KyCStringCloneSubstring(const char *p_bytes, uint32_t p_count, KyOwnedBlock<char> &r_copy);
bool KyCStringAppend(char *&x_string, const char *p_other);
bool KyCStringFormat(char *&r_string, const char *p_format, ...) __attribute__((format(printf, 2, 3)));
bool KyCStringFormatV(char *&r_string, const char *p_format, va_list p_args);
bool KyCStringAppendFormat(char *&x_string, const char *p_format, ...) __attribute__((format(printf, 2, 3)));
bool KyCStringAppendLine(char *&x_string, const char *p_text, bool p_first);
bool KyCStringAppendItem(char *&x_string, const char *p_text, bool p_first);
// strtok-like: leading delimiters are not skipped, so empty tokens come back.
char *KyCStringTokenize(char *p_string, const char *p_delimiters);
char KyCharLower(char p_char);
bool KyTextUnitEquals(const void *p_position, char p_char, bool p_wide);

bool KyCStringSplit(const char *p_string, char p_separator, char **&r_array, uint32_t &r_count);
bool KyCStringSplitWords(const char *p_string, char **&r_array, uint32_t &r_count);
bool KyCStringJoin(char *const *p_array, uint32_t p_count, char p_separator, char *&r_string);
bool KyCStringArrayClone(char *const *p_array, uint32_t p_count, char **&r_array);
void KyCStringArrayFree(char **p_array, uint32_t p_count);

// Singly linked lists: every node begins with its next pointer. Nodes are
// never allocated or freed here.
struct KyListLink {
  KyListLink *next;
};
void KyListAppend(KyListLink *&x_list, KyListLink *p_node);
void KyListPushFront(KyListLink *&x_list, KyListLink *p_node);
KyListLink *KyListPopFront(KyListLink *&x_list);
void KyListRemove(KyListLink *&x_list, KyListLink *p_node);

#endif

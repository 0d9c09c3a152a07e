// String slices and the caseless rule.
//
// The caseless rule: two bytes compare as unsigned values; only when they
// differ is each lowered through the native character table (a byte the
// table flags upper case becomes its lower-case form, every other byte stays)
// and the lowered pair compared again. The answer is the difference of the
// first pair that still differs, so the sign orders text caselessly by byte
// value. Nothing else folds: no Unicode mapping, no accents, no collation.
#include "core/string_slice.h"

#include <cstring>

#include "core/cstring.h"
#include "core/memory.h"

namespace {

// The lowered difference of two bytes already known to differ.
inline int LoweredDifference(uint8_t p_left, uint8_t p_right) {
  return static_cast<uint8_t>(KyCharLower(static_cast<char>(p_left))) -
         static_cast<uint8_t>(KyCharLower(static_cast<char>(p_right)));
}

}  // namespace

void KyStringSlice::setcstring(const char *p_string) {
  chars = p_string;
  length = KyCStringLength(p_string);
}

bool KyStringSlice::set(const char *p_string) {
  chars = p_string;
  length = KyCStringLength(p_string);
  return true;
}

char *KyStringSlice::clone() const { return KyCStringDuplicateChars(chars, chars != nullptr ? length : 0); }

bool KyStringSlice::isequalexact(const KyStringSlice &p_other) const {
  if (length != p_other.length) return false;
  if (chars == p_other.chars || length == 0) return true;
  // A NUL reached in both at once ends the comparison: equal.
  return strncmp(chars, p_other.chars, length) == 0;
}

bool KyStringSlice::isequalto(const KyStringSlice &p_other) const {
  if (length != p_other.length) return false;
  if (chars == p_other.chars) return true;
  return KyMemoryCompareCaseless(chars, p_other.chars, length) == 0;
}

bool KyStringSlice::isnotequalto(const KyStringSlice &p_other) const { return !isequalto(p_other); }

bool KyStringSlice::findchar(const char *&x_chars, uint32_t &x_length, char p_char, bool p_wide) {
  const char *t_chars = x_chars;
  if (t_chars == nullptr) return false;
  if (!p_wide) {
    const void *t_found = memchr(t_chars, static_cast<unsigned char>(p_char), x_length);
    if (t_found == nullptr) return false;
    const char *t_at = static_cast<const char *>(t_found);
    x_length -= static_cast<uint32_t>(t_at - t_chars);
    x_chars = t_at;
    return true;
  }
  // Whole units only: an odd byte at the end is no unit. The unit is
  // compared with the byte's own value 0x00-0xFF.
  const uint16_t t_wanted = static_cast<uint8_t>(p_char);
  for (uint32_t t_offset = 0; t_offset + 2 <= x_length; t_offset += 2) {
    uint16_t t_unit;
    memcpy(&t_unit, t_chars + t_offset, sizeof t_unit);
    if (t_unit == t_wanted) {
      x_chars = t_chars + t_offset;
      x_length -= t_offset;
      return true;
    }
  }
  return false;
}

KyStringSlice KyStringSliceFromCString(const char *p_string) {
  KyStringSlice t_slice;
  t_slice.setcstring(p_string);
  return t_slice;
}

int KyMemoryCompareCaseless(const void *p_left, const void *p_right, uint32_t p_count) {
  const uint8_t *t_left = static_cast<const uint8_t *>(p_left);
  const uint8_t *t_right = static_cast<const uint8_t *>(p_right);
  for (uint32_t i = 0; i < p_count; i++) {
    if (t_left[i] == t_right[i]) continue;
    int t_difference = LoweredDifference(t_left[i], t_right[i]);
    if (t_difference != 0) return t_difference;
  }
  return 0;
}

int KyCStringCompareCaseless(const char *p_left, const char *p_right) {
  const uint8_t *t_left = reinterpret_cast<const uint8_t *>(p_left != nullptr ? p_left : "");
  const uint8_t *t_right = reinterpret_cast<const uint8_t *>(p_right != nullptr ? p_right : "");
  for (;; t_left++, t_right++) {
    if (*t_left != *t_right) {
      int t_difference = LoweredDifference(*t_left, *t_right);
      if (t_difference != 0) return t_difference;
    } else if (*t_left == 0) {
      return 0;
    }
  }
}

bool KyCStringIsEqualToCaseless(const char *p_left, const char *p_right) {
  if (p_left == p_right) return true;
  if (p_left == nullptr || p_right == nullptr) return false;
  return KyCStringCompareCaseless(p_left, p_right) == 0;
}

bool KyCStringIsEqualTo(const char *p_left, const char *p_right) {
  if (p_left == p_right) return true;
  if (p_left == nullptr || p_right == nullptr) return false;
  return strcmp(p_left, p_right) == 0;
}

bool KyCStringIsEqualToPrefix(const char *p_left, const char *p_right, uint32_t p_count) {
  if (p_left == nullptr || p_right == nullptr) return p_left == p_right;
  return strncmp(p_left, p_right, p_count) == 0;
}

char *KyCStringDuplicate(const char *p_string) {
  if (p_string == nullptr) return nullptr;
  return KyCStringDuplicateChars(p_string, static_cast<uint32_t>(strlen(p_string)));
}

char *KyCStringDuplicateChars(const char *p_bytes, uint32_t p_count) {
  char *t_copy;
  if (!KyCStringCloneSubstring(p_bytes, p_count, t_copy)) return nullptr;
  return t_copy;
}

void *KyMemoryClone(const void *p_bytes, uint32_t p_count) {
  if (p_bytes == nullptr && p_count != 0) return nullptr;
  void *t_copy;
  if (!KyMemoryAllocateCopy(p_bytes, p_count, t_copy)) return nullptr;
  return t_copy;
}

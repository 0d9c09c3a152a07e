// KyStringSlice: the non-owning view of text passed through every layer, and
// the one caseless rule of the runtime: bytes are compared unsigned, and when
// they differ each is lowered through the native character table
// (platform/host/charclass.h). No Unicode folding, no collation.
#ifndef KY_CORE_STRING_SLICE_H
#define KY_CORE_STRING_SLICE_H

#include <cstdint>

struct KyStringSlice {
  const char *chars;
  uint32_t length;  // bytes, two per unit when the text is UTF-16

  void setcstring(const char *p_string);
  bool set(const char *p_string);
  char *clone() const;
  bool isequalexact(const KyStringSlice &p_other) const;
  bool isequalto(const KyStringSlice &p_other) const;
  bool isnotequalto(const KyStringSlice &p_other) const;
  static bool findchar(const char *&x_chars, uint32_t &x_length, char p_char, bool p_wide);
};

inline KyStringSlice KyStringSliceMake(const char *p_chars, uint32_t p_length) {
  KyStringSlice t_slice;
  t_slice.chars = p_chars;
  t_slice.length = p_length;
  return t_slice;
}
KyStringSlice KyStringSliceFromCString(const char *p_string);

int KyMemoryCompareCaseless(const void *p_left, const void *p_right, uint32_t p_count);
int KyCStringCompareCaseless(const char *p_left, const char *p_right);
bool KyCStringIsEqualToCaseless(const char *p_left, const char *p_right);
bool KyCStringIsEqualTo(const char *p_left, const char *p_right);
bool KyCStringIsEqualToPrefix(const char *p_left, const char *p_right, uint32_t p_count);
char *KyCStringDuplicate(const char *p_string);
char *KyCStringDuplicateChars(const char *p_bytes, uint32_t p_count);
void *KyMemoryClone(const void *p_bytes, uint32_t p_count);

#endif

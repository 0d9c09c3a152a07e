/*
 * Clones the slice as a C string and gives ownership to the returned block.
 */
#include "builtins/owned_text.h"

#include "core/cstring.h"

KyOwnedBlock<char> KyOwnedCStringFromSlice(const KyStringSlice &p_text) {
  char *t_copy;
  if (!KyCStringCloneSubstring(p_text.chars, p_text.length, t_copy)) return nullptr;
  return KyOwnedBlock<char>(t_copy);
}

// arrayDecode on arbitrary bytes: whatever the lengths, counts and nesting
// claim, decoding reads only the bytes given and fails cleanly. A value that
// decodes must encode again and decode to the same value: the same keys with
// the same values, each entry the one a lookup of its key finds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/variable_value.h"

namespace {

bool SameValue(KyVariableValue &p_left, KyVariableValue &p_right);

// Chains come back in the opposite order, so arrays are compared by key, not
// by position. An entry its own key does not find (a second entry of the
// same key) hides data and flips with every read.
bool SameArray(KyArray &p_left, KyArray &p_right) {
  if (p_left.getcount() != p_right.getcount()) return false;
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = p_left.nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = p_left.nextentry(t_bucket, t_entry)) {
    if (p_left.lookup(t_entry->getkey(), true, false) != t_entry) return false;
    KyArrayEntry *t_other = p_right.lookup(t_entry->getkey(), true, false);
    if (t_other == nullptr || !SameValue(t_entry->value, t_other->value)) return false;
  }
  return true;
}

bool SameValue(KyVariableValue &p_left, KyVariableValue &p_right) {
  if (p_left.getformat() != p_right.getformat()) return false;
  switch (p_left.getformat()) {
    case kKyValueFormatString: {
      KyStringSlice t_left = p_left.getstring();
      KyStringSlice t_right = p_right.getstring();
      return t_left.length == t_right.length &&
             (t_left.length == 0 || memcmp(t_left.chars, t_right.chars, t_left.length) == 0);
    }
    case kKyValueFormatNumber: {
      double t_left = p_left.getrawnumber();
      double t_right = p_right.getrawnumber();
      return memcmp(&t_left, &t_right, sizeof(t_left)) == 0;
    }
    case kKyValueFormatArray:
      return SameArray(*p_left.getarray(), *p_right.getarray());
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  KyVariableValue t_value;
  if (!KyVariableValueDecodeFromBytes(data, static_cast<uint32_t>(size), t_value)) return 0;
  char *t_first = nullptr;
  uint32_t t_first_length = 0;
  if (!KyVariableValueEncodeToBytes(t_value, t_first, t_first_length)) return 0;
  KyVariableValue t_again;
  if (!KyVariableValueDecodeFromBytes(t_first, t_first_length, t_again)) abort();
  char *t_second = nullptr;
  uint32_t t_second_length = 0;
  if (!KyVariableValueEncodeToBytes(t_again, t_second, t_second_length)) abort();
  if (t_second_length != t_first_length) abort();
  if (!SameValue(t_value, t_again)) abort();
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  return 0;
}

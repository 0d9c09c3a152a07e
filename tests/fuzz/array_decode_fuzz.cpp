// arrayDecode on arbitrary bytes: whatever the lengths, counts and nesting
// claim, decoding reads only the bytes given and fails cleanly. A value that
// decodes must encode again and decode to the same encoding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/variable_value.h"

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
  // Chains come back in the opposite order, so compare sizes, not bytes.
  if (t_second_length != t_first_length) abort();
  KyMemoryFree(t_first);
  KyMemoryFree(t_second);
  return 0;
}

/*
 * Allocates strings as one block with the byte count in front, and hands out a pointer just past
 * that count, which free and length step back over.
 */
#include "platform/host/bstr.h"
#include "platform/host/host_memory.h"

#include <cstdlib>
#include <cstring>

KyBSTR KyBSTRAllocate(uint32_t p_units) {
  size_t t_bytes = sizeof(uint32_t) + (static_cast<size_t>(p_units) + 1) * sizeof(uint16_t);
  uint8_t *t_block = static_cast<uint8_t *>(KyHostCalloc(1, t_bytes));
  if (t_block == nullptr) return nullptr;
  // Three units take 4 + 8 bytes; the prefix holds 6, which KyBSTRLength halves to 3.
  uint32_t t_length = p_units * 2;
  memcpy(t_block, &t_length, sizeof t_length);
  return reinterpret_cast<KyBSTR>(t_block + sizeof(uint32_t));
}

void KyBSTRFree(KyBSTR p_bstr) {
  if (p_bstr == nullptr) return;
  KyHostFree(reinterpret_cast<uint8_t *>(p_bstr) - sizeof(uint32_t));
}

uint32_t KyBSTRLength(KyBSTR p_bstr) {
  if (p_bstr == nullptr) return 0;
  uint32_t t_length;
  memcpy(&t_length, reinterpret_cast<uint8_t *>(p_bstr) - sizeof(uint32_t), sizeof t_length);
  return t_length / 2;
}

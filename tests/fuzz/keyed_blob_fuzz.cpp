// Keyed blob forms come from scripts (the printer settings), so load must hold
// against any bytes. What loads must save to a form that loads again with the
// same blocks, and two saves (each reversing the order) give back the first
// form. Each input is tried as it is and then with its magic, size and
// checksum made right, since a mutation almost never keeps the checksum and
// the entries would otherwise never be read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/keyed_blob.h"
#include "core/memory.h"

namespace {

struct Form {
  uint8_t *bytes = nullptr;
  uint32_t size = 0;
  ~Form() { KyMemoryFree(bytes); }
};

void Check(bool p_condition) {
  if (!p_condition) abort();
}

bool SameBlocks(const KyKeyedBlob &p_left, const KyKeyedBlob &p_right) {
  for (KyKeyedBlobEntry *t_entry = p_left.entries(); t_entry != nullptr; t_entry = t_entry->next.get()) {
    const uint8_t *t_bytes;
    uint32_t t_length;
    if (!p_right.get(t_entry->tag, t_bytes, t_length) || t_length != t_entry->length ||
        memcmp(t_bytes, t_entry->block.get(), t_length) != 0)
      return false;
  }
  return true;
}

void PutBigEndian(uint8_t *r_bytes, uint32_t p_value) {
  for (int i = 0; i < 4; i++) r_bytes[i] = static_cast<uint8_t>(p_value >> (24 - 8 * i));
}

void Exercise(const uint8_t *p_data, size_t p_size) {
  KyKeyedBlob t_blob;
  if (!t_blob.load(p_data, p_size)) {
    Check(t_blob.entries() == nullptr);
    return;
  }
  Form t_first, t_second, t_third;
  KyKeyedBlob t_reloaded, t_again;
  // A save fails only when memory runs out; then there is nothing to compare.
  if (!t_blob.save(t_first.bytes, t_first.size)) return;
  Check(t_reloaded.load(t_first.bytes, t_first.size));
  Check(SameBlocks(t_blob, t_reloaded) && SameBlocks(t_reloaded, t_blob));
  if (!t_reloaded.save(t_second.bytes, t_second.size)) return;
  Check(t_again.load(t_second.bytes, t_second.size));
  if (!t_again.save(t_third.bytes, t_third.size)) return;
  Check(t_third.size == t_first.size && memcmp(t_third.bytes, t_first.bytes, t_first.size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  Exercise(p_data, p_size);
  const size_t kHeader = 12;
  if (p_size < kHeader || p_size > 0xFFFFFFFFu) return 0;
  Form t_fixed;
  if (!KyMemoryAllocate(p_size, t_fixed.bytes)) return 0;
  memcpy(t_fixed.bytes, p_data, p_size);
  memcpy(t_fixed.bytes, "QDCT", 4);
  PutBigEndian(t_fixed.bytes + 4, static_cast<uint32_t>(p_size));
  PutBigEndian(t_fixed.bytes + 8, KyAdler32(t_fixed.bytes + kHeader, p_size - kHeader));
  Exercise(t_fixed.bytes, p_size);
  return 0;
}

// Keyed blob forms come from scripts (the printer settings), so load must hold
// against any bytes. What loads must save to a form that loads again with the
// same blocks, and two saves (each reversing the order) give back the first
// form.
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
  for (KyKeyedBlobEntry *t_entry = p_left.entries(); t_entry != nullptr; t_entry = t_entry->next) {
    const uint8_t *t_bytes;
    uint32_t t_length;
    if (!p_right.get(t_entry->tag, t_bytes, t_length) || t_length != t_entry->length ||
        memcmp(t_bytes, t_entry->block, t_length) != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  KyKeyedBlob t_blob;
  if (!t_blob.load(p_data, p_size)) {
    Check(t_blob.entries() == nullptr);
    return 0;
  }
  Form t_first, t_second, t_third;
  KyKeyedBlob t_reloaded, t_again;
  // A save fails only when memory runs out; then there is nothing to compare.
  if (!t_blob.save(t_first.bytes, t_first.size)) return 0;
  Check(t_reloaded.load(t_first.bytes, t_first.size));
  Check(SameBlocks(t_blob, t_reloaded) && SameBlocks(t_reloaded, t_blob));
  if (!t_reloaded.save(t_second.bytes, t_second.size)) return 0;
  Check(t_again.load(t_second.bytes, t_second.size));
  if (!t_again.save(t_third.bytes, t_third.size)) return 0;
  Check(t_third.size == t_first.size && memcmp(t_third.bytes, t_first.bytes, t_first.size) == 0);
  return 0;
}

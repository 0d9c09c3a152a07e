#include "graphics/gfx_text_cache.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"

namespace {

struct Slot {
  uint32_t hash;
  uint32_t length;
  uint8_t *key;
  uint32_t value;
};

}  // namespace

struct KyGfxCache {
  uint32_t slot_count;
  uint32_t entry_count;
  uint32_t max_entries;
  size_t budget;
  size_t bytes_used;
  Slot *slots;
};

namespace {

constexpr size_t kSlotBytes = 16;
constexpr size_t kTableBytes = 24;

bool Matches(const Slot &p_slot, uint32_t p_hash, const uint8_t *p_key, uint32_t p_length) {
  return p_slot.hash == p_hash && p_slot.length == p_length && memcmp(p_slot.key, p_key, p_length) == 0;
}

// The key's slot, or the first empty one on its probe; null when neither.
Slot *Probe(const KyGfxCache *p_cache, uint32_t p_hash, const uint8_t *p_key, uint32_t p_length) {
  if (p_cache->slot_count == 0 || p_cache->entry_count == p_cache->slot_count) return nullptr;
  uint32_t t_index = p_hash % p_cache->slot_count;
  for (uint32_t i = 0; i < p_cache->slot_count; i++) {
    Slot &t_slot = p_cache->slots[t_index];
    if (t_slot.value == 0 || Matches(t_slot, p_hash, p_key, p_length)) return &t_slot;
    t_index = t_index + 1 == p_cache->slot_count ? 0 : t_index + 1;
  }
  return nullptr;
}

void Evict(KyGfxCache *p_cache, Slot &x_slot) {
  KyMemoryFree(x_slot.key);
  p_cache->bytes_used -= x_slot.length;
  p_cache->entry_count--;
  x_slot = {0, 0, nullptr, 0};
}

// From the start slot (wrapping), the first slot holding a key is evicted;
// answers the slot after it.
uint32_t EvictFrom(KyGfxCache *p_cache, uint32_t p_start) {
  uint32_t t_index = p_start;
  for (uint32_t i = 0; i < p_cache->slot_count; i++) {
    Slot &t_slot = p_cache->slots[t_index];
    t_index = t_index + 1 == p_cache->slot_count ? 0 : t_index + 1;
    if (t_slot.key != nullptr) {
      Evict(p_cache, t_slot);
      break;
    }
  }
  return t_index;
}

}  // namespace

uint32_t KyGfxCacheHash(const uint8_t *p_key, uint32_t p_length) {
  uint32_t t_hash = 0x811C9DC5u;
  for (uint32_t i = 0; i < p_length; i++) {
    t_hash ^= p_key[i];
    t_hash *= 16777619u;
  }
  return t_hash;
}

bool KyGfxCacheCreate(uint32_t p_slots, uint32_t p_max_entries, size_t p_budget, KyGfxCache *&r_cache) {
  size_t t_table = size_t{p_slots} * kSlotBytes + kTableBytes;
  if (t_table >= p_budget) return false;
  KyGfxCache *t_cache = KyNew<KyGfxCache>();
  if (t_cache == nullptr) return false;
  if (p_slots > 0 && !KyMemoryNewArray(p_slots, t_cache->slots)) {
    delete t_cache;
    return false;
  }
  t_cache->slot_count = p_slots;
  t_cache->max_entries = p_max_entries;
  t_cache->budget = p_budget;
  t_cache->bytes_used = t_table;
  r_cache = t_cache;
  return true;
}

void KyGfxCacheDestroy(KyGfxCache *p_cache) {
  if (p_cache == nullptr) return;
  for (uint32_t i = 0; i < p_cache->slot_count; i++) KyMemoryFree(p_cache->slots[i].key);
  KyMemoryFree(p_cache->slots);
  delete p_cache;
}

bool KyGfxCacheFind(const KyGfxCache *p_cache, const uint8_t *p_key, uint32_t p_length, uint32_t &r_value) {
  Slot *t_slot = Probe(p_cache, KyGfxCacheHash(p_key, p_length), p_key, p_length);
  if (t_slot == nullptr || t_slot->value == 0) return false;
  r_value = t_slot->value;
  return true;
}

void KyGfxCacheAdd(KyGfxCache *p_cache, uint8_t *p_key, uint32_t p_length, uint32_t p_value) {
  if (p_cache->slot_count == 0) {
    KyMemoryFree(p_key);
    return;
  }
  if (p_cache->bytes_used >= p_cache->budget && p_cache->entry_count > 0) {
    uint32_t t_next = static_cast<uint32_t>(rand()) % p_cache->slot_count;
    while (p_cache->bytes_used >= p_cache->budget && p_cache->entry_count > 0) t_next = EvictFrom(p_cache, t_next);
  }
  if (p_cache->entry_count >= p_cache->max_entries && p_cache->entry_count > 0)
    EvictFrom(p_cache, static_cast<uint32_t>(rand()) % p_cache->slot_count);
  uint32_t t_hash = KyGfxCacheHash(p_key, p_length);
  Slot *t_slot = Probe(p_cache, t_hash, p_key, p_length);
  if (t_slot == nullptr) {
    // A full table: the key's home slot is given over.
    t_slot = &p_cache->slots[t_hash % p_cache->slot_count];
    KyMemoryFree(t_slot->key);
    p_cache->bytes_used -= t_slot->length;
    *t_slot = {t_hash, p_length, p_key, p_value};
    p_cache->bytes_used += p_length;
    return;
  }
  if (t_slot->value != 0) {
    t_slot->value = p_value;
    KyMemoryFree(p_key);
    return;
  }
  // A stored 0 would read as empty: such widths are not kept.
  if (p_value == 0) {
    KyMemoryFree(p_key);
    return;
  }
  *t_slot = {t_hash, p_length, p_key, p_value};
  p_cache->bytes_used += p_length;
  p_cache->entry_count++;
}

uint32_t KyGfxCacheEntryCount(const KyGfxCache *p_cache) { return p_cache->entry_count; }

size_t KyGfxCacheBytesUsed(const KyGfxCache *p_cache) { return p_cache->bytes_used; }

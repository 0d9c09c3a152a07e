#include "graphics/gfx_text_cache.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/memory.h"

namespace {

struct Slot {
  uint32_t hash = 0;
  uint32_t length = 0;
  KyOwnedBlock<uint8_t> key;
  uint32_t value = 0;
};

}  // namespace

struct KyGfxCache {
  uint32_t slot_count = 0;
  uint32_t entry_count = 0;
  uint32_t max_entries = 0;
  size_t budget = 0;
  size_t bytes_used = 0;
  std::unique_ptr<Slot[]> slots;  // each owns its key
};

namespace {

constexpr size_t kSlotBytes = 16;
constexpr size_t kTableBytes = 24;

bool Matches(const Slot &p_slot, uint32_t p_hash, const uint8_t *p_key, uint32_t p_length) {
  return p_slot.hash == p_hash && p_slot.length == p_length && memcmp(p_slot.key.get(), p_key, p_length) == 0;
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

// The slot takes the key and the value (its old key freed).
void Fill(Slot &x_slot, uint32_t p_hash, uint32_t p_length, KyOwnedBlock<uint8_t> p_key, uint32_t p_value) {
  x_slot.hash = p_hash;
  x_slot.length = p_length;
  x_slot.key = std::move(p_key);
  x_slot.value = p_value;
}

void Evict(KyGfxCache *p_cache, Slot &x_slot) {
  p_cache->bytes_used -= x_slot.length;
  p_cache->entry_count--;
  Fill(x_slot, 0, 0, nullptr, 0);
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
  std::unique_ptr<KyGfxCache> t_cache = KyMakeOwned<KyGfxCache>();
  if (t_cache == nullptr) return false;
  if (p_slots > 0) {
    t_cache->slots.reset(KyNewArray<Slot>(p_slots));
    if (t_cache->slots == nullptr) return false;
  }
  t_cache->slot_count = p_slots;
  t_cache->max_entries = p_max_entries;
  t_cache->budget = p_budget;
  t_cache->bytes_used = t_table;
  r_cache = t_cache.release();
  return true;
}

// The cache's owner ends it here; the slots free their keys.
void KyGfxCacheDestroy(KyGfxCache *p_cache) { delete p_cache; }

bool KyGfxCacheFind(const KyGfxCache *p_cache, const uint8_t *p_key, uint32_t p_length, uint32_t &r_value) {
  Slot *t_slot = Probe(p_cache, KyGfxCacheHash(p_key, p_length), p_key, p_length);
  if (t_slot == nullptr || t_slot->value == 0) return false;
  r_value = t_slot->value;
  return true;
}

void KyGfxCacheAdd(KyGfxCache *p_cache, KyOwnedBlock<uint8_t> p_key, uint32_t p_length, uint32_t p_value) {
  // A key the cache does not keep is freed on return.
  if (p_cache->slot_count == 0) return;
  if (p_cache->bytes_used >= p_cache->budget && p_cache->entry_count > 0) {
    uint32_t t_next = static_cast<uint32_t>(rand()) % p_cache->slot_count;
    while (p_cache->bytes_used >= p_cache->budget && p_cache->entry_count > 0) t_next = EvictFrom(p_cache, t_next);
  }
  if (p_cache->entry_count >= p_cache->max_entries && p_cache->entry_count > 0)
    EvictFrom(p_cache, static_cast<uint32_t>(rand()) % p_cache->slot_count);
  uint32_t t_hash = KyGfxCacheHash(p_key.get(), p_length);
  Slot *t_slot = Probe(p_cache, t_hash, p_key.get(), p_length);
  if (t_slot == nullptr) {
    // A full table: the key's home slot is given over.
    t_slot = &p_cache->slots[t_hash % p_cache->slot_count];
    p_cache->bytes_used -= t_slot->length;
    Fill(*t_slot, t_hash, p_length, std::move(p_key), p_value);
    p_cache->bytes_used += p_length;
    return;
  }
  if (t_slot->value != 0) {
    t_slot->value = p_value;
    return;
  }
  // A stored 0 would read as empty: such widths are not kept.
  if (p_value == 0) return;
  Fill(*t_slot, t_hash, p_length, std::move(p_key), p_value);
  p_cache->bytes_used += p_length;
  p_cache->entry_count++;
}

uint32_t KyGfxCacheEntryCount(const KyGfxCache *p_cache) { return p_cache->entry_count; }

size_t KyGfxCacheBytesUsed(const KyGfxCache *p_cache) { return p_cache->bytes_used; }

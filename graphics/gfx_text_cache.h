// KyGfxCache: a hash table of byte keys to 32-bit values, open addressing
// with linear probing, bounded by an entry limit and a byte budget and
// trimmed by evicting slots from a random start (no bookkeeping on
// lookups). A value word of 0 marks an empty slot, so a stored 0 is never
// found. The cache owns the key buffers handed to it. Not locked: the
// text-width cache's caller holds its mutex around every call.
#ifndef KY_GRAPHICS_GFX_TEXT_CACHE_H
#define KY_GRAPHICS_GFX_TEXT_CACHE_H

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

struct KyGfxCache;

// False when memory runs out or when the table itself (slots x 16 + 24
// bytes) does not fit below the budget.
bool KyGfxCacheCreate(uint32_t p_slots, uint32_t p_max_entries, size_t p_budget, KyGfxCache *&r_cache);
void KyGfxCacheDestroy(KyGfxCache *p_cache);
// The stored value, or false.
bool KyGfxCacheFind(const KyGfxCache *p_cache, const uint8_t *p_key, uint32_t p_length, uint32_t &r_value);
// Takes the key in every case.
void KyGfxCacheAdd(KyGfxCache *p_cache, KyOwnedBlock<uint8_t> p_key, uint32_t p_length, uint32_t p_value);
uint32_t KyGfxCacheEntryCount(const KyGfxCache *p_cache);
size_t KyGfxCacheBytesUsed(const KyGfxCache *p_cache);
uint32_t KyGfxCacheHash(const uint8_t *p_key, uint32_t p_length);

#endif

// The stack's id cache: an open-addressing hash table from object id to
// object, filled by the stack's lookups by id and left by objects that are
// deleted or change id.
//
// Invariants:
// - a slot is null (never used), the tombstone (a removed entry) or an
//   object; probing is linear from hash modulo capacity, wrapping, and a null
//   slot ends a search, so removal leaves tombstones to keep chains intact;
// - an object carries its in-cache bit exactly while a slot holds it, so
//   adding twice or removing an object not cached changes nothing;
// - the table fills completely before it grows; growth picks the smallest
//   size whose threshold takes the new count (about 62% load after growing
//   from the ninth size on) and drops the tombstones; it never shrinks;
// - drawing tasks on the worker thread read the cache, so every operation
//   of KyObjectIdCache holds the stack's lock for its whole duration and
//   takes no other lock inside it. The primitives below take no lock.
#ifndef KY_OBJECTS_ID_CACHE_H
#define KY_OBJECTS_ID_CACHE_H

#include <cstdint>
#include <memory>

#include "core/memory.h"

class KyObject;
struct KyMutex;

enum : uint32_t { kKyIdCacheSizeCount = 40 };

extern const uint32_t Kyidcachecapacities[kKyIdCacheSizeCount];
extern const uint32_t Kyidcachethresholds[kKyIdCacheSizeCount];

struct KyStackIdCache {
  uint32_t size_index;
  uint32_t count;
  KyOwnedBlock<KyObject *[]> slots;  // Kyidcachecapacities[size_index] entries
};

// All bits set: a removed entry.
#define kKyIdCacheTombstone (reinterpret_cast<KyObject *>(~uintptr_t{0}))

inline uint32_t KyStackIdCacheCapacity(const KyStackIdCache &p_cache) {
  return Kyidcachecapacities[p_cache.size_index];
}

uint32_t KyStackIdCacheHash(uint32_t p_id);
// The slot holding the id, or -1.
int32_t KyStackIdCacheFindSlot(const KyStackIdCache &p_cache, uint32_t p_id, uint32_t p_hash);
// The slot holding the id, else the first tombstone on the probe path, else
// the null slot that ended it; -1 when the path has neither.
int32_t KyStackIdCacheFindSlotForInsert(const KyStackIdCache &p_cache, uint32_t p_id, uint32_t p_hash);
// The first null slot from the hash (tombstones count as taken), or -1.
int32_t KyStackIdCacheFindEmpty(const KyStackIdCache &p_cache, uint32_t p_hash);
// Rebuilds the slots at the size for count + extra entries (extra 0: the
// same size). False, with the table as it was, when out of memory or when no
// size takes that many.
bool KyStackIdCacheGrow(KyStackIdCache &x_cache, uint32_t p_extra);
void KyStackIdCacheAdd(KyStackIdCache &x_cache, KyObject *p_object);
void KyStackIdCacheRemove(KyStackIdCache &x_cache, KyObject *p_object);

// The table and its lock, as a stack holds them.
class KyObjectIdCache {
 public:
  KyObjectIdCache();
  // Frees the table and releases the lock.
  ~KyObjectIdCache();
  KyObjectIdCache(const KyObjectIdCache &) = delete;
  KyObjectIdCache &operator=(const KyObjectIdCache &) = delete;

  // Makes the lock (once); false when it cannot be made, and the cache then
  // runs unlocked, which is only safe while no worker draws.
  bool createlock();
  bool haslock() const { return m_lock != nullptr; }

  // Makes the table on first use (capacity 3; when that fails no table
  // remains) and adds the object.
  void cacheobject(KyObject *p_object);
  // Nothing when there is no table or the object is not cached.
  void uncacheobject(KyObject *p_object);
  // Null when there is no table or no entry; never makes a table.
  KyObject *findcachedobject(uint32_t p_id);
  void freeidcache();

  // For checks: 0 when there is no table.
  uint32_t getcapacity();
  uint32_t getcount();
  bool hastable() const { return m_table != nullptr; }

 private:
  std::unique_ptr<KyStackIdCache> m_table;
  KyMutex *m_lock;
};

#endif

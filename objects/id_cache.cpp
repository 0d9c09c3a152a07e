/*
 * Implements the open-addressing table from object id to object, and the locked wrapper through
 * which a stack uses it. A lookup hashes the id, takes it modulo the capacity and probes slot by
 * slot. An add reuses the id's own slot, a tombstone or a null slot, and rebuilds the table at a
 * larger size only when no slot can be had. The table and each object's in-cache bit must change
 * together, since add and remove decide by the bit whether there is anything to do. The free
 * functions expect the caller to hold the lock, which the wrapper's methods take first.
 */
#include "objects/id_cache.h"

#include "core/assert.h"
#include "core/memory.h"
#include "core/threads.h"
#include "objects/object.h"

// Every entry but the first is a prime, so the modulo spreads ids.
const uint32_t Kyidcachecapacities[kKyIdCacheSizeCount] = {
    0,        3,        7,        13,       23,        41,        71,        127,       191,       251,
    383,      631,      1087,     1723,     2803,      4523,      7351,      11959,     19447,     31231,
    50683,    81919,    132607,   214519,   346607,    561109,    907759,    1468927,   2376191,   3845119,
    6221311,  10066421, 16287743, 26354171, 42641881,  68996069,  111638519, 180634607, 292272623, 472907251,
};

// The largest entry count each size is chosen for.
const uint32_t Kyidcachethresholds[kKyIdCacheSizeCount] = {
    0,        3,        6,        11,       19,        32,        52,        85,        118,       155,
    237,      390,      672,      1065,     1732,      2795,      4543,      7391,      12019,     19302,
    31324,    50629,    81956,    132580,   214215,    346784,    561026,    907847,    1468567,   2376414,
    3844982,  6221390,  10066379, 16287773, 26354132,  42641916,  68996399,  111638327, 180634415, 292272755,
};

namespace {

// The tombstone is not a real address, so a slot must pass this test before its object is touched.
bool IsLive(KyObject *p_slot) { return p_slot != nullptr && p_slot != kKyIdCacheTombstone; }

// For checks: the count matches the live slots, each of which carries its
// in-cache bit and is the one entry for its id.
bool TableAgrees(const KyStackIdCache &p_cache) {
  uint32_t t_capacity = KyStackIdCacheCapacity(p_cache);
  uint32_t t_live = 0;
  for (uint32_t i = 0; i < t_capacity; i++) {
    KyObject *t_object = p_cache.slots[i];
    if (!IsLive(t_object)) continue;
    t_live++;
    uint32_t t_id = t_object->getid();
    // Searching for the object's own id must lead back to slot i. A second entry with the same id,
    // or a null slot cutting the probe path, makes the search end elsewhere.
    if (!t_object->isinidcache() ||
        KyStackIdCacheFindSlot(p_cache, t_id, KyStackIdCacheHash(t_id)) != static_cast<int32_t>(i))
      return false;
  }
  return t_live == p_cache.count;
}

}  // namespace

// Folds the high bits into the low ones before the modulo. Ids below 16 come out unchanged, while
// 1003 becomes 1003 ^ 57 = 978, which starts at slot 5 in a table of 7.
uint32_t KyStackIdCacheHash(uint32_t p_id) {
  uint32_t t_hash = p_id ^ (p_id >> 12) ^ (p_id >> 20);
  return t_hash ^ (((t_hash >> 3) ^ t_hash) >> 4);
}

int32_t KyStackIdCacheFindSlot(const KyStackIdCache &p_cache, uint32_t p_id, uint32_t p_hash) {
  uint32_t t_capacity = KyStackIdCacheCapacity(p_cache);
  if (t_capacity == 0) return -1;
  uint32_t t_index = p_hash % t_capacity;
  // The probe count bounds the loop, because a table full of entries and tombstones has no null
  // slot to end the search.
  for (uint32_t t_probe = 0; t_probe < t_capacity; t_probe++) {
    KyObject *t_slot = p_cache.slots[t_index];
    if (t_slot == nullptr) return -1;
    // The tombstone test has to come before getid, which would otherwise be called through an
    // invalid pointer.
    if (t_slot != kKyIdCacheTombstone && t_slot->getid() == p_id) return static_cast<int32_t>(t_index);
    if (++t_index == t_capacity) t_index = 0;
  }
  return -1;
}

int32_t KyStackIdCacheFindSlotForInsert(const KyStackIdCache &p_cache, uint32_t p_id, uint32_t p_hash) {
  uint32_t t_capacity = KyStackIdCacheCapacity(p_cache);
  if (t_capacity == 0) return -1;
  int32_t t_tombstone = -1;
  uint32_t t_index = p_hash % t_capacity;
  for (uint32_t t_probe = 0; t_probe < t_capacity; t_probe++) {
    KyObject *t_slot = p_cache.slots[t_index];
    if (t_slot == nullptr) return t_tombstone != -1 ? t_tombstone : static_cast<int32_t>(t_index);
    if (t_slot == kKyIdCacheTombstone) {
      // The first tombstone is only remembered, as the id may still sit further along the path.
      // Taking it at once could leave two entries for one id.
      if (t_tombstone == -1) t_tombstone = static_cast<int32_t>(t_index);
    } else if (t_slot->getid() == p_id) {
      return static_cast<int32_t>(t_index);
    }
    if (++t_index == t_capacity) t_index = 0;
  }
  // Reached after a full circle without a null slot or the id. The result is -1 only if every slot
  // holds a live object with another id, or the capacity is 0.
  return t_tombstone;
}

// Compares no ids, so it suits only an id known to be absent: during a rebuild, and for the
// pending object right after one.
int32_t KyStackIdCacheFindEmpty(const KyStackIdCache &p_cache, uint32_t p_hash) {
  uint32_t t_capacity = KyStackIdCacheCapacity(p_cache);
  if (t_capacity == 0) return -1;
  uint32_t t_index = p_hash % t_capacity;
  for (uint32_t t_probe = 0; t_probe < t_capacity; t_probe++) {
    if (p_cache.slots[t_index] == nullptr) return static_cast<int32_t>(t_index);
    if (++t_index == t_capacity) t_index = 0;
  }
  return -1;
}

bool KyStackIdCacheGrow(KyStackIdCache &x_cache, uint32_t p_extra) {
  uint32_t t_new_index = x_cache.size_index;
  if (p_extra != 0) {
    // Widened to 64 bits so that count plus extra cannot wrap. With 3 entries and 1 extra, 4 is
    // wanted; threshold 3 is too small and 6 is enough, which gives capacity 7.
    uint64_t t_wanted = uint64_t{x_cache.count} + p_extra;
    t_new_index = 0;
    while (t_new_index < kKyIdCacheSizeCount && Kyidcachethresholds[t_new_index] < t_wanted) t_new_index++;
    if (t_new_index == kKyIdCacheSizeCount) return false;
  }

  // The count is carried over unchanged because every live entry moves across, and tombstones were
  // never part of it.
  KyStackIdCache t_new = {t_new_index, x_cache.count, nullptr};
  uint32_t t_new_capacity = Kyidcachecapacities[t_new_index];
  KyObject **t_slots = nullptr;
  // The rehash below takes null to mean free, so it depends on the new array starting out as
  // nulls.
  if (t_new_capacity != 0 && !KyMemoryNewArray(t_new_capacity, t_slots)) return false;
  t_new.slots.reset(t_slots);

  uint32_t t_old_capacity = KyStackIdCacheCapacity(x_cache);
  for (uint32_t i = 0; i < t_old_capacity; i++) {
    KyObject *t_object = x_cache.slots[i];
    if (!IsLive(t_object)) continue;
    // The new size's threshold takes every live entry, so a slot is free.
    int32_t t_slot = KyStackIdCacheFindEmpty(t_new, KyStackIdCacheHash(t_object->getid()));
    if (t_slot == -1) return false;
    t_new.slots[t_slot] = t_object;
  }
  // The old table is replaced only here, after the last step that can fail, so each earlier return
  // leaves it whole.
  x_cache = std::move(t_new);
  KY_ASSERT(TableAgrees(x_cache));
  return true;
}

void KyStackIdCacheAdd(KyStackIdCache &x_cache, KyObject *p_object) {
  // An object already in the table is left alone, so past this point a live slot with the same id
  // belongs to a different object.
  if (p_object->isinidcache()) return;
  uint32_t t_hash = KyStackIdCacheHash(p_object->getid());
  int32_t t_slot = KyStackIdCacheFindSlotForInsert(x_cache, p_object->getid(), t_hash);
  if (t_slot == -1) {
    // If growth fails the object simply stays uncached with its bit clear, and a later add may try
    // again.
    if (!KyStackIdCacheGrow(x_cache, 1)) return;
    // The earlier probe result is useless after a rebuild, since the capacity and so the starting
    // slot have changed.
    t_slot = KyStackIdCacheFindEmpty(x_cache, t_hash);
    if (t_slot == -1) return;
  } else if (IsLive(x_cache.slots[t_slot])) {
    // Another object with this id holds the slot: the table keeps one entry
    // per id, and the one already there loses its place.
    x_cache.slots[t_slot]->setinidcache(false);
    // Offsets the increment below, so replacing an entry leaves the count as it was.
    x_cache.count--;
  }
  p_object->setinidcache(true);
  x_cache.slots[t_slot] = p_object;
  x_cache.count++;
  KY_ASSERT(x_cache.count <= KyStackIdCacheCapacity(x_cache));
}

void KyStackIdCacheRemove(KyStackIdCache &x_cache, KyObject *p_object) {
  if (!p_object->isinidcache()) return;
  int32_t t_slot = KyStackIdCacheFindSlot(x_cache, p_object->getid(), KyStackIdCacheHash(p_object->getid()));
  // The bit says a slot holds the object, under the id it has (objects
  // leave the cache before their id changes), and one entry per id means
  // it is this slot.
  KY_ASSERT(t_slot != -1 && x_cache.slots[t_slot] == p_object);
  if (t_slot == -1 || x_cache.slots[t_slot] != p_object) return;
  p_object->setinidcache(false);
  // In a table of 3, ids 1 and 4 both start at slot 1, so 4 lands in slot 2. A null left in place
  // of 1 would end the search for 4 too early.
  x_cache.slots[t_slot] = kKyIdCacheTombstone;
  x_cache.count--;
}

// ---------------------------------------------------------------------------

namespace {

// Holds the mutex for the enclosing scope, so the early returns in the methods below release it
// too. It does not own the mutex.
class Locked {
 public:
  explicit Locked(KyMutex *p_lock) : m_lock(p_lock) { KyMutexLock(m_lock); }
  ~Locked() { KyMutexUnlock(m_lock); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

 private:
  KyMutex *m_lock;
};

}  // namespace

KyObjectIdCache::KyObjectIdCache() : m_table(nullptr), m_lock(nullptr) {}

// The table goes first because freeing it takes the lock. The lock can be released only once that
// call has let go of it.
KyObjectIdCache::~KyObjectIdCache() {
  freeidcache();
  KyMutexRelease(m_lock);
}

bool KyObjectIdCache::createlock() {
  if (m_lock != nullptr) return true;
  return KyMutexCreate(m_lock);
}

void KyObjectIdCache::cacheobject(KyObject *p_object) {
  Locked t_locked(m_lock);
  if (m_table == nullptr) {
    std::unique_ptr<KyStackIdCache> t_table = KyMakeOwned<KyStackIdCache>(KyStackIdCache{0, 0, nullptr});
    // The table is stored in the member only after it has slots, so a failure here leaves m_table
    // null and the next call starts over.
    if (t_table == nullptr || !KyStackIdCacheGrow(*t_table, 1)) return;
    m_table = std::move(t_table);
  }
  KyStackIdCacheAdd(*m_table, p_object);
}

void KyObjectIdCache::uncacheobject(KyObject *p_object) {
  Locked t_locked(m_lock);
  if (m_table == nullptr) return;
  KyStackIdCacheRemove(*m_table, p_object);
}

// The lock covers the search but not the caller's use of the result, and the table does not own
// the objects it points to.
KyObject *KyObjectIdCache::findcachedobject(uint32_t p_id) {
  Locked t_locked(m_lock);
  if (m_table == nullptr) return nullptr;
  int32_t t_slot = KyStackIdCacheFindSlot(*m_table, p_id, KyStackIdCacheHash(p_id));
  if (t_slot == -1) return nullptr;
  KyObject *t_object = m_table->slots[t_slot];
  KY_ASSERT(t_object->getid() == p_id && t_object->isinidcache());
  return t_object;
}

// Objects still cached lose their in-cache bit, so a later uncache of one
// of them cannot reach a table that is gone.
void KyObjectIdCache::freeidcache() {
  Locked t_locked(m_lock);
  if (m_table == nullptr) return;
  uint32_t t_capacity = KyStackIdCacheCapacity(*m_table);
  for (uint32_t i = 0; i < t_capacity; i++) {
    if (IsLive(m_table->slots[i])) m_table->slots[i]->setinidcache(false);
  }
  m_table.reset();
}

uint32_t KyObjectIdCache::getcapacity() {
  Locked t_locked(m_lock);
  return m_table != nullptr ? KyStackIdCacheCapacity(*m_table) : 0;
}

uint32_t KyObjectIdCache::getcount() {
  Locked t_locked(m_lock);
  return m_table != nullptr ? m_table->count : 0;
}

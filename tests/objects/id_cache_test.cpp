/*
 * Checks an open-addressed hash table from object id to object, then a pointer that stores an id
 * and looks its object up on demand. The table is driven both through KyObjectIdCache and through
 * the KyStackIdCache functions beneath it, where slot positions can be asserted. Objects carry a
 * mark saying whether they are cached, and the tests hold that mark, the entry count and the slots
 * in step through adding, removal, growth and freeing. The pointer tests count lookups in a stack
 * subclass to prove that an answer, even a null one, is remembered until the id or reference
 * changes.
 */
#include "objects/id_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/assert.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/object_fixture.h"
#include "objects/object_pointer.h"

namespace {

// The returned vector owns the objects, while the cache is handed raw pointers, so the caller must
// keep the vector alive as long as the objects are cached. Duplicate ids are allowed, and one test
// relies on that.
std::vector<std::unique_ptr<TestObject>> MakeObjects(const std::vector<uint32_t> &p_ids) {
  std::vector<std::unique_ptr<TestObject>> t_objects;
  for (uint32_t t_id : p_ids) {
    t_objects.emplace_back(new TestObject(kKyObjectTypeButton));
    // Writes the id field directly; setid would also take the object out of a cache.
    t_objects.back()->setidfield(t_id);
  }
  return t_objects;
}

// Ids whose first probe is the given slot of a table of that capacity.
std::vector<uint32_t> IdsAtSlot(uint32_t p_slot, uint32_t p_capacity, uint32_t p_count) {
  std::vector<uint32_t> t_ids;
  // Tries ids upward from 1 until enough match, so p_slot must be below p_capacity or nothing ever
  // matches. Small ids hash to themselves under the formula tested below: slot 1 of 3 gives 1, 4
  // and 7, and slot 2 gives 2 and 5.
  for (uint32_t t_id = 1; t_ids.size() < p_count; t_id++)
    if (KyStackIdCacheHash(t_id) % p_capacity == p_slot) t_ids.push_back(t_id);
  return t_ids;
}

TEST(IdCacheHash, MixesTheHighBitsIn) {
  // 1001 has no bits high enough for the first folding step, so h stays 1001. Then h >> 3 is 125,
  // 125 ^ 1001 is 916, 916 >> 4 is 57, and 1001 ^ 57 is 976.
  EXPECT_EQ(KyStackIdCacheHash(1001), 976u);
  EXPECT_EQ(KyStackIdCacheHash(1001) % 3, 1u);
  EXPECT_EQ(KyStackIdCacheHash(1001) % 7, 3u);
  EXPECT_EQ(KyStackIdCacheHash(0), 0u);
  // 0x12345: h = 0x12345 ^ 0x12 ^ 0x0 = 0x12357; then h ^ (((h >> 3) ^ h) >> 4).
  uint32_t t_h = 0x12345u ^ 0x12u;
  EXPECT_EQ(KyStackIdCacheHash(0x12345), t_h ^ (((t_h >> 3) ^ t_h) >> 4));
}

TEST(IdCache, KeepsEveryObjectThroughGrowth) {
  std::vector<uint32_t> t_ids;
  // Thirty distinct ids from 1002 to 1495, far more than the three slots of the smallest table, so
  // entries must survive being moved to larger ones.
  for (uint32_t i = 0; i < 30; i++) t_ids.push_back(1002 + i * 17);
  auto t_objects = MakeObjects(t_ids);
  KyObjectIdCache t_cache;
  ASSERT_TRUE(t_cache.createlock());
  uint32_t t_added = 0;
  for (auto &t_object : t_objects) {
    t_cache.cacheobject(t_object.get());
    EXPECT_EQ(t_cache.getcount(), ++t_added);
  }
  for (auto &t_object : t_objects) {
    EXPECT_TRUE(t_object->isinidcache());
    EXPECT_EQ(t_cache.findcachedobject(t_object->getid()), t_object.get());
  }
  // 5 lies outside the range of ids added, so the probe has to end without a match.
  EXPECT_EQ(t_cache.findcachedobject(5), nullptr);
  t_cache.freeidcache();
  for (auto &t_object : t_objects) EXPECT_FALSE(t_object->isinidcache());
  EXPECT_FALSE(t_cache.hastable());
}

TEST(IdCache, LookupWithoutTableMakesNone) {
  KyObjectIdCache t_cache;
  EXPECT_EQ(t_cache.findcachedobject(1001), nullptr);
  TestObject t_object;
  t_object.setidfield(1001);
  // Removing from a cache that never had a table must be harmless and must not allocate one.
  t_cache.uncacheobject(&t_object);
  EXPECT_FALSE(t_cache.hastable());
  EXPECT_EQ(t_cache.getcapacity(), 0u);
}

TEST(IdCache, AddingTwiceOrRemovingTheUncachedChangesNothing) {
  auto t_objects = MakeObjects({1002, 1003});
  KyObjectIdCache t_cache;
  t_cache.cacheobject(t_objects[0].get());
  t_cache.cacheobject(t_objects[0].get());
  EXPECT_EQ(t_cache.getcount(), 1u);
  t_cache.uncacheobject(t_objects[1].get());
  EXPECT_EQ(t_cache.getcount(), 1u);
  t_cache.uncacheobject(t_objects[0].get());
  t_cache.uncacheobject(t_objects[0].get());
  EXPECT_EQ(t_cache.getcount(), 0u);
  EXPECT_EQ(t_cache.findcachedobject(1002), nullptr);
  EXPECT_FALSE(t_objects[0]->isinidcache());
}

// A second object with an id already cached takes the slot; the first one
// is no longer cached, and removing it cannot take the second one out.
TEST(IdCache, ADuplicateIdReplacesTheEntry) {
  auto t_objects = MakeObjects({1002, 1002});
  KyObjectIdCache t_cache;
  t_cache.cacheobject(t_objects[0].get());
  t_cache.cacheobject(t_objects[1].get());
  EXPECT_EQ(t_cache.getcount(), 1u);
  EXPECT_FALSE(t_objects[0]->isinidcache());
  EXPECT_TRUE(t_objects[1]->isinidcache());
  // Both objects have id 1002, so a removal that went by id alone would evict the second object
  // here.
  t_cache.uncacheobject(t_objects[0].get());
  EXPECT_EQ(t_cache.findcachedobject(1002), t_objects[1].get());
}

// Works on the bare table at its smallest capacity, 3, so that collisions, wrapping and a full
// table can be set up with a few objects and checked slot by slot.
class IdCacheTable : public ::testing::Test {
 protected:
  void SetUp() override {
    m_cache = KyStackIdCache{0, 0, nullptr};
    ASSERT_TRUE(KyStackIdCacheGrow(m_cache, 1));
    ASSERT_EQ(KyStackIdCacheCapacity(m_cache), 3u);
  }
  void TearDown() override {
    for (uint32_t i = 0; i < KyStackIdCacheCapacity(m_cache); i++) {
      // The tombstone is a marker value, not an object, so it must be ruled out before the slot is
      // dereferenced. Marks are cleared here while m_objects still owns the objects.
      KyObject *t_slot = m_cache.slots[i];
      if (t_slot != nullptr && t_slot != kKyIdCacheTombstone) t_slot->setinidcache(false);
    }
    m_cache.slots.reset();
  }
  // Scans by address instead of probing, so the position it reports does not depend on the hash or
  // search code under test. Returns -1 when the object is in no slot.
  int32_t slotof(KyObject *p_object) {
    for (uint32_t i = 0; i < KyStackIdCacheCapacity(m_cache); i++)
      if (m_cache.slots[i] == p_object) return static_cast<int32_t>(i);
    return -1;
  }

  // Members, so that TearDown still sees them.
  std::vector<std::unique_ptr<TestObject>> m_objects;
  KyStackIdCache m_cache;
};

TEST_F(IdCacheTable, ATombstoneOnTheProbePathIsReused) {
  // The ids 1, 4 and 7 all start at slot 1. The first takes slot 1 and pushes the second to slot
  // 2; once slot 1 is a tombstone, the third lands there and not in the null slot 0.
  m_objects = MakeObjects(IdsAtSlot(1, 3, 3));
  auto &t_objects = m_objects;
  KyStackIdCacheAdd(m_cache, t_objects[0].get());
  KyStackIdCacheAdd(m_cache, t_objects[1].get());
  EXPECT_EQ(slotof(t_objects[0].get()), 1);
  EXPECT_EQ(slotof(t_objects[1].get()), 2);
  KyStackIdCacheRemove(m_cache, t_objects[0].get());
  EXPECT_EQ(m_cache.slots[1], kKyIdCacheTombstone);
  EXPECT_EQ(m_cache.count, 1u);
  // The search passes the tombstone and still finds the second object.
  EXPECT_EQ(KyStackIdCacheFindSlot(m_cache, t_objects[1]->getid(), KyStackIdCacheHash(t_objects[1]->getid())), 2);
  KyStackIdCacheAdd(m_cache, t_objects[2].get());
  EXPECT_EQ(slotof(t_objects[2].get()), 1);
  EXPECT_EQ(m_cache.count, 2u);
}

TEST_F(IdCacheTable, ProbesWrapAndStopAtNull) {
  // Ids 2 and 5 both start at slot 2, the last one, so the second probe continues at slot 0 and
  // slot 1 stays null.
  m_objects = MakeObjects(IdsAtSlot(2, 3, 2));
  auto &t_objects = m_objects;
  KyStackIdCacheAdd(m_cache, t_objects[0].get());
  KyStackIdCacheAdd(m_cache, t_objects[1].get());
  EXPECT_EQ(slotof(t_objects[1].get()), 0);  // wrapped
  // An id whose path starts at the null slot 1 is absent at once.
  uint32_t t_absent = IdsAtSlot(1, 3, 1)[0];
  EXPECT_EQ(KyStackIdCacheFindSlot(m_cache, t_absent, KyStackIdCacheHash(t_absent)), -1);
  EXPECT_EQ(KyStackIdCacheFindSlotForInsert(m_cache, t_absent, KyStackIdCacheHash(t_absent)), 1);
  EXPECT_EQ(KyStackIdCacheFindEmpty(m_cache, 0), 1);
}

TEST_F(IdCacheTable, FullTableFindsNoInsertSlotAndGrowDropsTombstones) {
  m_objects = MakeObjects({1002, 1003, 1004, 1005});
  auto &t_objects = m_objects;
  // 1002 hashes to 979 and takes slot 1, 1003 to 978 and takes slot 0. 1004 hashes to 981, finds 0
  // and 1 taken and ends in slot 2. With no null left, a search can stop only by having tried
  // every slot.
  for (int i = 0; i < 3; i++) KyStackIdCacheAdd(m_cache, t_objects[i].get());
  uint32_t t_hash = KyStackIdCacheHash(1005);
  EXPECT_EQ(KyStackIdCacheFindSlotForInsert(m_cache, 1005, t_hash), -1);
  EXPECT_EQ(KyStackIdCacheFindEmpty(m_cache, t_hash), -1);
  EXPECT_EQ(KyStackIdCacheFindSlot(m_cache, 1005, t_hash), -1);

  KyStackIdCacheRemove(m_cache, t_objects[1].get());
  EXPECT_EQ(KyStackIdCacheFindEmpty(m_cache, t_hash), -1);  // a tombstone counts as taken
  // 1005 hashes to 980 and starts at slot 2, which 1004 holds; the next slot, 0, is the tombstone
  // left by 1003 and can be reused.
  EXPECT_GE(KyStackIdCacheFindSlotForInsert(m_cache, 1005, t_hash), 0);
  // Growing by zero still rebuilds the table: live entries are placed again by hash and tombstones
  // are left behind.
  ASSERT_TRUE(KyStackIdCacheGrow(m_cache, 0));
  EXPECT_EQ(m_cache.count, 2u);
  for (uint32_t i = 0; i < KyStackIdCacheCapacity(m_cache); i++) EXPECT_NE(m_cache.slots[i], kKyIdCacheTombstone);
  EXPECT_EQ(KyStackIdCacheFindSlot(m_cache, 1004, KyStackIdCacheHash(1004)), slotof(t_objects[2].get()));
}

TEST(IdCacheTableEmpty, CapacityZeroHasNoSlots) {
  KyStackIdCache t_cache{0, 0, nullptr};
  EXPECT_EQ(KyStackIdCacheFindSlot(t_cache, 1, 1), -1);
  EXPECT_EQ(KyStackIdCacheFindSlotForInsert(t_cache, 1, 1), -1);
  EXPECT_EQ(KyStackIdCacheFindEmpty(t_cache, 1), -1);
  TestObject t_object;
  t_object.setidfield(9);
  KyStackIdCacheAdd(t_cache, &t_object);  // grows to the first real size
  EXPECT_TRUE(t_object.isinidcache());
  // t_object is declared after t_cache and so is destroyed first; it has to leave the table before
  // that.
  KyStackIdCacheRemove(t_cache, &t_object);
  // No size takes more than the last threshold.
  KyStackIdCache t_huge{0, 0xFFFFFFF0u, nullptr};
  // 0xFFFFFFF0 + 100 wraps to 84 in 32 bits, which would pass for a small request, so refusal must
  // not depend on a wrapped sum.
  EXPECT_FALSE(KyStackIdCacheGrow(t_huge, 100));
}

// The worker reads while the main thread fills and empties the cache; every
// answer is either null or the object of that id.
TEST(IdCache, ReadersOnAnotherThreadSeeConsistentEntries) {
  std::vector<uint32_t> t_ids;
  for (uint32_t i = 0; i < 400; i++) t_ids.push_back(2000 + i);
  auto t_objects = MakeObjects(t_ids);
  KyObjectIdCache t_cache;
  ASSERT_TRUE(t_cache.createlock());
  std::atomic<bool> t_done{false};
  std::atomic<uint32_t> t_wrong{0};
  std::thread t_reader([&] {
    while (!t_done.load()) {
      for (uint32_t t_id = 2000; t_id < 2400; t_id += 7) {
        KyObject *t_found = t_cache.findcachedobject(t_id);
        // The objects outlive the reader, so getid is valid even if the main thread uncached this
        // one just after it was found. Mismatches are only counted here and are asserted after the
        // join.
        if (t_found != nullptr && t_found->getid() != t_id) t_wrong++;
      }
    }
  });
  for (int t_round = 0; t_round < 20; t_round++) {
    for (auto &t_object : t_objects) t_cache.cacheobject(t_object.get());
    // Takes out the even indexes, 200 of 400, and leaves the odd ones cached. Later rounds
    // therefore mix new entries with repeated adds, and 200 remain at the end. The reader's step
    // of 7 visits both halves.
    for (size_t i = 0; i < t_objects.size(); i += 2) t_cache.uncacheobject(t_objects[i].get());
  }
  t_done = true;
  // The reader uses the cache and the atomics by reference, so it must finish before the table is
  // freed and these locals go away.
  t_reader.join();
  EXPECT_EQ(t_wrong.load(), 0u);
  EXPECT_EQ(t_cache.getcount(), 200u);
  t_cache.freeidcache();
}

// ---------------------------------------------------------------------------
// Object pointers

int g_lookups = 0;

// Counts the lookups the pointer makes.
class CountingStack : public TestStack {
 public:
  KyObject *findcontrolbyid(uint32_t p_type, uint32_t p_id, bool p_others) override {
    g_lookups++;
    return TestStack::findcontrolbyid(p_type, p_id, p_others);
  }
};

class ObjectPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is global and would otherwise carry over from the previous test.
    g_lookups = 0;
    m_card.setparent(&m_stack);
    m_button.setparent(&m_card);
    m_button.setidfield(1003);
    m_stack.m_children = {&m_button};
  }

  CountingStack m_stack;
  TestObject m_card{kKyObjectTypeCard};
  TestObject m_button{kKyObjectTypeButton};
};

TEST_F(ObjectPointerTest, ResolvesOnceAndRemembersEvenNone) {
  KyObjectPointer t_pointer;
  EXPECT_TRUE(t_pointer.isalone());
  EXPECT_EQ(t_pointer.getid(), 0u);
  EXPECT_EQ(t_pointer.getref<KyObject>(), nullptr);  // no card: nothing to ask
  t_pointer.setparent(&m_card);
  t_pointer.setid(1003);
  EXPECT_EQ(t_pointer.getref<KyObject>(), &m_button);
  EXPECT_EQ(t_pointer.getref<KyObject>(), &m_button);
  EXPECT_EQ(g_lookups, 1);

  // A new id drops the remembered answer, costing one more lookup. The null result is then
  // remembered too, so the second getref does not search again.
  t_pointer.setid(4040);
  EXPECT_EQ(t_pointer.getref<KyObject>(), nullptr);
  EXPECT_EQ(t_pointer.getref<KyObject>(), nullptr);
  EXPECT_EQ(g_lookups, 2);

  // Takes the id from the object and keeps the reference, so no lookup follows; clearref then
  // drops only the reference, and the kept id is resolved afresh.
  t_pointer.setref(&m_button);
  EXPECT_EQ(t_pointer.getid(), 1003u);
  EXPECT_EQ(t_pointer.getref<KyObject>(), &m_button);
  EXPECT_EQ(g_lookups, 2);

  t_pointer.clearref();
  EXPECT_EQ(t_pointer.getid(), 1003u);
  EXPECT_EQ(t_pointer.getref<KyObject>(), &m_button);
  EXPECT_EQ(g_lookups, 3);
}

class NamingVisitor : public KyObjectVisitor {
 public:
  bool onbutton(KyObject *p_button) override {
    m_seen = p_button;
    // Returns false so that the caller can tell a visit that reached the button from one that
    // found no control, which yields true.
    return false;
  }
  KyObject *m_seen = nullptr;
};

TEST_F(ObjectPointerTest, VisitGoesToTheControl) {
  KyObjectPointer t_pointer;
  t_pointer.setparent(&m_card);
  NamingVisitor t_visitor;
  t_pointer.setid(4040);
  EXPECT_TRUE(t_pointer.visit(kKyVisitStyleObjectFirst, 0, &t_visitor));
  t_pointer.setid(1003);
  EXPECT_FALSE(t_pointer.visit(kKyVisitStyleObjectFirst, 0, &t_visitor));
  EXPECT_EQ(t_visitor.m_seen, &m_button);
}

TEST_F(ObjectPointerTest, SavesTagAndIdAndLoadsTheId) {
  // Swapping is switched on for this scope only, since the flag is global and the expected bytes
  // depend on it.
  KyScopedRestore<bool> t_swap(Kyswapbytes, true);
  KyObjectPointer t_pointer;
  t_pointer.setid(0x01020304);
  KyStream *t_out = KyStreamCreateGrowable();
  ASSERT_NE(t_out, nullptr);
  ASSERT_EQ(t_pointer.save(t_out), 0);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  ASSERT_EQ(KyStreamTakeBuffer(t_out, t_bytes, t_length), 0);
  const uint8_t t_expect[] = {7, 1, 2, 3, 4};
  ASSERT_EQ(t_length, sizeof t_expect);
  EXPECT_EQ(std::memcmp(t_bytes, t_expect, sizeof t_expect), 0);

  KyObjectPointer t_loaded;
  t_loaded.setparent(&m_card);
  t_loaded.setref(&m_button);
  // Skips the leading tag byte, because load reads just the four id bytes. They are all consumed
  // by the first load, so the second one meets the end of the data.
  KyStream *t_in = KyStreamCreateOnMemory(KyStringSliceMake(static_cast<const char *>(t_bytes) + 1, 4));
  ASSERT_EQ(t_loaded.load(t_in), 0);
  EXPECT_EQ(t_loaded.getid(), 0x01020304u);
  EXPECT_EQ(t_loaded.getref<KyObject>(), nullptr);  // the old control is forgotten
  // A short record is an end of data, and the id stays.
  EXPECT_EQ(t_loaded.load(t_in), 3);
  EXPECT_EQ(t_loaded.getid(), 0x01020304u);
  // The stream was made on t_bytes, so it is closed before that memory is freed.
  KyStreamClose(t_in);
  KyMemoryFree(t_bytes);
}

// An id changed behind the cache's back (setid uncaches first) leaves an
// entry under the old id; taking the object out catches it.
TEST(IdCacheDeathTest, AnIdChangedWhileCachedIsCaught) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  auto t_objects = MakeObjects({1002});
  KyObjectIdCache t_cache;
  t_cache.cacheobject(t_objects[0].get());
  t_objects[0]->setidfield(1003);
  // The removal searches under 1003 while the entry was stored under 1002, so no slot is found.
  // The statement runs in a child process, leaving this process with the object still cached;
  // restoring 1002 lets the normal removal below succeed.
  EXPECT_DEATH(t_cache.uncacheobject(t_objects[0].get()), "invariant failed: t_slot != -1");
  t_objects[0]->setidfield(1002);
  t_cache.uncacheobject(t_objects[0].get());
  EXPECT_EQ(t_cache.getcount(), 0u);
}

}  // namespace

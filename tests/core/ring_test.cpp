// An owning ring deletes what it holds, gives up exactly what is taken, and
// keeps the order and head of the underlying list.
#include "core/ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Adds one to the caller's counter while it lives and takes it off in the destructor, so the
// counter tells how many nodes exist whoever owns them. It holds a reference, so the counter must
// be declared before any ring or pointer that owns nodes.
struct Counted : KyListNode {
  explicit Counted(int p_value, int &x_alive) : value(p_value), alive(x_alive) { alive++; }
  ~Counted() override { alive--; }
  int value;
  int &alive;
};

std::vector<int> Values(const KyRing<Counted> &p_ring) {
  std::vector<int> t_values;
  for (Counted *t_node : p_ring) t_values.push_back(t_node->value);
  return t_values;
}

TEST(RingTest, KeepsOrderAndDeletesItsMembers) {
  int t_alive = 0;
  {
    KyRing<Counted> t_ring;
    // The ring owns the node; the raw pointer only names a position and is good while the node
    // lives. From 2, 4 the calls below give 1, 2, 4, then 1, 2, 3, 4, and inserting before the
    // head makes 0 the new head.
    Counted *t_two = t_ring.append(std::make_unique<Counted>(2, t_alive));
    t_ring.append(std::make_unique<Counted>(4, t_alive));
    t_ring.prepend(std::make_unique<Counted>(1, t_alive));
    t_ring.insertafter(t_two, std::make_unique<Counted>(3, t_alive));
    t_ring.insertbefore(t_ring.head(), std::make_unique<Counted>(0, t_alive));
    EXPECT_EQ(Values(t_ring), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t_ring.last()->value, 4);
    EXPECT_EQ(t_ring.count(), 5u);
    // Moves a node that is already a member, so nothing is made or deleted and the count of living
    // nodes stays 5.
    t_ring.totop(t_two);
    EXPECT_EQ(Values(t_ring), (std::vector<int>{2, 0, 1, 3, 4}));
    EXPECT_EQ(t_alive, 5);
  }
  EXPECT_EQ(t_alive, 0);
}

TEST(RingTest, TakeGivesOwnershipAndDestroyDeletes) {
  int t_alive = 0;
  KyRing<Counted> t_ring;
  Counted *t_head = t_ring.append(std::make_unique<Counted>(1, t_alive));
  Counted *t_middle = t_ring.append(std::make_unique<Counted>(2, t_alive));
  t_ring.append(std::make_unique<Counted>(3, t_alive));
  std::unique_ptr<Counted> t_taken = t_ring.take(t_head);
  EXPECT_TRUE(t_taken->isalone());
  // t_head may still be asked about because t_taken keeps the node alive.
  EXPECT_FALSE(t_ring.contains(t_head));
  EXPECT_EQ(t_ring.head(), t_middle);
  t_ring.destroy(t_middle);
  EXPECT_EQ(Values(t_ring), (std::vector<int>{3}));
  // Three were made and the middle one destroyed. The taken node and 3 remain, and clear then
  // deletes only 3.
  EXPECT_EQ(t_alive, 2);
  t_ring.clear();
  EXPECT_TRUE(t_ring.empty());
  EXPECT_EQ(t_alive, 1);
}

TEST(RingTest, SpliceAndMoveHandOverEveryMember) {
  int t_alive = 0;
  KyRing<Counted> t_left, t_right;
  t_left.append(std::make_unique<Counted>(1, t_alive));
  t_right.append(std::make_unique<Counted>(2, t_alive));
  t_right.append(std::make_unique<Counted>(3, t_alive));
  // The right ring's members go behind the left's in their own order, and the right ring is left
  // empty but usable, as the move assignment below shows.
  t_left.splice(t_right);
  EXPECT_TRUE(t_right.empty());
  EXPECT_EQ(Values(t_left), (std::vector<int>{1, 2, 3}));
  KyRing<Counted> t_moved(std::move(t_left));
  EXPECT_TRUE(t_left.empty());
  t_right = std::move(t_moved);
  EXPECT_EQ(Values(t_right), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t_alive, 3);
}

TEST(RingTest, CutFromSplitsOffTheTail) {
  int t_alive = 0;
  KyRing<Counted> t_ring;
  Counted *t_first = t_ring.append(std::make_unique<Counted>(1, t_alive));
  Counted *t_third = nullptr;
  for (int i = 2; i <= 4; i++) {
    Counted *t_node = t_ring.append(std::make_unique<Counted>(i, t_alive));
    if (i == 3) t_third = t_node;
  }
  KyRing<Counted> t_tail = t_ring.cutfrom(t_third);
  EXPECT_EQ(Values(t_ring), (std::vector<int>{1, 2}));
  EXPECT_EQ(Values(t_tail), (std::vector<int>{3, 4}));
  // The shortened ring must be closed again: its last node leads back to its head and not into the
  // tail that was cut off.
  EXPECT_EQ(t_ring.last()->next(), t_first);
  // From the head the whole ring moves.
  KyRing<Counted> t_all = t_ring.cutfrom(t_first);
  EXPECT_TRUE(t_ring.empty());
  EXPECT_EQ(Values(t_all), (std::vector<int>{1, 2}));
  t_all.clear();
  t_tail.clear();
  EXPECT_EQ(t_alive, 0);
}

TEST(RingTest, ReleaseAndAdoptPassTheWholeRing) {
  int t_alive = 0;
  KyRing<Counted> t_ring;
  t_ring.append(std::make_unique<Counted>(1, t_alive));
  t_ring.append(std::make_unique<Counted>(2, t_alive));
  // From here until adopt nothing owns the nodes, so a return in between would leak them.
  Counted *t_head = t_ring.release();
  EXPECT_TRUE(t_ring.empty());
  EXPECT_EQ(t_alive, 2);
  {
    KyRing<Counted> t_owner = KyRing<Counted>::adopt(t_head);
    EXPECT_EQ(Values(t_owner), (std::vector<int>{1, 2}));
  }
  EXPECT_EQ(t_alive, 0);
  // A null head is allowed and gives an empty ring.
  EXPECT_TRUE(KyRing<Counted>::adopt(nullptr).empty());
}

}  // namespace

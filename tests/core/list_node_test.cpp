/*
 * Checks an intrusive list whose nodes carry their own links and form a closed ring, with a
 * separate head pointer marking the first node. A list operation takes that head by reference and
 * updates it, and a null head is the empty list. Most checks read the ring back as a sequence of
 * ids, which also verifies the back links. The last test breaks a link on purpose and expects the
 * next change to abort.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/assert.h"
#include "core/list_node.h"

namespace {

// The links are a base class, so a link pointer casts straight back to its Node. pointnextat sets
// one forward link and leaves the neighbour's back link as it was.
struct Node : KyListNode {
  explicit Node(int p_id = 0) : id(p_id) {}
  // A stray write into the links, for the checks that must catch it.
  void pointnextat(KyListNode *p_node) { m_next = p_node; }
  int id;
};

// The ids of a list from its head, after checking that every link has its
// back link (a broken ring shows up here rather than as a later crash).
std::vector<int> Ids(KyListNode *p_head) {
  std::vector<int> t_ids;
  if (p_head == nullptr) return t_ids;
  KyListNode *t_node = p_head;
  // A ring has no null end, so the walk visits the head first and stops on meeting it again.
  do {
    EXPECT_EQ(t_node->next()->previous(), t_node);
    t_ids.push_back(static_cast<Node *>(t_node)->id);
    t_node = t_node->next();
    // A broken ring may loop without coming back to the head; the limit ends such a walk.
    if (t_ids.size() > 100) {
      ADD_FAILURE() << "ring does not close";
      break;
    }
  } while (t_node != p_head);
  return t_ids;
}

using Ids_t = std::vector<int>;

// Each node's id equals its index in n, so expected id lists read as indices. The nodes belong to
// the fixture; head only points at one of them.
class ListNodeTest : public ::testing::Test {
 protected:
  Node n[6] = {Node(0), Node(1), Node(2), Node(3), Node(4), Node(5)};
  KyListNode *head = nullptr;

  void Build(std::initializer_list<int> p_ids) {
    for (int i : p_ids) n[i].appendto(head);
  }
  void Reset() {
    // In its one use nodes 0 to 4 are linked and n[5] is not, so remove also has to accept a lone
    // node with a null head.
    for (Node &t_node : n) t_node.remove(head);
  }
};

TEST_F(ListNodeTest, NewNodeIsARingOfOne) {
  Node t_node;
  EXPECT_EQ(t_node.next(), &t_node);
  EXPECT_EQ(t_node.previous(), &t_node);
  EXPECT_TRUE(t_node.isalone());
}

TEST_F(ListNodeTest, AppendAddsAtTheEndAndInsertAtTheFront) {
  EXPECT_EQ(n[1].appendto(head), &n[1]);
  EXPECT_EQ(head, &n[1]);
  // appendto answers the head of the list, not the node just added.
  EXPECT_EQ(n[2].appendto(head), &n[1]);
  n[3].appendto(head);
  EXPECT_EQ(Ids(head), (Ids_t{1, 2, 3}));
  // The node before the head is the last one, so the end is reached without a walk.
  EXPECT_EQ(head->previous(), &n[3]);

  n[0].insertto(head);
  EXPECT_EQ(head, &n[0]);
  EXPECT_EQ(Ids(head), (Ids_t{0, 1, 2, 3}));

  KyListNode *t_empty = nullptr;
  n[4].insertto(t_empty);
  EXPECT_EQ(t_empty, &n[4]);
  EXPECT_EQ(Ids(t_empty), (Ids_t{4}));
  n[4].remove(t_empty);
}

TEST_F(ListNodeTest, AppendingARingKeepsItsOrder) {
  Build({0, 1});
  KyListNode *t_other = nullptr;
  n[2].appendto(t_other);
  n[3].appendto(t_other);
  n[4].appendto(t_other);
  // n[2] heads the ring 2, 3, 4, and appending it brings the whole ring along.
  n[2].appendto(head);
  EXPECT_EQ(Ids(head), (Ids_t{0, 1, 2, 3, 4}));

  Reset();
  Build({0, 1});
  // t_other still points at n[2] from before; left so, the next append would add that node to
  // itself.
  t_other = nullptr;
  n[2].appendto(t_other);
  n[3].appendto(t_other);
  n[2].insertto(head);
  EXPECT_EQ(head, &n[2]);
  EXPECT_EQ(Ids(head), (Ids_t{2, 3, 0, 1}));
}

TEST_F(ListNodeTest, RemoveMovesTheHeadAndLeavesTheNodeAlone) {
  Build({0});
  EXPECT_EQ(n[0].remove(head), &n[0]);
  EXPECT_EQ(head, nullptr);
  EXPECT_TRUE(n[0].isalone());

  Build({0, 1, 2, 3});
  // Removing the head moves it to the next node; removing any other leaves it in place.
  n[0].remove(head);
  EXPECT_EQ(head, &n[1]);
  EXPECT_EQ(Ids(head), (Ids_t{1, 2, 3}));
  n[2].remove(head);
  EXPECT_EQ(Ids(head), (Ids_t{1, 3}));
  n[3].remove(head);
  EXPECT_EQ(Ids(head), (Ids_t{1}));
  EXPECT_TRUE(n[2].isalone());
  EXPECT_TRUE(n[3].isalone());
}

TEST_F(ListNodeTest, TotopMovesANodeToTheFront) {
  Build({0, 1, 2, 3});
  n[0].totop(head);
  EXPECT_EQ(head, &n[0]);
  EXPECT_EQ(Ids(head), (Ids_t{0, 1, 2, 3}));
  n[3].totop(head);
  EXPECT_EQ(Ids(head), (Ids_t{3, 0, 1, 2}));
  // In 3, 0, 1, 2 node 1 stands in the middle, so moving the head alone would give 1, 2, 3, 0.
  n[1].totop(head);
  EXPECT_EQ(Ids(head), (Ids_t{1, 3, 0, 2}));
}

TEST_F(ListNodeTest, SpliceSplitsOneRingAndJoinsTwo) {
  Build({0, 1, 2, 3, 4});
  // The nodes before the two arguments, 4 and 2, trade successors: 2 now leads to 0 and 4 to 3,
  // closing two rings. Repeating the trade undoes it.
  n[0].splice(&n[3]);
  EXPECT_EQ(Ids(&n[0]), (Ids_t{0, 1, 2}));
  EXPECT_EQ(Ids(&n[3]), (Ids_t{3, 4}));

  // The same exchange joins them again.
  n[0].splice(&n[3]);
  EXPECT_EQ(Ids(&n[0]), (Ids_t{0, 1, 2, 3, 4}));

  // Two lone nodes join into a ring of two.
  Node t_a(10), t_b(11);
  t_a.splice(&t_b);
  EXPECT_EQ(Ids(&t_a), (Ids_t{10, 11}));
  t_a.splice(&t_b);
  EXPECT_TRUE(t_a.isalone());
  EXPECT_TRUE(t_b.isalone());
}

TEST_F(ListNodeTest, SplitatInsertsARingAfterTheNode) {
  Build({0, 1, 2});
  KyListNode *t_other = nullptr;
  n[3].appendto(t_other);
  n[4].appendto(t_other);
  n[0].splitat(&n[3]);
  EXPECT_EQ(Ids(head), (Ids_t{0, 3, 4, 1, 2}));

  // Node 2 is last, so what goes in after it lands just before the head and becomes the new end.
  Node t_alone(9);
  n[2].splitat(&t_alone);
  EXPECT_EQ(Ids(head), (Ids_t{0, 3, 4, 1, 2, 9}));
  t_alone.remove(head);
}

TEST_F(ListNodeTest, DestroyingANodeUnlinksIt) {
  Build({0, 1});
  std::unique_ptr<Node> t_middle(new Node(7));
  t_middle->appendto(head);
  n[2].appendto(head);
  // The destructor is given no head to update, so the node destroyed here is one that head does
  // not point at.
  t_middle.reset();
  EXPECT_EQ(Ids(head), (Ids_t{0, 1, 2}));
}

TEST_F(ListNodeTest, CopyStartsInARingOfItsOwn) {
  Build({0, 1});
  // The id is copied but not the links; copied links would name neighbours that do not point back.
  Node t_copy(n[0]);
  EXPECT_TRUE(t_copy.isalone());
  Node t_other(5);
  t_other = n[1];
  EXPECT_TRUE(t_other.isalone());
  EXPECT_EQ(t_other.id, 1);
  EXPECT_EQ(Ids(head), (Ids_t{0, 1}));
}

// Lists of a derived class keep a typed head.
TEST(ListNodeTyped, TypedHeadsStayTyped) {
  Node t_a(1), t_b(2), t_c(3);
  Node *t_head = nullptr;
  Node *t_answer = t_a.appendto(t_head);
  EXPECT_EQ(t_answer, &t_a);
  t_b.appendto(t_head);
  t_c.insertto(t_head);
  EXPECT_EQ(t_head->id, 3);
  t_b.totop(t_head);
  EXPECT_EQ(t_head->id, 2);
  EXPECT_EQ(Ids(t_head), (Ids_t{2, 3, 1}));
  Node *t_removed = t_b.remove(t_head);
  EXPECT_EQ(t_removed->id, 2);
  EXPECT_EQ(t_head->id, 3);
  t_c.remove(t_head);
  t_a.remove(t_head);
  EXPECT_EQ(t_head, nullptr);
}

// A ring whose links disagree is caught at the next change to it, not later
// as a crash somewhere else.
TEST(ListNodeDeathTest, ABrokenRingIsCaughtAtTheNextChange) {
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  Node t_a(0), t_b(1), t_c(2);
  KyListNode *t_head = nullptr;
  t_a.appendto(t_head);
  t_b.appendto(t_head);
  t_c.appendto(t_head);
  // The statement runs in a child process, so the broken link never reaches this one and the ring
  // is whole for the next check.
  EXPECT_DEATH(
      {
        t_a.pointnextat(&t_c);
        t_b.remove(t_head);
      },
      "invariant failed: linksagree");
  EXPECT_DEATH(t_a.appendto(t_head), "invariant failed: x_head != this");
}

}  // namespace

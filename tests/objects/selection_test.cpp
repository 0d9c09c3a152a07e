// The selection and undo lists over a real stack with an open card: what
// selecting keeps and drops, moving on the grid with its undo and redo,
// deleting and grouping the selection, copying to the clipboard's seam,
// and dragging copies with the duplicate modifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "objects/undo_list.h"
#include "core/scoped_restore.h"
#include "script/shared_data.h"
#include "script/transfer.h"
#include "support/script_harness.h"

namespace {

// Writes x, y, width and height, not the right and bottom edges: a box at 24,16 that reaches to
// 44,36 reads "24,16,20,20".
std::string Rect(const KyRectangle &p_rect) {
  return std::to_string(p_rect.x) + "," + std::to_string(p_rect.y) + "," + std::to_string(p_rect.width) + "," +
         std::to_string(p_rect.height);
}

// Copies by length, so the slice need not end in a null character.
std::string Text(const KyStringSlice &p_text) { return std::string(p_text.chars, p_text.length); }

// A control that can be copied, as every real control class can.
class Box : public KyControl {
 public:
  // Has to be spelled out, because declaring the copy constructor below suppresses the implicit
  // default one.
  Box() = default;
  Box(const Box &p_source) : KyControl(p_source) {}
  uint32_t gettype() override { return kKyObjectTypeGraphic; }
  // Makes a copy on the heap and hands it to the caller. With p_attach false the copy gets no
  // parent here and is on no card; with it true the parent is set before attach, which is then
  // given the placement.
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override {
    Box *t_copy = new Box(*this);
    // The name is set on the copy explicitly. The dragging test depends on it when it recognises a
    // copy by the name "B".
    t_copy->setname(getname());
    if (p_attach) {
      t_copy->setparent(getparent());
      t_copy->attach(p_placement, p_invisible);
    }
    return t_copy;
  }
};

// The messages the selection sends, as "message:target".
std::vector<std::string> g_log;
// Each stack from newstack gets this script. The boxes have no handler of their own, so the
// message travels up to the stack while the target stays the object it was sent to, which is the
// name that gets logged. The trailing space separates entries, as in "changed:A changed:B ".
const char kLogScript[] =
    "on selectedObjectChanged\nglobal gLog\nput \"changed:\" & the short name of the target & \" \" after gLog\n"
    "end selectedObjectChanged\n";

// Runs against the global selection and undo lists, so whatever one test leaves in them, in the
// dispatcher or in the grid setting would reach the next. SetUp and TearDown both reset them for
// that reason.
class SelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    KySelectionListsReset();
    // Must exist before newstack, which makes it the parent of the new stack and appends the stack
    // to it.
    Kydispatcher = new KyDispatcher();
    Kytemplategroup = new KyGroup();
    m_stack = newstack("One");
    m_card = static_cast<KyCard *>(m_stack->getcurrentcard());
    // Emptied after the stack is opened, so a test's log starts with its own messages.
    m_harness.setglobal("gLog", "");
    Kydefaultstack = m_stack;
    Kygrid = false;
  }
  void TearDown() override {
    // The lists refer to controls on the stacks, so they are emptied before the dispatcher is
    // deleted.
    KySelectionListsReset();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    delete Kytemplategroup;
    Kytemplategroup = nullptr;
    Kydefaultstack = nullptr;
    Kygrid = false;
  }

  // Builds an open stack with one card of 400 by 300 and the logging script. The stack is known to
  // the dispatcher and has its card before either is opened, and the card takes its id from the
  // stack.
  KyStack *newstack(const char *p_name) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    t_stack->setmode(kKyStackModeToplevel);
    t_stack->setscript(kLogScript);
    Kydispatcher->appendstack(t_stack);
    KyCard *t_card = new KyCard();
    t_card->setidfield(t_stack->newid());
    t_card->setrect(KyRectangleSet(0, 0, 400, 300));
    t_stack->appendcard(t_card);
    // The qualified call runs the base class's open and bypasses any override in the stack class.
    // The card is therefore opened separately on the next line.
    t_stack->KyObject::open();
    t_card->open();
    return t_stack;
  }

  // Puts a box on the stack's current card. The parent is set before attach, and boxes stack up in
  // the order they are placed: the first gets layer 1, the next layer 2.
  Box *place(KyStack *p_stack, const char *p_name, const KyRectangle &p_rect) {
    Box *t_box = new Box();
    t_box->setname(p_name);
    t_box->setrect(p_rect);
    t_box->setparent(p_stack->getcurrentcard());
    t_box->attach(kKyPlacementAsIs, false);
    return t_box;
  }
  Box *place(const char *p_name, const KyRectangle &p_rect) { return place(m_stack, p_name, p_rect); }

  // Reads the log without emptying it, so entries add up over a test unless it sets gLog back to
  // "" itself.
  std::string log() { return m_harness.global("gLog"); }
  std::string selectednames() {
    KyEvalContext t_ids;
    EXPECT_TRUE(Kyselected->getnames(t_ids));
    return Text(t_ids.gettextorempty());
  }
  std::string longid(KyObject *p_object) {
    KyEvalContext t_id;
    EXPECT_EQ(p_object->getprop(0, kKyPropertyLongId, t_id, false), kKyExecStatusNormal);
    return Text(t_id.gettextorempty());
  }
  // Runs a line of script in the card, answering the status.
  KyExecStatus run(const std::string &p_line) {
    // The globals are declared in front of the line, so scripts can use gLog and gOut directly.
    // The string is a local because the slice points into its characters and must not outlive
    // them.
    std::string t_text = "global gLog, gOut\n" + p_line;
    return m_card->doscript(KyStringSliceMake(t_text.c_str(), static_cast<uint32_t>(t_text.size())));
  }

  KyScriptHarness m_harness;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
};

TEST_F(SelectionTest, SelectingKeepsOneStackAndNeverMixesCardsWithControls) {
  Box *t_a = place("A", KyRectangleSet(10, 10, 20, 20));
  Box *t_b = place("B", KyRectangleSet(40, 10, 20, 20));
  ASSERT_EQ(run("set the selected of control \"A\" to true\nset the selected of control \"B\" to true\n"
                "put the selectedObjects into gOut"),
            kKyExecStatusNormal);
  // The selected objects are listed by long id, one to a line, in the order they were selected.
  EXPECT_EQ(m_harness.global("gOut"), longid(t_a) + "\n" + longid(t_b));
  EXPECT_EQ(log(), "changed:A changed:B ");
  EXPECT_TRUE(t_a->getstate(kKyObjectStateSelected));

  // A control of another stack replaces the selection, without a message to
  // the ones dropped.
  KyStack *t_other = newstack("Two");
  Box *t_c = place(t_other, "C", KyRectangleSet(0, 0, 5, 5));
  Kyselected->add(t_c, false);
  EXPECT_EQ(selectednames(), longid(t_c));
  EXPECT_FALSE(t_a->getstate(kKyObjectStateSelected));
  EXPECT_FALSE(t_b->getstate(kKyObjectStateSelected));

  // A card is selected alone; a control after it replaces it.
  Kyselected->add(m_card, false);
  Kyselected->add(t_a, false);
  EXPECT_EQ(selectednames(), longid(t_a));
  EXPECT_FALSE(m_card->getstate(kKyObjectStateSelected));

  // Deselecting by script tells the control; selecting it twice keeps one.
  Kyselected->add(t_a, false);
  EXPECT_EQ(Kyselected->count(), 1u);
  // Emptied so that the check below sees the message of the deselection alone.
  m_harness.setglobal("gLog", "");
  ASSERT_EQ(run("set the selected of control \"A\" to false"), kKyExecStatusNormal);
  EXPECT_EQ(Kyselected->count(), 0u);
  EXPECT_EQ(log(), "changed:A ");
}

TEST_F(SelectionTest, AClearSaysSoToTheObjectDeselectedLastAndEmptiesTheUndoList) {
  Box *t_a = place("A", KyRectangleSet(10, 10, 20, 20));
  Box *t_b = place("B", KyRectangleSet(40, 10, 20, 20));
  Kyselected->add(t_a, false);
  Kyselected->add(t_b, false);
  // Gives the undo list something to lose, so that finding it empty after the clear means
  // something.
  Kyundos->add(t_a, KyUndoRecordMove(1, 1));
  // While the selection is frozen a clear has no effect: both objects are still selected
  // afterwards. The same call works once the freeze is lifted.
  Kyselected->freeze(true);
  Kyselected->clear(true);
  EXPECT_EQ(Kyselected->count(), 2u);
  Kyselected->freeze(false);
  Kyselected->clear(true);
  EXPECT_EQ(Kyselected->count(), 0u);
  EXPECT_TRUE(Kyundos->isempty());
  // Two objects were deselected but one message was sent, to B, which was selected last. The two
  // adds left no entry either, as the log was not emptied in between.
  EXPECT_EQ(log(), "changed:B ");
}

TEST_F(SelectionTest, MovingOnTheGridKeepsRelativePositionsAndUndoesAndRedoes) {
  Box *t_a = place("A", KyRectangleSet(10, 10, 20, 20));
  Box *t_b = place("B", KyRectangleSet(45, 13, 20, 20));
  Box *t_c = place("C", KyRectangleSet(3, 70, 20, 20));
  // C is selected along with the others but locked, to show that a move passes over it without
  // holding the others back.
  t_c->setflag(true, kKyObjectFlagLockLocation);
  Kyselected->add(t_a, false);
  Kyselected->add(t_b, false);
  Kyselected->add(t_c, false);
  Kygrid = true;
  Kygridsize = 8;
  Kyselected->startmove(100, 100, false);
  // A's new x 10 + 13 = 23 lands on 24; everything moves by (14, 6).
  Kyselected->moveto(113, 106);
  EXPECT_EQ(Rect(t_a->getrect()), "24,16,20,20");
  // B moves by the same 14 as A and ends at 59, off the grid. Snapping each control by itself
  // would change the distance between them.
  EXPECT_EQ(Rect(t_b->getrect()), "59,19,20,20");
  EXPECT_EQ(Rect(t_c->getrect()), "3,70,20,20");  // locked in place
  // The pointer is now 21 to the right of where it started. A's 10 + 21 = 31 lands on 32, a total
  // shift of 22, which is what later puts B at 45 + 22 = 67.
  Kyselected->moveto(121, 106);
  EXPECT_EQ(Rect(t_a->getrect()), "32,16,20,20");
  ASSERT_TRUE(Kyselected->endmove());
  // One record for each selected object, the locked one included.
  EXPECT_EQ(Kyundos->count(), 3u);

  ASSERT_TRUE(Kyundos->undo());
  EXPECT_EQ(Rect(t_a->getrect()), "10,10,20,20");
  EXPECT_EQ(Rect(t_b->getrect()), "45,13,20,20");
  EXPECT_EQ(Rect(t_c->getrect()), "3,70,20,20");
  // Undoing again redoes the move.
  ASSERT_TRUE(Kyundos->undo());
  // The redo returns to where the move ended, not to the step in between at 24.
  EXPECT_EQ(Rect(t_a->getrect()), "32,16,20,20");
  EXPECT_EQ(Rect(t_b->getrect()), "67,19,20,20");
}

TEST_F(SelectionTest, AMoveThatEndsWhereItBeganLeavesTheUndoList) {
  Box *t_a = place("A", KyRectangleSet(10, 10, 20, 20));
  Kyselected->add(t_a, false);
  // An older record of another kind serves as a marker. If it is the one left at the end, the move
  // withdrew its own record and did not empty the list.
  Kyundos->add(t_a, KyUndoRecordResize(KyRectangleSet(0, 0, 5, 5)));
  Kyselected->startmove(50, 50, false);
  Kyselected->moveto(60, 50);
  Kyselected->moveto(50, 50);
  // The answer is false because the pointer came back to 50,50, so there is no change to undo.
  EXPECT_FALSE(Kyselected->endmove());
  ASSERT_EQ(Kyundos->count(), 1u);
  EXPECT_EQ(Kyundos->getrecord()->kind, kKyUndoResize);
  // An empty list has nothing to undo and answers false.
  EXPECT_FALSE(KyUndoList().undo());
}

TEST_F(SelectionTest, DeletingTheSelectionUndoesToTheOldLayersAndRedoes) {
  Box *t_one = place("1", KyRectangleSet(0, 0, 10, 10));
  Box *t_two = place("2", KyRectangleSet(0, 0, 10, 10));
  Box *t_three = place("3", KyRectangleSet(0, 0, 10, 10));
  Box *t_four = place("4", KyRectangleSet(0, 0, 10, 10));
  // Selected top first, so that the order of selection differs from the order of layers.
  Kyselected->add(t_four, false);
  Kyselected->add(t_two, false);
  // Deleting with nothing selected answers false.
  EXPECT_FALSE(KySelectionList().deleteobjects());

  ASSERT_TRUE(Kyselected->deleteobjects());
  EXPECT_EQ(Kyselected->count(), 0u);
  // Layers count from 1, so 0 means that the control is not on the card. With 2 and 4 gone, 3
  // moves down to layer 2.
  EXPECT_EQ(m_card->getlayer(t_two), 0u);
  EXPECT_EQ(m_card->getlayer(t_four), 0u);
  EXPECT_EQ(m_card->getlayer(t_three), 2u);
  EXPECT_EQ(Kyundos->count(), 2u);
  // The message goes to the stack "One", as the controls that were selected are no longer on the
  // card.
  EXPECT_EQ(log(), "changed:One ");

  // The order of return matters: 2 goes back between 1 and 3 first, and then there are three
  // controls below layer 4 for the last one. Had 4 come first, the card would have had two
  // controls and no such layer.
  ASSERT_TRUE(Kyundos->undo());
  EXPECT_EQ(m_card->getlayer(t_one), 1u);
  EXPECT_EQ(m_card->getlayer(t_two), 2u);
  EXPECT_EQ(m_card->getlayer(t_three), 3u);
  EXPECT_EQ(m_card->getlayer(t_four), 4u);
  // Undoing keeps the records, because the next undo uses them to delete the controls again.
  EXPECT_EQ(Kyundos->count(), 2u);

  ASSERT_TRUE(Kyundos->undo());
  EXPECT_EQ(m_card->getlayer(t_two), 0u);
  EXPECT_EQ(m_card->getlayer(t_four), 0u);
  // A second undo after the redo brings them back in their layers again.
  ASSERT_TRUE(Kyundos->undo());
  EXPECT_EQ(m_card->getlayer(t_two), 2u);
  EXPECT_EQ(m_card->getlayer(t_four), 4u);
  // Deletes the two once more, so that they are off the card when the list is cleared.
  ASSERT_TRUE(Kyundos->undo());
  // Clearing the list destroys the controls it alone kept.
  Kyundos->clear();
  EXPECT_EQ(m_card->getlayer(t_three), 2u);
}

TEST_F(SelectionTest, AStackThatGoesTakesTheControlsKeptForItsUndoWithIt) {
  KyStack *t_other = newstack("Two");
  // Once deleted, this control is on no card of its stack, and the undo list is what still refers
  // to it.
  Box *t_kept = place(t_other, "K", KyRectangleSet(0, 0, 10, 10));
  Box *t_here = place("H", KyRectangleSet(0, 0, 10, 10));
  Kyselected->add(t_kept, false);
  ASSERT_TRUE(Kyselected->deleteobjects());
  // A record for a control of the first stack, which has to survive when the other stack goes.
  Kyundos->add(t_here, KyUndoRecordMove(1, 1));
  ASSERT_EQ(Kyundos->count(), 2u);
  // Taken out of the dispatcher before it is deleted, so that the dispatcher is not left with a
  // pointer to a stack that is gone.
  Kydispatcher->removestack(t_other);
  delete t_other;
  ASSERT_EQ(Kyundos->count(), 1u);
  EXPECT_EQ(Kyundos->getobject(), t_here);
}

TEST_F(SelectionTest, GroupingChecksParentsAndSharedGroupsThenGroupsInLayerOrder) {
  Box *t_a = place("A", KyRectangleSet(10, 10, 20, 20));
  Box *t_b = place("B", KyRectangleSet(40, 40, 20, 20));
  Box *t_c = place("C", KyRectangleSet(100, 10, 20, 20));

  // A control of another parent: 782.
  KyGroup *t_outer = new KyGroup();
  t_outer->setname("G");
  t_outer->setparent(m_card);
  t_outer->attach(kKyPlacementAsIs, false);
  // Built by hand because place would make the card its parent. It has to sit inside the outer
  // group for the parents to differ.
  Box *t_inner = new Box();
  t_inner->setidfield(m_stack->newid());
  t_inner->setrect(KyRectangleSet(200, 200, 10, 10));
  t_inner->setparent(t_outer);
  t_outer->appendcontrol(t_inner);
  Kyselected->add(t_a, false);
  Kyselected->add(t_inner, false);
  // The error list is emptied so that its text starts with the error of this call.
  Kyexecerrors->clear();
  EXPECT_EQ(Kyselected->group(3, 4), kKyExecStatusError);
  // The error code comes first, then the two numbers passed to group, here 3 and 4.
  EXPECT_EQ(Text(Kyexecerrors->gettext()).substr(0, 7), "782,3,4");

  // A shared group: 723.
  Kyselected->clear(false);
  t_outer->setflag(true, kKyGroupFlagShared);
  Kyselected->add(t_outer, false);
  Kyexecerrors->clear();
  EXPECT_EQ(Kyselected->group(5, 6), kKyExecStatusError);
  EXPECT_EQ(Text(Kyexecerrors->gettext()).substr(0, 7), "723,5,6");
  t_outer->setflag(false, kKyGroupFlagShared);

  // Picked top first, grouped bottom first; the group is the selection.
  Kyselected->clear(false);
  Kyselected->add(t_c, false);
  Kyselected->add(t_a, false);
  m_harness.setglobal("gLog", "");
  // A and C together span 10,10 to 120,30, a box of 110 by 20. The group's rectangle, 6,6,118,28,
  // is that box with 4 added on each side.
  ASSERT_EQ(Kyselected->group(1, 1), kKyExecStatusNormal);
  KyObject *t_group = Kyselected->getfirst();
  ASSERT_NE(t_group, nullptr);
  ASSERT_EQ(t_group->gettype(), kKyObjectTypeGroup);
  EXPECT_EQ(t_a->getparent(), t_group);
  EXPECT_EQ(t_c->getparent(), t_group);
  KyControl *t_children = static_cast<KyGroup *>(t_group)->peekchildren();
  EXPECT_EQ(t_children, t_a);
  EXPECT_EQ(t_children->next(), t_c);
  // B was not selected and stays directly on the card.
  EXPECT_EQ(t_b->getparent(), m_card);
  // The children's bounds and the group's margins.
  EXPECT_EQ(Rect(t_group->getrect()), "6,6,118,28");
  // The new group has no name, so its short name falls back to its id. One message is sent, to the
  // group and not to the controls inside it.
  EXPECT_EQ(log(), "changed:group id " + std::to_string(t_group->getid()) + " ");
}

// A clipboard of the test's own: it keeps what the outermost close hands
// it, or refuses it.
class TestBoard : public KyTransferData {
 public:
  ~TestBoard() override { KyPasteboardRelease(m_kept); }
  bool m_accept = true;

 protected:
  // Hands out a reference of the caller's own, while the board keeps the one it holds.
  KyPasteboard *fetchpasteboard() override { return KyPasteboardRetain(m_kept); }
  // A refusal returns before anything is touched, so what was kept earlier stays. Otherwise the
  // board takes its own reference, which keeps the pasteboard after the caller lets go of it.
  bool storepasteboard(KyPasteboard *p_pasteboard) override {
    if (!m_accept) return false;
    KyPasteboardRelease(m_kept);
    m_kept = KyPasteboardRetain(p_pasteboard);
    return true;
  }

 private:
  KyPasteboard *m_kept = nullptr;
};

TEST_F(SelectionTest, CopyAndCutGoThroughTheClipboardAndSayWhenTheyCannot) {
  // With nothing selected there is nothing to copy, and the answer is false.
  EXPECT_FALSE(Kyselected->copy());
  Box *t_a = place("A", KyRectangleSet(10, 10, 20, 20));
  Kyselected->add(t_a, false);
  // Reads the result as text; a value that cannot be fetched counts as empty.
  auto t_result = []() {
    KyEvalContext t_value;
    if (!Kyresult->getvalue().fetch(t_value, false)) return std::string();
    return Text(t_value.gettextorempty());
  };

  // No clipboard, or one that refuses: the objects stay and the result says
  // why.
  TestBoard t_board;
  t_board.m_accept = false;
  // Both entries are cast to the same pointer type because the braced list must have a single
  // element type for the loop.
  for (KyTransferData *t_clipboard : {static_cast<KyTransferData *>(nullptr), static_cast<KyTransferData *>(&t_board)}) {
    KyScopedRestore<KyTransferData *> t_restore(Kyclipboarddata, t_clipboard);
    Kyresult->clear();
    // A cut answers true even when the clipboard did not take the objects. The failure shows in
    // the result, and the control stays on layer 1 because it is not deleted unless the copy
    // worked.
    EXPECT_TRUE(Kyselected->cut());
    EXPECT_EQ(m_card->getlayer(t_a), 1u);
    EXPECT_EQ(t_result(), "can't write to clipboard");
  }

  t_board.m_accept = true;
  // Declared after the board and so destroyed before it, which means the global no longer points
  // to the board when the board goes.
  KyScopedRestore<KyTransferData *> t_restore(Kyclipboarddata, &t_board);
  Kyresult->clear();
  EXPECT_TRUE(Kyselected->copy());
  EXPECT_EQ(t_result(), "");
  ASSERT_TRUE(t_board.hasobjects());
  KySharedData *t_objects = t_board.fetch(kKyTransferTypeObjects);
  ASSERT_NE(t_objects, nullptr);
  EXPECT_GT(t_objects->length, 8u);
  // The fetched data comes with a reference that the test has to give back.
  KySharedDataRelease(t_objects);
  EXPECT_EQ(m_card->getlayer(t_a), 1u);
  EXPECT_TRUE(Kyselected->cut());
  EXPECT_EQ(m_card->getlayer(t_a), 0u);
  EXPECT_EQ(Kyselected->count(), 0u);
  // One message for the whole test: neither the copy nor the two refused cuts sent any.
  EXPECT_EQ(log(), "changed:One ");
  KyObjectsDestroyDeleted();
}

TEST_F(SelectionTest, DraggingWithTheDuplicateModifierMovesSelectedCopies) {
  Box *t_a = place("A", KyRectangleSet(10, 10, 20, 20));
  Box *t_b = place("B", KyRectangleSet(50, 10, 20, 20));
  // B is selected before A although it lies above it, so the order of selection and the order of
  // layers can be told apart.
  Kyselected->add(t_b, false);
  Kyselected->add(t_a, false);
  // The last argument asks for duplicates. Nothing is copied yet; that happens with the first
  // moveto.
  Kyselected->startmove(0, 0, true);
  Kyselected->moveto(5, 7);
  // The originals stay in place and are no longer selected; the selection now holds the two
  // copies.
  EXPECT_EQ(Rect(t_a->getrect()), "10,10,20,20");
  EXPECT_EQ(Rect(t_b->getrect()), "50,10,20,20");
  EXPECT_FALSE(t_a->getstate(kKyObjectStateSelected));
  ASSERT_EQ(Kyselected->count(), 2u);
  // The copies are made bottom first; the copy of the first selected
  // object leads the move.
  KyObject *t_first = Kyselected->getfirst();
  EXPECT_NE(t_first, t_b);
  EXPECT_EQ(Text(KyNameGetSlice(t_first->getname())), "B");
  EXPECT_EQ(Rect(t_first->getrect()), "55,17,20,20");
  // The originals have layers 1 and 2. The copy of A is made first and gets 3, and the copy of B
  // gets 4.
  EXPECT_EQ(m_card->getlayer(static_cast<KyControl *>(t_first)), 4u);
  // Only the first step copies.
  Kyselected->moveto(6, 7);
  EXPECT_EQ(Kyselected->count(), 2u);
  // One more unit to the right, from 55 to 56. A second round of copying would have left this
  // object where it was.
  EXPECT_EQ(Rect(t_first->getrect()), "56,17,20,20");
}

}  // namespace

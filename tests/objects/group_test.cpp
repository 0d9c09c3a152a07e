/*
 * Exercises KyGroup through fitting to its children, layer order, scrolling, records, backgrounds,
 * radio buttons, properties, focus, mouse and drawing. The fixture builds a default stack with one
 * card; placegroup puts a group on both, and child appends TestControl objects, which refits the
 * group unless its bounds are locked. Group code asks for button styles and hilites through
 * TestHilites, which reads a map in the fixture through the static TestControl::g_hilites, so that
 * pointer must be set while a test runs. Record tests pass groups through SaveGroup and LoadGroup
 * and compare bytes or copies. SetUp sets the shared globals again before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/assert.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/group.h"
#include "objects/object_hooks.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "support/button_record_maker.h"
#include "support/seam_override.h"
#include "text/fonts.h"
#include "support/recording_context.h"
#include "support/script_harness.h"
#include "support/stream_bytes.h"
#include "support/test_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A control of any type; type 49 stands for a button whose style and
// per-card hilite the group hooks below read. Buttons save as tag 8 records
// (the common record only) so that groups can carry them through a file.
class TestControl : public KyControl {
 public:
  // Traversal is switched on here so that a group can give the control the keyboard focus; the tab
  // group test depends on it.
  explicit TestControl(uint32_t p_type = kKyObjectTypeButton) : m_type(p_type) {
    m_flags |= kKyObjectFlagTraversalOn;
  }
  // The type and style are copied, while m_takes_keys and m_card fall back to their initial
  // values. A copy therefore has a null card, and its hilites are looked up under that null card
  // until m_card is set.
  TestControl(const TestControl &p_source) : KyControl(p_source), m_type(p_source.m_type), m_style(p_source.m_style) {}
  uint32_t gettype() override { return m_type; }
  KyControl *clone(bool, uint32_t, bool) override { return new TestControl(*this); }
  // Writes the tag itself and leaves the rest to the base class. The group reader needs this
  // leading tag to tell a button from a nested group or the end of the record.
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override {
    int t_status = KyStreamWriteUInt8(kKyButtonRecordTag, p_stream);
    // A failed tag write is returned at once, so no common record follows a tag that did not reach
    // the stream.
    return t_status != kKyStreamDone ? t_status : KyControl::save(p_stream, p_no_id, p_want_extended);
  }
  // Ignores the dirty rectangle and issues exactly one drawrect, so the recorded log has one such
  // line per drawn child, in drawing order.
  void draw(KyDrawContext *p_context, const KyRectangle &, bool, bool) override {
    p_context->drawrect(m_rect, false);
  }
  // Returns false unless a test asks otherwise, which leaves the key to the group. The arrow keys
  // of a tab group work in these tests because the focused child declines them.
  bool keydown(const char *, uint32_t) override { return m_takes_keys; }
  // Marks the press without calling the base class, so the pressed state of a child shows that the
  // group really passed the press on.
  bool mousedown(uint16_t) override {
    m_state |= kKyControlStatePressed;
    return true;
  }
  bool mouseup(uint16_t, bool) override {
    // A radio button hilites itself on release.
    if (m_type == kKyObjectTypeButton && m_style == kKyButtonStyleRadio && g_hilites != nullptr)
      (*g_hilites)[{this, m_card}] = true;
    // Cleared for every type and style, so a child that got both press and release ends up
    // unpressed.
    m_state &= ~kKyControlStatePressed;
    return true;
  }

  uint32_t m_type;
  uint32_t m_style = 0;
  bool m_takes_keys = false;
  // The second half of the key under which the hilite is stored: the same button can be hilited on
  // one card and not on another.
  KyCard *m_card = nullptr;
  // Static because the hooks and mouseup must reach the same map without holding a fixture. It
  // points into the running fixture and is null between tests.
  static std::map<std::pair<KyControl *, KyCard *>, bool> *g_hilites;
};
std::map<std::pair<KyControl *, KyCard *>, bool> *TestControl::g_hilites = nullptr;

// The style and per-card hilites of TestControl buttons.
class TestHilites : public KyButtonHilites {
 public:
  // Indexing the map adds a false entry for a pair not seen before, so a button that was never
  // hilited reads as off. The pointer is not tested for null, so the fixture must have set it.
  bool gethilite(KyControl *p_button, KyCard *p_card) override { return (*TestControl::g_hilites)[{p_button, p_card}]; }
  void sethilite(KyControl *p_button, KyCard *p_card, bool p_hilite) override {
    (*TestControl::g_hilites)[{p_button, p_card}] = p_hilite;
  }
  // The cast needs p_button to be a TestControl. That holds for buttons made by child, and for
  // buttons read from a record because the fixture installs a maker for the same class.
  uint32_t getstyle(KyControl *p_button) override { return static_cast<TestControl *>(p_button)->m_style; }
};

KyRectangle Rect(int16_t x, int16_t y, uint16_t w, uint16_t h) { return KyRectangle{x, y, w, h}; }

// Gives x, y, width and height. The boundingRect property uses left, top, right and bottom
// instead, so the two texts cannot be compared directly.
std::string RectText(const KyRectangle &r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

Bytes SaveGroup(KyGroup *p_group) {
  // Starts as an error so that a status that is never filled in fails the check below.
  int t_status = kKyStreamError;
  Bytes t_bytes = StreamBytes([&](KyStream *s) { return p_group->save(s, false, false); }, t_status);
  // An EXPECT and not an ASSERT: the fatal form needs a function returning void. After a failure
  // the bytes written so far are still returned.
  EXPECT_EQ(t_status, kKyStreamDone);
  return t_bytes;
}

// Reads a group record as the stack and card readers do: tag first.
KyGroup *LoadGroup(const Bytes &p_bytes, KyObject *p_parent, int &r_status, uint32_t *r_position = nullptr) {
  KyStream *t_stream = StreamOnBytes(p_bytes);
  uint8_t t_tag = 0;
  r_status = KyStreamReadUInt8(t_tag, t_stream);
  KyGroup *t_group = new KyGroup();
  // The parent is set before loading, so it is in place while the record and its children are
  // read.
  t_group->setparent(p_parent);
  // A wrong tag gives a status other than done, which takes the same path as a failed load. The
  // group's own tag is consumed here, so load starts right behind it.
  if (r_status == kKyStreamDone) r_status = t_tag == kKyGroupRecordTag ? t_group->load(t_stream, "5.5") : 2;
  // The position is taken before the stream is closed and also when loading failed, so a caller
  // can see how far the reader got.
  if (r_position != nullptr) *r_position = static_cast<uint32_t>(KyStreamTell(t_stream));
  KyStreamClose(t_stream);
  if (r_status != kKyStreamDone) {
    // A partly read group is never handed out. On success the caller gets a group that is in no
    // stack or card list and must delete it.
    delete t_group;
    return nullptr;
  }
  return t_group;
}

// Lists the children from the bottom layer to the top. They form a ring, so the end is reached
// when next leads back to the first child, not at a null pointer; an empty group has a null first
// child.
std::vector<KyControl *> Children(KyGroup *p_group) {
  std::vector<KyControl *> t_out;
  KyControl *t_first = p_group->peekchildren();
  if (t_first == nullptr) return t_out;
  KyControl *t_child = t_first;
  // The body runs before the test because the first child is also the end mark; testing first
  // would yield an empty list for every ring.
  do {
    t_out.push_back(t_child);
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_first);
  return t_out;
}

std::vector<uint32_t> ChildIds(KyGroup *p_group) {
  std::vector<uint32_t> t_ids;
  for (KyControl *t_child : Children(p_group)) t_ids.push_back(t_child->getid());
  return t_ids;
}

// Holds the stack, the card and the hilite map shared by the tests. Each test gets a new instance,
// so no group or hilite carries over from one to the next.
class GroupTest : public ::testing::Test {
 protected:
  // Each object is declared before the override that receives it: members are built in declaration
  // order and destroyed in reverse, so the object outlives its override.
  TestHilites m_button_hilites;
  KySeamOverride<KyButtonHilites> m_use_hilites{m_button_hilites};
  // Makes the controls for button records met while loading. Using TestControl here keeps the cast
  // in TestHilites::getstyle valid for loaded buttons too.
  KyButtonRecordMaker<TestControl> m_maker;
  KySeamOverride<KyControlMaker> m_use_maker{m_maker};

  void SetUp() override {
    Kyswapbytes = true;
    Kystackfileversion = 5500;
    // Must come before any button is asked for its hilite, since the hooks follow this pointer
    // unchecked.
    TestControl::g_hilites = &m_hilites;
    m_stack = new KyStack();
    m_stack->setname("Groups");
    Kydefaultstack = m_stack;
    m_card = new KyCard();
    // The card takes its id from the stack's own counter, as groups and children do below, so ids
    // within a test do not collide.
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    Kytool = kKyToolBrowse;
    Kyselectgroupedcontrols = true;
    // The list may not exist, hence the test. Clearing it keeps errors from an earlier test out of
    // the checks on error codes.
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
  }
  void TearDown() override {
    // The stack goes first, while the default stack and the hilite map are still set, so that a
    // hook called during the deletion would still find its map. Tests delete for themselves what
    // they take out of the stack or load apart from it.
    delete m_stack;
    Kydefaultstack = nullptr;
    TestControl::g_hilites = nullptr;
    Kytool = kKyToolBrowse;
  }

  // A group on the card, owned by the stack.
  KyGroup *placegroup(const KyRectangle &p_rect) {
    // The group is added to the stack and then to the card. The parent is set last, so it ends up
    // as the card whatever the two calls before it left there.
    KyGroup *t_group = new KyGroup();
    t_group->setidfield(m_stack->newid());
    t_group->setrect(p_rect);
    m_stack->appendcontrol(t_group);
    m_card->newcontrol(t_group);
    t_group->setparent(m_card);
    return t_group;
  }
  // Appends a control as the new top layer. The rectangle is set before appending because that is
  // when the group fits itself to its children.
  TestControl *child(KyGroup *p_group, const KyRectangle &p_rect, uint32_t p_type = kKyObjectTypeButton) {
    TestControl *t_control = new TestControl(p_type);
    t_control->setidfield(m_stack->newid());
    t_control->setrect(p_rect);
    // Ties the button's own hilite on release to the fixture's card, the card for which the radio
    // test asks.
    t_control->m_card = m_card;
    p_group->appendcontrol(t_control);
    return t_control;
  }
  std::string execerrors() {
    // Copied by length, so the text needs no terminator. A missing list reads the same as an empty
    // one.
    return Kyexecerrors != nullptr ? std::string(Kyexecerrors->gettext().chars, Kyexecerrors->gettext().length) : "";
  }
  // Goes through setprop with text, as a script value would, so parsing and error reporting are
  // tested along with the effect. The status is returned because several tests expect a failure.
  KyExecStatus set(KyGroup *p_group, KyPropertyCode p_which, const char *p_value) {
    KyEvalContext t_value;
    t_value.copycstring(p_value);
    return p_group->setprop(0, p_which, t_value, false);
  }
  // A failure in reading or in converting to text gives the marker "<error>", which no test
  // expects, so the comparison at the caller fails with a readable value.
  std::string get(KyGroup *p_group, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_group->getprop(0, p_which, t_value, false) != kKyExecStatusNormal) return "<error>";
    if (!t_value.ensurestring()) return "<error>";
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }

  KyScriptHarness m_harness;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  // Like the hook, this adds a false entry when the pair is unknown.
  bool hilite(KyControl *p_button, KyCard *p_card) { return m_hilites[{p_button, p_card}]; }

  std::map<std::pair<KyControl *, KyCard *>, bool> m_hilites;
};

// ---------------------------------------------------------------------------
// Defaults and the bounding rectangle

TEST_F(GroupTest, NewGroupHasTheGroupDefaults) {
  KyGroup t_group;
  EXPECT_EQ(t_group.gettype(), uint32_t{kKyObjectTypeGroup});
  EXPECT_STREQ(t_group.gettypename(), "group");
  EXPECT_TRUE(t_group.getflag(kKyGroupFlagRadioBehavior));
  EXPECT_TRUE(t_group.getflag(kKyGroupFlagTraversalOn));
  EXPECT_FALSE(t_group.isbackground());
  EXPECT_FALSE(t_group.getflag(kKyObjectFlagShowBorder));
  EXPECT_FALSE(t_group.getflag(kKyObjectFlagOpaque));
  EXPECT_EQ(t_group.getleftmargin(), 4);
  EXPECT_EQ(t_group.getrightmargin(), 4);
  EXPECT_EQ(t_group.gettopmargin(), 4);
  EXPECT_EQ(t_group.getbottommargin(), 4);
  EXPECT_EQ(t_group.getscrollbarwidth(), 20);
  EXPECT_EQ(t_group.getlastlayer(), -1);
}

TEST_F(GroupTest, EmptyGroupShrinksToItsMarginsUnlessItsPlaceIsLocked) {
  KyGroup *t_group = placegroup(Rect(30, 40, 200, 100));
  // The result tells whether the rectangle changed. With no children nothing but the margins is
  // left: 4 + 4 in each direction, so 200 by 100 becomes 8 by 8 while the top left corner stays at
  // 30,40.
  EXPECT_TRUE(t_group->computeminrect(false));
  EXPECT_EQ(RectText(t_group->getrect()), "30,40,8,8");

  struct Case {
    const char *what;
    bool lockloc;
    bool clips;
  } t_cases[] = {{"lockLoc", true, false}, {"clipsToRect", false, true}};
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    // A new group for each case, so the lock of one case cannot hide a missing effect in the next.
    KyGroup *t_locked = placegroup(Rect(30, 40, 200, 100));
    if (t_case.lockloc) t_locked->setflag(true, kKyGroupFlagLockLocation);
    if (t_case.clips) {
      ASSERT_EQ(set(t_locked, kKyPropertyClipsToRect, "true"), kKyExecStatusNormal);
    }
    EXPECT_FALSE(t_locked->computeminrect(false));
    EXPECT_EQ(RectText(t_locked->getrect()), "30,40,200,100");
  }
}

TEST_F(GroupTest, GroupFollowsItsChildrenWithMarginsBorderAndScrollbars) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_a = child(t_group, Rect(20, 20, 30, 10));
  // The children together cover x 20 to 70 and y 20 to 60. With a margin of 4 on each side the
  // group runs from 16 to 74 and from 16 to 64, which is 58 by 48.
  child(t_group, Rect(60, 40, 10, 20));
  EXPECT_EQ(RectText(t_group->getrect()), "16,16,58,48");

  // A child moved outside grows the group (the refit hook of the base).
  t_a->setrect(Rect(-10, 20, 30, 10));
  // The children now cover x -10 to 70, so the left edge goes to -14 and the width to 88, while
  // the vertical extent stays the same.
  EXPECT_TRUE(t_a->resizeparent());
  EXPECT_EQ(RectText(t_group->getrect()), "-14,16,88,48");

  // Invisible children do not count.
  t_a->setflag(false, kKyObjectFlagVisible);
  // What counts now is the control at 60,40 of 10 by 20: the origin is 60 - 4 and 40 - 4, the size
  // 10 + 8 and 20 + 8.
  t_group->computeminrect(false);
  EXPECT_EQ(RectText(t_group->getrect()), "56,36,18,28");

  t_group->setflag(true, kKyObjectFlagShowBorder);
  t_group->setflag(true, kKyGroupFlagVScrollbar | kKyGroupFlagHScrollbar);
  // From 56,36,18,28 the border takes 2 off the origin and adds 4 to the size, and each scrollbar
  // adds 20: 18 + 4 + 20 = 42 and 28 + 4 + 20 = 52.
  t_group->computeminrect(false);
  // Border 2 on each side, then the scrollbar width at the right and bottom.
  EXPECT_EQ(RectText(t_group->getrect()), "54,34,42,52");

  // With lockLoc the child leaves the group where it is.
  t_group->setflag(true, kKyGroupFlagLockLocation);
  t_a->setflag(true, kKyObjectFlagVisible);
  t_a->setrect(Rect(300, 300, 10, 10));
  EXPECT_FALSE(t_group->computeminrect(false));
  EXPECT_EQ(RectText(t_group->getrect()), "54,34,42,52");
}

// ---------------------------------------------------------------------------
// Layers

TEST_F(GroupTest, ChildrenKeepLayerOrderAndRelayer) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_a = child(t_group, Rect(0, 0, 10, 10));
  // The rectangles overlap on purpose: the point 9,9 lies in all three, while 1,1 lies in the
  // first alone. The hit tests at the end use both points.
  TestControl *t_b = child(t_group, Rect(5, 5, 10, 10));
  TestControl *t_c = child(t_group, Rect(8, 8, 10, 10));
  const uint32_t a = t_a->getid(), b = t_b->getid(), c = t_c->getid();
  EXPECT_EQ(ChildIds(t_group), (std::vector<uint32_t>{a, b, c}));
  for (KyControl *t_child : Children(t_group)) EXPECT_EQ(t_child->getparent(), t_group);

  struct Step {
    KyControl *control;
    KyControl *before;
    std::vector<uint32_t> order;
  } t_steps[] = {
      {t_c, t_a, {c, a, b}},        // before the bottom: the new bottom
      {t_c, nullptr, {a, b, c}},    // null: on top
      {t_c, nullptr, {a, b, c}},    // already on top: nothing moves
      {t_a, t_c, {b, a, c}},        // into the middle
      {t_a, t_c, {b, a, c}},        // already directly below: nothing moves
      {t_b, t_b, {b, a, c}},        // before itself: nothing
  };
  // The steps build on each other: each starts from the order the one before it left, so a new
  // step must be placed with that in mind.
  for (const Step &t_step : t_steps) {
    t_group->relayercontrol(t_step.control, t_step.before);
    EXPECT_EQ(ChildIds(t_group), t_step.order);
  }

  // Out and back in, as the card's relayer moves controls between places.
  t_group->relayercontrolremove(t_a);
  EXPECT_EQ(ChildIds(t_group), (std::vector<uint32_t>{b, c}));
  t_group->relayercontrolinsert(t_a, t_b);
  EXPECT_EQ(ChildIds(t_group), (std::vector<uint32_t>{a, b, c}));
  EXPECT_EQ(t_a->getparent(), t_group);

  // Hit testing goes from the top down: the overlap at (9, 9) is c's.
  t_group->setflag(true, kKyObjectFlagOpaque);
  EXPECT_EQ(t_group->hittest(9, 9), t_c);
  EXPECT_EQ(t_group->hittest(1, 1), t_a);
  // With a on top the same point 9,9 changes its owner, so the hit follows the layers and not the
  // order in which the children were created.
  t_group->relayercontrol(t_a, nullptr);
  EXPECT_EQ(t_group->hittest(9, 9), t_a);
  // Inside the group but on no child: an opaque group is hit itself.
  t_group->setrect(Rect(0, 0, 100, 100));
  EXPECT_EQ(t_group->hittest(90, 90), t_group);
  t_group->setflag(false, kKyObjectFlagOpaque);
  // Without the opaque flag, the area between the children does not belong to the group and the
  // click can go to what lies beneath.
  EXPECT_EQ(t_group->hittest(90, 90), nullptr);
}

TEST_F(GroupTest, RemovedChildLeavesNoReferenceBehind) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_a = child(t_group, Rect(0, 0, 10, 10));
  TestControl *t_b = child(t_group, Rect(50, 50, 10, 10));
  // Opening the card opens the group's children too. The removal below must therefore close the
  // child as well as unlink it.
  m_card->open();
  ASSERT_TRUE(t_a->isopen());
  EXPECT_TRUE(t_group->mousemove(55, 55));
  EXPECT_EQ(t_group->getmousechild(), t_b);
  // The pointer is over this child when it is removed. A mouse child left behind would point to a
  // control the group no longer holds, and the test deletes that control at the end.
  t_group->removecontrol(t_b, true);
  EXPECT_EQ(t_group->getmousechild(), nullptr);
  EXPECT_FALSE(t_b->isopen());
  EXPECT_EQ(t_b->getparent(), m_stack);
  // The group has been fitted again to the one child left: 0 to 10 with margins of 4 gives -4 to
  // 14, a size of 18.
  EXPECT_EQ(RectText(t_group->getrect()), "-4,-4,18,18");
  m_card->close();
  // After the removal the control is in no group, so the test has to delete it. The card is closed
  // first.
  delete t_b;
}

// Relinking the ring checks it: a control that is not a member, or a member
// whose parent was changed behind the group's back, stops the program before
// the ring is corrupted further.
using GroupDeathTest = GroupTest;

TEST_F(GroupDeathTest, TheChildRingIsCheckedWhereItIsRelinked) {
  // With assertions off the statements below would not stop the program and the death tests would
  // fail, so the test is skipped.
  if (!KyAssertionsEnabled()) GTEST_SKIP() << "assertions are off in this build";
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_a = child(t_group, Rect(0, 0, 10, 10));
  // Never appended to any group, so its parent is not t_group and the membership check must stop
  // the removal.
  TestControl t_stranger;
  EXPECT_DEATH(t_group->removecontrol(&t_stranger, false), "invariant failed: p_control->getparent\\(\\) == this");
  t_a->setparent(m_stack);
  EXPECT_DEATH(child(t_group, Rect(5, 5, 10, 10)), "invariant failed: .*ChildRingHolds");
  // EXPECT_DEATH runs its statement in a child process, so the control appended there never
  // reached this group. With the parent put back, the ring here is whole and holds t_a alone.
  t_a->setparent(t_group);
  EXPECT_EQ(Children(t_group), (std::vector<KyControl *>{t_a}));
}

// ---------------------------------------------------------------------------
// Scrolling

TEST_F(GroupTest, ScrollingMovesChildrenAndStaysInsideTheContent) {
  KyGroup *t_group = placegroup(Rect(0, 0, 100, 100));
  // The location is locked before children are added; otherwise the group would grow around them
  // and leave nothing to scroll.
  t_group->setflag(true, kKyGroupFlagLockLocation | kKyGroupFlagVScrollbar);
  TestControl *t_top = child(t_group, Rect(10, 4, 20, 20));
  // The first child was moved to x 4, while this one stays at 10 to 30. The content therefore runs
  // from 4 - 4 to 30 + 4, a width of 34.
  TestControl *t_low = child(t_group, Rect(10, 280, 20, 20));
  // The content runs from 0 to 304 (margins included); 100 of it shows.
  // With a scrollbar shown the content is aligned to the group's left (the
  // first child moved 6 to the left).
  EXPECT_EQ(RectText(t_group->getcontentrect()), "0,0,34,304");

  struct Step {
    int32_t delta;
    int32_t position;
  } t_steps[] = {{50, 50}, {1000, 204}, {-30, 174}, {-1000, 0}};
  // Each delta adds to the position reached before. The largest position is 304 - 100 = 204, so
  // 1000 stops there, -30 leads to 174 and -1000 stops at 0. Children and content move by the
  // opposite amount: at 50 the top child is at 4 - 50 = -46.
  for (const Step &t_step : t_steps) {
    SCOPED_TRACE(t_step.delta);
    EXPECT_EQ(t_group->vscroll(t_step.delta, false), kKyExecStatusNormal);
    EXPECT_EQ(t_group->getvscroll(), t_step.position);
    EXPECT_EQ(t_top->getrect().y, 4 - t_step.position);
    EXPECT_EQ(t_low->getrect().y, 280 - t_step.position);
    EXPECT_EQ(t_group->getcontentrect().y, -t_step.position);
  }

  // Content lower than the visible area: never scrolls.
  t_low->setrect(Rect(10, 40, 20, 20));
  // The content has to be measured again after the direct setrect. It now ends at 40 + 20 + 4 =
  // 64, less than the 100 shown, so the scroll below has no room.
  t_group->computeminrect(false);
  t_group->vscroll(25, false);
  EXPECT_EQ(t_group->getvscroll(), 0);

  // Without a scrollbar an unbounded axis takes any position.
  t_group->setflag(false, kKyGroupFlagVScrollbar);
  t_group->setflag(true, kKyGroupFlagUnboundedVScroll);
  t_group->vscroll(-40, false);
  EXPECT_EQ(t_group->getvscroll(), -40);
  // A position of -40 pushes the content down by 40: the top child goes from y 4 to 44.
  EXPECT_EQ(t_top->getrect().y, 44);
}

TEST_F(GroupTest, MovingTheGroupTakesItsChildrenResizingScrollsInstead) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_a = child(t_group, Rect(20, 20, 10, 10));
  ASSERT_EQ(RectText(t_group->getrect()), "16,16,18,18");
  // The size is the same, so this is a move: 10 right and 20 down, and the child goes from 20,20
  // to 30,40.
  t_group->setrect(Rect(26, 36, 18, 18));
  EXPECT_EQ(RectText(t_a->getrect()), "30,40,10,10");
  EXPECT_EQ(t_group->getcontentrect().x, 26);

  // The width changes, so this is a resize and the child stays in place. The left edge went from
  // 26 to 30 while the content still starts at 26, so the difference of 4 becomes the horizontal
  // scroll.
  t_group->setrect(Rect(30, 36, 40, 18));
  EXPECT_EQ(RectText(t_a->getrect()), "30,40,10,10");
  EXPECT_EQ(t_group->gethscroll(), 4);
}

// ---------------------------------------------------------------------------
// The record

TEST_F(GroupTest, NestedGroupsSurviveSaveAndLoad) {
  KyGroup *t_outer = placegroup(Rect(0, 0, 10, 10));
  t_outer->setname("Outer");
  ASSERT_EQ(set(t_outer, kKyPropertyLabel, "Choices"), kKyExecStatusNormal);
  TestControl *t_button = child(t_outer, Rect(20, 20, 30, 10));
  t_button->setname("Yes");
  KyGroup *t_middle = new KyGroup();
  t_middle->setidfield(m_stack->newid());
  t_middle->setname("Middle");
  t_outer->appendcontrol(t_middle);
  KyGroup *t_inner = new KyGroup();
  t_inner->setidfield(m_stack->newid());
  t_inner->setname("Inner");
  t_middle->appendcontrol(t_inner);
  child(t_inner, Rect(100, 100, 10, 10));
  // The inner group is fitted before the outer one, because the outer fit uses the rectangle the
  // middle group has at that moment.
  t_middle->computeminrect(false);
  t_outer->computeminrect(false);
  ASSERT_EQ(set(t_outer, kKyPropertyBackgroundBehavior, "true"), kKyExecStatusNormal);
  // Locked bounds and a scroll: children go to the file at their unscrolled
  // places.
  t_outer->setflag(true, kKyGroupFlagLockLocation | kKyGroupFlagVScrollbar);
  ASSERT_EQ(set(t_outer, kKyPropertyBoundingRect, "16,16,120,130"), kKyExecStatusNormal);
  t_outer->vscroll(6, false);
  ASSERT_EQ(t_outer->getvscroll(), 6);
  // Taken while the group is scrolled by 6, so y is 6 less than the value in the file; the check
  // on the copy adds it back.
  const KyRectangle t_scrolled_button = t_button->getrect();

  Bytes t_bytes = SaveGroup(t_outer);
  EXPECT_EQ(t_bytes.front(), kKyGroupRecordTag);
  EXPECT_EQ(t_bytes.back(), kKyGroupEndRecordTag);
  // The group was saved while scrolled. An offset left in this global would shift the objects of
  // the next save.
  EXPECT_EQ(Kysaveoffset.x, 0);
  EXPECT_EQ(Kysaveoffset.y, 0);

  int t_status = kKyStreamError;
  uint32_t t_position = 0;
  KyGroup *t_copy = LoadGroup(t_bytes, m_card, t_status, &t_position);
  ASSERT_NE(t_copy, nullptr);
  // The reader has consumed the whole record including the end tag, so whatever follows a group in
  // a file is read from the right place.
  EXPECT_EQ(t_position, t_bytes.size());
  EXPECT_EQ(t_copy->getid(), t_outer->getid());
  EXPECT_TRUE(t_copy->isbackground());
  EXPECT_TRUE(t_copy->isshared());
  EXPECT_EQ(get(t_copy, kKyPropertyLabel), "Choices");
  EXPECT_EQ(get(t_copy, kKyPropertyBoundingRect), "16,16,120,130");
  // The scroll position is not restored from the record: the copy starts at 0 with its children at
  // their unscrolled places.
  EXPECT_EQ(t_copy->getvscroll(), 0);
  std::vector<KyControl *> t_children = Children(t_copy);
  ASSERT_EQ(t_children.size(), 2u);
  EXPECT_EQ(t_children[0]->gettype(), uint32_t{kKyObjectTypeButton});
  EXPECT_EQ(KyNameGetCString(t_children[0]->getname()), std::string("Yes"));
  EXPECT_EQ(t_children[0]->getrect().y, t_scrolled_button.y + 6);
  EXPECT_EQ(t_children[0]->getparent(), t_copy);
  KyGroup *t_middle_copy = static_cast<KyGroup *>(t_children[1]);
  ASSERT_EQ(t_middle_copy->gettype(), uint32_t{kKyObjectTypeGroup});
  EXPECT_EQ(KyNameGetCString(t_middle_copy->getname()), std::string("Middle"));
  // The background behaviour of the outer group must not spread to the groups nested in it.
  EXPECT_FALSE(t_middle_copy->isbackground());
  EXPECT_FALSE(t_middle_copy->isshared());
  std::vector<KyControl *> t_inner_children = Children(t_middle_copy);
  ASSERT_EQ(t_inner_children.size(), 1u);
  KyGroup *t_inner_copy = static_cast<KyGroup *>(t_inner_children[0]);
  EXPECT_EQ(KyNameGetCString(t_inner_copy->getname()), std::string("Inner"));
  ASSERT_EQ(Children(t_inner_copy).size(), 1u);
  // The offset must reach the innermost level too: while scrolled this control is 6 higher, yet
  // the record has its original y of 100.
  EXPECT_EQ(Children(t_inner_copy)[0]->getrect().y, 100);

  // Saving the copy gives the same bytes as saving the unscrolled original.
  t_outer->vscroll(-6, false);
  EXPECT_EQ(SaveGroup(t_copy), SaveGroup(t_outer));
  // The copy has the same id as the original but belongs to no list, so it is deleted here and not
  // with the stack.
  delete t_copy;
}

TEST_F(GroupTest, DefaultMarginsAndAnEmptyLabelWriteNoBlocks) {
  KyGroup t_plain;
  // Two reference records are needed. Setting a margin also refits the group, so its record
  // matches the fitted one; setting a label leaves the rectangle alone and matches the unfitted
  // one.
  const Bytes t_unfitted_bytes = SaveGroup(&t_plain);
  t_plain.computeminrect(false);
  const Bytes t_plain_bytes = SaveGroup(&t_plain);

  KyGroup t_margins;
  ASSERT_EQ(set(&t_margins, kKyPropertyLeftMargin, "9"), kKyExecStatusNormal);
  EXPECT_TRUE(t_margins.getflag(kKyGroupFlagMargins));
  // The extra 8 bytes are the margin block, four values of two bytes each. All four are written
  // even though one alone differs from the default.
  EXPECT_EQ(SaveGroup(&t_margins).size(), t_plain_bytes.size() + 8);
  ASSERT_EQ(set(&t_margins, kKyPropertyLeftMargin, "4"), kKyExecStatusNormal);
  EXPECT_FALSE(t_margins.getflag(kKyGroupFlagMargins));
  EXPECT_EQ(SaveGroup(&t_margins), t_plain_bytes);

  KyGroup t_label;
  ASSERT_EQ(set(&t_label, kKyPropertyLabel, "Hi"), kKyExecStatusNormal);
  EXPECT_TRUE(t_label.getflag(kKyGroupFlagLabel));
  ASSERT_EQ(set(&t_label, kKyPropertyLabel, ""), kKyExecStatusNormal);
  EXPECT_FALSE(t_label.getflag(kKyGroupFlagLabel));
  EXPECT_EQ(SaveGroup(&t_label), t_unfitted_bytes);

  // A file whose margin block holds the defaults clears the flag on reading.
  t_margins.setflag(true, kKyGroupFlagMargins);
  // The record is patched by hand because the group itself clears the flag when its margins are
  // the defaults. The flags word starts at 1 + 4 + 2 = 7 with its high byte first, so 0x08 in the
  // byte after that is the bit 0x00080000.
  Bytes t_bytes = t_plain_bytes;
  // Flags word of the common record: after tag, id (4) and the empty name (2).
  t_bytes[7 + 1] |= 0x08;  // 0x00080000
  // Four margins of 4, two bytes each with the high byte first.
  Bytes t_block = {0, 4, 0, 4, 0, 4, 0, 4};
  // The margin block follows the common record; the plain record ends with
  // the custom property sets (none) and tag 6.
  t_bytes.insert(t_bytes.end() - 1, t_block.begin(), t_block.end());
  int t_status = kKyStreamError;
  KyGroup *t_read = LoadGroup(t_bytes, nullptr, t_status);
  ASSERT_NE(t_read, nullptr) << t_status;
  EXPECT_FALSE(t_read->getflag(kKyGroupFlagMargins));
  delete t_read;
}

TEST_F(GroupTest, RecordEndsAtAForeignTagAndFailsOnAnUnreadableChild) {
  KyGroup t_group;
  // An empty group ends in its end tag, so the last byte can be swapped for another tag to try
  // what the reader does there.
  Bytes t_bytes = SaveGroup(&t_group);
  t_bytes.back() = 4;  // a card's tag where tag 6 should be
  t_bytes.push_back(99);
  int t_status = kKyStreamError;
  uint32_t t_position = 0;
  KyGroup *t_read = LoadGroup(t_bytes, nullptr, t_status, &t_position);
  // A foreign tag is a regular end of the group and no error, so that the caller can go on with
  // the object it announces.
  ASSERT_NE(t_read, nullptr);
  EXPECT_EQ(t_position, t_bytes.size() - 2);  // the foreign tag is left unread
  delete t_read;

  // A field record inside, while no field class exists: the record fails.
  t_bytes = SaveGroup(&t_group);
  t_bytes.back() = kKyFieldRecordTag;
  t_bytes.push_back(0);
  // LoadGroup returns null and has already deleted the partly read group, so there is nothing to
  // free here.
  EXPECT_EQ(LoadGroup(t_bytes, nullptr, t_status), nullptr);
  EXPECT_EQ(t_status, kKyStreamError);

  // Cut short inside a child: the child is dropped and the status returned.
  KyGroup *t_parent = placegroup(Rect(0, 0, 10, 10));
  child(t_parent, Rect(1, 1, 5, 5));
  t_bytes = SaveGroup(t_parent);
  // Removes the end tag and the last 5 bytes of the child's record, so the stream runs out while
  // the child is being read.
  t_bytes.resize(t_bytes.size() - 6);
  EXPECT_EQ(LoadGroup(t_bytes, nullptr, t_status), nullptr);
  EXPECT_NE(t_status, kKyStreamDone);
}

// ---------------------------------------------------------------------------
// Backgrounds

TEST_F(GroupTest, BackgroundAndSharedFlags) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  EXPECT_EQ(get(t_group, kKyPropertyBackgroundBehavior), "false");
  ASSERT_EQ(set(t_group, kKyPropertyBackgroundBehavior, "true"), kKyExecStatusNormal);
  EXPECT_TRUE(t_group->isbackground());
  // Shared was never set here: turning the background behaviour on turned it on too.
  EXPECT_TRUE(t_group->isshared());
  EXPECT_EQ(get(t_group, kKyPropertySharedBehavior), "true");
  EXPECT_EQ(set(t_group, kKyPropertyBackgroundBehavior, "maybe"), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorGroupNotBoolean));

  // Nested: neither background nor shared.
  KyGroup *t_nested = new KyGroup();
  t_nested->setidfield(m_stack->newid());
  t_group->appendcontrol(t_nested);
  Kyexecerrors->clear();
  EXPECT_EQ(set(t_nested, kKyPropertyBackgroundBehavior, "true"), kKyExecStatusError);
  EXPECT_FALSE(t_nested->isbackground());
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorGroupCantBeBackground));
  // Cleared between the two attempts; the first error would otherwise satisfy the check for the
  // second as well, since both have the same code.
  Kyexecerrors->clear();
  EXPECT_EQ(set(t_nested, kKyPropertySharedBehavior, "true"), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorGroupCantBeBackground));

  // On two cards a group cannot stop being shared.
  KyCard *t_second = new KyCard();
  t_second->setidfield(m_stack->newid());
  m_stack->appendcard(t_second);
  // The same group object is now on both cards, not a copy. The card ids are listed one to a line,
  // in the order of the cards.
  t_second->newcontrol(t_group);
  EXPECT_EQ(get(t_group, kKyPropertyCardIds), std::to_string(m_card->getid()) + "\n" +
                                                   std::to_string(t_second->getid()));
  Kyexecerrors->clear();
  EXPECT_EQ(set(t_group, kKyPropertySharedBehavior, "false"), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorGroupStillShared));
  EXPECT_TRUE(t_group->isshared());
  // Once the group is on one card alone, the same request that was refused above succeeds.
  t_second->removecontrol(t_group, true);
  EXPECT_EQ(set(t_group, kKyPropertySharedBehavior, "false"), kKyExecStatusNormal);
  EXPECT_FALSE(t_group->isshared());
}

TEST_F(GroupTest, BackgroundGroupTakesWhatTheCardPasses) {
  // The handler holds no statement: whether the message was handled tells
  // who got it.
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  // The handler is compiled here and found by name, so its name must match the message created
  // below.
  ASSERT_TRUE(t_group->setscript("on ping\nend ping\n"));
  KyName *t_ping = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("ping", t_ping));
  // A group that is not a background hears only what is sent to it.
  EXPECT_NE(m_card->message(t_ping, nullptr, true, true, false), kKyExecStatusNormal) << execerrors();
  ASSERT_EQ(set(t_group, kKyPropertyBackgroundBehavior, "true"), kKyExecStatusNormal);
  EXPECT_EQ(m_card->message(t_ping, nullptr, true, true, false), kKyExecStatusNormal) << execerrors();
  // The name was created by this test, which gives its reference back once both messages are sent.
  KyNameRelease(t_ping);
}

// ---------------------------------------------------------------------------
// Radio behaviour and hilited buttons

TEST_F(GroupTest, RadioButtonsAreExclusiveOnTheirCard) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_one = child(t_group, Rect(0, 0, 20, 10));
  TestControl *t_two = child(t_group, Rect(0, 20, 20, 10));
  TestControl *t_check = child(t_group, Rect(0, 40, 20, 10));
  t_one->m_style = t_two->m_style = kKyButtonStyleRadio;
  t_check->m_style = 3;
  KyCard *t_other = new KyCard();
  m_stack->appendcard(t_other);
  // The starting hilites cover three cases: the radio button to be cleared, a button of another
  // style on the same card, and the same radio button on another card.
  m_hilites[{t_one, m_card}] = true;
  m_hilites[{t_check, m_card}] = true;
  m_hilites[{t_one, t_other}] = true;
  EXPECT_EQ(get(t_group, kKyPropertyHilitedButton), "1");
  EXPECT_EQ(get(t_group, kKyPropertyHilitedButtonId), std::to_string(t_one->getid()));

  m_card->open();
  // Presses carry no position, so the move must come first: it makes the control under 5,25, the
  // second button, the one that gets the press.
  EXPECT_TRUE(t_group->mousemove(5, 25));
  ASSERT_EQ(t_group->getmousechild(), t_two);
  EXPECT_TRUE(t_group->mousedown(1));
  // The second button hilites itself in TestControl::mouseup; clearing the first one is the
  // group's part.
  EXPECT_TRUE(t_group->mouseup(1, false));
  EXPECT_TRUE(hilite(t_two, m_card));
  EXPECT_FALSE(hilite(t_one, m_card));
  EXPECT_TRUE(hilite(t_check, m_card));  // another style keeps its hilite
  EXPECT_TRUE(hilite(t_one, t_other));   // and another card its own
  EXPECT_EQ(get(t_group, kKyPropertyHilitedButton), "2");
  EXPECT_EQ(t_group->getpendingfocuschild(), t_two);

  // Without radioBehavior nothing else changes.
  ASSERT_EQ(set(t_group, kKyPropertyRadioBehavior, "false"), kKyExecStatusNormal);
  m_hilites[{t_one, m_card}] = true;
  // The pointer has not moved, so the press goes to the second button again. Its hilite no longer
  // clears the one set by hand on the first.
  t_group->mousedown(1);
  t_group->mouseup(1, false);
  EXPECT_TRUE(hilite(t_one, m_card));
  m_card->close();

  // Setting the hilited button hilites exactly that one.
  ASSERT_EQ(set(t_group, kKyPropertyHilitedButton, "3"), kKyExecStatusNormal);
  EXPECT_FALSE(hilite(t_one, m_card));
  EXPECT_FALSE(hilite(t_two, m_card));
  EXPECT_TRUE(hilite(t_check, m_card));
  EXPECT_EQ(set(t_group, kKyPropertyHilitedButton, "third"), kKyExecStatusError);
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorGroupBadButton));
  // No button of the group has this id. That is accepted and leaves no button hilited, so the
  // number reads 0 and the name is empty.
  ASSERT_EQ(set(t_group, kKyPropertyHilitedButtonId, "1"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_group, kKyPropertyHilitedButton), "0");
  EXPECT_EQ(get(t_group, kKyPropertyHilitedButtonName), "");
}

// ---------------------------------------------------------------------------
// Properties

TEST_F(GroupTest, PropertyErrorsLeaveTheGroupAsItWas) {
  KyGroup *t_group = placegroup(Rect(10, 10, 50, 50));
  struct Case {
    KyPropertyCode which;
    const char *value;
    const char *code;
  } t_cases[] = {
      {kKyPropertyBoundingRect, "1,2,3", "356"},
      {kKyPropertyBackSize, "wide", "236"},
      {kKyPropertyShowName, "yes", "352"},
      {kKyPropertyLockUpdates, "1", "352"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.value);
    Kyexecerrors->clear();
    EXPECT_EQ(set(t_group, t_case.which, t_case.value), kKyExecStatusError);
    // The error text starts with the numeric code, so its first three characters identify the
    // error.
    EXPECT_EQ(execerrors().substr(0, 3), t_case.code);
  }
  EXPECT_EQ(RectText(t_group->getrect()), "10,10,50,50");
  // Empty means that no bounding rectangle is set; the refused value has not been stored in part.
  EXPECT_EQ(get(t_group, kKyPropertyBoundingRect), "");

  ASSERT_EQ(set(t_group, kKyPropertyBackSize, "70,80"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_group, kKyPropertyBackSize), "70,80");
  // The property takes left, top, right and bottom. This value has no extent, so right and bottom
  // are raised by one.
  ASSERT_EQ(set(t_group, kKyPropertyBoundingRect, "5,5,5,5"), kKyExecStatusNormal);
  EXPECT_EQ(get(t_group, kKyPropertyBoundingRect), "5,5,6,6");  // at least 1 by 1
  ASSERT_EQ(set(t_group, kKyPropertyRadioBehavior, "true"), kKyExecStatusNormal);
  // Not set in this test: it reads true together with radioBehavior.
  EXPECT_EQ(get(t_group, kKyPropertyTabGroupBehavior), "true");
  EXPECT_EQ(get(t_group, kKyPropertyShowPict), "true");
}

TEST_F(GroupTest, OnOffPropertiesReadBackWhatWasSet) {
  KyGroup *t_group = placegroup(Rect(10, 10, 50, 50));
  const KyPropertyCode kFlags[] = {
      kKyPropertyLockUpdates,      kKyPropertySelectGroupedControls, kKyPropertyCantDelete,
      kKyPropertyTabGroupBehavior, kKyPropertyDontSearch,            kKyPropertyRadioBehavior,
      kKyPropertyUnboundedVScroll, kKyPropertyUnboundedHScroll,      kKyPropertyShowName,
      kKyPropertyClipsToRect,
  };
  for (KyPropertyCode t_which : kFlags) {
    SCOPED_TRACE(t_which);
    // Going through both values and back shows a change in each direction whatever the default is.
    // Ending on true lets the check after the refused value tell "unchanged" from "reset to
    // false".
    for (const char *t_value : {"true", "false", "true"}) {
      ASSERT_EQ(set(t_group, t_which, t_value), kKyExecStatusNormal);
      EXPECT_EQ(get(t_group, t_which), t_value);
    }
    Kyexecerrors->clear();
    EXPECT_EQ(set(t_group, t_which, "maybe"), kKyExecStatusError);
    EXPECT_EQ(get(t_group, t_which), "true");
  }
  // selectGroupedControls is stored the other way round.
  EXPECT_FALSE(t_group->getflag(kKyGroupFlagNoSelectGrouped));
}

TEST_F(GroupTest, LabelKeepsItsKindAndConvertsOnRequest) {
  KyGroup t_group;
  ASSERT_EQ(set(&t_group, kKyPropertyLabel, "Caf\xE9"), kKyExecStatusNormal);
  EXPECT_FALSE(t_group.islabelunicode());
  const std::string t_units = get(&t_group, kKyPropertyUnicodeLabel);
  // Four characters of one byte become four units of two bytes. The last unit starts at byte 6.
  ASSERT_EQ(t_units.size(), 8u);
  uint16_t t_last = 0;
  // Copied out with memcpy because the string's bytes need not be aligned for a 16-bit read.
  memcpy(&t_last, t_units.data() + 6, 2);
  EXPECT_EQ(t_last, 0xE9);

  KyEvalContext t_value;
  const uint16_t t_wide[] = {'O', 'k', 0x20AC};
  // Copied with an explicit size since the units contain zero bytes, at which the C string used by
  // set would end.
  t_value.copybytes(t_wide, sizeof(t_wide));
  ASSERT_EQ(t_group.setprop(0, kKyPropertyUnicodeLabel, t_value, false), kKyExecStatusNormal);
  EXPECT_TRUE(t_group.islabelunicode());
  // The euro sign U+20AC comes back as the single byte 0x80, its place in Windows-1252.
  EXPECT_EQ(get(&t_group, kKyPropertyLabel), "Ok\x80");

  // Through a record the label stays UTF-16; the unicode bit travels in the
  // font table.
  struct UnicodeFontTable : KyStackFontTable {
    bool indexof(KyObject *, uint16_t &r_index) override {
      r_index = 0;
      return true;
    }
    bool lookup(uint16_t, KyName *&r_face, uint16_t &r_style, uint16_t &r_size, bool &r_unicode) override {
      r_face = nullptr;
      r_style = r_size = 0;
      r_unicode = true;
      return true;
    }
  } t_fonts;
  KySeamOverride<KyRecordFontTable> t_use_fonts(t_fonts);
  int t_status = kKyStreamError;
  KyGroup *t_read = LoadGroup(SaveGroup(&t_group), nullptr, t_status);
  ASSERT_NE(t_read, nullptr);
  EXPECT_TRUE(t_read->islabelunicode());
  // Built with its length of 6 bytes, for the zero bytes inside would end a plain C string early.
  EXPECT_EQ(get(t_read, kKyPropertyUnicodeLabel), std::string(reinterpret_cast<const char *>(t_wide), 6));
  delete t_read;
}

TEST_F(GroupTest, ControlListsAndSearchesCoverNestedGroups) {
  KyGroup *t_outer = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_a = child(t_outer, Rect(0, 0, 5, 5));
  KyGroup *t_inner = new KyGroup();
  t_inner->setidfield(m_stack->newid());
  t_inner->setname("Inner");
  t_outer->appendcontrol(t_inner);
  TestControl *t_b = child(t_inner, Rect(0, 0, 5, 5));
  t_b->setname("Deep");
  const std::string a = std::to_string(t_a->getid()), i = std::to_string(t_inner->getid()),
                    b = std::to_string(t_b->getid());
  // Depth first: the nested group is followed by its own children before the list goes on. The
  // childControlIds below stop at the first level.
  EXPECT_EQ(get(t_outer, kKyPropertyControlIds), a + "\n" + i + "\n" + b);
  EXPECT_EQ(get(t_outer, kKyPropertyChildControlIds), a + "\n" + i);

  // By number a group comes before its children.
  EXPECT_EQ(t_outer->getchild(11, KyStringSliceFromCString(""), kKyObjectTypeControl), t_a);
  EXPECT_EQ(t_outer->getchild(12, KyStringSliceFromCString(""), kKyObjectTypeControl), t_inner);
  EXPECT_EQ(t_outer->getchild(13, KyStringSliceFromCString(""), kKyObjectTypeControl), t_b);
  EXPECT_EQ(t_outer->getchild(21, KyStringSliceFromCString(""), kKyObjectTypeButton), t_b);
  EXPECT_EQ(t_outer->getchild(28, KyStringSliceFromCString("Deep"), kKyObjectTypeButton), t_b);
  // Counting covers objects of the requested type alone: t_b is the third control but the second
  // button. The same lookup that took a name above takes the text as a number here.
  EXPECT_EQ(t_outer->getchild(28, KyStringSliceFromCString("2"), kKyObjectTypeButton), t_b);
  EXPECT_EQ(t_outer->getchild(27, KyStringSliceFromCString(b.c_str()), kKyObjectTypeButton), t_b);
  EXPECT_EQ(t_outer->getchild(11, KyStringSliceFromCString(""), kKyObjectTypeField), nullptr);
  uint16_t t_count = 0;
  EXPECT_FALSE(t_outer->countobjects(kKyObjectTypeControl, nullptr, t_count));
  // The outer group counts itself: it, t_a, the inner group and t_b make 4.
  EXPECT_EQ(t_count, 4);
}

TEST_F(GroupTest, DeletingIsRefusedWhileCantDeleteIsSet) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  ASSERT_EQ(set(t_group, kKyPropertyCantDelete, "true"), kKyExecStatusNormal);
  EXPECT_FALSE(t_group->deleteobject());
  EXPECT_TRUE(HasErrorCode(ErrorCodes(execerrors()), kKyErrorGroupCantDelete));
  // The refusal comes before anything is undone: the card still has its reference to the group.
  EXPECT_EQ(m_card->findref(t_group) != nullptr, true);
}

// ---------------------------------------------------------------------------
// Focus

TEST_F(GroupTest, TabGroupCyclesWithArrowsAndTabLeavesIt) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_one = child(t_group, Rect(0, 0, 10, 10));
  TestControl *t_two = child(t_group, Rect(0, 20, 10, 10));
  TestControl *t_three = child(t_group, Rect(0, 40, 10, 10));
  ASSERT_EQ(set(t_group, kKyPropertyTabGroupBehavior, "true"), kKyExecStatusNormal);
  m_card->open();
  // No child had the focus before, so it goes to the lowest layer that can take it.
  t_group->focusin();
  EXPECT_EQ(t_group->getfocusedchild(), t_one);
  EXPECT_TRUE(t_one->getstate(kKyControlStateFocused));

  const uint32_t kRight = 65363, kLeft = 65361;
  struct Step {
    uint32_t key;
    KyControl *focused;
  } t_steps[] = {{kRight, t_two}, {kRight, t_three}, {kRight, t_one}, {kLeft, t_three}};
  // The focus wraps around at both ends: right from the third child leads to the first, and left
  // from the first back to the third.
  for (const Step &t_step : t_steps) {
    EXPECT_TRUE(t_group->keydown("", t_step.key));
    EXPECT_EQ(t_group->getfocusedchild(), t_step.focused);
  }
  EXPECT_FALSE(t_one->getstate(kKyControlStateFocused));
  EXPECT_TRUE(t_three->getstate(kKyControlStateFocused));

  // Inside a tab group a focused group refuses focusnext: Tab leaves it.
  EXPECT_FALSE(t_group->focusnext());
  t_group->focusout();
  EXPECT_EQ(t_group->getfocusedchild(), nullptr);
  // Leaving the group remembers the last focused child, and the next focusin returns to it instead
  // of starting again at the first.
  EXPECT_EQ(t_group->getoldfocusedchild(), t_three);
  t_group->focusin();
  EXPECT_EQ(t_group->getfocusedchild(), t_three);
  m_card->close();
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(GroupTest, PointerToolPressesTheGroupWhenChildrenCannotBeSelected) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  TestControl *t_child = child(t_group, Rect(10, 10, 20, 20));
  // The pointer tool holds only in an open, editable window.
  m_stack->setmode(kKyStackModeToplevel);
  // The object base's open: open without a window.
  m_stack->KyObject::open();
  m_card->open();
  Kytool = kKyToolPointer;
  Kyselectgroupedcontrols = false;
  EXPECT_TRUE(t_group->mousemove(15, 15));
  EXPECT_EQ(t_group->getmousechild(), t_child);
  // The pointer is over the child, yet the group takes the press and the selection, because
  // grouped controls are not selectable at this point.
  EXPECT_TRUE(t_group->mousedown(1));
  EXPECT_TRUE(t_group->getstate(kKyControlStatePressed));
  EXPECT_TRUE(t_group->getstate(kKyControlStateSelected));
  EXPECT_FALSE(t_child->getstate(kKyControlStatePressed));
  EXPECT_FALSE(t_child->getstate(kKyControlStateSelected));
  EXPECT_TRUE(t_group->mouseup(1, false));
  EXPECT_FALSE(t_group->getstate(kKyControlStatePressed));

  // With grouped controls selectable the child takes the press.
  Kyselectgroupedcontrols = true;
  Kytool = kKyToolBrowse;
  // No new move is needed: the child under the pointer is still the one found above, and with the
  // browse tool it gets the press itself.
  EXPECT_TRUE(t_group->mousedown(1));
  EXPECT_TRUE(t_child->getstate(kKyControlStatePressed));
  EXPECT_TRUE(t_group->mouseup(1, false));
  EXPECT_FALSE(t_child->getstate(kKyControlStatePressed));

  // An invisible group is neither hit nor takes moves, unless invisible
  // objects are shown.
  t_group->setflag(false, kKyObjectFlagVisible);
  EXPECT_EQ(t_group->hittest(15, 15), nullptr);
  EXPECT_FALSE(t_group->mousemove(15, 15));
  Kyshowinvisibles = true;
  EXPECT_EQ(t_group->hittest(15, 15), t_child);
  // SetUp does not set this global, so it has to be put back here or later tests would find
  // invisible objects shown.
  Kyshowinvisibles = false;
  m_card->close();
  // Undoes the direct call to the base class's open, after the card opened inside the stack has
  // been closed.
  m_stack->KyObject::close();
}

// ---------------------------------------------------------------------------
// Drawing

std::vector<std::string> Lines(const KyRecordingContext &p_context, const char *p_prefix) {
  std::vector<std::string> t_out;
  // A log line shorter than the prefix compares as different, so short lines are skipped without a
  // length test.
  for (const std::string &t_line : p_context.lines())
    if (t_line.compare(0, strlen(p_prefix), p_prefix) == 0) t_out.push_back(t_line);
  return t_out;
}

TEST_F(GroupTest, DrawsChildrenInLayerOrderInsideTheGroup) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  child(t_group, Rect(10, 10, 20, 20));
  child(t_group, Rect(20, 20, 20, 20));
  // The card is opened before drawing and closed at the end, as in the other drawing test.
  m_card->open();
  KyRecordingContext t_context;
  t_group->draw(&t_context, Rect(0, 0, 100, 100), false, false);
  EXPECT_EQ(Lines(t_context, "drawrect"),
            (std::vector<std::string>{"drawrect 10,10,20,20", "drawrect 20,20,20,20"}));
  // A transparent group fills nothing; an opaque one fills its rectangle
  // first.
  EXPECT_TRUE(Lines(t_context, "fillrect").empty());
  t_group->setflag(true, kKyObjectFlagOpaque);
  // Emptied so that the fill found next comes from the opaque drawing alone.
  t_context.clearlog();
  t_group->draw(&t_context, Rect(0, 0, 100, 100), false, false);
  ASSERT_FALSE(Lines(t_context, "fillrect").empty());
  // The children cover 10 to 40 both ways; with margins of 4 the group runs from 6 to 44, a size
  // of 38.
  EXPECT_EQ(Lines(t_context, "fillrect")[0], "fillrect 6,6,38,38");
  m_card->close();
}

TEST_F(GroupTest, LabelSitsInTheGapOfTheTopBorder) {
  KyGroup *t_group = placegroup(Rect(0, 0, 10, 10));
  // The lock keeps the rectangle at 100 by 50; the group has no children and would otherwise
  // shrink to its margins when fitted. The label appears because showName is set.
  t_group->setflag(true, kKyGroupFlagLockLocation | kKyGroupFlagShowName);
  t_group->setflag(false, kKyObjectFlagThreeD);
  t_group->setrect(Rect(0, 0, 100, 50));
  ASSERT_EQ(set(t_group, kKyPropertyLabel, "Size"), kKyExecStatusNormal);
  m_card->open();

  KyRecordingContext t_context;
  t_group->draw(&t_context, Rect(0, 0, 200, 200), false, false);
  std::vector<std::string> t_text = Lines(t_context, "drawtext");
  ASSERT_EQ(t_text.size(), 1u);
  // Compares from the first quote to the end of the line, leaving out the position, which depends
  // on the font.
  EXPECT_EQ(t_text[0].substr(t_text[0].find('"')), "\"Size\"");
  EXPECT_EQ(t_text[0].substr(0, 11), "drawtext 10");  // 6 + border 2 + 2
  EXPECT_TRUE(Lines(t_context, "fillrect").empty());  // no border without showBorder

  t_group->setflag(true, kKyObjectFlagShowBorder);
  t_context.clearlog();
  t_group->draw(&t_context, Rect(0, 0, 200, 200), false, false);
  std::vector<std::string> t_edges = Lines(t_context, "fillrect");
  ASSERT_EQ(t_edges.size(), 5u);
  // The top edge stops where the gap begins, 6 plus the border width in.
  EXPECT_EQ(t_edges[0].substr(0, 11), "fillrect 0,");
  EXPECT_NE(t_edges[0].find(",8,1"), std::string::npos);
  EXPECT_EQ(Lines(t_context, "drawtext").size(), 1u);
  m_card->close();
}

}  // namespace

namespace {

TEST_F(GroupTest, GroupsTravelInsideTheStackRecord) {
  KyGroup *t_background = placegroup(Rect(0, 0, 10, 10));
  t_background->setname("bg");
  ASSERT_EQ(set(t_background, kKyPropertyBackgroundBehavior, "true"), kKyExecStatusNormal);
  KyGroup *t_nested = new KyGroup();
  t_nested->setidfield(m_stack->newid());
  t_nested->setname("nested");
  t_background->appendcontrol(t_nested);
  child(t_nested, Rect(40, 50, 10, 10));
  int t_status = kKyStreamError;
  // Saves the whole stack, so the group is written as one of its controls and the card's reference
  // to it is written too.
  Bytes t_bytes = StreamBytes([&](KyStream *s) { return m_stack->save(s, false, false); }, t_status);
  ASSERT_EQ(t_status, kKyStreamDone);
  t_bytes.push_back(0);  // what follows the stack in a file: not an object's tag

  KyStream *t_stream = StreamOnBytes(t_bytes);
  KyStack *t_read = new KyStack();
  uint8_t t_tag = 0;
  // The tag is read here and handed to loadstack, which continues from the byte after it.
  ASSERT_EQ(KyStreamReadUInt8(t_tag, t_stream), kKyStreamDone);
  // Loading stops at the extra 0 byte and reports success, as it would with more data following
  // the stack.
  EXPECT_EQ(t_read->loadstack(t_stream, "5.5", t_tag), kKyStreamDone);
  KyStreamClose(t_stream);
  KyObject *t_control = t_read->getcontrols();
  ASSERT_NE(t_control, nullptr);
  ASSERT_EQ(t_control->gettype(), uint32_t{kKyObjectTypeGroup});
  KyGroup *t_group = static_cast<KyGroup *>(t_control);
  EXPECT_EQ(t_group->getid(), t_background->getid());
  EXPECT_TRUE(t_group->isbackground());
  EXPECT_TRUE(t_group->isshared());
  std::vector<KyControl *> t_children = Children(t_group);
  ASSERT_EQ(t_children.size(), 1u);
  EXPECT_EQ(t_children[0]->getparent(), t_group);
  ASSERT_EQ(t_children[0]->gettype(), uint32_t{kKyObjectTypeGroup});
  std::vector<KyControl *> t_grandchildren = Children(static_cast<KyGroup *>(t_children[0]));
  ASSERT_EQ(t_grandchildren.size(), 1u);
  // The innermost control comes back at the position it was given, so neither level of nesting
  // shifts it.
  EXPECT_EQ(RectText(t_grandchildren[0]->getrect()), "40,50,10,10");
  KyObject *t_card = t_read->getcards();
  ASSERT_NE(t_card, nullptr);
  // The loaded card refers to the group by id, so the id must survive the trip for the card to
  // show the group again.
  EXPECT_TRUE(static_cast<KyCard *>(t_card)->hasobject(t_background->getid()));
  // The loaded stack is separate from the fixture's, which TearDown deletes, so it must be deleted
  // here.
  delete t_read;
}

}  // namespace

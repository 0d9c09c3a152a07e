// The open-stack list: layering by mode, the top stack, accelerators,
// mnemonics and modal blocking.
#include "objects/stack_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "objects/chunk_object_resolver.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "script/global_properties.h"
#include "support/deleted_objects.h"
#include "support/menu_bar_override.h"
#include "support/seam_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Answers as a button without needing a button class. Tests give it a parent with setparent and do
// not append it, so the test's own frame owns it and not the stack.
class ListButton : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeButton; }
};

// A stack that counts as open without a window, so its mode holds.
class ModeStack : public KyStack {
 public:
  void markopen(bool p_open) { m_open_count = p_open ? 1 : 0; }
  // A window record the list only compares; never given to a screen.
  void fakewindow(KyWindow p_window) { m_window = p_window; }
};

// What the last press delivered. A null button means that no press reached the recorder, so tests
// reset it with Pressed{} before a key whose button they check.
struct Pressed {
  KyObject *button = nullptr;
  uint8_t modifiers = 0;
};
// Points at the running fixture's m_pressed. The recorder writes through it without a null check,
// so SetUp has to set it before a key is handled.
Pressed *g_pressed = nullptr;
// Plays the keyboard state: getmodifiers reads it and setmodifiers overwrites it, so a test sets
// it anew before a key whose modifiers matter.
uint8_t g_modifiers = 0;

// The buttons' side: records the press with the modifiers it saw.
class PressRecorder : public KyAcceleratorButtons {
 public:
  // Copies g_modifiers at the moment of the press, which catches a state narrowed through
  // setmodifiers just before. Answering true tells the caller that the key was taken.
  bool handleaccelerator(KyObject *p_button, uint16_t) override {
    g_pressed->button = p_button;
    g_pressed->modifiers = g_modifiers;
    return true;
  }
  uint8_t getmodifiers() override { return g_modifiers; }
  void setmodifiers(uint8_t p_modifiers) override { g_modifiers = p_modifiers; }
};

// Holds a private list beside the global one. Tests that need Kystacks to be this list assign it
// themselves, and TearDown puts the saved pointer back.
class StackListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kydispatcher = new KyDispatcher();
    g_pressed = &m_pressed;
  }
  // The stacks are closed and lose their made-up windows first, while the dispatcher that holds
  // them still stands. Kystacks goes back before the member m_list is destroyed, or it would point
  // at a dead list.
  void TearDown() override {
    for (ModeStack *t_stack : m_stacks) {
      t_stack->markopen(false);
      t_stack->fakewindow(nullptr);
    }
    Kystacks = m_saved;
    Kytopstack = nullptr;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    DestroyDeletedObjects();
  }
  // Makes a stack that the dispatcher holds but m_list does not. Tests add it themselves, which
  // lets them keep one unlisted. Marking it open has to come before setmode.
  ModeStack *stack(const char *p_name, uint32_t p_mode) {
    ModeStack *t_stack = new ModeStack();
    t_stack->markopen(true);
    m_stacks.push_back(t_stack);
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    t_stack->setmode(p_mode);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }
  std::string order() {
    std::string t_names;
    KyStackListNode *t_head = m_list.getnodes();
    if (t_head == nullptr) return t_names;
    KyStackListNode *t_node = t_head;
    // The nodes form a ring: the walk ends on coming back to the head, and testing after the step
    // lets a ring of one node give its name. An empty list has to leave before this loop.
    do {
      if (!t_names.empty()) t_names += " ";
      t_names += KyNameGetCString(t_node->stack->getname());
      t_node = t_node->nextnode();
    } while (t_node != t_head);
    return t_names;
  }

  KyScriptHarness m_harness;
  PressRecorder m_recorder;
  // Built from m_recorder, so it has to be declared after it: members are initialised in order of
  // declaration.
  KySeamOverride<KyAcceleratorButtons> m_buttons{m_recorder};
  KyStackList m_list;
  // Read while the fixture is built, before a test body can replace Kystacks.
  KyStackList *m_saved = Kystacks;
  Pressed m_pressed;
  std::vector<ModeStack *> m_stacks;
  KyWindowRecord m_windows[4] = {};
};

TEST_F(StackListTest, StacksLayerByModeAndTheTopStackIsTheFrontmostOfTheLowestMode) {
  Kystacks = &m_list;
  // Puts the old value back at the end of the test, also after the direct assignment further down.
  KyScopedRestore<bool> t_palettes(Kyraisepalettes, false);
  KyStack *t_modal = stack("Modal", kKyStackModeModal);
  KyStack *t_first = stack("First", kKyStackModeToplevel);
  KyStack *t_palette = stack("Palette", kKyStackModePalette);
  KyStack *t_second = stack("Second", kKyStackModeToplevel);
  ASSERT_TRUE(m_list.add(t_modal));
  ASSERT_TRUE(m_list.add(t_first));
  EXPECT_EQ(order(), "Modal First");
  // Modal stands in front, yet First is the top stack, as toplevel is the lower of the two modes.
  EXPECT_EQ(Kytopstack, t_first);
  // A new stack goes just behind the last one that stays in front of it;
  // palettes count only while raisePalettes is on.
  ASSERT_TRUE(m_list.add(t_palette));
  EXPECT_EQ(order(), "Modal Palette First");
  ASSERT_TRUE(m_list.add(t_second));
  // Palettes do not count here, so Modal is the last stack that keeps its place and Second lands
  // right behind it, ahead of Palette.
  EXPECT_EQ(order(), "Modal Second Palette First");
  EXPECT_EQ(Kytopstack, t_second);
  Kyraisepalettes = true;
  // The same rule applied again with palettes counting: Palette now stays in front of Second,
  // while First, of equal mode, does not.
  m_list.restack(t_second);
  EXPECT_EQ(order(), "Modal Palette Second First");
  EXPECT_EQ(Kytopstack, t_second);

  m_list.remove(t_first);
  m_list.remove(t_second);
  // With both toplevel stacks gone, Modal and Palette remain, and Palette has the lower mode.
  EXPECT_EQ(Kytopstack, t_palette);
  EXPECT_TRUE(m_list.getchanged());
  // A stack of no mode from 1 to 15 is never the top stack.
  m_list.remove(t_palette);
  m_list.remove(t_modal);
  KyStack *t_closed = stack("Closed", kKyStackModeClosed);
  ASSERT_TRUE(m_list.add(t_closed));
  EXPECT_EQ(Kytopstack, nullptr);
  m_list.remove(t_closed);
  EXPECT_TRUE(m_list.isempty());
}

TEST_F(StackListTest, SheetsAndModalStacksKeepTheirOrder) {
  // The first argument is the mode of the stack already in front, the second that of the stack
  // being placed.
  EXPECT_TRUE(KyStackListStaysInFront(kKyStackModeModal, kKyStackModeSheet));
  EXPECT_FALSE(KyStackListStaysInFront(kKyStackModeSheet, kKyStackModeModal));
  EXPECT_TRUE(KyStackListStaysInFront(kKyStackModePalette, kKyStackModeToplevel));
  // Equal modes give false, so a newcomer goes ahead of its equals, as Second went ahead of First
  // in the layering test.
  EXPECT_FALSE(KyStackListStaysInFront(kKyStackModeToplevel, kKyStackModeToplevel));
}

TEST_F(StackListTest, AcceleratorsCompareShiftOnlyForLettersAndMnemonicsNeedAListedStack) {
  KyStack *t_open = stack("Open", kKyStackModeToplevel);
  KyStack *t_unlisted = stack("Unlisted", kKyStackModeToplevel);
  ASSERT_TRUE(m_list.add(t_open));
  ListButton t_letter, t_digit, t_far;
  t_letter.setparent(t_open);
  t_digit.setparent(t_open);
  t_far.setparent(t_unlisted);
  const uint8_t kShift = 1, kControl = 2;
  ASSERT_TRUE(m_list.addaccelerator(&t_letter, t_open, 'a', kControl));
  ASSERT_TRUE(m_list.addaccelerator(&t_digit, t_open, '1', kControl));
  ASSERT_TRUE(m_list.addaccelerator(&t_far, t_unlisted, 'b', 0));
  struct Case {
    uint16_t key;
    uint8_t modifiers;
    KyObject *button;
  };
  // Shift is 1 and Control 2. For 'a' stored with 2, the state 3 misses because a letter compares
  // Shift; for '1' stored with 2, the state 3 matches because Shift is dropped. 'b' fits its row
  // exactly, but its stack was not added to the list.
  const Case kCases[] = {
      {'a', kControl, &t_letter},
      {'A', kControl, &t_letter},
      {'a', kControl | kShift, nullptr},
      {'a', 0, nullptr},
      {'1', kControl | kShift, &t_digit},
      {'1', kControl, &t_digit},
      {'b', 0, nullptr},
  };
  for (const Case &t_case : kCases) {
    m_pressed = Pressed{};
    g_modifiers = t_case.modifiers;
    EXPECT_EQ(m_list.handleaccelerator(t_case.key), t_case.button != nullptr) << t_case.key;
    EXPECT_EQ(m_pressed.button, t_case.button) << t_case.key;
  }
  // The state a button sees is reduced to what was compared.
  g_modifiers = kControl | kShift;
  m_list.handleaccelerator('1');
  // 3 went in and 2 is seen: Shift, which a digit does not compare, was taken out before the
  // button was called.
  EXPECT_EQ(m_pressed.modifiers, kControl);

  // The button alone picks the row to drop, without a stack being named.
  m_list.removeaccelerator(&t_letter, nullptr);
  g_modifiers = kControl;
  EXPECT_FALSE(m_list.handleaccelerator('a'));

  ASSERT_TRUE(m_list.addmnemonic(&t_far, 'F'));
  ASSERT_TRUE(m_list.addmnemonic(&t_letter, 'L'));
  // Stored as 'L' and found by 'l', so mnemonics ignore case. 'F' finds nothing, since t_far
  // belongs to the unlisted stack.
  EXPECT_EQ(m_list.findmnemonic('l'), &t_letter);
  EXPECT_EQ(m_list.findmnemonic('F'), nullptr);
  m_list.removemnemonic(&t_letter);
  EXPECT_EQ(m_list.findmnemonic('l'), nullptr);
  m_list.remove(t_open);
}

// With a menu bar its buttons' rows come first: the bar hears "mouseDown"
// (so its script can update the menus) before the rows are searched again;
// a row of a listed stack serves when no bar button takes the key.
TEST_F(StackListTest, MenuBarAcceleratorsComeFirstAfterTheBarUpdatesItsMenus) {
  KyStack *t_open = stack("Open", kKyStackModeToplevel);
  ASSERT_TRUE(m_list.add(t_open));
  KyGroup *t_bar = new KyGroup();
  t_bar->setparent(t_open);
  ListButton t_edit, t_file, t_card;
  t_edit.setparent(t_bar);
  t_file.setparent(t_bar);
  t_card.setparent(t_open);
  // Held by pointer so that the test can end the override halfway with reset().
  auto t_menubar = std::make_unique<KyMenuBarOverride>(t_bar);
  m_harness.setglobal("gLog", "");
  t_bar->setscript("on mouseDown p\nglobal gLog\nput \"down[\" & p & \"]\" after gLog\nend mouseDown\n");
  const uint8_t kControl = 2;
  ASSERT_TRUE(m_list.addaccelerator(&t_card, t_open, 'e', kControl));
  // Added after t_card's row for the same key, so a press of 'e' that reaches t_edit proves that
  // the bar goes before row order.
  ASSERT_TRUE(m_list.addaccelerator(&t_edit, t_open, 'e', kControl));
  ASSERT_TRUE(m_list.addaccelerator(&t_card, t_open, 'k', kControl));
  g_modifiers = kControl;
  m_pressed = Pressed{};
  EXPECT_TRUE(m_list.handleaccelerator('e'));
  EXPECT_EQ(m_pressed.button, &t_edit);
  // One mouseDown with an empty parameter gives down[]; a second one would have appended another.
  EXPECT_EQ(m_harness.global("gLog"), "down[]");
  // No bar button for the key: the bar is not told, the stack's row serves.
  m_harness.setglobal("gLog", "");
  m_pressed = Pressed{};
  EXPECT_TRUE(m_list.handleaccelerator('k'));
  EXPECT_EQ(m_pressed.button, &t_card);
  EXPECT_EQ(m_harness.global("gLog"), "");
  // Without a bar the rows of listed stacks count in their order.
  m_list.removeaccelerator(&t_edit, nullptr);
  // t_file sits in the bar group, and its row comes after t_card's. Once the override is gone,
  // being in the bar counts for nothing and the earlier row wins.
  ASSERT_TRUE(m_list.addaccelerator(&t_file, t_open, 'e', kControl));
  t_menubar.reset();
  m_pressed = Pressed{};
  EXPECT_TRUE(m_list.handleaccelerator('e'));
  EXPECT_EQ(m_pressed.button, &t_card);
  m_list.removeaccelerator(&t_card, nullptr);
  m_list.removeaccelerator(&t_file, nullptr);
  m_list.remove(t_open);
  // The two buttons outlive the group, so they let go of it before it is deleted.
  t_edit.setparent(nullptr);
  t_file.setparent(nullptr);
  delete t_bar;
}

// Kystacks is left alone here, and the expected order is the one in which the stacks were added.
TEST_F(StackListTest, ListedNamesLeaveOutMenusAndCountFromTheFront) {
  KyStack *t_first = stack("First", kKyStackModeToplevel);
  KyStack *t_second = stack("Second", kKyStackModeToplevel);
  ASSERT_TRUE(m_list.add(t_first));
  ASSERT_TRUE(m_list.add(t_second));
  KyEvalContext t_names;
  ASSERT_TRUE(m_list.getprop(t_names, kKyPropertyShortName));
  EXPECT_EQ(Text(t_names.gettextorempty()), "First\nSecond");
  EXPECT_EQ(m_list.getstack(1), t_first);
  EXPECT_EQ(m_list.getstack(2), t_second);
  // Numbers start at 1; both 0 and a number past the last stack give null.
  EXPECT_EQ(m_list.getstack(3), nullptr);
  EXPECT_EQ(m_list.getstack(0), nullptr);
  m_list.remove(t_first);
  m_list.remove(t_second);
}

TEST_F(StackListTest, ActivatingATopLevelWindowBringsThePalettesForward) {
  KyScopedRestore<bool> t_palettes(Kyraisepalettes, true);
  KyWindowRecord *const kWindows = m_windows;
  ModeStack *t_top = stack("Top", kKyStackModeToplevel);
  ModeStack *t_tools = stack("Tools", kKyStackModePalette);
  ModeStack *t_colours = stack("Colours", kKyStackModePalette);
  ModeStack *t_hidden = stack("Hidden", kKyStackModePalette);
  t_top->fakewindow(kWindows);
  t_tools->fakewindow(kWindows + 1);
  t_colours->fakewindow(kWindows + 2);
  t_hidden->fakewindow(kWindows + 3);
  // Hidden alone is made invisible, to show that raisepalettes passes over a palette that is not
  // visible.
  for (ModeStack *t_stack : {t_top, t_tools, t_colours, t_hidden})
    t_stack->setflag(t_stack != t_hidden, kKyObjectFlagVisible);
  // While restacking is suspended, add keeps the order of the calls, which leaves the palettes
  // behind Top for raisepalettes to move.
  m_list.setrestackingsuspended(true);
  for (KyStack *t_stack : {static_cast<KyStack *>(t_top), static_cast<KyStack *>(t_hidden),
                           static_cast<KyStack *>(t_tools), static_cast<KyStack *>(t_colours)})
    ASSERT_TRUE(m_list.add(t_stack));
  EXPECT_EQ(order(), "Top Hidden Tools Colours");
  // Tools is itself a palette, so nothing is raised and there is no window to return.
  EXPECT_EQ(m_list.raisepalettes(t_tools), nullptr);
  // The result is the window of Tools, the front one of the raised palettes. Tools and Colours
  // move ahead of Top in their old order, and Hidden stays behind.
  EXPECT_EQ(m_list.raisepalettes(t_top), kWindows + 1);
  EXPECT_EQ(order(), "Tools Colours Top Hidden");
  Kyraisepalettes = false;
  EXPECT_EQ(m_list.raisepalettes(t_top), nullptr);
  for (ModeStack *t_stack : {t_top, t_tools, t_colours, t_hidden}) m_list.remove(t_stack);
}

TEST_F(StackListTest, AModalStackBlocksTheWindowsBehindItUntilItCloses) {
  Kystacks = &m_list;
  ModeStack *t_modal = stack("Modal", kKyStackModeModal);
  ModeStack *t_back = stack("Back", kKyStackModeToplevel);
  t_modal->fakewindow(m_windows);
  t_back->fakewindow(m_windows + 1);
  t_modal->setflag(true, kKyObjectFlagVisible);
  t_back->setflag(true, kKyObjectFlagVisible);
  ASSERT_TRUE(m_list.add(t_back));
  ASSERT_TRUE(m_list.add(t_modal));
  EXPECT_EQ(order(), "Modal Back");
  // Null means that no stack is closing, so Modal counts and the stack behind it gets the blocked
  // flag.
  m_list.updatemodalstate(nullptr);
  EXPECT_NE(t_back->getflags2() & kKyStackFlag2Blocked, 0u);
  EXPECT_EQ(t_modal->getflags2() & kKyStackFlag2Blocked, 0u);
  // The modal stack closing no longer blocks.
  m_list.updatemodalstate(t_modal);
  // Modal is still listed at this point; naming it as the closing stack is enough to leave it out,
  // and the flag on Back is cleared.
  EXPECT_EQ(t_back->getflags2() & kKyStackFlag2Blocked, 0u);
  m_list.remove(t_modal);
  m_list.remove(t_back);
}

}  // namespace

// Menu stacks: what building a menu sets, the option offset, accelerators
// through a cascade, and under Xvfb a menu opened by a group, tracked with
// the pointer grabbed and picked with XTest: the owner hears "menuPick";
// Escape and a press outside close it without a pick.
#include <gtest/gtest.h>

#include <string>

#include "core/eval_context.h"
#include "core/names.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/menu_stack.h"
#include "support/offscreen_surface.h"
#include "support/x11_screenshot.h"
#include "objects/dispatcher.h"
#include "platform/windows/windows_screen.h"
#include "support/seam_override.h"
#include "support/x11_stack_fixture.h"
#include "text/field.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Copies by length, so the slice's characters need not end in a null byte.
std::string Text(const KyStringSlice &p_text) { return std::string(p_text.chars, p_text.length); }

// A ring of boxes named by the texts, 100 wide and 20 high, one below the
// other.
KyControl *Items(std::initializer_list<const char *> p_names) {
  KyControl *t_ring = nullptr;
  int16_t t_y = 0;
  for (const char *t_name : p_names) {
    KyFilledBox *t_box = new KyFilledBox();
    t_box->setname(t_name);
    t_box->setrect(KyRectangle{0, t_y, 100, 20});
    // The first box, at y 0, gets a colour of its own and the later ones share another, so a pixel
    // read from the menu's window tells the first item from the rest.
    t_box->setstringprop(kKyPropertyBackColor, KyStringSliceFromCString(t_y == 0 ? "200,200,255" : "255,220,200"));
    t_box->appendto(t_ring);
    // The sum is computed as int, so it is cast back to the 16 bits a rectangle holds; three names
    // give boxes at y 0, 20 and 40.
    t_y = static_cast<int16_t>(t_y + 20);
  }
  return t_ring;
}

// Gives each test a built but closed three-item menu and a group that owns it. A test on the real
// window calls openmain() first, then openmenu(), and drives the menu with the pointer or key();
// what the owner hears collects in the script global gLog, which log() reads back. The assertions
// inside these void helpers only leave the helper, so a test runs on after one fails there.
class MenuStackTest : public KyX11StackTest {
 protected:
  void SetUp() override {
    KyX11StackTest::SetUp();
    m_menu = new KyStack();
    m_menu->setname("Menu");
    m_menu->setparent(Kydispatcher);
    Kydispatcher->appendmenu(m_menu);
    // Three boxes of 20 fill the height of 60 exactly: Open covers y 0 to 19, Save 20 to 39 and
    // Quit 40 to 59. The pointer positions in the tests rely on these bands.
    m_menu->buildmenu(Items({"Open", "Save", "Quit"}), 100, 60);
    m_owner = place(m_stack, new KyGroup(), "Owner", KyRectangle{20, 20, 80, 24});
    // Both handlers append to the one log, so its text shows the order in which the messages
    // arrived as well as their number.
    m_owner->setscript(
        "on menuPick p\nglobal gLog\nput \"pick:\" & p & \" \" after gLog\nend menuPick\n"
        "on mouseUp\nglobal gLog\nput \"mouseUp \" after gLog\nend mouseUp\n");
    m_harness.setglobal("gLog", "");
  }
  void TearDown() override {
    // A test that stopped halfway can leave its menu tracked; it is closed here while the stacks
    // and the display still exist, before the base class takes them down.
    if (Kymenustack != nullptr && Kymenuobject != nullptr) Kymenuobject->closemenu(true, true);
    KyX11StackTest::TearDown();
  }

  void openmain() {
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    // Key events made by XTest go to the window with the focus, so it is set by hand. The window
    // must be viewable by now, or the server answers with a BadMatch error.
    XSetInputFocus(m_display, windowof(m_stack), RevertToParent, CurrentTime);
    pump(0.1);
    KyRectangle t_window = m_stack->viewgetwindowrect();
    // With the window's origin added, 40,30 lies inside the owner, which spans 20 to 99 across and
    // 20 to 43 down.
    moveto(t_window.x + 40, t_window.y + 30);
  }
  void openmenu() {
    ASSERT_TRUE(KyMenuStackOpen(m_owner, m_menu, kKyStackModePulldown));
    // Mapping is asynchronous in X, so the window is waited for before a test translates its
    // coordinates or reads its pixels.
    ASSERT_TRUE(waitformapped(m_menu, true));
    ASSERT_EQ(Kymenustack, m_menu);
  }
  // A point of the menu's window on the screen.
  void movetomenu(int p_x, int p_y) {
    int t_x = 0, t_y = 0;
    Window t_child;
    XTranslateCoordinates(m_display, windowof(m_menu), DefaultRootWindow(m_display), p_x, p_y, &t_x, &t_y,
                          &t_child);
    moveto(t_x, t_y);
  }
  // Sends a press and a release of the key without any modifier. Xlib buffers requests, so they
  // are flushed before the pump gives the engine time to handle the events.
  void key(KeySym p_keysym) {
    KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    XFlush(m_display);
    pump(0.1);
  }
  std::string log() { return m_harness.global("gLog"); }
  // What a grab of the pointer by another client answers.
  int othergrab() {
    // The attempt needs a connection of its own: a client that already holds the pointer may grab
    // it again, so asking over m_display would not show a grab. The answer -1, for no connection,
    // equals neither AlreadyGrabbed nor GrabSuccess, so it fails either expectation.
    Display *t_other = XOpenDisplay(nullptr);
    if (t_other == nullptr) return -1;
    int t_answer = XGrabPointer(t_other, DefaultRootWindow(t_other), False, 0, GrabModeAsync, GrabModeAsync, 0, 0,
                                CurrentTime);
    // Gives the pointer back at once if the attempt succeeded, so that the probe does not disturb
    // the test.
    XUngrabPointer(t_other, CurrentTime);
    XCloseDisplay(t_other);
    return t_answer;
  }

  KyStack *m_menu = nullptr;
  KyGroup *m_owner = nullptr;
};

TEST_F(MenuStackTest, BuildingAMenuFixesItsSizeAndItsItems) {
  EXPECT_NE(m_menu->getkindbits() & kKyStackKindMenu, 0);
  EXPECT_FALSE(m_menu->getflag(kKyStackFlagResizable));
  EXPECT_EQ(m_menu->getrect().width, 100);
  EXPECT_EQ(m_menu->getrect().height, 60);
  // Equal minimum and maximum sizes pin the menu to the size passed to buildmenu.
  EXPECT_EQ(m_menu->getminwidth(), 100);
  EXPECT_EQ(m_menu->getmaxwidth(), 100);
  EXPECT_EQ(m_menu->getminheight(), 60);
  EXPECT_EQ(m_menu->getmaxheight(), 60);
  EXPECT_TRUE(m_menu->getstate(kKyObjectStateInternal));
  KyCard *t_card = static_cast<KyCard *>(m_menu->getcurrentcard());
  ASSERT_NE(t_card, nullptr);
  EXPECT_TRUE(t_card->getstate(kKyObjectStateInternal));
  KyControl *t_third = t_card->getcontrolbynumber(3);
  ASSERT_NE(t_third, nullptr);
  EXPECT_EQ(Text(KyNameGetSlice(t_third->getname())), "Quit");
  EXPECT_TRUE(t_third->getstate(kKyObjectStateInternal));
  // The card is closed: the stack is the parent until it opens.
  EXPECT_EQ(t_third->getparent(), m_menu);

  // The third button sits at y 40, 20 high: the middle is at 50.
  m_menu->setoptionoffset(3, 7);
  EXPECT_EQ(m_menu->getoptionoffset(), 50);
  // There is no ninth item, so the second argument is the answer as it stands.
  m_menu->setoptionoffset(9, 7);
  EXPECT_EQ(m_menu->getoptionoffset(), 7);

  // Mnemonics are kept lowered.
  ASSERT_TRUE(m_menu->addmnemonic(t_third, 'Q'));
  EXPECT_EQ(m_menu->findmnemonic('q'), t_third);
  EXPECT_EQ(m_menu->findmnemonic('Q'), t_third);
  m_menu->removemnemonic(t_third);
  EXPECT_EQ(m_menu->findmnemonic('q'), nullptr);
}

KyStack *g_submenu = nullptr;

// Stand-in buttons: "Save" cascades to the submenu, whose "Paste" takes
// control-V.
class StandInButtons : public KyMenuItemButtons {
 public:
  bool getinfo(KyObject *p_item, KyMenuItemInfo &r_info) override {
    if (p_item->gettype() != kKyObjectTypeButton) return false;
    std::string t_name = Text(KyNameGetSlice(p_item->getname()));
    r_info = KyMenuItemInfo{};
    // Only "Save" has a label that differs from its name. "Paste" leaves it null and is reported
    // by its name, which is how the path "Save As|Paste" comes about.
    r_info.label = t_name == "Save" ? "Save As" : nullptr;
    if (t_name == "Save") r_info.cascade = g_submenu;
    if (t_name == "Paste") {
      r_info.accelerator_key = 'v';
      r_info.accelerator_modifiers = 2;
      // A disabled item is still found by the search; the test expects the flag to be handed on
      // beside the pick.
      r_info.disabled = true;
    }
    return true;
  }
  void activateaccelerator(KyObject *, uint8_t, uint16_t) override {}
};

TEST_F(MenuStackTest, AnAcceleratorInACascadeAnswersBothLabels) {
  KyStack *t_fresh = new KyStack();
  t_fresh->setparent(Kydispatcher);
  Kydispatcher->appendmenu(t_fresh);
  t_fresh->buildmenu(Items({"Copy", "Paste"}), 100, 40);
  g_submenu = t_fresh;
  // "Save" cascades to the submenu, whose "Paste" takes control-V.
  StandInButtons t_buttons;
  KySeamOverride<KyMenuItemButtons> t_info(t_buttons);
  // The search takes only the key as an argument, so the modifier is put in the global state
  // beforehand and cleared again at the end.
  Kymodifierstate = kKyModifierStateControl;
  KyEvalContext t_pick;
  bool t_disabled = false;
  ASSERT_TRUE(m_menu->findaccelerator('v', t_pick, t_disabled));
  EXPECT_EQ(Text(t_pick.gettextorempty()), "Save As|Paste");
  EXPECT_TRUE(t_disabled);
  // No item has this key, yet the call still answers true. The empty pick is what tells a miss,
  // and it also shows that the earlier text in t_pick does not linger.
  ASSERT_TRUE(m_menu->findaccelerator('x', t_pick, t_disabled));
  EXPECT_EQ(Text(t_pick.gettextorempty()), "");
  Kymodifierstate = 0;
}

TEST_F(MenuStackTest, AMenuDropsDownTracksThePointerAndThePickReachesItsOwner) {
  openmain();
  openmenu();
  // Below the owner, the pointer grabbed by the owner's window.
  int t_x = 0, t_y = 0;
  Window t_child;
  XTranslateCoordinates(m_display, windowof(m_menu), DefaultRootWindow(m_display), 0, 0, &t_x, &t_y, &t_child);
  const KyRectangle t_main = m_stack->viewgetwindowrect();
  const KyRectangle &t_owner = m_owner->getrect();
  // The menu's top edge meets the owner's bottom edge: 20 + 24 puts it 44 below the main window's
  // origin, and its left edge is 20 across.
  EXPECT_EQ(t_y, t_main.y + t_owner.y + t_owner.height);
  EXPECT_EQ(t_x, t_main.x + t_owner.x);
  EXPECT_EQ(othergrab(), AlreadyGrabbed);
  // A point of the owner's stack in the menu's coordinates.
  KyPoint t_in_menu = m_stack->mappointfrom(
      *m_menu, KyPoint{static_cast<int16_t>(t_owner.x + 5), static_cast<int16_t>(t_owner.y + t_owner.height + 7)});
  EXPECT_EQ(t_in_menu.x, 5);
  EXPECT_EQ(t_in_menu.y, 7);

  // Over "Save": the menu's card tracks it.
  movetomenu(50, 30);
  KyControl *t_under = static_cast<KyCard *>(m_menu->getcurrentcard())->getmousecontrol();
  ASSERT_NE(t_under, nullptr);
  EXPECT_EQ(Text(KyNameGetSlice(t_under->getname())), "Save");
  ASSERT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_menu), "menu_stack.png"));
  uint32_t t_pixel = 0;
  // The point 50,10 lies in "Open" while the pointer is over "Save". Its back colour 200,200,255
  // is C8C8FF in hexadecimal.
  ASSERT_TRUE(KyX11PixelAt(m_display, windowof(m_menu), 50, 10, t_pixel));
  EXPECT_EQ(t_pixel, 0xC8C8FFu);

  press(true);
  press(false);
  // A pick by pointer logs the pick alone, with no "mouseUp" before it, unlike the pick by Return
  // in the next test.
  EXPECT_EQ(log(), "pick:Save ");
  EXPECT_EQ(Kymenustack, nullptr);
  EXPECT_FALSE(m_owner->getstate(kKyObjectStateMenuShowing));
  EXPECT_TRUE(waitformapped(m_menu, false));
  EXPECT_EQ(othergrab(), GrabSuccess);
}

TEST_F(MenuStackTest, EscapeAndAPressOutsideCloseTheMenuWithoutAPick) {
  openmain();
  openmenu();
  // The pointer rests on "Open", so Escape has to close the menu without picking the item under
  // it.
  movetomenu(50, 10);
  key(XK_Escape);
  EXPECT_EQ(Kymenustack, nullptr);
  EXPECT_TRUE(waitformapped(m_menu, false));

  openmenu();
  const KyRectangle t_main = m_stack->viewgetwindowrect();
  // The menu covers 20 to 119 across and 44 to 103 down in the main window, so 250,150 is outside
  // both it and the owner.
  moveto(t_main.x + 250, t_main.y + 150);
  press(true);
  press(false);
  EXPECT_EQ(Kymenustack, nullptr);
  EXPECT_TRUE(waitformapped(m_menu, false));
  // Read only after both closings, so one check covers Escape and the press outside.
  EXPECT_EQ(log(), "");

  // Return picks the focused item; the owner hears mouseUp, then the pick.
  openmenu();
  static_cast<KyCard *>(m_menu->getcurrentcard())
      ->setfocus(static_cast<KyCard *>(m_menu->getcurrentcard())->getcontrolbynumber(1));
  key(XK_Return);
  EXPECT_EQ(Kymenustack, nullptr);
  EXPECT_EQ(log(), "mouseUp pick:Open ");
}

TEST_F(MenuStackTest, AMenuOrAnOwnerThatGoesLeavesNothingTracked) {
  openmain();
  openmenu();
  // The menu is taken off the dispatcher's list before it is deleted, while it is still open and
  // tracked. The checks below expect the tracking globals and the pointer grab to be let go with
  // it.
  Kydispatcher->removemenu(m_menu);
  delete m_menu;
  m_menu = nullptr;
  EXPECT_EQ(Kymenustack, nullptr);
  EXPECT_EQ(Kydispatcher->gettrackedmenu(), nullptr);
  EXPECT_EQ(othergrab(), GrabSuccess);

  KyStack *t_menu = new KyStack();
  t_menu->setparent(Kydispatcher);
  Kydispatcher->appendmenu(t_menu);
  t_menu->buildmenu(Items({"One"}), 100, 20);
  ASSERT_TRUE(KyMenuStackOpen(m_owner, t_menu, kKyStackModePulldown));
  // This time the owner goes and the menu stays. The owner is removed from the card and from the
  // stack before it is deleted, and the menu must then be closed as well as untracked.
  m_card->removecontrol(m_owner, true);
  m_stack->removecontrol(m_owner);
  delete m_owner;
  m_owner = nullptr;
  EXPECT_EQ(Kymenustack, nullptr);
  EXPECT_EQ(Kydispatcher->gettrackedmenu(), nullptr);
  EXPECT_FALSE(t_menu->isopen());
}

TEST_F(MenuStackTest, AFieldItemIsPickedByItsHilitedLineAndAButtonByItsNumber) {
  KyStack *t_list = new KyStack();
  t_list->setparent(Kydispatcher);
  Kydispatcher->appendmenu(t_list);
  KyControl *t_field = KyFieldNew(nullptr);
  ASSERT_NE(t_field, nullptr);
  t_field->setname("Choices");
  t_field->setrect(KyRectangle{0, 0, 100, 60});
  t_list->buildmenu(t_field, 100, 60);
  ASSERT_EQ(t_field->setstringprop(kKyPropertyListBehavior, KyStringSliceFromCString("true")), kKyExecStatusNormal);
  ASSERT_EQ(t_field->setstringprop(kKyPropertyText, KyStringSliceFromCString("a\nb\nc")), kKyExecStatusNormal);
  // Opened directly rather than through KyMenuStackOpen, so no owner takes part; the test calls
  // menukeydown itself and reads the pick and the item number from its last two arguments.
  ASSERT_TRUE(t_list->openrect(KyRectangle{10, 10, 10, 10}, kKyStackModePulldown, nullptr, 0, 0));
  KyCard *t_card = static_cast<KyCard *>(t_list->getcurrentcard());
  t_card->setfocus(t_field);
  ASSERT_EQ(t_field->setstringprop(kKyPropertyHilitedLines, KyStringSliceFromCString("2")), kKyExecStatusNormal);
  KyEvalContext t_pick;
  uint32_t t_item = 0;
  t_list->menukeydown("", XK_Return, t_pick, t_item);
  // The number is the hilited line, 2, while the text is the field's name and not the line's own
  // text "b".
  EXPECT_EQ(t_item, 2u);
  EXPECT_EQ(Text(t_pick.gettextorempty()), "Choices");
  t_list->close();

  ASSERT_TRUE(m_menu->openrect(KyRectangle{10, 10, 10, 10}, kKyStackModePulldown, nullptr, 0, 0));
  t_card = static_cast<KyCard *>(m_menu->getcurrentcard());
  t_card->setfocus(t_card->getcontrolbynumber(3));
  m_menu->menukeydown("", XK_Return, t_pick, t_item);
  // For a button the number is its place among the card's controls, so the focused third item
  // gives 3 and its name "Quit".
  EXPECT_EQ(t_item, 3u);
  EXPECT_EQ(Text(t_pick.gettextorempty()), "Quit");
  m_menu->close();
}

}  // namespace

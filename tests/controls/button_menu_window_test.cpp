// Button menus in a real window under Xvfb, driven with XTest: a pulldown
// menu opened by a click and its item picked by a second click ("menuPick"
// with the item), a release on the button keeping the menu open and a
// second click closing it with "mouseUp", the arrow keys moving between
// the pulldown buttons of the card, and a cascaded pick queued for the top
// button, dropped when that button is deleted.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>

#include "controls/button.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/seam.h"
#include "objects/card.h"
#include "core/event_loop.h"
#include "core/screen_services.h"
#include "objects/chunk_object_resolver.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/menu_stack.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "support/menu_bar_override.h"
#include "program/seams/screen_services.h"
#include "support/seam_override.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"
#include "text/field.h"

namespace {

const char kLoggingScript[] =
    "on mouseDown b\nglobal gLog\nput the short name of me & \".mouseDown(\" & b & \") \" after gLog\nend mouseDown\n"
    "on mouseUp b\nglobal gLog\nput the short name of me & \".mouseUp(\" & b & \") \" after gLog\nend mouseUp\n"
    "on mouseRelease b\nglobal gLog\nput the short name of me & \".mouseRelease(\" & b & \") \" after gLog\n"
    "end mouseRelease\n"
    "on menuPick p\nglobal gLog\nput the short name of me & \".menuPick(\" & p & \") \" after gLog\nend menuPick\n";

class ButtonMenuWindowTest : public KyX11StackTest {
 protected:
  void TearDown() override {
    for (KyButton *t_button : {m_file, m_edit})
      if (t_button != nullptr && t_button->ismenushowing()) t_button->closemenu(true, true);
    KyX11StackTest::TearDown();
  }
  KyButton *pulldown(const char *p_name, const char *p_text, const KyRectangle &p_rect) {
    KyButton *t_button = place(m_stack, new KyButton(), p_name, p_rect);
    t_button->setparent(m_card);
    EXPECT_TRUE(t_button->setscript(kLoggingScript));
    EXPECT_EQ(t_button->setstringprop(kKyPropertyStyle, KyStringSliceFromCString("menu")), kKyExecStatusNormal);
    EXPECT_EQ(t_button->setstringprop(kKyPropertyMenuMode, KyStringSliceFromCString("pulldown")),
              kKyExecStatusNormal);
    EXPECT_EQ(t_button->setstringprop(kKyPropertyText, KyStringSliceFromCString(p_text)), kKyExecStatusNormal);
    return t_button;
  }
  // A menu of the mode showing line p_history of its text.
  KyButton *linemenu(const char *p_name, const char *p_text, const KyRectangle &p_rect, const char *p_mode,
                     const char *p_history) {
    KyButton *t_button = pulldown(p_name, p_text, p_rect);
    EXPECT_EQ(t_button->setstringprop(kKyPropertyMenuMode, KyStringSliceFromCString(p_mode)), kKyExecStatusNormal);
    EXPECT_EQ(t_button->setstringprop(kKyPropertyMenuHistory, KyStringSliceFromCString(p_history)),
              kKyExecStatusNormal);
    return t_button;
  }
  // A click at the card point opens m_file's list; its field, null when
  // no list showed.
  KyControl *clicklistopen(int p_x, int p_y) {
    KyStack *t_menu = clickmenuopen(p_x, p_y);
    return t_menu != nullptr ? static_cast<KyCard *>(t_menu->getcurrentcard())->getcontrolbynumber(1) : nullptr;
  }
  // The same for any menu: the menu stack once it shows.
  KyStack *clickmenuopen(int p_x, int p_y) {
    movetocard(p_x, p_y);
    click();
    KyStack *t_menu = m_file->getmenustack();
    if (!m_file->ismenushowing() || t_menu == nullptr || !waitformapped(t_menu, true)) return nullptr;
    return t_menu;
  }
  static std::string propof(KyObject *p_object, KyPropertyCode p_which) {
    KyEvalContext t_value;
    EXPECT_EQ(p_object->getprop(0, p_which, t_value, false), kKyExecStatusNormal);
    return std::string(t_value.gettextorempty().chars, t_value.gettextorempty().length);
  }
  void openmain() {
    m_stack->setstringprop(kKyPropertyTextFont, KyStringSliceFromCString("DejaVu Sans"));
    m_stack->setstringprop(kKyPropertyTextSize, KyStringSliceFromCString("12"));
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_TRUE(waitformapped(m_stack, true));
    XSetInputFocus(m_display, windowof(m_stack), RevertToParent, CurrentTime);
    pump(0.2);
    movetocard(290, 190);
    takelog();
  }
  // A point of a menu's window.
  void movetomenu(KyStack *p_menu, int p_x, int p_y) {
    int t_x = 0, t_y = 0;
    Window t_child;
    XTranslateCoordinates(m_display, windowof(p_menu), DefaultRootWindow(m_display), p_x, p_y, &t_x, &t_y,
                          &t_child);
    moveto(t_x, t_y);
  }
  void click() {
    press(true);
    press(false);
  }
  void key(KeySym p_keysym) {
    KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    XFlush(m_display);
    pump(0.1);
  }
  // Where a stack's window starts on the screen.
  KyPoint onroot(KyStack *p_stack) {
    int t_x = 0, t_y = 0;
    Window t_child;
    XTranslateCoordinates(m_display, windowof(p_stack), DefaultRootWindow(m_display), 0, 0, &t_x, &t_y, &t_child);
    return KyPoint{static_cast<int16_t>(t_x), static_cast<int16_t>(t_y)};
  }
  // A click on item n (1-based) of an open menu.
  void clickitem(KyStack *p_menu, uint32_t p_number) {
    const KyPoint t_middle = itemmiddle(p_menu, p_number);
    movetomenu(p_menu, t_middle.x, t_middle.y);
    click();
  }
  // The middle of item n (1-based) of an open menu.
  KyPoint itemmiddle(KyStack *p_menu, uint32_t p_number) {
    KyControl *t_item = static_cast<KyCard *>(p_menu->getcurrentcard())->getcontrolbynumber(p_number);
    if (t_item == nullptr) return KyPoint{0, 0};
    const KyRectangle &t_rect = t_item->getrect();
    return KyPoint{static_cast<int16_t>(t_rect.x + t_rect.width / 2),
                   static_cast<int16_t>(t_rect.y + t_rect.height / 2)};
  }

  // A picture of a window for a person to look at, when asked for.
  void keep(KyStack *p_stack, const std::string &p_name) {
    EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(p_stack), p_name.c_str()));
  }

  KyButton *m_file = nullptr;
  KyButton *m_edit = nullptr;
};

TEST_F(ButtonMenuWindowTest, AClickOpensAPulldownMenuAndASecondClickPicksTheItem) {
  m_file = pulldown("File", "Open\nSave\n-\nQuit", KyRectangle{20, 20, 80, 24});
  openmain();

  movetocard(60, 32);
  click();
  ASSERT_TRUE(m_file->ismenushowing()) << "a release on the button keeps the menu open";
  KyStack *t_menu = m_file->getmenustack();
  ASSERT_NE(t_menu, nullptr);
  ASSERT_TRUE(waitformapped(t_menu, true));
  EXPECT_EQ(Kydispatcher->gettrackedmenu(), m_file);
  EXPECT_EQ(Kymenudepth, 1);
  // Below the button, as wide as its items.
  int t_x = 0, t_y = 0;
  Window t_child;
  XTranslateCoordinates(m_display, windowof(t_menu), DefaultRootWindow(m_display), 0, 0, &t_x, &t_y, &t_child);
  const KyRectangle t_main = m_stack->viewgetwindowrect();
  EXPECT_EQ(t_y, t_main.y + 20 + 24);
  EXPECT_EQ(t_x, t_main.x + 20);
  keep(t_menu, "button_menu_open.png");
  EXPECT_EQ(takelog(), "File.mouseDown(1) ");

  const KyPoint t_save = itemmiddle(t_menu, 2);
  movetomenu(t_menu, t_save.x, t_save.y);
  click();
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_TRUE(waitformapped(t_menu, false));
  EXPECT_EQ(Kydispatcher->gettrackedmenu(), nullptr);
  EXPECT_EQ(Kymenudepth, 0);
  EXPECT_EQ(takelog(), "File.menuPick(Save) ");

  // Opened again; a second click on the button closes it with "mouseUp".
  pump(0.6);
  movetocard(60, 32);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  pump(0.6);
  click();
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "File.mouseDown(1) File.mouseUp(1) ");

  // A click outside both closes it without a pick.
  pump(0.6);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  takelog();
  movetocard(250, 150);
  click();
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog().find("menuPick"), std::string::npos);
}

TEST_F(ButtonMenuWindowTest, ArrowKeysMoveBetweenThePulldownButtons) {
  m_file = pulldown("File", "Open\nQuit", KyRectangle{20, 20, 60, 24});
  m_edit = pulldown("Edit", "Copy\nPaste", KyRectangle{80, 20, 60, 24});
  openmain();
  movetocard(50, 32);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  takelog();

  key(XK_Right);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_TRUE(m_edit->ismenushowing());
  EXPECT_EQ(Kydispatcher->gettrackedmenu(), m_edit);
  EXPECT_EQ(Kymenudepth, 1);
  EXPECT_EQ(takelog(), "Edit.mouseDown(1) ");
  key(XK_Left);
  EXPECT_TRUE(m_file->ismenushowing());
  // Left from the first wraps to the highest number.
  key(XK_Left);
  EXPECT_TRUE(m_edit->ismenushowing());
  EXPECT_EQ(takelog(), "File.mouseDown(1) Edit.mouseDown(1) ");

  // A menu opened by a key focuses its first item; Down moves on, Return
  // picks.
  key(XK_Down);
  key(XK_Return);
  EXPECT_FALSE(m_edit->ismenushowing());
  EXPECT_EQ(Kymenudepth, 0);
  EXPECT_EQ(takelog(), "Edit.menuPick(Paste) ");

  // With a menu open, the pointer moved onto the other pulldown button
  // opens that one's menu in its place, the pointer still grabbed.
  movetocard(50, 32);
  pump(0.6);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  movetocard(110, 32);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_TRUE(m_edit->ismenushowing());
  EXPECT_EQ(Kydispatcher->gettrackedmenu(), m_edit);
  EXPECT_EQ(Kymenudepth, 1);
  EXPECT_EQ(takelog(), "File.mouseDown(1) Edit.mouseDown(1) ");
  movetocard(50, 32);
  EXPECT_TRUE(m_file->ismenushowing());
  takelog();

  // Escape closes without a pick.
  key(XK_Escape);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "");

  // With alt, the mnemonic of another menu button opens its menu instead.
  ASSERT_EQ(m_edit->setstringprop(kKyPropertyMnemonic, KyStringSliceFromCString("1")), kKyExecStatusNormal);
  pump(0.6);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  takelog();
  const KeyCode t_alt = XKeysymToKeycode(m_display, XK_Alt_L);
  XTestFakeKeyEvent(m_display, t_alt, True, 0);
  key(XK_e);
  XTestFakeKeyEvent(m_display, t_alt, False, 0);
  XFlush(m_display);
  pump(0.1);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_TRUE(m_edit->ismenushowing());
  EXPECT_EQ(takelog(), "Edit.mouseDown(1) ");
  key(XK_Escape);

  // A mnemonic letter picks its item.
  ASSERT_EQ(m_file->setstringprop(kKyPropertyText, KyStringSliceFromCString("&Open\n&Quit")), kKyExecStatusNormal);
  pump(0.6);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  key(XK_q);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "File.mouseDown(1) File.menuPick(Quit) ");
}

TEST_F(ButtonMenuWindowTest, AnOptionMenuOfTheWindowsLookPicksALineOfItsList) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookWindows95);
  m_file = linemenu("Size", "Small\nMedium\nLarge", KyRectangle{20, 20, 100, 24}, "option", "2");
  openmain();
  EXPECT_EQ(propof(m_file, kKyPropertyLabel), "Medium");

  // The release right after the press keeps the list open.
  KyControl *t_list = clicklistopen(60, 32);
  ASSERT_NE(t_list, nullptr);
  KyStack *t_menu = m_file->getmenustack();
  EXPECT_EQ(KySeam<KyMenuItemFields>().hilitedline(t_list), 2u) << "the list opens on menuHistory";
  pump(0.3);
  keep(t_menu, "button_menu_list.png");

  // Over the third line, a click picks it.
  const int t_line = m_file->geteffectivetextheight();
  movetomenu(t_menu, 30, t_list->getrect().y + t_list->gettopmargin() + 2 * t_line + t_line / 2);
  EXPECT_EQ(KySeam<KyMenuItemFields>().hilitedline(t_list), 3u);
  click();
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "Size.mouseDown(1) Size.menuPick(Large) ");
  EXPECT_EQ(propof(m_file, kKyPropertyLabel), "Large");
  EXPECT_EQ(propof(m_file, kKyPropertyMenuHistory), "3");
}

// A combo box's entry field takes the clicks and keys given to the button:
// a click past the text puts the caret at its end, typing goes into it and
// the label follows; a click on the arrow opens the list, and a click on
// a line picks it into the label and the field.
TEST_F(ButtonMenuWindowTest, AComboBoxEntryFieldTakesClicksAndKeysAndItsListPicksByClick) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookWindows95);
  m_file = linemenu("Fruit", "Apple\nBanana\nCherry", KyRectangle{20, 20, 160, 24}, "comboBox", "1");
  openmain();
  KyField *t_entry = static_cast<KyField *>(m_file->getentryfield());
  ASSERT_NE(t_entry, nullptr);
  auto label = [&]() { return propof(m_file, kKyPropertyLabel); };
  EXPECT_EQ(label(), "Apple");

  const KyRectangle t_field = t_entry->getrect();
  movetocard(t_field.x + t_field.width - 4, t_field.y + t_field.height / 2);
  click();
  EXPECT_FALSE(m_file->ismenushowing()) << "a click in the field opens no list";
  EXPECT_TRUE(m_file->getstate(kKyControlStateFocused));
  EXPECT_TRUE(t_entry->getstate(kKyControlStateFocused));
  EXPECT_EQ(t_entry->getcaretindex(), 5u) << "the caret after the text";
  key(XK_s);
  EXPECT_EQ(label(), "Apples");
  // Home and a key put the letter first.
  key(XK_Home);
  key(XK_x);
  EXPECT_EQ(label(), "xApples");
  // A double click on the text selects its word, in the field.
  pump(0.6);
  movetocard(t_field.x + 12, t_field.y + t_field.height / 2);
  click();
  click();
  uint32_t t_start = 0, t_end = 0;
  ASSERT_TRUE(t_entry->selectedrange(false, t_start, t_end, false));
  EXPECT_EQ(t_end - t_start, 7u) << t_start << "-" << t_end;
  EXPECT_FALSE(m_file->getstate(kKyButtonStateClickBelongs)) << "the double release ended the click";
  key(XK_End);
  keep(m_stack, "button_combo_entry.png");
  takelog();

  // The arrow square opens the list; a click on its second line picks it.
  KyControl *t_list = clicklistopen(20 + 160 - 12, 32);
  ASSERT_NE(t_list, nullptr);
  KyStack *t_menu = m_file->getmenustack();
  pump(0.3);
  const int t_line = m_file->geteffectivetextheight();
  movetomenu(t_menu, 30, t_list->getrect().y + t_list->gettopmargin() + t_line + t_line / 2);
  click();
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "Fruit.mouseDown(1) Fruit.menuPick(Banana) ");
  EXPECT_EQ(label(), "Banana");
  KyEvalContext t_text;
  ASSERT_TRUE(t_entry->exporttext(0, false, t_text));
  EXPECT_EQ(std::string(t_text.gettextorempty().chars, t_text.gettextorempty().length), "Banana");
}

// What a script clicks and types reaches the entry field the same way,
// and the script reads the label it made.
TEST_F(ButtonMenuWindowTest, AScriptsClickAndTypeEditAComboBoxLabel) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookWindows95);
  m_file = linemenu("Fruit", "Apple\nBanana", KyRectangle{20, 20, 160, 24}, "comboBox", "2");
  openmain();
  KyScopedRestore<KyStack *> t_default(Kydefaultstack, m_stack);
  ASSERT_TRUE(m_harness.load("global g\non t\nclick at 140,32\ntype \"s!\"\n"
                             "put the label of button \"Fruit\" & \"/\" & the menuHistory of button \"Fruit\" into g\n"
                             "end t\n"));
  const KyScriptOutcome t_out = m_harness.call("t");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "Bananas!/2");
  EXPECT_FALSE(m_file->ismenushowing());
}

// A chunk of a combo box's text is a chunk of its entry field: selecting
// characters selects them there, where the selectedText and the window
// show them.
TEST_F(ButtonMenuWindowTest, SelectingCharactersOfAComboBoxSelectsThemInItsEntryField) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookWindows95);
  m_file = linemenu("Fruit", "Apple\nBanana", KyRectangle{20, 20, 160, 24}, "comboBox", "2");
  openmain();
  KyScopedRestore<KyStack *> t_default(Kydefaultstack, m_stack);
  ASSERT_TRUE(m_harness.load("global g\non t\nselect char 2 to 4 of button \"Fruit\"\n"
                             "put the selectedText into g\nend t\n"));
  const KyScriptOutcome t_out = m_harness.call("t");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  KyField *t_entry = static_cast<KyField *>(m_file->getentryfield());
  ASSERT_NE(t_entry, nullptr);
  EXPECT_EQ(m_harness.global("g"), "ana");
  uint32_t t_start = 0, t_end = 0;
  ASSERT_TRUE(t_entry->selectedrange(false, t_start, t_end, false));
  EXPECT_EQ(t_start, 1u);
  EXPECT_EQ(t_end, 4u);
  pump(0.2);
  if (const char *t_dir = getenv("KY_TEST_PNG_DIR")) {
    const std::string t_shot = std::string(t_dir) + "/button_combo_select.png";
    EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), t_shot.c_str()));
  }
}

// A press on a scrolling list's scrollbar (the last 20 pixels of the
// button's width) is the list's to track: the menu stays open and no pick
// is made.
TEST_F(ButtonMenuWindowTest, APressOnAComboBoxListsScrollbarGoesToTheListWithoutAPick) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookWindows95);
  m_file = linemenu("Digit", "1\n2\n3\n4\n5\n6\n7\n8", KyRectangle{20, 20, 160, 24}, "comboBox", "1");
  ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuLines, KyStringSliceFromCString("3")), kKyExecStatusNormal);
  openmain();
  KyField *t_list = static_cast<KyField *>(clicklistopen(20 + 160 - 12, 32));
  ASSERT_NE(t_list, nullptr);
  KyStack *t_menu = m_file->getmenustack();
  pump(0.3);
  takelog();
  // The scrollbar's down arrow, at the list's lower right corner.
  const KyRectangle &t_rect = t_list->getrect();
  movetomenu(t_menu, t_rect.x + t_rect.width - 6, t_rect.y + t_rect.height - 6);
  EXPECT_EQ(t_list->getvscrolloffset(), 0);
  press(true);
  EXPECT_TRUE(m_file->getstate(kKyButtonStateClickBelongs)) << "the press went to the list";
  EXPECT_EQ(static_cast<KyCard *>(t_menu->getcurrentcard())->getmousecontrol(), t_list);
  pump(0.1);
  EXPECT_TRUE(t_list->getstate(kKyControlStateVScrollbarPressed)) << "the list tracks its scrollbar";
  press(false);
  pump(0.1);
  EXPECT_FALSE(t_list->getstate(kKyControlStateVScrollbarPressed));
  EXPECT_GT(t_list->getvscrolloffset(), 0) << "the down arrow scrolled the list";
  EXPECT_TRUE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "");
  keep(t_menu, "button_combo_scrolled.png");
}

// Kept open by a release on its button, the menu focuses its first item;
// when that is a cascade header, the pointer arriving over it still opens
// its submenu, and a click there picks by the path.
TEST_F(ButtonMenuWindowTest, AFocusedCascadeHeaderOfAMenuKeptOpenOpensItsSubmenuOnHover) {
  m_file = pulldown("File", "Recent\n\tOne\n\tTwo\nQuit", KyRectangle{20, 20, 80, 24});
  openmain();
  KyStack *t_menu = clickmenuopen(60, 32);
  ASSERT_NE(t_menu, nullptr);
  KyButton *t_header = static_cast<KyButton *>(static_cast<KyCard *>(t_menu->getcurrentcard())->getcontrolbynumber(1));
  ASSERT_TRUE(t_header->getstate(kKyControlStateFocused)) << "the first item has the focus";
  EXPECT_FALSE(t_header->ismenushowing());

  const KyPoint t_recent = itemmiddle(t_menu, 1);
  movetomenu(t_menu, t_recent.x, t_recent.y);
  pump(0.1);
  ASSERT_TRUE(t_header->ismenushowing()) << "hover opens the submenu";
  EXPECT_EQ(Kymenudepth, 2);
  KyStack *t_sub = t_header->getmenustack();
  ASSERT_TRUE(waitformapped(t_sub, true));
  const KyPoint t_one = itemmiddle(t_sub, 1);
  movetomenu(t_sub, t_one.x, t_one.y);
  click();
  pump(0.2);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(Kymenudepth, 0);
  EXPECT_EQ(takelog(), "File.mouseDown(1) File.menuPick(Recent|One) ");
}

TEST_F(ButtonMenuWindowTest, ADragThroughACascadeHeaderPicksASubmenuItemByItsPath) {
  m_file = pulldown("File", "Recent\n\tOne\n\tTwo\nQuit", KyRectangle{20, 20, 80, 24});
  openmain();
  movetocard(60, 32);
  press(true);
  ASSERT_TRUE(m_file->ismenushowing());
  KyStack *t_menu = m_file->getmenustack();
  ASSERT_TRUE(waitformapped(t_menu, true));

  // Held over the header, its submenu opens beside it.
  const KyPoint t_recent = itemmiddle(t_menu, 1);
  movetomenu(t_menu, t_recent.x, t_recent.y);
  KyButton *t_header = static_cast<KyButton *>(static_cast<KyCard *>(t_menu->getcurrentcard())->getcontrolbynumber(1));
  ASSERT_TRUE(t_header->ismenushowing());
  EXPECT_EQ(Kymenudepth, 2);
  KyStack *t_sub = t_header->getmenustack();
  ASSERT_TRUE(waitformapped(t_sub, true));
  int t_menu_x = 0, t_sub_x = 0, t_y = 0;
  Window t_child;
  XTranslateCoordinates(m_display, windowof(t_menu), DefaultRootWindow(m_display), 0, 0, &t_menu_x, &t_y, &t_child);
  XTranslateCoordinates(m_display, windowof(t_sub), DefaultRootWindow(m_display), 0, 0, &t_sub_x, &t_y, &t_child);
  EXPECT_GT(t_sub_x, t_menu_x) << "to the right of its menu";

  // Released over "Two": the path goes to the top button, queued.
  const KyPoint t_two = itemmiddle(t_sub, 2);
  movetomenu(t_sub, t_two.x, t_two.y);
  press(false);
  pump(0.2);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_FALSE(t_header->ismenushowing());
  EXPECT_EQ(Kymenudepth, 0);
  EXPECT_EQ(takelog(), "File.mouseDown(1) File.menuPick(Recent|Two) ");
}

TEST_F(ButtonMenuWindowTest, ABuiltMenuRegistersItsAcceleratorsAndItsReleaseRemovesThemAll) {
  ASSERT_NE(Kystacks, nullptr);
  const uint32_t t_before = Kystacks->getacceleratorcount();
  m_file = pulldown("File", "Open/O\nSave/S\nPlain", KyRectangle{20, 20, 80, 24});
  openmain();
  EXPECT_EQ(Kystacks->getacceleratorcount(), t_before + 2) << "built on open, one row an accelerator";
  // Control-S picks "Save" through the open stacks' table.
  KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, kKyModifierStateControl);
  EXPECT_TRUE(Kystacks->handleaccelerator('s'));
  EXPECT_EQ(takelog(), "File.menuPick(Save) ");
  ASSERT_EQ(m_file->setstringprop(kKyPropertyText, KyStringSliceFromCString("Quit/Q")), kKyExecStatusNormal);
  EXPECT_EQ(Kystacks->getacceleratorcount(), t_before + 1) << "the old rows went, the new one came";
}

TEST_F(ButtonMenuWindowTest, TheKeyboardOpensACascadeAndPicksInIt) {
  m_file = pulldown("File", "Recent\n\tOne\n\tTwo\nQuit", KyRectangle{20, 20, 80, 24});
  openmain();
  movetocard(60, 32);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  KyCard *t_card = static_cast<KyCard *>(m_file->getmenustack()->getcurrentcard());
  KyButton *t_recent = static_cast<KyButton *>(t_card->getcontrolbynumber(1));
  ASSERT_EQ(t_card->getfocusedcontrol(), t_recent) << "a release on the button focuses the first item";
  takelog();

  // Right on the focused header opens its submenu; Left closes it again.
  key(XK_Right);
  ASSERT_TRUE(t_recent->ismenushowing());
  EXPECT_EQ(Kymenudepth, 2);
  key(XK_Left);
  EXPECT_FALSE(t_recent->ismenushowing());
  EXPECT_TRUE(m_file->ismenushowing());
  EXPECT_EQ(Kymenudepth, 1);

  // Opened again, Down and Return pick in the submenu: the path goes up.
  key(XK_Right);
  ASSERT_TRUE(t_recent->ismenushowing());
  key(XK_Down);
  key(XK_Return);
  pump(0.2);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(Kymenudepth, 0);
  EXPECT_EQ(takelog(), "File.menuPick(Recent|Two) ");
}

TEST_F(ButtonMenuWindowTest, AnOptionMenuOpensOnItsChoiceAndTakesThePickAsItsLabel) {
  m_file = pulldown("Size", "Small\nMedium\nLarge", KyRectangle{20, 60, 100, 24});
  ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuMode, KyStringSliceFromCString("option")), kKyExecStatusNormal);
  ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuHistory, KyStringSliceFromCString("2")), kKyExecStatusNormal);
  openmain();
  movetocard(60, 72);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  KyStack *t_menu = m_file->getmenustack();
  ASSERT_TRUE(waitformapped(t_menu, true));
  // The chosen item lies over the button's middle.
  int t_x = 0, t_y = 0;
  Window t_child;
  XTranslateCoordinates(m_display, windowof(t_menu), DefaultRootWindow(m_display), 0, 0, &t_x, &t_y, &t_child);
  const KyRectangle t_main = m_stack->viewgetwindowrect();
  EXPECT_EQ(t_y + itemmiddle(t_menu, 2).y, t_main.y + 60 + 12);
  takelog();

  pump(0.3);
  const KyPoint t_large = itemmiddle(t_menu, 3);
  movetomenu(t_menu, t_large.x, t_large.y);
  click();
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "Size.menuPick(Large) ");
  KyEvalContext t_value;
  ASSERT_EQ(m_file->getprop(0, kKyPropertyLabel, t_value, false), kKyExecStatusNormal);
  EXPECT_EQ(std::string(t_value.gettextorempty().chars, t_value.gettextorempty().length), "Large");
  ASSERT_EQ(m_file->getprop(0, kKyPropertyMenuHistory, t_value, false), kKyExecStatusNormal);
  EXPECT_EQ(std::string(t_value.gettextorempty().chars, t_value.gettextorempty().length), "3");
}

TEST_F(ButtonMenuWindowTest, APopupMenuOpensAtThePointerAndIgnoresTheReleaseOfItsClick) {
  m_file = pulldown("Context", "Cut\nCopy\nPaste", KyRectangle{20, 20, 200, 100});
  ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuMode, KyStringSliceFromCString("popup")), kKyExecStatusNormal);
  openmain();
  movetocard(70, 50);
  click();
  ASSERT_TRUE(m_file->ismenushowing()) << "the release where the menu opened keeps it open";
  KyStack *t_menu = m_file->getmenustack();
  ASSERT_TRUE(waitformapped(t_menu, true));
  const KyPoint t_at = onroot(t_menu);
  const KyRectangle t_main = m_stack->viewgetwindowrect();
  EXPECT_NEAR(t_at.x, t_main.x + 70, 2) << "at the pointer";
  EXPECT_NEAR(t_at.y, t_main.y + 50, 2);
  EXPECT_EQ(takelog(), "Context.mouseDown(1) ");

  clickitem(t_menu, 2);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "Context.menuPick(Copy) ");
}

// The popup command shows a button's menu at the given point whatever its
// menu mode was, and the pick reaches the button.
TEST_F(ButtonMenuWindowTest, ThePopupCommandShowsAButtonsMenuAtThePointAndItsPickReachesTheButton) {
  m_file = pulldown("Context", "Cut\nCopy\nPaste", KyRectangle{20, 20, 200, 100});
  openmain();
  const KyRectangle t_main = m_stack->viewgetwindowrect();
  // The point is in the card's coordinates, as the mouseLoc is.
  ASSERT_TRUE(m_harness.load("on t\npopup button \"Context\" at \"150,60\"\nend t\n"));
  const KyScriptOutcome t_out = m_harness.call("t");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  ASSERT_TRUE(m_file->ismenushowing());
  EXPECT_EQ(m_file->getmenumode(), kKyButtonMenuModePopup);
  KyStack *t_menu = m_file->getmenustack();
  ASSERT_TRUE(waitformapped(t_menu, true));
  const KyPoint t_at = onroot(t_menu);
  EXPECT_NEAR(t_at.x, t_main.x + 150, 2) << "at the point given";
  EXPECT_NEAR(t_at.y, t_main.y + 60, 2);

  clickitem(t_menu, 3);
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "Context.menuPick(Paste) ");
}

// A button with no menu text has nothing to show: the command ends
// normally and opens nothing.
TEST_F(ButtonMenuWindowTest, ThePopupCommandOnAButtonWithoutAMenuOpensNothing) {
  m_file = pulldown("Plain", "", KyRectangle{20, 20, 200, 100});
  openmain();
  ASSERT_TRUE(m_harness.load("on t\npopup button \"Plain\"\nend t\n"));
  const KyScriptOutcome t_out = m_harness.call("t");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(Kymenustack, nullptr);
}

// A button's script opens another stack as the button's menu with go; the
// item released on hears "mouseUp" (the stack's own buttons do the work).
TEST_F(ButtonMenuWindowTest, GoAsAMenuModeFromAButtonsScriptOpensTheStackAsItsMenu) {
  KyStack *t_choices = newstack("Choices", KyRectangle{0, 0, 100, 44});
  KyCard *t_card = static_cast<KyCard *>(t_choices->getcurrentcard());
  for (const char *t_name : {"Alpha", "Beta"}) {
    KyButton *t_item = place(t_choices, new KyButton(), t_name,
                             KyRectangle{2, static_cast<int16_t>(t_name[0] == 'A' ? 2 : 22), 96, 20});
    t_item->setparent(t_card);
    ASSERT_TRUE(t_item->setscript(
        "on mouseUp\nglobal gLog\nput the short name of me & \".mouseUp \" after gLog\nend mouseUp\n"));
  }
  m_file = place(m_stack, new KyButton(), "Opener", KyRectangle{20, 20, 100, 24});
  m_file->setparent(m_card);
  ASSERT_TRUE(m_file->setscript("on mouseDown\ngo stack \"Choices\" as pulldown\nend mouseDown\n"));
  openmain();
  movetocard(40, 30);
  press(true);
  ASSERT_TRUE(waitformapped(t_choices, true)) << "the stack opens as the button's menu";
  EXPECT_EQ(Kymenustack, t_choices);
  const KyPoint t_at = onroot(t_choices);
  const KyRectangle t_main = m_stack->viewgetwindowrect();
  EXPECT_EQ(t_at.x, t_main.x + 20) << "below the button";
  EXPECT_EQ(t_at.y, t_main.y + 44);
  press(false);
  EXPECT_EQ(Kymenustack, t_choices) << "the release where it opened keeps it open";
  movetomenu(t_choices, 50, 32);
  EXPECT_EQ(t_card->getmousecontrol(), static_cast<KyControl *>(t_card->getcontrolbynumber(2)));
  press(true);
  press(false);
  EXPECT_EQ(takelog(), "Beta.mouseUp ");
  EXPECT_EQ(Kymenustack, nullptr);
  EXPECT_TRUE(waitformapped(t_choices, false));
}

// A stack shown as a menu from a button's script (pulldown, popup or
// option stack), or as the button's menu its menuName names, opens at the
// button's place on the screen
// (not at the button's card coordinates taken as screen ones), with the
// stack window well away from the screen's origin.
TEST_F(ButtonMenuWindowTest, AStackShownAsAButtonsMenuOpensAtTheButtonOnTheScreen) {
  KyStack *t_choices = newstack("Choices", KyRectangle{0, 0, 60, 44});
  KyCard *t_choices_card = static_cast<KyCard *>(t_choices->getcurrentcard());
  for (int16_t t_top : {2, 22}) {
    KyButton *t_item = place(t_choices, new KyButton(), t_top == 2 ? "Alpha" : "Beta", KyRectangle{2, t_top, 56, 20});
    t_item->setparent(t_choices_card);
  }
  const KyRectangle kOpener = {40, 60, 100, 24};
  const KyRectangle kPicker = {160, 60, 100, 24};
  KyButton *t_opener = place(m_stack, new KyButton(), "Opener", kOpener);
  t_opener->setparent(m_card);
  m_file = pulldown("Picker", "", kPicker);
  ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuName, KyStringSliceFromCString("Choices")), kKyExecStatusNormal);
  m_stack->setrect(KyRectangle{260, 190, 300, 200});
  openmain();
  const KyPoint t_main = onroot(m_stack);
  ASSERT_GT(t_main.x, 200);
  ASSERT_GT(t_main.y, 150);

  // Where the menu's window must start, in card coordinates of the main
  // stack: below the button, at the pointer, or centred across the
  // button from its middle.
  enum Place { kBelow, kAtPointer, kAcross };
  const struct {
    bool by_command;
    const char *mode;
    uint32_t stack_mode;
    Place place;
  } kCases[] = {
      {true, "pulldown", kKyStackModePulldown, kBelow},  {true, "popup", kKyStackModePopup, kAtPointer},
      {true, "option", kKyStackModeOption, kAcross},     {false, "pulldown", kKyStackModePulldown, kBelow},
      {false, "popup", kKyStackModePopup, kAtPointer},   {false, "option", kKyStackModeOption, kAcross},
  };
  for (const auto &t_case : kCases) {
    SCOPED_TRACE(std::string(t_case.by_command ? "command " : "menuName ") + t_case.mode);
    const KyRectangle t_button = t_case.by_command ? kOpener : kPicker;
    ASSERT_TRUE(t_opener->setscript(
        (std::string("on mouseDown\n") + t_case.mode + " stack \"Choices\"\nend mouseDown\n").c_str()));
    ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuMode, KyStringSliceFromCString(t_case.mode)),
              kKyExecStatusNormal);
    const KyPoint t_pointer = {static_cast<int16_t>(t_button.x + 20), static_cast<int16_t>(t_button.y + 10)};
    movetocard(t_pointer.x, t_pointer.y);
    press(true);
    ASSERT_TRUE(waitformapped(t_choices, true));
    const KyPoint t_at = onroot(t_choices);
    const KyRectangle t_menu = t_choices->getrect();
    const char *t_png_dir = getenv("KY_TEST_PNG_DIR");
    if (t_png_dir != nullptr && t_case.place == kBelow && t_case.by_command) {
      const std::string t_png = std::string(t_png_dir) + "/menu_stack_below_button.png";
      EXPECT_TRUE(KyX11Screenshot(m_display, DefaultRootWindow(m_display), t_png.c_str()));
    }
    switch (t_case.place) {
      case kBelow:
        EXPECT_EQ(t_at.x, t_main.x + t_button.x);
        EXPECT_EQ(t_at.y, t_main.y + t_button.y + t_button.height);
        break;
      case kAtPointer:
        EXPECT_NEAR(t_at.x, t_main.x + t_pointer.x, 2);
        EXPECT_NEAR(t_at.y, t_main.y + t_pointer.y, 2);
        break;
      case kAcross:
        // Over the button: its window overlaps the button's on the screen.
        EXPECT_LT(t_at.x, t_main.x + t_button.x + t_button.width);
        EXPECT_GT(t_at.x + t_menu.width, t_main.x + t_button.x);
        EXPECT_LE(t_at.y, t_main.y + t_button.y + t_button.height);
        EXPECT_GE(t_at.y + t_menu.height, t_main.y + t_button.y);
        break;
    }
    // The button's own menu is closed with the escape key (an option menu
    // takes no pick straight after it opened); a stack the command opened
    // is closed as a stack.
    press(false);
    if (t_case.by_command) {
      EXPECT_EQ(t_choices->getmode(), t_case.stack_mode);
      t_choices->close();
    } else {
      EXPECT_EQ(Kymenustack, t_choices);
      key(XK_Escape);
    }
    EXPECT_EQ(Kymenustack, nullptr);
    ASSERT_TRUE(waitformapped(t_choices, false));
    // The release may have gone to the menu's window: a click on the card's
    // empty part ends the press there.
    movetocard(280, 180);
    click();
    takelog();
  }
}

// Not from a button's script: 230, and nothing opens.
TEST_F(ButtonMenuWindowTest, GoAsAMenuModeFromAnotherObjectsScriptAnswers230) {
  newstack("Choices", KyRectangle{0, 0, 100, 44});
  openmain();
  ASSERT_TRUE(m_harness.load("on t\ngo stack \"Choices\" as popup\nend t\n"));
  const KyScriptOutcome t_out = m_harness.call("t");
  EXPECT_NE(t_out.execerrors.find("230,"), std::string::npos) << t_out.execerrors;
  EXPECT_EQ(Kymenustack, nullptr);
}

int g_bar_updates = 0;

TEST_F(ButtonMenuWindowTest, NewTextOfAButtonOfTheMenuBarRefreshesTheScreensBar) {
  KyGroup t_bar;
  g_bar_updates = 0;
  KyMenuBarOverride t_menubar(&t_bar);
  struct CountingBar : KyProgramScreenServices {
    void updatemenubar(bool) override { g_bar_updates++; }
  } t_counting;
  KySeamOverride<KyScreenServices> t_update(t_counting);
  KyButton t_button;
  t_button.setparent(&t_bar);
  ASSERT_EQ(t_button.setstringprop(kKyPropertyText, KyStringSliceFromCString("Open\nQuit")), kKyExecStatusNormal);
  EXPECT_EQ(g_bar_updates, 1);
  {
    KyScopedRestore<bool> t_locked(Kylockmenus, true);
    ASSERT_EQ(t_button.setstringprop(kKyPropertyText, KyStringSliceFromCString("Close")), kKyExecStatusNormal);
  }
  EXPECT_EQ(g_bar_updates, 1) << "not while menus are locked";
  // A button elsewhere leaves the bar alone.
  t_button.setparent(m_card);
  ASSERT_EQ(t_button.setstringprop(kKyPropertyText, KyStringSliceFromCString("Open")), kKyExecStatusNormal);
  EXPECT_EQ(g_bar_updates, 1);
  t_button.setparent(nullptr);
}

// The screen's bar update, the program's own, builds the menus of the menu
// bar's buttons again from their texts.
TEST_F(ButtonMenuWindowTest, TheScreensBarUpdateBuildsTheBarButtonsMenusAgain) {
  KyGroup *t_bar = place(m_stack, new KyGroup(), "Bar", KyRectangle{0, 0, 300, 24});
  t_bar->setparent(m_card);
  KyButton *t_file = new KyButton();
  t_file->setname("File");
  t_file->setidfield(m_stack->newid());
  t_file->setrect(KyRectangle{2, 2, 60, 20});
  t_bar->appendcontrol(t_file);
  ASSERT_EQ(t_file->setstringprop(kKyPropertyStyle, KyStringSliceFromCString("menu")), kKyExecStatusNormal);
  ASSERT_EQ(t_file->setstringprop(kKyPropertyText, KyStringSliceFromCString("New\nOpen\nQuit")),
            kKyExecStatusNormal);
  openmain();
  ASSERT_TRUE(t_file->findmenu());
  KyStack *t_built = t_file->getmenustack();
  ASSERT_TRUE(t_built->setname("built before"));
  KyMenuBarOverride t_menubar(t_bar);
  KySeam<KyScreenServices>().updatemenubar(true);
  KyStack *t_rebuilt = t_file->getmenustack();
  ASSERT_NE(t_rebuilt, nullptr);
  EXPECT_STRNE(KyNameGetCString(t_rebuilt->getname()), "built before");
  KyCard *t_items = static_cast<KyCard *>(t_rebuilt->getcurrentcard());
  EXPECT_NE(t_items->getcontrolbynumber(3), nullptr);
  EXPECT_EQ(t_items->getcontrolbynumber(4), nullptr);
}

TEST_F(ButtonMenuWindowTest, AUnicodeMenuPicksItsItemAsNativeText) {
  m_file = pulldown("File", "", KyRectangle{20, 20, 80, 24});
  // "\u03A9mega" and "Zwei" in UTF-16: the omega keeps the text UTF-16.
  const std::u16string t_text = u"\u03A9mega\nZwei";
  ASSERT_EQ(m_file->setstringprop(kKyPropertyUnicodeText,
                                  KyStringSliceMake(reinterpret_cast<const char *>(t_text.data()),
                                                    static_cast<uint32_t>(t_text.size() * 2))),
            kKyExecStatusNormal);
  ASSERT_TRUE(m_file->isunicode());
  openmain();
  movetocard(60, 32);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  KyStack *t_menu = m_file->getmenustack();
  ASSERT_TRUE(waitformapped(t_menu, true));
  const KyPoint t_two = itemmiddle(t_menu, 2);
  movetomenu(t_menu, t_two.x, t_two.y);
  click();
  EXPECT_EQ(takelog(), "File.mouseDown(1) File.menuPick(Zwei) ");
}

TEST_F(ButtonMenuWindowTest, AMenuNamedByMenuNameIsFoundAgainAfterAResizeAndPicksItsItem) {
  KyStack *t_named = newstack("Choices", KyRectangle{0, 0, 100, 48});
  KyCard *t_named_card = static_cast<KyCard *>(t_named->getcurrentcard());
  for (int i = 0; i < 2; i++) {
    KyButton *t_item = new KyButton();
    t_item->setname(i == 0 ? "Alpha" : "Beta");
    t_item->setidfield(t_named->newid());
    t_item->setrect(KyRectangle{0, static_cast<int16_t>(i * 24), 100, 24});
    t_named->appendcontrol(t_item);
    t_named_card->newcontrol(t_item);
  }
  m_file = pulldown("Pick", "", KyRectangle{20, 20, 80, 24});
  ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuName, KyStringSliceFromCString("Choices")), kKyExecStatusNormal);
  openmain();
  ASSERT_EQ(m_file->getmenustack(), t_named);
  EXPECT_EQ(t_named->getmenuownercount(), 1);
  m_file->setrect(KyRectangle{20, 20, 90, 24});
  EXPECT_EQ(m_file->getmenustack(), t_named) << "looked up again";
  EXPECT_EQ(t_named->getmenuownercount(), 1);

  movetocard(60, 32);
  click();
  ASSERT_TRUE(m_file->ismenushowing());
  ASSERT_TRUE(waitformapped(t_named, true));
  movetomenu(t_named, 50, 36);
  click();
  EXPECT_FALSE(m_file->ismenushowing());
  EXPECT_EQ(takelog(), "Pick.mouseDown(1) Pick.menuPick(Beta) ");

  // An empty menuName lets the stack go; the stack stays.
  ASSERT_EQ(m_file->setstringprop(kKyPropertyMenuName, KyStringSliceFromCString("")), kKyExecStatusNormal);
  EXPECT_EQ(m_file->getmenustack(), nullptr);
  EXPECT_EQ(t_named->getmenuownercount(), 0);
}

TEST_F(ButtonMenuWindowTest, ACascadedPickIsQueuedForTheTopButtonUnlessItWasDeleted) {
  m_file = pulldown("File", "Recent\n\tOne\n\tTwo\nQuit", KyRectangle{20, 20, 80, 24});
  openmain();
  ASSERT_TRUE(m_file->findmenu());
  KyCard *t_card = static_cast<KyCard *>(m_file->getmenustack()->getcurrentcard());
  KyButton *t_recent = static_cast<KyButton *>(t_card->getcontrolbynumber(1));
  ASSERT_EQ(t_recent->getmenumode(), kKyMenuModeCascade);

  t_recent->sendmenupick(KyStringSliceFromCString("Two"));
  EXPECT_EQ(takelog(), "") << "queued, not sent at once";
  pump(0.2);
  EXPECT_EQ(takelog(), "File.menuPick(Recent|Two) ");

  t_recent->sendmenupick(KyStringSliceFromCString("One"));
  ASSERT_TRUE(m_file->deleteobject());
  m_file->scheduledelete();
  m_file = nullptr;
  pump(0.2);
  EXPECT_EQ(takelog(), "");
  KyObjectsDestroyDeleted();
}

}  // namespace

// Return in the entry field ends the typing: the label keeps one line and
// the box shows it; the list drawn below shows every line whole. In each
// look.
class ComboBoxLookWindowTest : public ButtonMenuWindowTest, public testing::WithParamInterface<uint16_t> {};

TEST_P(ComboBoxLookWindowTest, ReturnKeepsTheLabelOneLineAndTheListShowsEveryLineWhole) {
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, GetParam());
  m_file = linemenu("Fruit", "Apple\nBanana\nCherry\nDate", KyRectangle{20, 20, 160, 24}, "comboBox", "1");
  openmain();
  KyField *t_entry = static_cast<KyField *>(m_file->getentryfield());
  ASSERT_NE(t_entry, nullptr);
  const KyRectangle t_field = t_entry->getrect();
  movetocard(t_field.x + t_field.width - 4, t_field.y + t_field.height / 2);
  click();
  key(XK_s);
  key(XK_Return);
  EXPECT_EQ(propof(m_file, kKyPropertyLabel), "Apples");
  KyEvalContext t_text;
  ASSERT_TRUE(t_entry->exporttext(0, false, t_text));
  EXPECT_EQ(std::string(t_text.gettextorempty().chars, t_text.gettextorempty().length), "Apples");
  EXPECT_EQ(t_entry->getvscrolloffset(), 0);
  KyRedrawUpdateScreen();
  pump(0.1);
  // The label's ink inside the box.
  bool t_ink = false;
  for (int x = t_field.x; x < t_field.x + 40 && !t_ink; x++)
    for (int y = t_field.y; y < t_field.y + t_field.height && !t_ink; y++) {
      uint32_t p = 0;
      t_ink = KyX11PixelAt(m_display, windowof(m_stack), x, y, p) && (p & 0xFFFFFF) < 0x404040;
    }
  EXPECT_TRUE(t_ink) << "the box shows its label";
  const std::string t_look_name = std::to_string(GetParam());
  keep(m_stack, "combo_box_look_" + t_look_name + ".png");

  pump(0.6);
  KyField *t_list = static_cast<KyField *>(clicklistopen(20 + 160 - 12, 32));
  ASSERT_NE(t_list, nullptr);
  pump(0.3);
  // Four lines in a list made for four: the last ends inside the list.
  const KyRectangle &t_rect = t_list->getrect();
  EXPECT_EQ(t_list->getvscrolloffset(), 0);
  EXPECT_GE(t_list->gettexttop() + t_list->paragraphy(t_list->peekparagraphs()), t_rect.y);
  EXPECT_LE(t_list->gettexttop() + t_list->paragraphy(t_list->peekparagraphs()) + t_list->gettextheightsum(),
            t_rect.y + t_rect.height)
      << "the last line is cut";
  // A Motif list is grey, the others white.
  uint32_t t_back = 0;
  ASSERT_TRUE(KyX11PixelAt(m_display, windowof(m_file->getmenustack()), t_rect.x + t_rect.width - 12, t_rect.y + 3,
                           t_back));
  EXPECT_EQ(t_back == 0xFFFFFF, GetParam() != kKyLookMotif) << std::hex << t_back;
  keep(m_file->getmenustack(), "combo_list_look_" + t_look_name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Looks, ComboBoxLookWindowTest,
                         testing::Values(kKyLookWindows95, kKyLookMotif, kKyLookMacintosh));

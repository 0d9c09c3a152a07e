// Button menus without a screen: menuHistory and the "menuPick" it sends
// (cascade paths of pulldown menus, option-menu labels, the line-based two
// parameters), the stacks the builder lays out (sizes, separators,
// check-box menus, radio families, cascades, accelerators), tab strips and
// accelerator picks.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/button_menu_hooks.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/seam.h"
#include "graphics/affine_transform.h"
#include "graphics/draw_text_fonts.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/allocation_failures.h"
#include "support/script_harness.h"
#include "support/two_card_stack.h"

namespace {

const char kPickScript[] =
    "on menuPick a, b\nglobal gLog\nput a & \",\" & b & \";\" after gLog\nend menuPick\n";

std::string Text(const KyStringSlice &p_text) { return std::string(p_text.chars, p_text.length); }

class ButtonMenuTest : public KyTwoCardStackTest {
 protected:
  const char *stackname() const override { return "Menus"; }

  KyButton *menubutton(const char *p_mode, const std::string &p_text) {
    KyButton *t_button = new KyButton();
    t_button->setidfield(m_stack->newid());
    t_button->setname("Owner");
    t_button->setrect(KyRectangle{10, 20, 200, 30});
    m_stack->appendcontrol(t_button);
    t_button->setparent(m_stack);
    EXPECT_TRUE(t_button->setscript(kPickScript));
    set(t_button, kKyPropertyStyle, "menu");
    set(t_button, kKyPropertyMenuMode, p_mode);
    set(t_button, kKyPropertyText, p_text);
    m_harness.setglobal("gLog", "");
    return t_button;
  }
  void set(KyButton *p_button, KyPropertyCode p_which, const std::string &p_value) {
    KyEvalContext t_value;
    t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
    EXPECT_EQ(p_button->setprop(0, p_which, t_value, false), kKyExecStatusNormal) << p_value;
  }
  std::string get(KyButton *p_button, KyPropertyCode p_which) {
    KyEvalContext t_value;
    if (p_button->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
      return "<error>";
    return Text(t_value.getstring());
  }
  std::string takelog() { return m_harness.takeglobal("gLog"); }
  // The items of a built menu stack, in order.
  static std::vector<KyButton *> items(KyStack *p_menu) {
    std::vector<KyButton *> t_items;
    KyCard *t_card = p_menu != nullptr ? static_cast<KyCard *>(p_menu->getcurrentcard()) : nullptr;
    for (uint32_t i = 1; t_card != nullptr && t_card->getcontrolbynumber(i) != nullptr; i++)
      t_items.push_back(static_cast<KyButton *>(t_card->getcontrolbynumber(i)));
    return t_items;
  }

  // The width of native text in the button's font, as the builder measures
  // it.
  static int measure(KyButton *p_button, const char *p_text) {
    KyFont *t_font = nullptr;
    if (!KySeam<KyButtonMenuServices>().makefont(p_button, t_font)) return -1;
    const float t_width = KySeam<KyDrawTextFonts>().measure(t_font, p_text, static_cast<uint32_t>(strlen(p_text)),
                                                            false, KyGfxAffineTransformMakeIdentity());
    KySeam<KyButtonMenuServices>().releasefont(t_font);
    return static_cast<int>(std::ceil(t_width));
  }

  KyScriptHarness m_harness;
};

TEST_F(ButtonMenuTest, MenuHistorySendsThePickAndMovesTheLabel) {
  struct Case {
    const char *mode;
    const char *text;
    const char *history;
    const char *expected_history;
    const char *expected_log;
    const char *expected_label;
  };
  const Case t_cases[] = {
      // Pulldown menus count every line and send the cascade path.
      {"pulldown", "File\n\tOpen\n\tClose\nEdit", "2", "2", "File|Open,;", ""},
      {"pulldown", "File\n\tOpen\n\tClose\nEdit", "4", "4", "Edit,;", ""},
      {"pulldown", "File\n\tOpen", "9", "2", "File|Open,;", ""},
      {"pulldown", "File\n\t\tDeep\nNext", "2", "2", "File|Deep,;", ""},
      // A tag stands for its item; the history is reported even unchanged.
      {"popup", "Open/O|doOpen\nQuit", "1", "1", "doOpen,;", ""},
      // Option menus: the new and the previous line, the label follows.
      {"option", "a\nb\nc", "2", "2", "b,a;", "b"},
      {"option", "a\nb\nc", "7", "3", "c,a;", "c"},
      {"option", "a\nb\nc\n", "1", "1", "", "a"},
      {"tabbed", "One\nTwo", "2", "2", "Two,One;", ""},
  };
  for (const Case &t_case : t_cases) {
    KyButton *t_button = menubutton(t_case.mode, t_case.text);
    set(t_button, kKyPropertyMenuHistory, t_case.history);
    EXPECT_EQ(get(t_button, kKyPropertyMenuHistory), t_case.expected_history) << t_case.text;
    EXPECT_EQ(takelog(), t_case.expected_log) << t_case.mode << " " << t_case.text;
    EXPECT_EQ(get(t_button, kKyPropertyLabel), t_case.expected_label) << t_case.text;
  }

  // New text starts the history again at 1 and the label with it.
  KyButton *t_option = menubutton("option", "a\nb\nc");
  set(t_option, kKyPropertyMenuHistory, "3");
  set(t_option, kKyPropertyText, "x\ny");
  EXPECT_EQ(get(t_option, kKyPropertyMenuHistory), "1");
  EXPECT_EQ(get(t_option, kKyPropertyLabel), "x");
  // The same line again sends nothing.
  takelog();
  set(t_option, kKyPropertyMenuHistory, "1");
  EXPECT_EQ(takelog(), "");
}

TEST_F(ButtonMenuTest, TheBuilderLaysOutItemsSeparatorsAndAccelerators) {
  ASSERT_EQ(m_stack->setstringprop(kKyPropertyTextFont, KyStringSliceFromCString("DejaVu Sans")), kKyExecStatusNormal);
  ASSERT_EQ(m_stack->setstringprop(kKyPropertyTextSize, KyStringSliceFromCString("12")), kKyExecStatusNormal);
  KyButton *t_owner = menubutton("pulldown", "Open/O\n-\n(Quit/^Q\nNext/f5");
  ASSERT_TRUE(t_owner->findmenu());
  KyStack *t_menu = t_owner->getmenustack();
  ASSERT_NE(t_menu, nullptr);
  EXPECT_NE(t_menu->getkindbits() & kKyStackKindMenu, 0);
  EXPECT_EQ(t_menu->getparent(), t_owner);
  std::vector<KyButton *> t_items = items(t_menu);
  ASSERT_EQ(t_items.size(), 4u);

  // The widest label and the widest accelerator text, the padding and the
  // owner's margins.
  const int t_height = t_owner->geteffectivetextheight() + 4;
  EXPECT_EQ(t_height, 12 * 4 / 3 + 4);
  ASSERT_GT(measure(t_owner, "Open"), 0);
  const int t_label = std::max({measure(t_owner, "Open"), measure(t_owner, "Quit"), measure(t_owner, "Next")});
  const int t_accelerator = std::max(measure(t_owner, "Ctrl+O"), measure(t_owner, "f5"));
  const int t_width = t_label + t_accelerator + 12 + t_owner->getleftmargin() + t_owner->getrightmargin();
  struct Expected {
    const char *name;
    int y, height;
    uint8_t kind;
    bool disabled;
    const char *accelerator_text;
    uint16_t key;
    uint8_t modifiers;
  };
  const Expected t_expected[] = {
      {"Open", 2, t_height, 1, false, "Ctrl+O", 'o', 2},
      {"-", 2 + t_height + 2, 2, 2, true, "", 0, 0},
      {"Quit", 2 + t_height + 6, t_height, 1, true, "Ctrl+Q", 'q', 2},
      {"Next", 2 + 2 * t_height + 6, t_height, 1, false, "f5", 0xFFC2, 0},
  };
  for (size_t i = 0; i < 4; i++) {
    KyButton *t_item = t_items[i];
    const Expected &t_want = t_expected[i];
    EXPECT_EQ(Text(KyNameGetSlice(t_item->getname())), t_want.name);
    EXPECT_EQ(t_item->getrect().x, 2) << t_want.name;
    EXPECT_EQ(t_item->getrect().y, t_want.y) << t_want.name;
    EXPECT_EQ(t_item->getrect().width, t_width) << t_want.name;
    EXPECT_EQ(t_item->getrect().height, t_want.height) << t_want.name;
    EXPECT_EQ(t_item->getmenuitemkind(), t_want.kind) << t_want.name;
    EXPECT_EQ(t_item->getflag(kKyObjectFlagDisabled), t_want.disabled) << t_want.name;
    EXPECT_EQ(get(t_item, kKyPropertyAcceleratorText), t_want.accelerator_text) << t_want.name;
    EXPECT_EQ(t_item->getacceleratorkey(), t_want.key) << t_want.name;
    EXPECT_EQ(t_item->getacceleratormodifiers(), t_want.modifiers) << t_want.name;
  }
  EXPECT_EQ(get(t_items[0], kKyPropertyStyle), "rectangle");
  EXPECT_TRUE(t_items[0]->getflag(kKyButtonFlagAutoArm));
  EXPECT_EQ(t_menu->getrect().width, t_width + 4);
  EXPECT_EQ(t_menu->getrect().height, t_expected[3].y + t_height + 2);

  // A line starting with "!" makes every item a check box; "!r" items form
  // radio families that end at separators.
  KyButton *t_checks = menubutton("pulldown", "!cTicked\nPlain\n!rA\n!rB\n-\n!rC");
  ASSERT_TRUE(t_checks->findmenu());
  t_items = items(t_checks->getmenustack());
  ASSERT_EQ(t_items.size(), 6u);
  EXPECT_EQ(get(t_items[0], kKyPropertyStyle), "checkbox");
  EXPECT_EQ(get(t_items[0], kKyPropertyHilite), "true");
  EXPECT_EQ(get(t_items[1], kKyPropertyHilite), "false");
  EXPECT_EQ(get(t_items[2], kKyPropertyStyle), "radiobutton");
  EXPECT_EQ(t_items[2]->getfamily(), 1);
  EXPECT_EQ(t_items[3]->getfamily(), 1);
  EXPECT_EQ(t_items[5]->getfamily(), 2);
  const int t_check_width = measure(t_checks, "Ticked") + 12 + t_checks->getleftmargin() +
                            t_checks->getrightmargin() + t_checks->getleftmargin() + 13;
  EXPECT_EQ(t_items[0]->getrect().width, t_check_width);

  // Changing the text releases the menu; the next look builds the new one.
  set(t_checks, kKyPropertyText, "Only");
  EXPECT_EQ(t_checks->getmenustack(), nullptr);
  ASSERT_TRUE(t_checks->findmenu());
  EXPECT_EQ(items(t_checks->getmenustack()).size(), 1u);
}

TEST_F(ButtonMenuTest, CascadeHeadersHoldTheirSubmenus) {
  KyButton *t_owner = menubutton("pulldown", "File\n\tOpen\n\tSave\nEdit|e");
  ASSERT_TRUE(t_owner->findmenu());
  std::vector<KyButton *> t_top = items(t_owner->getmenustack());
  ASSERT_EQ(t_top.size(), 2u);
  KyButton *t_file = t_top[0];
  EXPECT_EQ(get(t_file, kKyPropertyMenuMode), "cascade");
  EXPECT_EQ(get(t_file, kKyPropertyStyle), "menu");
  KyStack *t_sub = t_file->getmenustack();
  ASSERT_NE(t_sub, nullptr);
  EXPECT_EQ(t_sub->getparent(), t_file);
  std::vector<KyButton *> t_inner = items(t_sub);
  ASSERT_EQ(t_inner.size(), 2u);
  EXPECT_EQ(Text(KyNameGetSlice(t_inner[1]->getname())), "Save");
  // The header's arrow widens the top menu.
  const int t_plain = 12 + t_owner->getleftmargin() + t_owner->getrightmargin();
  EXPECT_EQ(t_top[0]->getrect().width, t_plain + 16);
  EXPECT_EQ(t_inner[0]->getrect().width, t_plain);
  // What a menu stack learns of an item.
  KyMenuItemInfo t_info{};
  ASSERT_TRUE(t_file->getmenuiteminfo(t_info));
  EXPECT_EQ(t_info.cascade, t_sub);
  EXPECT_STREQ(t_info.label, "File");
  // No tag anywhere: items report their labels.
  EXPECT_FALSE(t_owner->getpickbyname());

  KyButton *t_tagged = menubutton("pulldown", "Open/O|doOpen\nQuit");
  ASSERT_TRUE(t_tagged->findmenu());
  EXPECT_TRUE(t_tagged->getpickbyname());
  for (KyButton *t_item : items(t_tagged->getmenustack())) EXPECT_TRUE(t_item->getpickbyname());
  EXPECT_EQ(Text(KyNameGetSlice(items(t_tagged->getmenustack())[0]->getname())), "doOpen");
}

TEST_F(ButtonMenuTest, TabStripsPickOnPressAndRefuseDisabledTabs) {
  KyButton *t_tabs = menubutton("tabbed", "One\n(Two\nThree");
  EXPECT_FALSE(t_tabs->findmenu());
  ASSERT_EQ(t_tabs->gettabcount(), 3);
  // With no text size set anywhere text measures nothing: each tab is its
  // padding wide, 12 from x 12.
  EXPECT_EQ(t_tabs->tabat(12 + 5, 25), 0);
  EXPECT_EQ(t_tabs->tabat(12 + 12 + 5, 25), 1);
  EXPECT_EQ(t_tabs->tabat(12 + 24 + 5, 25), 2);
  EXPECT_EQ(t_tabs->tabat(12 + 36 + 5, 25), 3) << "past the last tab";
  EXPECT_EQ(t_tabs->tabat(12 + 5, 20 + 9), 3) << "below the tab row";

  // Under Motif a press picks; a "(" tab is never chosen.
  KyScopedRestore<uint16_t> t_look(Kylookandfeel, kKyLookMotif);
  t_tabs->setmouseposition(12 + 12 + 5, 25);
  t_tabs->picktab(false);
  EXPECT_EQ(get(t_tabs, kKyPropertyMenuHistory), "1");
  t_tabs->setmouseposition(12 + 24 + 5, 25);
  t_tabs->picktab(false);
  t_tabs->picktab(true);
  EXPECT_EQ(get(t_tabs, kKyPropertyMenuHistory), "3");
  EXPECT_EQ(takelog(), "Three,One;");

  // Under Macintosh the release picks, on the tab that was pressed.
  Kylookandfeel = kKyLookMacintosh;
  const int t_mac = (0 + 10) * 2 / 3 + 7;
  t_tabs->setmouseposition(static_cast<int16_t>(12 + 2), 25);
  t_tabs->picktab(false);
  EXPECT_EQ(takelog(), "");
  t_tabs->setmouseposition(static_cast<int16_t>(12 + t_mac + 2), 25);
  t_tabs->picktab(true);
  EXPECT_EQ(takelog(), "") << "released on another tab";
  t_tabs->setmouseposition(static_cast<int16_t>(12 + 2), 25);
  t_tabs->picktab(false);
  t_tabs->picktab(true);
  EXPECT_EQ(takelog(), "One,Three;");
}

TEST_F(ButtonMenuTest, AComboBoxListScrollsWhenItHasMoreLinesThanMenuLines) {
  KyButton *t_combo = menubutton("combobox", "1\n2\n3\n4\n5\n6\n7\n");
  ASSERT_TRUE(t_combo->findmenu());
  KyStack *t_menu = t_combo->getmenustack();
  KyCard *t_card = static_cast<KyCard *>(t_menu->getcurrentcard());
  KyControl *t_list = t_card->getcontrolbynumber(1);
  ASSERT_NE(t_list, nullptr);
  EXPECT_EQ(t_list->gettype(), kKyObjectTypeField);
  const int t_line = t_combo->geteffectivetextheight();
  EXPECT_EQ(t_menu->getrect().height, 5 * t_line + 4);
  EXPECT_EQ(t_menu->getrect().width, 200);
  EXPECT_EQ(t_list->getrect().height, 5 * t_line + 4 - 4) << "inset by 2 under Motif";
  EXPECT_TRUE(t_combo->getstate(kKyButtonStateScrollingList));
  // The final line break is no line.
  EXPECT_EQ(get(t_combo, kKyPropertyText), "1\n2\n3\n4\n5\n6\n7");

  // Fewer lines than menuLines: as tall as the lines, no scrolling.
  KyButton *t_short = menubutton("combobox", "a\nb");
  ASSERT_TRUE(t_short->findmenu());
  EXPECT_EQ(t_short->getmenustack()->getrect().height, 2 * t_line + 4);
  EXPECT_FALSE(t_short->getstate(kKyButtonStateScrollingList));
  // The label follows menuHistory as in option menus.
  set(t_short, kKyPropertyMenuHistory, "2");
  EXPECT_EQ(get(t_short, kKyPropertyLabel), "b");
  EXPECT_EQ(takelog(), "b,a;");
}

TEST_F(ButtonMenuTest, AComboBoxEntryFieldAndItsLabelKeepInStep) {
  KyButton *t_combo = menubutton("combobox", "a\nb\nc");
  EXPECT_EQ(t_combo->getentryfield(), nullptr) << "made on open";
  t_combo->open();
  KyControl *t_entry = t_combo->getentryfield();
  ASSERT_NE(t_entry, nullptr);
  EXPECT_EQ(t_entry->gettype(), kKyObjectTypeField);
  EXPECT_EQ(t_entry->getparent(), t_combo);
  // Inside the border, less the arrow square at the right.
  const KyRectangle &t_rect = t_entry->getrect();
  const int t_border = t_combo->getborderwidth();
  EXPECT_EQ(t_rect.x, 10 + t_border);
  EXPECT_EQ(t_rect.y, 20 + t_border);
  EXPECT_EQ(t_rect.width, 200 - 2 * t_border - 30);
  auto t_field_text = [&]() {
    KyEvalContext t_text;
    EXPECT_TRUE(KySeam<KyButtonMenuServices>().getfieldtext(t_entry, false, t_text));
    return Text(t_text.gettextorempty());
  };
  EXPECT_EQ(t_field_text(), "a");
  // The button's text and enabled settings reach the field.
  set(t_combo, kKyPropertyTextSize, "18");
  set(t_combo, kKyPropertyDisabled, "true");
  EXPECT_EQ(t_entry->gettextsize(), 18);
  EXPECT_TRUE(t_entry->getflag(kKyObjectFlagDisabled));
  set(t_combo, kKyPropertyDisabled, "false");
  set(t_combo, kKyPropertyMenuHistory, "2");
  EXPECT_EQ(t_field_text(), "b");
  // What is typed into the field is the label.
  ASSERT_TRUE(KySeam<KyButtonMenuServices>().setfieldtext(t_entry, KyStringSliceFromCString("typed"), false));
  EXPECT_EQ(get(t_combo, kKyPropertyLabel), "typed");
  ASSERT_TRUE(KySeam<KyButtonMenuServices>().setfieldtext(t_entry, KyStringSliceFromCString("again"), false));
  // Another mode deletes the field and keeps its text as the label.
  set(t_combo, kKyPropertyMenuMode, "option");
  EXPECT_EQ(t_combo->getentryfield(), nullptr);
  EXPECT_EQ(get(t_combo, kKyPropertyLabel), "again");
  set(t_combo, kKyPropertyMenuMode, "combobox");
  ASSERT_NE(t_combo->getentryfield(), nullptr);
  t_combo->close();
  EXPECT_EQ(t_combo->getentryfield(), nullptr);
}

TEST_F(ButtonMenuTest, AnAcceleratorPicksItsItem) {
  KyButton *t_owner = menubutton("pulldown", "Open/O\n(Close/W\nQuit/Q");
  KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, kKyModifierStateControl);
  EXPECT_TRUE(t_owner->pickaccelerator('q', 2));
  EXPECT_EQ(takelog(), "Quit,;");
  // A disabled item takes its key and reports nothing.
  EXPECT_TRUE(t_owner->pickaccelerator('w', 2));
  EXPECT_EQ(takelog(), "");
  EXPECT_FALSE(t_owner->pickaccelerator('z', 2));
}

// Out of memory anywhere in building a menu from the text (items, their
// labels and accelerators, cascades, a combo box's list): the build fails
// or comes out whole, and what it had made goes with the menu (the
// sanitizer build checks each step for leaks).
TEST_F(ButtonMenuTest, AllocationFailuresInTheBuilderLeaveNothingBehind) {
  struct Case {
    const char *mode;
    const char *text;
    size_t items;
  };
  const Case kCases[] = {
      {"pulldown", "File\n\tOpen/O\n\tSave\n-\nQuit|doQuit", 3},
      {"option", "Red\nGreen\nBlue", 3},
      {"combobox", "one\ntwo\nthree", 1},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.text);
    KyButton *t_button = menubutton(t_case.mode, t_case.text);
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      const bool t_done = x_step.run([&] { return t_button->findmenu(); });
      if (t_done && !x_step.injected()) {
        KyStack *t_menu = t_button->getmenustack();
        KyCard *t_card = t_menu != nullptr ? static_cast<KyCard *>(t_menu->getcurrentcard()) : nullptr;
        size_t t_count = 0;
        while (t_card != nullptr && t_card->getcontrolbynumber(uint32_t(t_count + 1)) != nullptr) t_count++;
        EXPECT_EQ(t_count, t_case.items);
      }
      t_button->releasemenu(true);
      return t_done && !x_step.injected();
    });
  }
}

}  // namespace

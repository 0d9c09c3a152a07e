// The status icon's menu text rules, by tables of texts and what they
// parse into.
#include "platform/windows/status_menu_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each item as "number depth parent label|pick" plus " off", " sep", " sub".
std::string Describe(const KyStatusMenu &p_menu) {
  std::string t_out;
  // Items are walked by index from 0, while the printed number starts at 1 and the printed parent
  // is an index, -1 at the top level. So "2 1 0 Open|open" is item(1), one level deep under
  // item(0).
  for (uint32_t i = 0; i < p_menu.count(); i++) {
    const KyStatusMenuItem &t_item = p_menu.item(i);
    t_out += std::to_string(t_item.number) + " " + std::to_string(t_item.depth) + " " +
             std::to_string(t_item.parent) + " " + t_item.label.get() + "|" + t_item.pick.get();
    if (!t_item.enabled) t_out += " off";
    if (t_item.separator) t_out += " sep";
    if (t_item.has_submenu) t_out += " sub";
    t_out += "\n";
  }
  return t_out;
}

TEST(StatusMenuTextTest, FourLineMenuBuildsASubmenuAndPicksByPath) {
  KyStatusMenu t_menu;
  // Tabs set the depth, the text after the bar is the pick text, and a leading "(" turns the item
  // off and is dropped from its label. The final newline adds no fifth item.
  ASSERT_TRUE(t_menu.parse("File\n\tOpen|open\n\t-\n(Quit|quit\n"));
  EXPECT_EQ(Describe(t_menu),
            "1 0 -1 File|File sub\n"
            "2 1 0 Open|open\n"
            "3 1 0 -|- sep\n"
            "4 0 -1 Quit|quit off\n");
  // pickpath takes an index, not the printed number, and joins the pick texts from the top level
  // down: index 1 gives "File|open".
  EXPECT_STREQ(t_menu.pickpath(1).get(), "File|open");
  EXPECT_STREQ(t_menu.pickpath(3).get(), "quit");
  uint32_t t_top[4];
  ASSERT_EQ(t_menu.children(-1, t_top), 2u);
  EXPECT_EQ(t_top[0], 0u);
  EXPECT_EQ(t_top[1], 3u);
}

TEST(StatusMenuTextTest, LineRules) {
  struct Case {
    const char *text;
    const char *items;
  } const t_cases[] = {
      {"((Literal", "1 0 -1 (Literal|(Literal\n"},
      {"(((x", "1 0 -1 ((x|((x\n"},
      {"(-", "1 0 -1 -|- off sep\n"},
      {"-|dash", "1 0 -1 -|dash\n"},
      {"a|b|c", "1 0 -1 a|b|c\n"},
      {"a\r\nb", "1 0 -1 a|a\n2 0 -1 b|b\n"},
      // A jump of several levels counts as one; going back closes submenus.
      {"a\n\t\t\tb\n\tc\nd", "1 0 -1 a|a sub\n2 1 0 b|b\n3 1 0 c|c\n4 0 -1 d|d\n"},
      {"\tfirst\n\t\tdeeper", "1 0 -1 first|first sub\n2 1 0 deeper|deeper\n"},
      {"a\n\nb", "1 0 -1 a|a\n2 0 -1 |\n3 0 -1 b|b\n"},
      {"", ""},
  };
  for (const Case &t_case : t_cases) {
    // Each case gets a fresh menu, so no result depends on the case before it.
    KyStatusMenu t_menu;
    ASSERT_TRUE(t_menu.parse(t_case.text));
    EXPECT_EQ(Describe(t_menu), t_case.items) << t_case.text;
  }
}

TEST(StatusMenuTextTest, LongLabelsAreCutButPickTextsKept) {
  std::string t_long(300, 'x');
  KyStatusMenu t_menu;
  ASSERT_TRUE(t_menu.parse(t_long.c_str()));
  EXPECT_EQ(std::string(t_menu.item(0).label.get()).size(), 256u);
  EXPECT_EQ(std::string(t_menu.item(0).pick.get()).size(), 300u);
  // Parsing again replaces the earlier items. The pick text "p" lies past the label's 256
  // characters and is still found.
  ASSERT_TRUE(t_menu.parse(("\t" + t_long + "|p").c_str()));
  EXPECT_EQ(std::string(t_menu.item(0).label.get()).size(), 256u);
  EXPECT_STREQ(t_menu.pickpath(0).get(), "p");
}

}  // namespace

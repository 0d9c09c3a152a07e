// Menu item strings parsed into items: prefixes, escapes, mnemonics,
// accelerators, tags and depths, and the key-name table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/menu_item.h"

namespace {

// One item as plain values, both for what the parser gave and for what a table row wants. The
// fields are in the order of the rows in kCases.
struct Parsed {
  // The number of leading tabs in a pulldown menu: two tabs before "Deep" give 2. In option and
  // combo box mode the tabs stay in the label and the depth is 0.
  uint32_t depth;
  // Prefixes are gone and doubled characters are single again: "R&&D" gives "R&D", and "((Paren"
  // gives "(Paren" without disabling the item.
  std::string label;
  // "(" disables. "!c" ticks, "!r" makes a ticked radio item, "!u" an unticked one, and "!n" sets
  // neither flag.
  int disabled, radio, ticked;
  // A single character stands for itself and a named key for its key code, such as 0xFFC2 for f5.
  // An unknown name gives 0, and then the modifiers are 0 as well.
  uint32_t key;
  // The name as the line spells it, so "Page_Down" keeps its capitals. It is empty for a single
  // character.
  std::string key_name;
  // A sum of bits: "control shift Q" gives 2 + 1 = 3 and "Option Page_Down" gives 4. A lone key
  // with no modifier named gets 2.
  uint32_t modifiers;
  // The place of the marked letter in the finished label, counted from 1, with 0 for none: "Save
  // &As" becomes "Save As" with 6.
  uint32_t mnemonic;
  // The text after "|", which counts only behind an accelerator: "Item/x|word" gives "word", but
  // "Item|word" is all label. Without one the tag repeats the label.
  std::string tag;
};

// Takes the texts out of each item while the callback runs, so the tests can compare them after
// KyMenuParse has returned.
struct Collector : KyMenuItemCallback {
  std::vector<Parsed> items;
  int begins = 0;
  int ends = 0;
  bool any_tag = false;
  void begin() override { begins++; }
  bool item(KyMenuItem &p_item) override {
    // The accelerator name may have a null pointer, and then "" stands in for it; the label and
    // the tag are used as they come.
    items.push_back({p_item.depth, std::string(p_item.label.chars, p_item.label.length), p_item.disabled,
                     p_item.radio, p_item.ticked, p_item.accelerator,
                     std::string(p_item.accelerator_name.chars != nullptr ? p_item.accelerator_name.chars : "",
                                 p_item.accelerator_name.length),
                     p_item.modifiers, p_item.mnemonic, std::string(p_item.tag.chars, p_item.tag.length)});
    return true;
  }
  void end(bool p_any_tag) override {
    ends++;
    any_tag = p_any_tag;
  }
};

Parsed ParseOne(const std::string &p_line, uint8_t p_mode) {
  Collector t_collector;
  EXPECT_TRUE(KyMenuParse(KyStringSliceMake(p_line.data(), static_cast<uint32_t>(p_line.size())), &t_collector,
                          false, p_mode));
  EXPECT_EQ(t_collector.items.size(), 1u) << p_line;
  // A parse that gave no item returns an empty Parsed, so the caller fails its comparisons and
  // does not read past the vector's end.
  return t_collector.items.empty() ? Parsed{} : t_collector.items[0];
}

struct Case {
  const char *line;
  uint8_t mode;
  Parsed want;
};

const uint8_t P = kKyMenuModePulldown;
const uint8_t O = kKyMenuModeOption;

// Rows read: line, mode, then depth, label, disabled, radio, ticked, key, key name, modifiers,
// mnemonic and tag. Some lines appear in two modes, or almost so, to show what the mode alone
// changes.
const Case kCases[] = {
    {"Open/O", P, {0, "Open", 0, 0, 0, 'O', "", 2, 0, "Open"}},
    {"Save/@S", P, {0, "Save", 0, 0, 0, 'S', "", 1, 0, "Save"}},
    {"Quit/control shift Q", P, {0, "Quit", 0, 0, 0, 'Q', "", 3, 0, "Quit"}},
    {"Next/f5", P, {0, "Next", 0, 0, 0, 0xFFC2, "f5", 0, 0, "Next"}},
    {"Copy/^%C", P, {0, "Copy", 0, 0, 0, 0, "", 0, 0, "Copy"}},
    {"Find/1", P, {0, "Find", 0, 0, 0, '1', "", 2, 0, "Find"}},
    {"Find/@1", P, {0, "Find", 0, 0, 0, '1', "", 0, 0, "Find"}},
    {"Item/x|word", P, {0, "Item", 0, 0, 0, 'x', "", 2, 0, "word"}},
    {"Item|word", P, {0, "Item|word", 0, 0, 0, 0, "", 0, 0, "Item|word"}},
    {"Go/Option Page_Down", P, {0, "Go", 0, 0, 0, 0xFF56, "Page_Down", 4, 0, "Go"}},
    {"Go/alt nosuchkey", P, {0, "Go", 0, 0, 0, 0, "", 0, 0, "Go"}},
    {"!cChecked", P, {0, "Checked", 0, 0, 1, 0, "", 0, 0, "Checked"}},
    {"!rRadio", P, {0, "Radio", 0, 1, 1, 0, "", 0, 0, "Radio"}},
    {"!nNothing", P, {0, "Nothing", 0, 0, 0, 0, "", 0, 0, "Nothing"}},
    {"!uRadio", P, {0, "Radio", 0, 1, 0, 0, "", 0, 0, "Radio"}},
    {"!!Bang", P, {0, "!Bang", 0, 0, 0, 0, "", 0, 0, "!Bang"}},
    {"(Grey", P, {0, "Grey", 1, 0, 0, 0, "", 0, 0, "Grey"}},
    {"((Paren", P, {0, "(Paren", 0, 0, 0, 0, "", 0, 0, "(Paren"}},
    {"(!cBoth", P, {0, "Both", 1, 0, 1, 0, "", 0, 0, "Both"}},
    {"\t\tDeep", P, {2, "Deep", 0, 0, 0, 0, "", 0, 0, "Deep"}},
    {"\t\tDeep", O, {0, "\t\tDeep", 0, 0, 0, 0, "", 0, 0, "\t\tDeep"}},
    {"\tTab\tIn", kKyMenuModeComboBox, {0, "\tTab\tIn", 0, 0, 0, 0, "", 0, 0, "\tTab\tIn"}},
    {"A\\/B", P, {0, "A/B", 0, 0, 0, 0, "", 0, 0, "A/B"}},
    {"&File", P, {0, "File", 0, 0, 0, 0, "", 0, 1, "File"}},
    {"Save &As", P, {0, "Save As", 0, 0, 0, 0, "", 0, 6, "Save As"}},
    {"R&&D", P, {0, "R&D", 0, 0, 0, 0, "", 0, 0, "R&D"}},
    {"a//b !!c", P, {0, "a/b !c", 0, 0, 0, 0, "", 0, 0, "a/b !c"}},
    {"Last&", P, {0, "Last&", 0, 0, 0, 0, "", 0, 0, "Last&"}},
    // An "&" just before the accelerator marks no letter of the label.
    {"Go&/G", P, {0, "Go", 0, 0, 0, 'G', "", 2, 0, "Go"}},
    {"Fish & Chips/Kg", O, {0, "Fish & Chips/Kg", 0, 0, 0, 0, "", 0, 0, "Fish & Chips/Kg"}},
    {"!cOpt", O, {0, "!cOpt", 0, 0, 0, 0, "", 0, 0, "!cOpt"}},
    // Key and modifiers only in pulldown and tabbed menus; the tag always.
    {"Pop/P|t", kKyMenuModePopup, {0, "Pop", 0, 0, 0, 0, "", 0, 0, "t"}},
    {"Tab/T", kKyMenuModeTabbed, {0, "Tab", 0, 0, 0, 'T', "", 2, 0, "Tab"}},
    {"Dot/.", P, {0, "Dot", 0, 0, 0, '.', "", 2, 0, "Dot"}},
};

TEST(MenuItem, LinesParseIntoTheirItems) {
  for (const Case &t_case : kCases) {
    // Adds the line's text to each failure below, since the checks themselves show only the field
    // that differs.
    SCOPED_TRACE(t_case.line);
    const Parsed t_got = ParseOne(t_case.line, t_case.mode);
    EXPECT_EQ(t_got.depth, t_case.want.depth);
    EXPECT_EQ(t_got.label, t_case.want.label);
    EXPECT_EQ(t_got.disabled, t_case.want.disabled);
    EXPECT_EQ(t_got.radio, t_case.want.radio);
    EXPECT_EQ(t_got.ticked, t_case.want.ticked);
    EXPECT_EQ(t_got.key, t_case.want.key);
    EXPECT_EQ(t_got.key_name, t_case.want.key_name);
    EXPECT_EQ(t_got.modifiers, t_case.want.modifiers);
    EXPECT_EQ(t_got.mnemonic, t_case.want.mnemonic);
    EXPECT_EQ(t_got.tag, t_case.want.tag);
  }
}

TEST(MenuItem, EveryLineIsAnItemAndExplicitTagsAreReported) {
  // Four lines, the third of them empty: an empty line between two others is still an item.
  const std::string t_text = "One\n\tTwo\n\nThree/x|t3";
  Collector t_collector;
  ASSERT_TRUE(KyMenuParse(KyStringSliceMake(t_text.data(), static_cast<uint32_t>(t_text.size())), &t_collector,
                          false, kKyMenuModePulldown));
  // begin and end frame the whole parse, not each line.
  EXPECT_EQ(t_collector.begins, 1);
  EXPECT_EQ(t_collector.ends, 1);
  ASSERT_EQ(t_collector.items.size(), 4u);
  EXPECT_EQ(t_collector.items[1].depth, 1u);
  EXPECT_EQ(t_collector.items[2].label, "");
  EXPECT_EQ(t_collector.items[3].tag, "t3");
  // Set by the "|t3" of the last line. Tags that merely repeat their label do not count, as the
  // second parse shows.
  EXPECT_TRUE(t_collector.any_tag);

  Collector t_untagged;
  const std::string t_plain = "a\nb\n";
  KyMenuParse(KyStringSliceMake(t_plain.data(), static_cast<uint32_t>(t_plain.size())), &t_untagged, false,
              kKyMenuModePulldown);
  // The newline at the end closes the second line and does not open a third.
  EXPECT_EQ(t_untagged.items.size(), 2u);
  EXPECT_FALSE(t_untagged.any_tag);
}

TEST(MenuItem, Utf16TextGivesUtf16Labels) {
  // "(&Caf\u00e9\n!cX" in UTF-16 little-endian units.
  const char16_t t_units[] = u"(&Caf\u00e9\n!cX";
  // The length is in bytes without the closing zero: 11 units with it, so (11 - 1) * 2 = 20.
  const uint32_t t_bytes = static_cast<uint32_t>((sizeof(t_units) / 2 - 1) * 2);
  std::vector<KyMenuItem> t_seen;
  struct Wide : KyMenuItemCallback {
    std::vector<std::u16string> labels, tags;
    std::vector<int> disabled, ticked;
    std::vector<uint32_t> mnemonics;
    void begin() override {}
    bool item(KyMenuItem &p_item) override {
      EXPECT_TRUE(p_item.is_unicode);
      // Slice lengths count bytes in UTF-16 text too, so they are halved to get char16_t units.
      labels.emplace_back(reinterpret_cast<const char16_t *>(p_item.label.chars), p_item.label.length / 2);
      tags.emplace_back(reinterpret_cast<const char16_t *>(p_item.tag.chars), p_item.tag.length / 2);
      disabled.push_back(p_item.disabled);
      ticked.push_back(p_item.ticked);
      mnemonics.push_back(p_item.mnemonic);
      return true;
    }
    void end(bool) override {}
  } t_wide;
  ASSERT_TRUE(KyMenuParse(KyStringSliceMake(reinterpret_cast<const char *>(t_units), t_bytes), &t_wide, true,
                          kKyMenuModePulldown));
  ASSERT_EQ(t_wide.labels.size(), 2u);
  EXPECT_EQ(t_wide.labels[0], u"Caf\u00e9");
  EXPECT_EQ(t_wide.tags[0], u"Caf\u00e9");
  EXPECT_EQ(t_wide.disabled[0], 1);
  EXPECT_EQ(t_wide.mnemonics[0], 1u);
  EXPECT_EQ(t_wide.labels[1], u"X");
  EXPECT_EQ(t_wide.ticked[1], 1);
}

TEST(MenuItem, KeyNamesBothWays) {
  // "L1" below leads to this same code. Two names may share a code, and the way back gives just
  // one of them.
  EXPECT_STREQ(KyMenuKeyToName(0xFFC8), "f11");
  EXPECT_STREQ(KyMenuKeyToName(0xFFDE), "r13");
  EXPECT_STREQ(KyMenuKeyToName(0xFF55), "page_up");
  EXPECT_STREQ(KyMenuKeyToName(0xFF8D), "kp_enter");
  EXPECT_STREQ(KyMenuKeyToName(0xFFE0), "f35");
  // A code without a name gives a null pointer, not an empty string.
  EXPECT_EQ(KyMenuKeyToName(0x1234), nullptr);
  EXPECT_EQ(KyMenuKeyFromName(KyStringSliceFromCString("L1")), 0xFFC8u);
  // This code needs more than 16 bits, so key codes must not be cut to 16.
  EXPECT_EQ(KyMenuKeyFromName(KyStringSliceFromCString("help")), 0x1004FF6Au);
  EXPECT_EQ(KyMenuKeyFromName(KyStringSliceFromCString("kp_9")), 0xFFB9u);
  // Capitals make no difference in the lookup.
  EXPECT_EQ(KyMenuKeyFromName(KyStringSliceFromCString("Space")), 32u);
  EXPECT_EQ(KyMenuKeyFromName(KyStringSliceFromCString("xyz")), 0u);
  // The start of a name is not enough: "f" matches none of the f keys and gives 0, as an unknown
  // name does.
  EXPECT_EQ(KyMenuKeyFromName(KyStringSliceFromCString("f")), 0u);
}

}  // namespace

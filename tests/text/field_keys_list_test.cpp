// The arrow and page keys of a list field through its card: which lines
// end up hilited, with shift in a multipleHilites field, what scripts see,
// and that the text never changes.
#include <string>
#include <vector>

#include "field_script_fixture.h"
#include "core/scoped_restore.h"
#include "objects/control.h"
#include "objects/undo_list.h"
#include "script/global_properties.h"

namespace {

// These are the X11 keysym values for the cursor keys.
const uint32_t kLeft = 0xFF51, kUp = 0xFF52, kRight = 0xFF53, kDown = 0xFF54, kPrior = 0xFF55, kNext = 0xFF56,
               kHome = 0xFF50, kEnd = 0xFF57;

struct Press {
  uint32_t keysym;
  uint32_t modifiers;
};

// Turns the base fixture's field into a locked list field. A test then calls start to fill, open
// and focus it, sends keys through the card with press, and reads the outcome back through script
// with hilited.
class FieldListKeysTest : public FieldScriptTest {
 protected:
  void SetUp() override {
    FieldScriptTest::SetUp();
    for (const char *t_line : {"set the traversalOn of field 1 to true", "set the listBehavior of field 1 to true",
                               "set the lockText of field 1 to true"})
      EXPECT_EQ(run(t_line), "");
  }
  void TearDown() override {
    // The modifier state is global, so it is zeroed here to keep one test's shift from reaching
    // the next.
    Kymodifierstate = 0;
    FieldScriptTest::TearDown();
  }
  // Each line's text is its own number, so 3 lines give "1", "2", "3". The hilite is set last,
  // once the text is in place and the field is open and has the focus.
  void start(uint32_t p_lines, const std::string &p_hilited) {
    std::string t_text = "1";
    for (uint32_t i = 2; i <= p_lines; i++) t_text += "\n" + std::to_string(i);
    settext(t_text);
    m_field->open();
    m_cards[0]->setfocus(m_field);
    ASSERT_EQ(run("set the hilitedLines of field 1 to \"" + p_hilited + "\""), "");
  }
  // Modifiers are not passed with the key: they are put in the global state for this one call and
  // restored on return.
  bool press(const Press &p_key) {
    KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, p_key.modifiers);
    return m_cards[0]->keydown("", p_key.keysym);
  }
  std::string hilited() { return value("the hilitedLines of field 1"); }
};

// With shift in a multiple field the starting line stays fixed and the other end moves: from 2,
// down twice gives 2,3,4 and up once gives 2,3. A plain key then moves on from the moving end, so
// 2,3 becomes 4 and not 3.
TEST_F(FieldListKeysTest, KeysMoveTheHilite) {
  struct Case {
    const char *name;
    bool multiple;
    uint32_t lines;
    const char *before;
    std::vector<Press> keys;
    const char *after;
  };
  const uint32_t S = kKyModifierStateShift;
  const Case t_cases[] = {
      {"down", false, 5, "2", {{kDown, 0}}, "3"},
      {"up", false, 5, "3", {{kUp, 0}, {kUp, 0}}, "1"},
      {"right and left move like down and up", false, 5, "2", {{kRight, 0}, {kRight, 0}, {kLeft, 0}}, "3"},
      {"up stays on the first line", false, 5, "1", {{kUp, 0}}, "1"},
      {"down stays on the last line", false, 3, "3", {{kDown, 0}}, "3"},
      {"shift without multipleHilites moves one", false, 5, "2", {{kDown, S}, {kDown, S}}, "4"},
      {"shift extends with multipleHilites", true, 6, "2", {{kDown, S}, {kDown, S}}, "2,3,4"},
      {"shift extends upwards", true, 6, "4", {{kUp, S}, {kUp, S}}, "2,3,4"},
      {"shift shrinks the run back", true, 6, "2", {{kDown, S}, {kDown, S}, {kUp, S}}, "2,3"},
      {"a plain key ends the run", true, 6, "2", {{kDown, S}, {kDown, 0}}, "4"},
      {"home does nothing in the standard table", false, 5, "3", {{kHome, 0}}, "3"},
      {"end does nothing in the standard table", false, 5, "3", {{kEnd, 0}}, "3"},
  };
  for (const Case &c : t_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(std::string("set the multipleHilites of field 1 to ") + (c.multiple ? "true" : "false")), "");
    start(c.lines, c.before);
    const std::string t_text = text();
    // The card reports the key as handled even where the hilite cannot move, as at the first or
    // last line.
    for (const Press &k : c.keys) EXPECT_TRUE(press(k));
    EXPECT_EQ(hilited(), c.after);
    EXPECT_EQ(text(), t_text);
    // The next case calls start, which opens the field again.
    m_field->close();
  }
}

TEST_F(FieldListKeysTest, PagesMoveByTheVisibleLinesAndKeepTheHiliteInView) {
  ASSERT_EQ(run("set the vScrollbar of field 1 to true"), "");
  start(60, "1");
  press({kNext, 0});
  const int t_after_one_page = std::stoi(hilited());
  // The field shows a handful of lines: a page moves by more than one and
  // fewer than the visible ones plus one.
  const int t_visible = m_field->getcontentheight() / m_field->geteffectivetextheight();
  EXPECT_GT(t_after_one_page, 2);
  EXPECT_LE(t_after_one_page, t_visible + 1);
  for (int i = 0; i < 20; i++) press({kNext, 0});
  EXPECT_EQ(hilited(), "60");
  EXPECT_GT(m_field->getvscrolloffset(), 0);
  for (int i = 0; i < 20; i++) press({kPrior, 0});
  EXPECT_EQ(hilited(), "1");
  EXPECT_EQ(m_field->getvscrolloffset(), 0);
}

TEST_F(FieldListKeysTest, ScriptsSeeTheKeysAndTheNewSelection) {
  start(5, "2");
  // The handler appends to msg, so a second selectionChanged for the same key would show as "33".
  // The closing "put empty" clears msg first.
  ASSERT_EQ(run("set the script of field 1 to \"on selectionChanged\" & return & \"put the hilitedLines of me "
                "after msg\" & return & \"end selectionChanged\"\nput empty"),
            "");
  press({kDown, 0});
  EXPECT_EQ(value("msg"), "3");
  // A handler that takes the arrow key leaves the hilite where it is.
  ASSERT_EQ(run("set the script of field 1 to \"on arrowKey k\" & return & \"put k into msg\" & return & "
                "\"end arrowKey\"\nput empty"),
            "");
  press({kDown, 0});
  EXPECT_EQ(value("msg"), "down");
  EXPECT_EQ(hilited(), "3");
}

TEST_F(FieldListKeysTest, EmacsHomeAndEndGoToTheVisibleEnds) {
  // The same two keys do nothing in the standard table; the setting is restored when the test
  // ends.
  KyScopedRestore<bool> t_emacs(Kyemacskeybindings, true);
  start(40, "3");
  press({kEnd, 0});
  const int t_last_visible = std::stoi(hilited());
  // The exact line depends on the field's height and font, so the test asks only that End moved
  // down from 3.
  EXPECT_GT(t_last_visible, 3);
  press({kHome, 0});
  EXPECT_EQ(hilited(), "1");
}

}  // namespace

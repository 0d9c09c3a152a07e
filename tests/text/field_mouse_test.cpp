// Clicks on an open field through the card's mouse entries: the selection
// each click, shift-click, double click and drag leaves, read back as the
// selected range, and the messages a locked field's click becomes.
#include <gtest/gtest.h>

#include <string>

#include "core/names.h"
#include "core/screen.h"
#include "objects/control.h"
#include "objects/interface_state.h"
#include "field_script_fixture.h"

namespace {

// A screen whose next press counts as the third of a triple click.
class TripleClickScreen : public KyScreen {
 public:
  bool istripleclick() override { return true; }
};

class FieldMouseTest : public FieldScriptTest {
 protected:
  void SetUp() override {
    FieldScriptTest::SetUp();
    m_field->open();
    settext("alpha beta gamma\nsecond line here");
  }
  void TearDown() override {
    Kyactivefield = nullptr;
    Kymodifierstate = 0;
    Kybuttonstate = 0;
    FieldScriptTest::TearDown();
  }
  // The point of the character at a byte index, in card coordinates.
  KyPoint at(uint32_t p_index) {
    KyEvalContext t_loc;
    EXPECT_TRUE(m_field->locchunk(t_loc, p_index));
    const std::string t_text(t_loc.gettextorempty().chars, t_loc.gettextorempty().length);
    const size_t t_comma = t_text.find(',');
    return KyPoint{static_cast<int16_t>(std::stoi(t_text.substr(0, t_comma)) + 1),
                   static_cast<int16_t>(std::stoi(t_text.substr(t_comma + 1)) + 4)};
  }
  void moveto(KyPoint p_point) {
    Kymouseloc = p_point;
    m_cards[0]->mousemove(p_point.x, p_point.y);
  }
  void click(KyPoint p_point, uint32_t p_modifiers, bool p_double) {
    Kymodifierstate = p_modifiers;
    moveto(p_point);
    Kybuttonstate = 1;
    if (p_double)
      m_cards[0]->mousedoubledown(1);
    else
      m_cards[0]->mousedown(1);
    Kybuttonstate = 0;
    if (p_double)
      m_cards[0]->mousedoubleup(1);
    else
      m_cards[0]->mouseup(1, false);
    Kymodifierstate = 0;
  }
  std::string selection() {
    uint32_t s = 0, e = 0;
    if (!m_field->selectedrange(false, s, e, false)) return "none";
    return std::to_string(s) + "-" + std::to_string(e);
  }
};

TEST_F(FieldMouseTest, ClicksSelectAtTheirPoints) {
  struct Step {
    uint32_t index;  // the character clicked
    uint32_t modifiers;
    bool is_double;
    const char *selection;
  };
  struct Case {
    const char *name;
    Step steps[2];
  } const t_cases[] = {
      {"a click places the caret", {{6, 0, false, "6-6"}, {0, 0, false, "0-0"}}},
      {"shift-click extends from the caret", {{6, 0, false, "6-6"}, {19, kKyModifierStateShift, false, "6-19"}}},
      {"shift-click before keeps the far end", {{19, 0, false, "19-19"}, {6, kKyModifierStateShift, false, "6-19"}}},
      {"a double click takes the word", {{0, 0, false, "0-0"}, {7, 0, true, "6-10"}}},
  };
  for (const Case &t_case : t_cases) {
    for (const Step &t_step : t_case.steps) {
      click(at(t_step.index), t_step.modifiers, t_step.is_double);
      EXPECT_EQ(selection(), t_step.selection) << t_case.name;
    }
    EXPECT_EQ(Kyactivefield, m_field) << t_case.name;
  }
}

TEST_F(FieldMouseTest, ATripleClickTakesTheParagraphWithItsLineEnd) {
  TripleClickScreen t_screen;
  KyScreen *t_saved = Kyscreen;
  Kyscreen = &t_screen;
  click(at(7), 0, false);
  Kyscreen = t_saved;
  EXPECT_EQ(selection(), "0-17");
}

TEST_F(FieldMouseTest, DraggingSelectsAndEndsWithSelectionChanged) {
  m_field->setscript("on selectionChanged\nglobal g\nput \"changed \" after g\nend selectionChanged\n");
  moveto(at(2));
  Kybuttonstate = 1;
  m_cards[0]->mousedown(1);
  moveto(at(8));
  EXPECT_EQ(selection(), "2-8");
  moveto(at(20));
  EXPECT_EQ(selection(), "2-20");
  run("put empty into g");
  Kybuttonstate = 0;
  m_cards[0]->mouseup(1, false);
  EXPECT_EQ(m_harness.global("g"), "changed ");
  EXPECT_EQ(value("the selectedText"), "pha beta gamma\nsec");
}

TEST_F(FieldMouseTest, ALockedFieldsClickBecomesMessagesAndSelectsNothing) {
  m_field->setscript(
      "on mouseDown\nglobal g\nput \"down \" after g\nend mouseDown\n"
      "on mouseUp\nglobal g\nput \"up\" after g\nend mouseUp\n");
  run("set the lockText of field 1 to true\nput empty into g");
  click(at(6), 0, false);
  EXPECT_EQ(m_harness.global("g"), "down up");
  EXPECT_EQ(selection(), "none");
}

}  // namespace

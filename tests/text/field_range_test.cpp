// Text properties of chunks of a field from script: character properties
// over ranges that cross runs and lines ("mixed" answers), paragraph
// properties over lines, the run at a range's start, flags, text forms of a
// range, refused values, the focus-out a text set sends, relayout of an
// open field, and a stack file keeping the styles of its ranges.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/scoped_restore.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "support/deleted_objects.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/test_delete.h"
#include "field_script_fixture.h"
#include "text/field.h"
#include "text/paragraph.h"

namespace {

class FieldRangeTest : public FieldScriptTest {
 protected:
  void SetUp() override {
    FieldScriptTest::SetUp();
    settext("abc def\nghi jkl\nmno");
  }
  void TearDown() override {
    // A test whose field was deleted leaves the stack alone to free.
    if (m_field != nullptr) {
      FieldScriptTest::TearDown();
      return;
    }
    delete m_stack;
    Kydefaultstack = nullptr;
  }

  // The first code of the errors a failed run reported.
  static std::string firstcode(const std::string &p_errors) {
    const size_t t_at = p_errors.find("<error ");
    if (t_at == std::string::npos) return "";
    return p_errors.substr(t_at + 7, p_errors.find(',', t_at) - t_at - 7);
  }
};

TEST_F(FieldRangeTest, CharacterPropertiesAcrossRunsAndLines) {
  ASSERT_EQ(run("set the textStyle of char 1 to 3 of field 1 to \"bold\"\n"
                "set the textFont of line 2 of field 1 to \"Courier\"\n"
                "set the textSize of word 1 of field 1 to 20\n"
                "set the textColor of char 1 to 3 of field 1 to \"255,0,0\"\n"
                "set the textShift of word 2 of line 2 of field 1 to -3"),
            "");
  struct Case {
    const char *expression;
    const char *value;
  } const t_cases[] = {
      {"the textStyle of char 1 to 3 of field 1", "bold"},
      {"the textStyle of char 2 to 5 of field 1", "mixed"},
      {"the textStyle of word 2 of field 1", ""},
      {"the effective textStyle of word 2 of field 1", "plain"},
      {"the textStyle[\"bold\"] of char 2 to 5 of field 1", "mixed"},
      {"the textStyle[\"bold\"] of char 1 to 2 of field 1", "true"},
      {"the textStyle[\"italic\"] of char 1 to 2 of field 1", "false"},
      {"the textFont of line 2 of field 1", "Courier"},
      {"the textFont of line 1 to 2 of field 1", "mixed"},
      {"the textFont of char 7 to 9 of field 1", "mixed"},
      {"the textFont of line 3 of field 1", ""},
      {"the textSize of word 1 of field 1", "20"},
      {"the textSize of line 1 of field 1", "mixed"},
      {"the textColor of char 1 to 3 of field 1", "255,0,0"},
      {"the foregroundColor of char 2 of field 1", "255,0,0"},
      {"the textColor of char 1 to 5 of field 1", "mixed"},
      {"the textColor of word 2 of field 1", ""},
      {"the textShift of word 2 of line 2 of field 1", "-3"},
      {"the textShift of line 2 of field 1", "mixed"},
      {"the textShift of line 3 of field 1", ""},
      // An empty range at a run's start carries on the run before it.
      {"the textStyle of char 4 to 3 of field 1", "bold"},
  };
  for (const Case &c : t_cases) EXPECT_EQ(value(c.expression), c.value) << c.expression;
  // The field's own values stand in where the range has none.
  EXPECT_EQ(value("the effective textFont of line 3 of field 1"), "DejaVu Sans");
  EXPECT_EQ(value("the effective textSize of char 2 of line 3 of field 1"), "12");
  EXPECT_EQ(value("the effective textStyle[\"bold\"] of word 2 of field 1"), "false");
  // A keyed style cleared leaves the other bits.
  ASSERT_EQ(run("set the textStyle of char 1 to 3 of field 1 to \"bold,italic\"\n"
                "set the textStyle[\"bold\"] of char 1 of field 1 to false"),
            "");
  EXPECT_EQ(value("the textStyle of char 1 of field 1"), "italic");
  EXPECT_EQ(value("the textStyle of char 2 to 3 of field 1"), "bold,italic");
  EXPECT_EQ(text(), "abc def\nghi jkl\nmno");
}

TEST_F(FieldRangeTest, ParagraphPropertiesOverLines) {
  ASSERT_EQ(run("set the textAlign of line 2 of field 1 to \"center\"\n"
                "set the spaceAbove of line 1 to 2 of field 1 to 4\n"
                "set the backgroundColor of line 3 of field 1 to \"0,0,255\"\n"
                "set the backgroundColor of word 2 of line 2 of field 1 to \"0,255,0\"\n"
                "set the metadata of line 1 of field 1 to \"para\"\n"
                "set the hidden of line 3 of field 1 to true\n"
                "set the listStyle of line 1 to 2 of field 1 to \"decimal\"\n"
                "set the tabStops of line 2 of field 1 to \"10,5\""),
            "");
  struct Case {
    const char *expression;
    const char *value;
  } const t_cases[] = {
      {"the textAlign of line 2 of field 1", "center"},
      {"the textAlign of line 1 to 2 of field 1", "mixed"},
      {"the textAlign of line 1 of field 1", ""},
      {"the effective textAlign of line 1 of field 1", "left"},
      // Ending on the next line's first byte leaves that line out.
      {"the textAlign of char 1 to 8 of field 1", ""},
      {"the textAlign of char 1 to 9 of field 1", "mixed"},
      {"the spaceAbove of line 1 to 2 of field 1", "4"},
      {"the spaceAbove of line 1 to 3 of field 1", "mixed"},
      // Over whole lines the paragraph's colour, else the runs'.
      {"the backgroundColor of line 3 of field 1", "0,0,255"},
      {"the backgroundColor of word 1 of line 3 of field 1", ""},
      {"the backgroundColor of word 2 of line 2 of field 1", "0,255,0"},
      {"the backgroundColor of line 2 of field 1", ""},
      {"the metadata of line 1 of field 1", "para"},
      {"the hidden of line 3 of field 1", "true"},
      {"the hidden of line 2 to 3 of field 1", "mixed"},
      {"the listStyle of line 1 to 2 of field 1", "decimal"},
      {"the effective listIndex of line 2 of field 1", "2"},
      {"the tabStops of line 2 of field 1", "10,15"},
      {"the tabStops of line 1 to 2 of field 1", "mixed"},
      {"the metadata of word 1 of field 1", ""},
  };
  for (const Case &c : t_cases) EXPECT_EQ(value(c.expression), c.value) << c.expression;
  EXPECT_EQ(text(), "abc def\nghi jkl\nmno");
}

TEST_F(FieldRangeTest, RunValuesFlagsAndIndices) {
  ASSERT_EQ(run("set the linkText of word 1 of field 1 to \"http://x\"\n"
                "set the imageSource of char 3 to 7 of field 1 to \"pic\"\n"
                "set the imageSource of char 6 to 5 of field 1 to \"none\"\n"
                "set the metadata of word 2 of field 1 to \"run\"\n"
                "set the flagged of word 2 of field 1 to true\n"
                "set the flaggedRanges of line 2 of field 1 to \"1,3 5,5\""),
            "");
  struct Case {
    const char *expression;
    const char *value;
  } const t_cases[] = {
      {"the linkText of char 2 of field 1", "http://x"},
      {"the imageSource of char 3 of field 1", "pic"},
      {"the imageSource of char 4 of field 1", ""},
      {"the imageSource of char 6 of field 1", ""},
      {"the metadata of char 5 of field 1", "run"},
      {"the flagged of word 2 of field 1", "true"},
      {"the flagged of line 1 of field 1", "mixed"},
      {"the flagged of word 1 of field 1", "false"},
      {"the flaggedRanges of field 1", "5,7\n9,11\n13,13"},
      {"the flaggedRanges of line 2 of field 1", "9,11\n13,13"},
      {"the encoding of line 1 of field 1", "native"},
      {"the encoding of field 1", "native"},
      {"the charIndex of word 2 of line 2 of field 1", "13"},
      {"the lineIndex of word 1 of line 3 of field 1", "3"},
      {"the visited of word 1 of field 1", "false"},
  };
  for (const Case &c : t_cases) EXPECT_EQ(value(c.expression), c.value) << c.expression;
  ASSERT_EQ(run("set the flaggedRanges of field 1 to empty"), "");
  EXPECT_EQ(value("the flaggedRanges of field 1"), "");
  ASSERT_EQ(run("set the visited of line 1 to 2 of field 1 to true"), "");
  EXPECT_EQ(value("the visited of word 1 of line 2 of field 1"), "true");
  // Over whole lines an image goes on the first character of each line,
  // and a range with no character to take it fails.
  ASSERT_EQ(run("set the imageSource of line 2 to 3 of field 1 to \"dot\""), "");
  EXPECT_EQ(value("the imageSource of char 1 of line 2 of field 1"), "dot");
  EXPECT_EQ(value("the imageSource of char 1 of line 3 of field 1"), "dot");
  EXPECT_EQ(value("the imageSource of char 2 of line 3 of field 1"), "");
  settext("a\n\nb");
  EXPECT_EQ(firstcode(run("set the imageSource of line 2 of field 1 to \"dot\"")), "200");
}

TEST_F(FieldRangeTest, RefusedValuesChangeNothing) {
  ASSERT_EQ(run("set the textAlign of line 2 of field 1 to \"right\"\n"
                "set the textStyle of word 1 of field 1 to \"italic\""),
            "");
  struct Case {
    const char *statement;
    const char *code;
  } const t_cases[] = {
      {"set the textAlign of line 1 to 2 of field 1 to \"diagonal\"", "342"},
      {"set the textShift of word 1 of field 1 to \"up\"", "203"},
      {"set the visited of word 1 of field 1 to \"maybe\"", "352"},
      {"set the flagged of word 1 of field 1 to 2", "352"},
      {"set the textStyle[\"bogus\"] of word 1 of field 1 to true", "346"},
      {"set the textStyle[\"bold\"] of word 1 of field 1 to \"yes\"", "352"},
      {"set the textStyle of word 1 of field 1 to \"heavy\"", "346"},
      {"set the textSize of word 1 of field 1 to \"big\"", "363"},
      {"set the hilitedLines of word 1 of field 1 to 1", "200"},
      {"set the rtfText of word 1 of field 1 to \"{\\rtf1 {\\b x\"", "783"},
      // A colour that does not parse has no error of its own: the chunk's.
      {"set the textColor of word 1 of field 1 to \"no such colour\"", "84"},
  };
  for (const Case &c : t_cases) EXPECT_EQ(firstcode(run(c.statement)), c.code) << c.statement;
  EXPECT_EQ(value("the textAlign of line 1 of field 1"), "");
  EXPECT_EQ(value("the textAlign of line 2 of field 1"), "right");
  EXPECT_EQ(value("the textStyle of word 1 of field 1"), "italic");
  EXPECT_EQ(value("the textShift of word 1 of field 1"), "");
  EXPECT_EQ(value("the textColor of word 1 of field 1"), "");
  EXPECT_EQ(text(), "abc def\nghi jkl\nmno");
  // A shift past 16 bits is clamped, never wrapped the other way.
  ASSERT_EQ(run("set the textShift of word 1 of field 1 to 40000"), "");
  EXPECT_EQ(value("the textShift of word 1 of field 1"), "32767");
}

TEST_F(FieldRangeTest, StylesStayThroughLaterPuts) {
  ASSERT_EQ(run("set the textStyle of word 2 of field 1 to \"bold\"\n"
                "set the textAlign of line 1 of field 1 to \"right\"\n"
                "put \"X\" after char 1 of field 1\n"
                "put \"top\" & return before line 1 of field 1\n"
                "put \"Y\" into word 1 of line 3 of field 1"),
            "");
  EXPECT_EQ(text(), "top\naXbc def\nY jkl\nmno");
  EXPECT_EQ(value("the textStyle of word 2 of line 2 of field 1"), "bold");
  EXPECT_EQ(value("the textStyle of word 1 of line 2 of field 1"), "");
  EXPECT_EQ(value("the textAlign of line 2 of field 1"), "right");
  EXPECT_EQ(value("the textAlign of line 3 of field 1"), "");
}

TEST_F(FieldRangeTest, TextFormsOfARange) {
  ASSERT_EQ(run("set the textStyle of word 1 of field 1 to \"bold\"\n"
                "set the textAlign of line 1 of field 1 to \"center\""),
            "");
  EXPECT_EQ(value("the text of char 2 to 5 of field 1"), "bc d");
  EXPECT_EQ(value("the plainText of word 1 of field 1"), "abc def\nghi jkl\nmno");
  EXPECT_EQ(value("the unicodeText of word 2 of field 1"), std::string("d\0e\0f\0", 6));
  {
    // Every native byte becomes one UTF-16 unit.
    KyEvalContext t_wide;
    ASSERT_TRUE(m_field->exporttext(0, true, t_wide));
    EXPECT_EQ(t_wide.gettextorempty().length, 38u);
  }
  // An empty range at the start inserts; the line keeps its attributes and
  // the new text is plain.
  ASSERT_EQ(run("set the text of char 1 to 0 of field 1 to \"Z\""), "");
  EXPECT_EQ(text(), "Zabc def\nghi jkl\nmno");
  EXPECT_EQ(value("the textAlign of line 1 of field 1"), "center");
  EXPECT_EQ(value("the textStyle of char 1 of field 1"), "");
  EXPECT_EQ(value("the textStyle of char 2 to 4 of field 1"), "bold");
  // Lines in the value split the line; the line after keeps its own.
  ASSERT_EQ(run("set the textAlign of line 2 of field 1 to \"right\"\n"
                "set the text of char 6 to 8 of field 1 to \"1\" & return & \"2\""),
            "");
  EXPECT_EQ(text(), "Zabc 1\n2\nghi jkl\nmno");
  EXPECT_EQ(value("the textAlign of line 1 of field 1"), "center");
  EXPECT_EQ(value("the textAlign of line 2 of field 1"), "");
  EXPECT_EQ(value("the textAlign of line 3 of field 1"), "right");
  EXPECT_EQ(value("the textStyle of word 1 of line 1 of field 1"), "mixed");
  // UTF-16 text the native set cannot hold stays UTF-16 and reads back
  // either way; characters count whole over it.
  {
    KyEvalContext t_wide;
    const char t_units[] = {'\xE9', '\0', '\x10', '\x04'};
    t_wide.copychars(t_units, 4);
    ASSERT_TRUE(m_field->settextatts(0, kKyPropertyUnicodeText, t_wide, nullptr, 0, 1, false, false));
  }
  EXPECT_EQ(text(), "\xE9?abc 1\n2\nghi jkl\nmno");
  EXPECT_EQ(value("the unicodeText of char 1 to 2 of field 1"), std::string("\xE9\0\x10\x04", 4));
  EXPECT_EQ(value("the encoding of char 2 of field 1"), "unicode");
  EXPECT_EQ(value("the encoding of line 1 of field 1"), "mixed");
  ASSERT_EQ(run("set the text of char 1 to 2 of field 1 to \"Z\""), "");
  EXPECT_EQ(text(), "Zabc 1\n2\nghi jkl\nmno");
  // On another card the text changes there only.
  ASSERT_EQ(run("set the text of char 1 to 3 of field 1 of card 2 to \"new\""), "");
  EXPECT_EQ(text(m_cards[1]->getid()), "new");
  EXPECT_EQ(text(), "Zabc 1\n2\nghi jkl\nmno");
}

TEST_F(FieldRangeTest, StyledFormsOfARange) {
  ASSERT_EQ(run("set the textStyle of word 2 of field 1 to \"bold\"\n"
                "set the textAlign of line 3 of field 1 to \"center\""),
            "");
  EXPECT_NE(value("the htmlText of word 2 of field 1").find("<b>def</b>"), std::string::npos);
  EXPECT_EQ(value("the htmlText of word 1 of field 1").find("def"), std::string::npos);
  EXPECT_EQ(value("the rtfText of word 1 of field 1").rfind("{\\rtf1\\ansi ", 0), 0u);
  EXPECT_EQ(value("the formattedText of line 2 of field 1"), "ghi jkl");
  // Whole lines of HTML replace the line with the imported paragraphs,
  // whose attributes and styles come with them.
  ASSERT_EQ(run("set the htmlText of line 2 of field 1 to \"<p align=right>A<i>B</i></p><p>C</p>\""), "");
  EXPECT_EQ(text(), "abc def\nAB\nC\nmno");
  EXPECT_EQ(value("the textAlign of line 2 of field 1"), "right");
  EXPECT_EQ(value("the textStyle of char 2 of line 2 of field 1"), "italic");
  EXPECT_EQ(value("the textAlign of line 4 of field 1"), "center");
  // A styledText array of one line copied onto another.
  ASSERT_EQ(run("put the styledText of line 1 of field 1 into g\nset the styledText of line 3 of field 1 to g"), "");
  EXPECT_EQ(text(), "abc def\nAB\nabc def\nmno");
  EXPECT_EQ(value("the textStyle of word 2 of line 3 of field 1"), "bold");
  // RTF into a range inside a line: the line keeps its own attributes.
  ASSERT_EQ(run("set the rtfText of char 2 to 3 of line 4 of field 1 to the rtfText of word 2 of field 1"), "");
  EXPECT_EQ(text(), "abc def\nAB\nabc def\nmdef");
  EXPECT_EQ(value("the textStyle of char 2 to 4 of line 4 of field 1"), "bold");
  EXPECT_EQ(value("the textStyle of char 1 of line 4 of field 1"), "");
  EXPECT_EQ(value("the textAlign of line 4 of field 1"), "center");
}

TEST_F(FieldRangeTest, FocusOutHandlersThatChangeTheFieldStopTheSet) {
  m_field->open();
  ASSERT_TRUE(m_field->setscript(
      "on exitField\n  global g\n  put \"out\" after g\n"
      "  if g is \"outout\" then put \"changed\" into me\nend exitField\n"
      "on openField\n  global g\n  put \"in\" after g\nend openField\n"));
  m_field->focusin();
  ASSERT_EQ(run("put empty into g\nset the text of word 1 of field 1 to \"X\""), "");
  EXPECT_EQ(m_harness.global("g"), "outin");
  EXPECT_EQ(text(), "X def\nghi jkl\nmno");
  // The field has the focus back; this time the handler changes the text,
  // and the range it was asked for no longer names that text.
  ASSERT_NE(m_field->getstate() & kKyControlStateFocused, 0u);
  ASSERT_EQ(run("put \"out\" into g"), "");
  EXPECT_EQ(firstcode(run("set the text of word 2 of field 1 to \"Y\"")), "84");
  EXPECT_EQ(text(), "changed");
}

TEST_F(FieldRangeTest, AFieldItsFocusOutDeletesIsNotEdited) {
  KyStatementOverride t_delete(kKyStatementClear, NewTestDelete);
  m_field->open();
  // A field cannot delete itself from its own script; the card's can.
  ASSERT_TRUE(m_cards[0]->setscript("on exitField\n  delete the target\nend exitField\n"));
  m_field->focusin();
  EXPECT_EQ(firstcode(run("set the text of word 1 of field 1 to \"X\"")), "84");
  EXPECT_EQ(value("the number of fields"), "0");
  m_field = nullptr;
  DestroyDeletedObjects();
}

TEST_F(FieldRangeTest, AChangeRedrawsWhatItMoved) {
  m_field->open();
  const KyRectangle t_content = m_field->getcontentrect();
  const int32_t t_top2 = std::stoi(value("the formattedTop of line 2 of field 1"));
  const int32_t t_height2 = std::stoi(value("the formattedHeight of line 2 of field 1"));
  // A colour repaints its line's band; a size lays out and repaints it all.
  m_stack->dirty.clear();
  ASSERT_EQ(run("set the textColor of word 2 of line 2 of field 1 to \"blue\""), "");
  ASSERT_EQ(m_stack->dirty.size(), 1u);
  EXPECT_EQ(m_stack->dirty[0].x, t_content.x);
  EXPECT_EQ(m_stack->dirty[0].width, t_content.width);
  EXPECT_EQ(m_stack->dirty[0].y, t_top2);
  EXPECT_EQ(m_stack->dirty[0].height, t_height2);
  m_stack->dirty.clear();
  ASSERT_EQ(run("set the textSize of line 1 of field 1 to 30"), "");
  ASSERT_FALSE(m_stack->dirty.empty());
  EXPECT_TRUE(KyRectangleContainsRectangle(t_content, m_stack->dirty.back()));
  EXPECT_GE(m_stack->dirty.back().height, t_content.height);
  // Another card's text, and reading, redraw nothing.
  m_stack->dirty.clear();
  ASSERT_EQ(run("set the textSize of line 1 of field 1 of card 2 to 30\nget the textStyle of line 1 of field 1"), "");
  EXPECT_TRUE(m_stack->dirty.empty());
}

TEST_F(FieldRangeTest, AnOpenFieldIsLaidOutAgain) {
  ASSERT_EQ(run("set the fixedLineHeight of field 1 to false"), "");
  m_field->open();
  const int32_t t_height = m_field->gettextheightsum();
  ASSERT_GT(t_height, 0);
  ASSERT_EQ(run("set the textColor of line 1 of field 1 to \"red\""), "");
  EXPECT_EQ(m_field->gettextheightsum(), t_height);
  ASSERT_EQ(run("set the spaceAbove of line 2 of field 1 to 10"), "");
  EXPECT_EQ(m_field->gettextheightsum(), t_height + 10);
  const int32_t t_line_width = std::stoi(value("the formattedWidth of line 2 of field 1"));
  ASSERT_EQ(run("set the textStyle of line 2 of field 1 to \"bold\""), "");
  EXPECT_GT(std::stoi(value("the formattedWidth of line 2 of field 1")), t_line_width);
  // Geometry of ranges: the second line lies below the first, a word is
  // narrower than its line.
  const int32_t t_top1 = std::stoi(value("the formattedTop of line 1 of field 1"));
  const int32_t t_top2 = std::stoi(value("the formattedTop of line 2 of field 1"));
  EXPECT_EQ(t_top1, 10 + m_field->KyObject::getborderwidth() + 2);
  EXPECT_GT(t_top2, t_top1 + std::stoi(value("the formattedHeight of line 1 of field 1")));
  EXPECT_LT(std::stoi(value("the formattedWidth of word 1 of line 2 of field 1")),
            std::stoi(value("the formattedWidth of line 2 of field 1")));
  EXPECT_EQ(value("the formattedHeight of line 1 to 2 of field 1"),
            std::to_string(t_top2 - t_top1 + std::stoi(value("the formattedHeight of line 2 of field 1"))));
  // Text size moves every line after it; a card the field is not open on
  // changes without layout.
  ASSERT_EQ(run("set the textSize of line 1 of field 1 to 40"), "");
  EXPECT_GT(std::stoi(value("the formattedTop of line 2 of field 1")), t_top2);
  const int32_t t_after = m_field->gettextheightsum();
  ASSERT_EQ(run("set the textSize of line 1 of field 1 of card 2 to 60"), "");
  EXPECT_EQ(m_field->gettextheightsum(), t_after);
  EXPECT_EQ(value("the textSize of line 1 of field 1 of card 2"), "60");
  m_field->close();
  EXPECT_EQ(value("the formattedRect of line 1 of field 1"), "0,0,0,0");
  EXPECT_EQ(value("the formattedTop of line 2 of field 1"), "0");
}

// A field with no text font anywhere above it still keeps its runs'
// styles: their font entries must be in the table written before them.
class FieldRangeSaveTest : public FieldRangeTest, public testing::WithParamInterface<bool> {};

TEST_P(FieldRangeSaveTest, SavedAndLoadedStackKeepsRangeStyles) {
  const bool t_with_font = GetParam();
  KyScopedRestore<uint32_t> t_version(Kystackfileversion, 5500);
  char t_template[] = "/tmp/ky_field_range_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  std::unique_ptr<KyDispatcher> t_saving(new KyDispatcher());
  KyScopedRestore<KyDispatcher *> t_dispatcher(Kydispatcher, t_saving.get());
  KyScopedRestore<KyStack *> t_default(Kydefaultstack, nullptr);
  // The first main stack stands for the project, which is never saved.
  KyStack *t_project = new KyStack();
  t_project->setname("Project");
  t_project->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_project);
  KyStack *t_stack = new KyStack();
  t_stack->setname("Styled");
  t_stack->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_stack);
  KyCard *t_card = new KyCard();
  t_card->setidfield(t_stack->newid());
  t_stack->appendcard(t_card);
  t_stack->setcurrentcardonly(t_card);
  KyField *t_field = new KyField();
  t_field->setidfield(t_stack->newid());
  t_field->setrect(KyRectangleSet(10, 10, 300, 200));
  t_stack->appendcontrol(t_field);
  t_field->setparent(t_stack);
  ASSERT_NE(t_card->newcontrol(t_field), nullptr);
  Kydefaultstack = t_stack;
  const char *t_setup =
      "on runit\n"
      "if gWithFont then set the textFont of field 1 to \"DejaVu Sans\"\n"
      "put \"alpha beta\" & return & \"gamma\" into field 1\n"
      "set the textStyle of word 2 of field 1 to \"bold,underline\"\n"
      "set the textColor of char 1 to 3 of field 1 to \"0,128,0\"\n"
      "set the textAlign of line 2 of field 1 to \"right\"\n"
      "set the metadata of line 2 of field 1 to \"note\"\n"
      "set the flagged of char 1 of line 2 of field 1 to true\n"
      "end runit\n";
  ASSERT_TRUE(m_harness.load(std::string("global gWithFont\n") + t_setup));
  m_harness.setglobal("gWithFont", t_with_font ? "true" : "false");
  KyScriptOutcome t_out = m_harness.call("runit");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  const std::string t_path = t_folder + "/styled.ky";
  ASSERT_EQ(Kydispatcher->savestackfile(t_stack, t_path.c_str()), kKyDispatcherFileDone);

  // The loaded copy answers from its own records.
  Kydefaultstack = nullptr;
  t_saving.reset();
  std::unique_ptr<KyDispatcher> t_loading(new KyDispatcher());
  Kydispatcher = t_loading.get();
  KyStack *t_loaded = nullptr;
  ASSERT_EQ(Kydispatcher->loadfile(t_path.c_str(), t_loaded), kKyDispatcherFileDone);
  ASSERT_NE(t_loaded, nullptr);
  Kydefaultstack = t_loaded;
  EXPECT_EQ(value("field 1"), "alpha beta\ngamma");
  EXPECT_EQ(value("the textStyle of word 2 of field 1"), "bold,underline");
  EXPECT_EQ(value("the textStyle of line 1 of field 1"), "mixed");
  EXPECT_EQ(value("the textColor of char 1 to 3 of field 1"), "0,128,0");
  EXPECT_EQ(value("the textColor of char 1 to 4 of field 1"), "mixed");
  EXPECT_EQ(value("the textAlign of line 2 of field 1"), "right");
  EXPECT_EQ(value("the metadata of line 2 of field 1"), "note");
  // Flags mark a session's checking and never reach the file.
  EXPECT_EQ(value("the flaggedRanges of field 1"), "");
  EXPECT_EQ(system(("rm -rf '" + t_folder + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTextFont, FieldRangeSaveTest, testing::Bool());

}  // namespace

// A field's text by chunk from script: reading, putting into, before and
// after, and deleting char, word, item, line and token chunks of a field of
// a stack, on the open card and on another card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/eval_context.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/script_harness.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "field_script_fixture.h"

namespace {

class FieldChunkTest : public FieldScriptTest {
 protected:
  // Runs the statements with the field's text set first; answers the
  // field's text after them, or the errors.
  std::string run(const std::string &p_text, const std::string &p_statements) {
    settext(p_text);
    return runonly(p_statements);
  }
  std::string runonly(const std::string &p_statements) {
    const std::string t_errors = FieldScriptTest::run(p_statements);
    return t_errors.empty() ? text() : t_errors;
  }
};

TEST_F(FieldChunkTest, ChunksReadFromTheFieldsText) {
  struct Case {
    const char *expression;
    const char *value;
  } const t_cases[] = {
      {"char 2 to 4 of field 1", "ne,"},
      {"word 2 of field 1", "three"},
      {"item 2 of field 1", "two\nthree four\nfive"},
      {"line 2 of field 1", "three four"},
      {"line 2 to 3 of field 1", "three four\nfive"},
      {"word 1 of line 3 of field 1", "five"},
      {"the number of lines of field 1", "3"},
      {"token 3 of field 1", "two"},
      {"line 9 of field 1", ""},
  };
  for (const Case &c : t_cases) {
    EXPECT_EQ(run("one,two\nthree four\nfive", std::string("put ") + c.expression + " into g"),
              "one,two\nthree four\nfive");
    EXPECT_EQ(m_harness.global("g"), c.value) << c.expression;
  }
}

TEST_F(FieldChunkTest, PutsAndDeletesChangeTheFieldsText) {
  struct Case {
    const char *statement;
    const char *text;
  } const t_cases[] = {
      {"put \"X\" into char 2 of field 1", "aXc\ndef\nghi"},
      {"put \"X\" before line 2 of field 1", "abc\nXdef\nghi"},
      {"put \"X\" after line 2 of field 1", "abc\ndefX\nghi"},
      {"put \"1\" & return & \"2\" into line 2 of field 1", "abc\n1\n2\nghi"},
      {"put empty into line 2 of field 1", "abc\n\nghi"},
      {"put \"Z\" into line 5 of field 1", "abc\ndef\nghi\n\nZ"},
      {"put \"Q\" into field 1", "Q"},
      {"put \"end\" after field 1", "abc\ndef\nghiend"},
  };
  for (const Case &c : t_cases) EXPECT_EQ(run("abc\ndef\nghi", c.statement), c.text) << c.statement;
}

TEST_F(FieldChunkTest, RangesThatCrossLineEndsJoinTheLines) {
  // Byte ranges as the delete command hands them: a line with its line
  // end, a range ending on a line end, a range past the text.
  struct Case {
    uint32_t start, end;
    const char *replacement;
    const char *text;
  } const t_cases[] = {
      {4, 8, "", "abc\nghi"},     {0, 4, "", "def\nghi"},   {2, 6, "", "abf\nghi"},
      {3, 4, "", "abcdef\nghi"},  {7, 100, "", "abc\ndef"}, {100, 200, "!", "abc\ndef\nghi!"},
      {1, 9, "-\n-", "a-\n-hi"}, {0, 11, "", ""},
  };
  for (const Case &c : t_cases) {
    EXPECT_EQ(run("abc\ndef\nghi", ""), "abc\ndef\nghi");
    for (bool t_open : {false, true}) {
      EXPECT_EQ(run("abc\ndef\nghi", ""), "abc\ndef\nghi");
      if (t_open) m_field->open();
      EXPECT_TRUE(m_field->settextindex(0, c.start, c.end,
                                        KyStringSliceMake(c.replacement, uint32_t(strlen(c.replacement))), false));
      EXPECT_EQ(text(), c.text) << c.start << "," << c.end << (t_open ? " open" : " closed");
      if (t_open) m_field->close();
    }
  }
}

TEST_F(FieldChunkTest, LinesAfterUnicodeTextAreFoundByTheirCharacters) {
  // UTF-16 runs take two bytes a character: the offsets of the lines after
  // them are the native text's all the same.
  const char16_t kText[] = u"a\u00E9\u20ACb\nxyz\nq";
  KyEvalContext t_value;
  t_value.copychars(reinterpret_cast<const char *>(kText), sizeof kText - 2);
  ASSERT_EQ(m_field->setprop(0, kKyPropertyUnicodeText, t_value, false), kKyExecStatusNormal);
  struct Case {
    const char *statements;
    const char *value;
  } const t_cases[] = {
      {"put line 1 of field 1 into g", "a\xE9\x80" "b"},
      {"put char 3 of line 1 of field 1 into g", "\x80"},
      {"put word 1 of line 2 of field 1 into g", "xyz"},
      {"put \"X\" into char 2 of line 2 of field 1\nput field 1 into g", "a\xE9\x80" "b\nxXz\nq"},
      {"put \"Y\" after line 1 of field 1\nput line 1 to 2 of field 1 into g", "a\xE9\x80" "bY\nxXz"},
      {"put \"Z\" before line 3 of field 1\nput field 1 into g", "a\xE9\x80" "bY\nxXz\nZq"},
  };
  for (const Case &c : t_cases) {
    EXPECT_EQ(FieldScriptTest::run(c.statements), "") << c.statements;
    EXPECT_EQ(m_harness.global("g"), c.value) << c.statements;
  }
}

TEST_F(FieldChunkTest, OtherCardsTextChangesAndStylesStay) {
  EXPECT_EQ(run("a b", "put \"x\" into word 2 of field 1 of card 2"), "a b");
  EXPECT_EQ(text(m_cards[1]->getid()), "x");
  // A run's style stays with its text: a put inside it takes its style, a
  // joined line keeps its own.
  EXPECT_EQ(run("abc\ndef", ""), "abc\ndef");
  m_field->getparagraphs(0)->setatts(0, 3, kKyPropertyTextStyle, nullptr, 0x57, nullptr);
  EXPECT_EQ(runonly("put \"X\" after char 1 of field 1"), "aXbc\ndef");
  EXPECT_TRUE(m_field->settextindex(0, 4, 5, KyStringSliceMake("", 0), false));
  EXPECT_EQ(text(), "aXbcdef");
  KyParagraph *t_joined = m_field->getparagraphs(0);
  uint16_t t_style = 0;
  ASSERT_NE(t_joined->indextorun(1, false), nullptr);
  EXPECT_TRUE(t_joined->indextorun(1, false)->getstyle(t_style));
  EXPECT_EQ(t_style, 0x57);
  EXPECT_EQ(t_joined->indextorun(1, false)->getsize(), 4);
  EXPECT_FALSE(t_joined->indextorun(5, false)->getstyle(t_style));
  m_field->open();
  KyParagraph *t_first = m_field->getparagraphs(0);
  ASSERT_NE(t_first, nullptr);
  EXPECT_TRUE(m_field->settextindex(0, 0, 3, KyStringSliceMake("bold", 4), false));
  EXPECT_EQ(text(), "boldcdef");
  EXPECT_TRUE(m_field->settextindex(0, 1, 100, KyStringSliceMake("", 0), false));
  EXPECT_EQ(text(), "b");
  m_field->close();
}

}  // namespace

// What scripts read about a field's text by position: chunk descriptions,
// the found and selected values, the chunks at the click and under the
// mouse, and the hilited lines of a list as its text changes.
#include <gtest/gtest.h>

#include <string>

#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/text_styles.h"
#include "text/paragraph.h"
#include "field_script_fixture.h"

namespace {

// The fixture adds nothing of its own: the field, the stack, its two cards and the script helpers
// come from FieldScriptTest. Kyactivefield, Kyclickfield and Kymousestack are globals that outlive
// a test object, so a test that points one at the fixture's field or stack sets it back to null
// before its end.
class FieldChunkValuesTest : public FieldScriptTest {};

// Builds the string from pointer and length, so the value needs no terminating zero and may be
// empty.
std::string Text(KyEvalContext &p_value) {
  return std::string(p_value.gettextorempty().chars, p_value.gettextorempty().length);
}

// Ranges go in as zero-based byte offsets with the end left out; descriptions come back one-based
// with the end included. So 4 to 8 reads "char 5 to 8": the start gains one and the end keeps its
// number. An empty range therefore ends below its start, as 4 to 4 gives "char 5 to 4", which is
// how an insertion point is written.
TEST_F(FieldChunkValuesTest, DescriptionsCountCharactersAndLines) {
  settext("abc\ndef\nghi");
  struct Case {
    uint32_t start, end;
    const char *chars;
    const char *lines;
  } const t_cases[] = {
      {4, 4, "char 5 to 4 of field 1", "line 2 of field 1"},
      {0, 3, "char 1 to 3 of field 1", "line 1 of field 1"},
      // Ending on the next line's first byte: still one line.
      {4, 8, "char 5 to 8 of field 1", "line 2 of field 1"},
      {2, 6, "char 3 to 6 of field 1", "line 1 to 2 of field 1"},
      {0, 11, "char 1 to 11 of field 1", "line 1 to 3 of field 1"},
  };
  for (const Case &c : t_cases) {
    KyEvalContext t_chars, t_lines;
    ASSERT_TRUE(m_field->charchunk(t_chars, c.start, c.end));
    ASSERT_TRUE(m_field->linechunk(t_lines, c.start, c.end));
    EXPECT_EQ(Text(t_chars), c.chars) << c.start << "," << c.end;
    EXPECT_EQ(Text(t_lines), c.lines) << c.start << "," << c.end;
  }
  // A UTF-16 character is one character of the description.
  KyEvalContext t_unicode;
  // In the field the two letters before the line end take bytes 0 to 3, the line end takes the
  // single byte 4, and the last letter takes bytes 5 and 6.
  const std::string t_wide = Utf16(u"\u0416\u0416\n\u0416");
  t_unicode.copychars(t_wide.data(), uint32_t(t_wide.size()));
  ASSERT_EQ(m_field->setprop(0, kKyPropertyUnicodeText, t_unicode, false), kKyExecStatusNormal);
  KyEvalContext t_chars;
  // Bytes 2 to 7 hold the second letter, the line end and the third letter: three characters,
  // numbered 2 to 4, though they fill five bytes.
  ASSERT_TRUE(m_field->charchunk(t_chars, 2, 7));
  EXPECT_EQ(Text(t_chars), "char 2 to 4 of field 1");
  // Snapping moves ends off a character's second byte.
  uint32_t t_start = 3, t_end = 3;
  ASSERT_NE(m_field->locaterange(m_field->getparagraphs(0), t_start, t_end, nullptr), nullptr);
  EXPECT_EQ(t_start, 2u);
  // Offset 6 is the second byte of the last letter. With true as the last argument the index moves
  // forward to 7, the end of the text, where the range above moved its start back from 3 to 2.
  uint32_t t_index = 6;
  m_field->snapindex(m_field->getparagraphs(0), t_index, true);
  EXPECT_EQ(t_index, 7u);
}

TEST_F(FieldChunkValuesTest, CardFieldsUnderHcAddressingSaySo) {
  KyField *t_card_field = new KyField();
  t_card_field->setidfield(m_stack->newid());
  t_card_field->setrect(KyRectangleSet(10, 120, 200, 40));
  EXPECT_TRUE(t_card_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
  m_stack->appendcontrol(t_card_field);
  ASSERT_NE(m_cards[0]->newcontrol(t_card_field), nullptr);
  t_card_field->setparent(m_cards[0]);
  settext("ab\ncd", t_card_field);
  KyEvalContext t_before;
  ASSERT_TRUE(t_card_field->linechunk(t_before, 3, 4));
  EXPECT_EQ(Text(t_before), "line 2 of field 2");
  m_stack->setflag(true, kKyStackFlagHcAddressing);
  KyEvalContext t_chars, t_lines;
  ASSERT_TRUE(t_card_field->charchunk(t_chars, 0, 3));
  ASSERT_TRUE(t_card_field->linechunk(t_lines, 3, 4));
  EXPECT_EQ(Text(t_chars), "char 1 to 3 of card field 2");
  EXPECT_EQ(Text(t_lines), "line 2 of card field 2");
}

// The offsets in "xab ab\nabc," are: "ab" inside the first word at 1, the word "ab" at 4 to 6, and
// "abc" at 7 to 10 with the comma at 10. A plain find passes over the one at 1 because an "x"
// stands before it, and a repeated find goes on from the last match, so the order of the finds
// here matters.
TEST_F(FieldChunkValuesTest, FindMarksTheFoundTextAndGoesOnAfterIt) {
  settext("xab ab\nabc,");
  m_field->open();
  EXPECT_EQ(value("the foundChunk"), "");
  // Normal mode needs a separator before the match and takes the whole word.
  EXPECT_EQ(run("find \"ab\""), "");
  EXPECT_EQ(m_result, "");
  EXPECT_EQ(value("the foundChunk"), "char 5 to 6 of field 1");
  EXPECT_EQ(value("the foundText"), "ab");
  EXPECT_EQ(value("the foundLine"), "line 1 of field 1");
  EXPECT_EQ(value("the foundField"), "field 1");
  // The found text is brought into view: the caret at its middle.
  EXPECT_EQ(m_field->getfocusparagraph(), m_field->getparagraphs(0));
  // The match covers 4 to 6, so its middle is 5.
  EXPECT_EQ(m_field->getfocusparagraph()->getfocusedindex(), 5);
  KyEvalContext t_loc;
  // The foundLoc is the place of the first matched character, offset 4, and not that of the caret.
  ASSERT_TRUE(m_field->locchunk(t_loc, 4));
  EXPECT_EQ(value("the foundLoc"), Text(t_loc));
  EXPECT_EQ(run("find \"ab\""), "");
  EXPECT_EQ(value("the foundText"), "abc");
  EXPECT_EQ(value("the foundChunk"), "char 8 to 10 of field 1");
  // After the last match the search ends: no going round to the first.
  EXPECT_EQ(run("find \"ab\""), "");
  EXPECT_EQ(m_result, "not found");
  EXPECT_EQ(value("the foundChunk"), "");

  struct Case {
    const char *command;
    const char *found;
  } const t_cases[] = {
      {"find whole \"ab\"", "char 5 to 6 of field 1"},
      {"find word \"abc\"", "char 8 to 10 of field 1"},
      {"find chars \"b a\"", "char 3 to 3 of field 1"},
      {"find string \"c,\"", "char 10 to 11 of field 1"},
      {"find \"AB\" in field 1", "char 5 to 6 of field 1"},
      {"set the caseSensitive to true\nfind \"AB\"", ""},
      {"find whole \"zz\"", ""},
  };
  for (const Case &c : t_cases) {
    // Forgets the last match first. Without this a case could start its search after the text
    // found by the case before it and miss its own.
    EXPECT_EQ(run("find empty"), "");
    EXPECT_EQ(run(c.command), "") << c.command;
    EXPECT_EQ(value("the foundChunk"), c.found) << c.command;
  }
  // What the command cannot parse.
  struct Bad {
    const char *line;
    const char *code;
  } const t_bad[] = {{"find", "132,"}, {"find whole", "131,"}, {"find \"x\" in", "130,"}};
  for (const Bad &b : t_bad) {
    // The handler is loaded and not called, so the error has to come from parsing. The comma kept
    // in each code ends the number, so a longer number that begins with the same digits does not
    // match.
    EXPECT_FALSE(m_harness.load(std::string("on t\n") + b.line + "\nend t\n")) << b.line;
    EXPECT_NE(m_harness.parseerrors().find(b.code), std::string::npos) << b.line << ": " << m_harness.parseerrors();
  }
  // Setting the text forgets the found text.
  EXPECT_EQ(run("find \"ab\""), "");
  settext("ab");
  EXPECT_EQ(value("the foundChunk"), "");
  EXPECT_EQ(Kyfoundfield, nullptr);
}

// One field holds a separate text for each card here, and a match in the second card's text makes
// that card the current one. In "two three" the match starts at offset 4.
TEST_F(FieldChunkValuesTest, FindGoesToTheCardHoldingTheText) {
  settext("one");
  KyEvalContext t_second;
  t_second.copychars("two three", 9);
  ASSERT_EQ(m_field->setprop(m_cards[1]->getid(), kKyPropertyText, t_second, false), kKyExecStatusNormal);
  EXPECT_EQ(run("find \"three\""), "");
  EXPECT_EQ(m_result, "");
  EXPECT_EQ(m_stack->getcurrentcard(), m_cards[1]);
  EXPECT_EQ(Kyfoundfield, m_field);
  EXPECT_EQ(m_field->getfoundindex(), 4u);
  // The first card's text still holds "one", yet with this flag set the find reports that nothing
  // was found.
  m_field->setflag(true, kKyFieldFlagDontSearch);
  EXPECT_EQ(run("find \"one\""), "");
  EXPECT_EQ(m_result, "not found");
}

// The unnamed forms read whichever field Kyactivefield points to and are empty when it is null;
// the forms that name field 1 read its selection either way. A caret at 2 reads as the empty range
// "char 3 to 2", and a selection from 1 to 3 as "char 2 to 3".
TEST_F(FieldChunkValuesTest, SelectionValuesFollowTheCaretAndSelection) {
  settext("abc\ndef");
  m_field->open();
  EXPECT_EQ(value("the selectedChunk"), "");
  Kyactivefield = m_field;
  m_field->getparagraphs(0)->setfocusedindex(2);
  EXPECT_EQ(value("the selectedChunk"), "char 3 to 2 of field 1");
  EXPECT_EQ(value("the selectedLine"), "line 1 of field 1");
  m_field->getparagraphs(0)->setselectionrange(1, 3, false, false);
  EXPECT_EQ(value("the selectedChunk"), "char 2 to 3 of field 1");
  EXPECT_EQ(value("the selectedText"), "bc");
  EXPECT_EQ(value("the selectedChunk of field 1"), "char 2 to 3 of field 1");
  EXPECT_EQ(prop(kKyPropertyLabel), "bc");
  Kyactivefield = nullptr;
  EXPECT_EQ(value("the selectedChunk"), "");
  // The selection of an inactive field is read when the field is named.
  EXPECT_EQ(value("the selectedText of field 1"), "bc");
}

TEST_F(FieldChunkValuesTest, ClickAndMouseChunksComeFromTheirPoints) {
  settext("one two\nthree four");
  m_field->open();
  Kyclickfield = m_field;
  // The location of a character, a little inside it, gives it back.
  for (uint32_t t_index : {0u, 5u, 9u, 14u}) {
    KyEvalContext t_loc;
    ASSERT_TRUE(m_field->locchunk(t_loc, t_index));
    int16_t x = 0, y = 0;
    ASSERT_EQ(sscanf(Text(t_loc).c_str(), "%hd,%hd", &x, &y), 2);
    // The location is the character's corner, on the border with its neighbour; a few pixels right
    // and down put the point inside the character itself.
    Kyclickloc = KyPoint{int16_t(x + 2), int16_t(y + 3)};
    const std::string t_number = std::to_string(t_index + 1);
    const std::string t_char = "char " + t_number + " to " + t_number + " of field 1";
    EXPECT_EQ(value("the clickCharChunk"), t_char) << t_index;
    EXPECT_EQ(value("the clickLine"), t_index < 8 ? "line 1 of field 1" : "line 2 of field 1") << t_index;
  }
  EXPECT_EQ(value("the clickText"), "four");
  EXPECT_EQ(value("the clickChar"), "f");
  EXPECT_EQ(value("the clickChunk"), "char 15 to 18 of field 1");
  // The mouse's values look at the field under it.
  Kymousestack = m_stack;
  // Uses the click's point again, so the mouse values must name the same word and line as the
  // click values did.
  Kymouseloc = Kyclickloc;
  EXPECT_EQ(value("the mouseChunk"), "char 15 to 18 of field 1");
  EXPECT_EQ(value("the mouseLine"), "line 2 of field 1");
  Kymouseloc = KyPoint{400, 400};
  EXPECT_EQ(value("the mouseChunk"), "");
  Kymousestack = nullptr;
  // Below the text: nothing.
  Kyclickloc = KyPoint{20, 105};
  EXPECT_EQ(value("the clickChunk"), "");
  Kyclickfield = nullptr;
  EXPECT_EQ(value("the clickChunk"), "");
}

TEST_F(FieldChunkValuesTest, LinksAndParagraphsAreFoundByPosition) {
  settext("see two here\nnext");
  m_field->getparagraphs(0)->setatts(4, 7, kKyPropertyTextStyle, nullptr, kKyTextStyleLink, nullptr);
  m_field->open();
  auto t_point = [&](uint32_t p_index) {
    KyEvalContext t_loc;
    // EXPECT is used and not ASSERT because a failing ASSERT returns without a value, which does
    // not compile in a lambda that returns a point.
    EXPECT_TRUE(m_field->locchunk(t_loc, p_index));
    int16_t x = 0, y = 0;
    EXPECT_EQ(sscanf(Text(t_loc).c_str(), "%hd,%hd", &x, &y), 2);
    return KyPoint{x, y};
  };
  uint32_t t_start = 0, t_end = 0;
  KyRectangle t_rect{};
  // The link covers offsets 4 to 7, so these are the left edges of its first character and of the
  // space after it. The difference of their x values is the width the link's rectangle must have.
  const KyPoint t_two = t_point(4), t_after = t_point(7);
  ASSERT_TRUE(m_field->locatelink(KyPoint{int16_t(t_two.x + 3), int16_t(t_two.y + 3)}, t_start, t_end, t_rect));
  EXPECT_EQ(t_start, 4u);
  EXPECT_EQ(t_end, 7u);
  EXPECT_EQ(t_rect.x, t_two.x);
  EXPECT_EQ(t_rect.y, t_two.y);
  EXPECT_EQ(t_rect.width, t_after.x - t_two.x);
  EXPECT_EQ(t_rect.height, m_field->getfixedheight());
  EXPECT_FALSE(m_field->locatelink(KyPoint{int16_t(t_point(1).x + 2), int16_t(t_two.y + 3)}, t_start, t_end, t_rect));
  // Vertical offsets name paragraphs; below the text, the last.
  EXPECT_EQ(m_field->ytoindex(m_field->gettopy()), 0u);
  // One line height below the top is the second paragraph. It starts at 13: the twelve characters
  // of "see two here" and the line end.
  EXPECT_EQ(m_field->ytoindex(m_field->gettopy() + m_field->getfixedheight()), 13u);
  EXPECT_EQ(m_field->ytoindex(1000), 13u);
}

// The cases run one after another on the same text, so each starts from what the last one left.
// From "a b c d" on four lines with 2 and 3 hilited, the new first line moves the hilites to 3 and
// 4, and deleting it moves them back to 2 and 3. Changes inside a hilited line or below the
// hilites leave the numbers alone.
TEST_F(FieldChunkValuesTest, HilitedLinesStayWithTheirLinesAsTextChanges) {
  m_field->setflag(true, kKyFieldFlagListBehavior | kKyFieldFlagMultipleHilites);
  settext("a\nb\nc\nd");
  m_field->open();
  // With no line hilited yet the answer is 4, the number of lines in the text.
  EXPECT_EQ(m_field->gethilitedline(), 4u);
  EXPECT_EQ(run("set the hilitedLines of field 1 to \"2,3\""), "");
  EXPECT_EQ(m_field->gethilitedline(), 2u);
  EXPECT_EQ(m_field->getfocusparagraph(), m_field->getparagraphs(0)->next());
  struct Case {
    const char *statement;
    const char *hilited;
    const char *selected;
  } const t_cases[] = {
      {"put \"x\" & return before line 1 of field 1", "3,4", "b\nc"},
      {"put \"y\" after line 3 of field 1", "3,4", "by\nc"},
      {"delete line 1 of field 1", "2,3", "by\nc"},
      {"delete line 4 of field 1", "2,3", "by\nc"},
  };
  for (const Case &c : t_cases) {
    EXPECT_EQ(run(c.statement), "") << c.statement;
    EXPECT_EQ(prop(kKyPropertyHilitedLines), c.hilited) << c.statement;
    EXPECT_EQ(value("the selectedText of field 1"), c.selected) << c.statement;
  }
  EXPECT_EQ(value("the selectedLine of field 1"), "line 2 to 3 of field 1");
  // A bad list leaves the hilites as they were.
  EXPECT_NE(run("set the hilitedLines of field 1 to \"1,x\""), "");
  EXPECT_EQ(prop(kKyPropertyHilitedLines), "2,3");
}

TEST_F(FieldChunkValuesTest, HilitedLinesOfAnotherCardLeaveTheShownLinesAlone) {
  m_field->setflag(true, kKyFieldFlagListBehavior | kKyFieldFlagMultipleHilites);
  settext("a\nb\nc");
  KyEvalContext t_other;
  t_other.copychars("x\ny\nz", 5);
  ASSERT_EQ(m_field->setprop(m_cards[1]->getid(), kKyPropertyText, t_other, false), kKyExecStatusNormal);
  m_field->open();
  EXPECT_EQ(run("set the hilitedLines of field 1 to \"1\""), "");
  // The other card's text is not shown: as for a closed field, nothing changes.
  EXPECT_EQ(run("set the hilitedLines of field 1 of card 2 to \"2,3\""), "");
  EXPECT_EQ(prop(kKyPropertyHilitedLines), "1");
  EXPECT_EQ(value("the hilitedLines of field 1 of card 2"), "");
  EXPECT_EQ(value("the hilitedLines of field 1 of card 1"), "1");
  EXPECT_EQ(run("set the hilitedLines of field 1 of card 1 to \"3\""), "");
  EXPECT_EQ(prop(kKyPropertyHilitedLines), "3");
  EXPECT_EQ(text(m_cards[1]->getid()), "x\ny\nz");
}

TEST_F(FieldChunkValuesTest, TrackingTheMouseHilitesOneLine) {
  m_field->setflag(true, kKyFieldFlagListBehavior);
  settext("a\nb\nc");
  m_field->open();
  KyEvalContext t_loc;
  ASSERT_TRUE(m_field->locchunk(t_loc, 2));
  int16_t x = 0, y = 0;
  ASSERT_EQ(sscanf(Text(t_loc).c_str(), "%hd,%hd", &x, &y), 2);
  // Starts the count of redrawn areas from zero. The first track adds one, for the line that takes
  // the hilite; the second adds two more to the same list, which makes three.
  m_stack->dirty.clear();
  m_field->trackhilite(x + 2, y + 2);
  EXPECT_EQ(prop(kKyPropertyHilitedLines), "2");
  ASSERT_EQ(m_stack->dirty.size(), 1u);
  m_field->trackhilite(x + 2, y + 2 + m_field->getfixedheight());
  EXPECT_EQ(prop(kKyPropertyHilitedLines), "3");
  // The line that lost its hilite and the one that took it.
  EXPECT_EQ(m_stack->dirty.size(), 3u);
  // Outside the field nothing changes.
  m_field->trackhilite(400, 400);
  EXPECT_EQ(prop(kKyPropertyHilitedLines), "3");
}

}  // namespace

// Changing a field's text by chunk from script: the delete command's chunk
// form across style runs, sorting lines and items, the formatted text, and
// what an edit redraws and where it leaves the caret.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "objects/text_styles.h"
#include "text/block.h"
#include "text/paragraph.h"
#include "field_script_fixture.h"

namespace {

class FieldChunkEditTest : public FieldScriptTest {
 protected:
  // The underlined bytes of the card's text, as "text|bold" with the bold bytes
  // in capitals of the mark line: "abc\ndef" with b underlined reads
  // "abc\ndef|.x..\n...".
  std::string styled() {
    std::string t_text, t_marks;
    KyParagraph *t_ring = m_field->getparagraphs(0);
    KyParagraph *p = t_ring;
    do {
      if (p != t_ring) {
        t_text += '\n';
        t_marks += '\n';
      }
      for (uint32_t i = 0; i < p->gettextlength(); i++) {
        t_text += p->gettext()[i];
        uint16_t t_style = 0;
        KyBlock *t_run = p->indextorun(i, false);
        t_marks += t_run != nullptr && t_run->getstyle(t_style) && (t_style & kKyTextStyleUnderline) != 0 ? 'x' : '.';
      }
      p = p->next();
    } while (p != t_ring);
    return t_text + "|" + t_marks;
  }
  // "abc\ndef\nghi" with "c\nde" underlined.
  void setstyled() {
    settext("abc\ndef\nghi");
    KyParagraph *t_first = m_field->getparagraphs(0);
    t_first->setatts(2, 3, kKyPropertyTextStyle, nullptr, kKyTextStyleUnderline, nullptr);
    t_first->next()->setatts(0, 2, kKyPropertyTextStyle, nullptr, kKyTextStyleUnderline, nullptr);
  }
};

TEST_F(FieldChunkEditTest, DeletesOfChunksKeepTheStylesAround) {
  struct Case {
    const char *statement;
    const char *styled;
  } const t_cases[] = {
      {"delete char 3 of field 1", "ab\ndef\nghi|..\nxx.\n..."},
      {"delete char 3 to 5 of field 1", "abef\nghi|..x.\n..."},
      {"delete line 2 of field 1", "abc\nghi|..x\n..."},
      {"delete line 1 of field 1", "def\nghi|xx.\n..."},
      {"delete line 3 of field 1", "abc\ndef|..x\nxx."},
      {"delete word 1 of line 2 of field 1", "abc\n\nghi|..x\n\n..."},
      {"delete item 1 of field 1", "|"},
      {"delete line 2 of field 1 and char 1 of field 1", "bc\nghi|.x\n..."},
  };
  for (bool t_open : {false, true}) {
    for (const Case &c : t_cases) {
      setstyled();
      if (t_open) m_field->open();
      EXPECT_EQ(run(c.statement), "") << c.statement;
      EXPECT_EQ(styled(), c.styled) << c.statement << (t_open ? " open" : " closed");
      if (t_open) m_field->close();
    }
  }
  // The other card's text, a variable's chunk, and what cannot be deleted.
  KyEvalContext t_other;
  t_other.copychars("x\ny", 3);
  ASSERT_EQ(m_field->setprop(m_cards[1]->getid(), kKyPropertyText, t_other, false), kKyExecStatusNormal);
  EXPECT_EQ(run("delete line 1 of field 1 of card 2"), "");
  EXPECT_EQ(text(m_cards[1]->getid()), "y");
  EXPECT_EQ(run("put \"a,b,c\" into g\ndelete item 2 of g"), "");
  EXPECT_EQ(m_harness.global("g"), "a,c");
  EXPECT_NE(run("delete char 1 of field 9").find("144,"), std::string::npos);
}

TEST_F(FieldChunkEditTest, SortingLinesMovesTheirStylesAndItemsGoPlain) {
  settext("b\na\n");
  KyParagraph *t_first = m_field->getparagraphs(0);
  t_first->setatts(0, 1, kKyPropertyTextStyle, nullptr, kKyTextStyleUnderline, nullptr);
  EXPECT_TRUE(t_first->setattribute(kKyPropertyTextAlign, KyStringSliceFromCString("center")));
  EXPECT_EQ(run("sort lines of field 1"), "");
  EXPECT_EQ(styled(), "a\nb\n|.\nx\n");
  KyEvalContext t_align;
  ASSERT_TRUE(m_field->getparagraphs(0)->next()->getattribute(kKyPropertyTextAlign, t_align, false));
  EXPECT_EQ(std::string(t_align.gettextorempty().chars, t_align.gettextorempty().length), "center");

  struct Case {
    const char *text;
    const char *statement;
    const char *sorted;
  } const t_cases[] = {
      {"b,a\nc", "sort items of field 1", "a\nc,b"},
      {"10\n9\nx\n2abc", "sort lines of field 1 numeric", "x\n2abc\n9\n10"},
      {"b\nA\na", "sort field 1", "A\na\nb"},
      {"b\nA\na", "sort lines of field 1 descending", "b\nA\na"},
      {"ab\ncd\nba", "sort lines of field 1 by char 2 of each", "ba\nab\ncd"},
      {"b;a", "set the itemDelimiter to \";\"\nsort items of field 1", "a;b"},
      {"one", "sort lines of field 1", "one"},
  };
  for (bool t_open : {false, true}) {
    for (const Case &c : t_cases) {
      settext(c.text);
      if (t_open) m_field->open();
      EXPECT_EQ(run(c.statement), "") << c.statement;
      EXPECT_EQ(text(), c.sorted) << c.statement << (t_open ? " open" : " closed");
      if (t_open) m_field->close();
    }
  }
  EXPECT_EQ(run("sort lines of line 1 of field 1").substr(0, 11), "<error 551,");
}

TEST_F(FieldChunkEditTest, FormattedTextEndsParagraphsAtBlankLines) {
  struct Case {
    const char *formatted;
    const char *text;
  } const t_cases[] = {
      {"a\nb\n\nc", "a b\nc"},
      {"a\n\n\nb", "a\n b"},
      {"one\n", "one "},
      {"", ""},
  };
  for (const Case &c : t_cases) {
    KyEvalContext t_value;
    t_value.copychars(c.formatted, uint32_t(strlen(c.formatted)));
    ASSERT_EQ(m_field->setprop(0, kKyPropertyFormattedText, t_value, false), kKyExecStatusNormal);
    EXPECT_EQ(text(), c.text) << c.formatted;
  }
  EXPECT_EQ(run("set the formattedText of field 1 to \"a\" & return & return & \"b\""), "");
  EXPECT_EQ(text(), "a\nb");
  // Plain text keeps every line feed: a text ending in one ends in an empty
  // line.
  settext("a\n");
  EXPECT_EQ(m_field->gettextlength(0), 3u);
  EXPECT_EQ(text(), "a\n");
}

TEST_F(FieldChunkEditTest, AnEditRedrawsOnlyWhatItChanged) {
  settext("one\ntwo\nthree\nfour");
  m_field->open();
  const int32_t t_line = m_field->getfixedheight();
  ASSERT_GT(t_line, 0);
  KyEvalContext t_loc;
  ASSERT_TRUE(m_field->locchunk(t_loc, 4));
  int16_t x = 0, t_second_top = 0;
  ASSERT_EQ(sscanf(std::string(t_loc.gettextorempty().chars, t_loc.gettextorempty().length).c_str(), "%hd,%hd", &x,
                   &t_second_top),
            2);
  // One line's text: its own band only.
  m_stack->dirty.clear();
  EXPECT_EQ(run("put \"x\" after line 2 of field 1"), "");
  ASSERT_EQ(m_stack->dirty.size(), 1u);
  EXPECT_EQ(m_stack->dirty[0].y, t_second_top);
  EXPECT_EQ(m_stack->dirty[0].height, t_line);
  EXPECT_EQ(text(), "one\ntwox\nthree\nfour");
  // A new line: from the edited line down.
  m_stack->dirty.clear();
  EXPECT_EQ(run("put return after char 2 of line 2 of field 1"), "");
  ASSERT_EQ(m_stack->dirty.size(), 1u);
  EXPECT_EQ(m_stack->dirty[0].y, t_second_top);
  EXPECT_GT(m_stack->dirty[0].height, 2 * t_line);
  // The caret follows the text put in: the start of the new third line.
  EXPECT_EQ(m_field->getfocusparagraph(), m_field->getparagraphs(0)->next()->next());
  // With the focus the caret shows there, after the text put in.
  m_field->setstate(true, kKyControlStateFocused);
  EXPECT_EQ(run("put \"ab\" before line 4 of field 1"), "");
  KyEvalContext t_after;
  ASSERT_TRUE(m_field->locchunk(t_after, 12));
  int16_t t_caret_x = 0, t_caret_y = 0;
  ASSERT_EQ(sscanf(std::string(t_after.gettextorempty().chars, t_after.gettextorempty().length).c_str(), "%hd,%hd",
                   &t_caret_x, &t_caret_y),
            2);
  EXPECT_EQ(Kyfieldcaret.field, m_field);
  EXPECT_LE(std::abs(Kyfieldcaret.x - t_caret_x), 2);
  EXPECT_LE(std::abs(Kyfieldcaret.y - t_caret_y), 2);
  m_field->hidecaret();
  m_field->setstate(false, kKyControlStateFocused);
  // An edit of another card's text draws nothing.
  m_stack->dirty.clear();
  EXPECT_EQ(run("put \"z\" into line 1 of field 1 of card 2"), "");
  EXPECT_TRUE(m_stack->dirty.empty());
}

TEST_F(FieldChunkEditTest, PartialLayoutAfterEditsMeasuresAsAFullOne) {
  // Random edits of an open field: after each, the text is what the same
  // edit makes of a string, and the measures the edit kept up to date are
  // those a full layout gives.
  std::string t_model = "alpha beta\ngamma\n\ndelta epsilon zeta eta theta iota kappa lambda mu nu\nxi";
  settext(t_model);
  m_field->open();
  static const char *const kInserts[] = {"", "x", "wide wide wide wide wide wide wide wide wide", "\n", "a\nb", "\n\n"};
  uint32_t t_seed = 34;
  auto t_next = [&t_seed](uint32_t p_below) {
    t_seed = t_seed * 1103515245u + 12345u;
    return (t_seed >> 8) % p_below;
  };
  for (int i = 0; i < 300; i++) {
    const uint32_t t_start = t_next(uint32_t(t_model.size()) + 1);
    const uint32_t t_end = t_start + t_next(uint32_t(t_model.size()) - t_start + 1) / (1 + t_next(4));
    const char *t_insert = kInserts[t_next(6)];
    ASSERT_TRUE(m_field->settextindex(0, t_start, t_end, KyStringSliceFromCString(t_insert), false));
    t_model.replace(t_start, t_end - t_start, t_insert);
    ASSERT_EQ(text(), t_model) << i;
    const int32_t t_height = m_field->gettextheightsum();
    const uint16_t t_width = m_field->gettextwidth();
    m_field->relayout(true);
    ASSERT_EQ(m_field->gettextheightsum(), t_height) << i;
    ASSERT_EQ(m_field->gettextwidth(), t_width) << i;
  }
}

TEST_F(FieldChunkEditTest, TheWidestLineIsKeptAsLinesOfEqualWidthNarrowAndGrow) {
  // Edits one after another with no full layout between: the text width
  // stays the widest paragraph's.
  settext("abcd\nabcd\nabcd\nab\nabcd");
  m_field->open();
  auto t_widest = [&]() {
    int32_t t_max = 0;
    KyParagraph *t_ring = m_field->getparagraphs(0);
    KyParagraph *p = t_ring;
    do {
      int32_t t_width, t_ascent, t_descent;
      p->getextents(t_width, t_ascent, t_descent);
      if (t_width > t_max) t_max = t_width;
      p = p->next();
    } while (p != t_ring);
    return t_max;
  };
  const char *const kEdits[] = {
      "delete char 1 of line 1 of field 1", "delete char 1 of line 3 of field 1", "put \"d\" after line 4 of field 1",
      "delete char 1 of line 5 of field 1", "delete char 1 of line 2 of field 1", "put \"xyzw\" after line 4 of field 1",
      "delete char 1 to 4 of line 4 of field 1", "put \"bc\" after line 1 of field 1", "put empty into line 1 of field 1",
      "put \"abcdefgh\" into line 3 of field 1", "put \"abcdefgh\" into line 2 of field 1",
      "delete char 8 of line 3 of field 1", "delete char 8 of line 2 of field 1"};
  for (const char *t_edit : kEdits) {
    EXPECT_EQ(run(t_edit), "") << t_edit;
    EXPECT_EQ(int32_t{m_field->gettextwidth()}, t_widest()) << t_edit;
  }
}

}  // namespace

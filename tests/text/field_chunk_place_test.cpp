// Line and character chunks of a long field read and edited after walks
// that leave the field's last located place far down, then an edit before
// that place: every read afterwards must give what the same chunks of a
// variable give, on the open card and on a card that is not open.
#include <gtest/gtest.h>

#include <string>

#include "objects/undo_list.h"
#include "support/installer_run.h"
#include "text/paragraph.h"
#include "text/field_script_fixture.h"

namespace {

const int kLines = 160;

// Statements that compare field F with variable v line by line, words and
// characters too, starting far down, then backward and forward; what
// differs goes into g.
std::string Compare(const std::string &p_field) {
  return "put empty into g\n"
         "get line 150 of " + p_field + "\n"
         "if it is not line 150 of v then put \"far\" & return after g\n"
         "repeat with i = the number of lines of v down to 1\n"
         "  if line i of " + p_field + " is not line i of v then put \"back\" && i & return after g\n"
         "end repeat\n"
         "repeat with i = 1 to the number of lines of v\n"
         "  if line i of " + p_field + " is not line i of v then put \"fwd\" && i & return after g\n"
         "  if char 3 to 5 of line i of " + p_field + " is not char 3 to 5 of line i of v then put \"char\" && i & return after g\n"
         "  if word 2 of line i of " + p_field + " is not word 2 of line i of v then put \"word\" && i & return after g\n"
         "end repeat\n"
         "if the number of lines of " + p_field + " is not the number of lines of v then put \"count\" after g\n"
         "if " + p_field + " is not v then put \"all\" after g\n"
         // Leaves the place far down for the next edit.
         "get line 140 of " + p_field + "\n";
}

std::string Fill(const std::string &p_field) {
  return "put empty into v\n"
         "repeat with i = 1 to " + std::to_string(kLines) + "\n"
         "  put \"line\" && i && \"word\" & i & \",end\" & return after v\n"
         "end repeat\n"
         "put \"tail\" after v\n"
         "put v into " + p_field + "\n";
}

// Edits made on C (the field, then the variable) before the last place.
const char *const kEdits[] = {
    "put \"a\" & return & \"b\" & return before line 5 of C",
    "delete line 6 of C",
    "delete line 3 to 9 of C",
    "put return into char 3 of line 7 of C",
    "put \"xy\" & return & \"z\" into char 2 to 4 of line 2 of C",
    // The line end after line 8: two paragraphs become one.
    "delete char (the number of chars of line 1 to 8 of C) + 1 of C",
    "put empty into line 4 of C",
    "put \"longer text here\" into word 1 of line 10 of C",
    "put \"q\" after line 139 of C",
    "put \"head\" & return before C",
};

std::string Applied(const char *p_edit, const std::string &p_container) {
  std::string t_out = p_edit;
  size_t t_at;
  while ((t_at = t_out.find(" C")) != std::string::npos &&
         (t_at + 2 == t_out.size() || t_out[t_at + 2] == ' ' || t_out[t_at + 2] == '\n'))
    t_out.replace(t_at + 1, 1, p_container);
  return t_out;
}

class FieldChunkPlaceTest : public FieldScriptTest {
 protected:
  void SetUp() override {
    FieldScriptTest::SetUp();
    Kyundos->clear();
  }
  void TearDown() override {
    Kyundos->clear();
    FieldScriptTest::TearDown();
  }
  // Runs each edit on a fresh text and compares after it.
  void checkedits(const std::string &p_field) {
    for (const char *t_edit : kEdits) {
      ASSERT_EQ(run(Fill(p_field) + Compare(p_field)), "") << t_edit;
      EXPECT_EQ(m_harness.global("g"), "") << "before " << t_edit;
      ASSERT_EQ(run(Applied(t_edit, p_field) + "\n" + Applied(t_edit, "v")), "") << t_edit;
      ASSERT_EQ(run(Compare(p_field)), "") << t_edit;
      EXPECT_EQ(m_harness.global("g"), "") << t_edit;
    }
  }
  std::string run(const std::string &p_statements) { return FieldScriptTest::run("global v\n" + p_statements); }
};

TEST_F(FieldChunkPlaceTest, EditsBeforeTheLastPlaceReadBackAsOnAVariable) {
  m_field->open();
  checkedits("field 1");
}

TEST_F(FieldChunkPlaceTest, EditsOnACardNotOpenReadBackAsOnAVariable) {
  m_field->open();
  checkedits("field 1 of card 2");
  EXPECT_EQ(text(), "");
}

// Styles split lines into runs, and UTF-16 text makes characters two bytes:
// character chunks after them must still land on the right bytes.
TEST_F(FieldChunkPlaceTest, StyledAndWideTextKeepCharactersInPlace) {
  m_field->open();
  ASSERT_EQ(run(Fill("field 1") + "set the textStyle of word 2 of line 3 of field 1 to bold\n"
                "set the textColor of char 2 to 4 of line 20 of field 1 to red\n" + Compare("field 1")), "");
  {
    KyEvalContext t_wide;
    const char t_units[] = {'\x10', '\x04', '\x11', '\x04'};
    t_wide.copychars(t_units, 4);
    // Two Cyrillic letters in place of "li" of line 2 (bytes 19 to 20).
    const uint32_t t_at = static_cast<uint32_t>(std::string("line 1 word1,end\n").size());
    ASSERT_TRUE(m_field->settextatts(0, kKyPropertyUnicodeText, t_wide, nullptr, t_at, t_at + 2, false, false));
  }
  ASSERT_EQ(run("put field 1 into v\n" + Compare("field 1")), "");
  EXPECT_EQ(m_harness.global("g"), "");
  for (const char *t_edit : {"put \"Q\" into char 5 of line 2 of C", "delete char 1 of line 2 of C",
                             "put \"n\" & return before char 4 of line 2 of C", "put \"s\" into word 2 of line 3 of C"}) {
    ASSERT_EQ(run(Applied(t_edit, "field 1") + "\n" + Applied(t_edit, "v") + "\n" + Compare("field 1")), "") << t_edit;
    EXPECT_EQ(m_harness.global("g"), "") << t_edit;
  }
  EXPECT_EQ(value("the textStyle of word 2 of line 4 of field 1"), "bold");
}

// A typed edit and its undo change the paragraphs outside the chunk layer.
TEST_F(FieldChunkPlaceTest, TypingAndItsUndoBeforeTheLastPlace) {
  ASSERT_EQ(run(Fill("field 1")), "");
  const std::string t_text = text();
  m_field->open();
  m_cards[0]->setfocus(nullptr);
  m_cards[0]->setfocus(m_field);
  // The caret at the end of line 2; the reads leave the last place far
  // below it; a return and a letter typed.
  const uint32_t t_at = static_cast<uint32_t>(t_text.find('\n', t_text.find('\n') + 1));
  m_field->selectindices(t_at, t_at);
  m_field->placecaret(false, true);
  ASSERT_EQ(run(Compare("field 1")), "");
  EXPECT_TRUE(m_cards[0]->keydown("", 0xFF0D));
  EXPECT_TRUE(m_cards[0]->keydown("k", 'k'));
  ASSERT_EQ(run("put line 1 to 2 of v & return & \"k\" & return & line 3 to -1 of v into v\n" + Compare("field 1")),
            "");
  EXPECT_EQ(m_harness.global("g"), "");
  // Undo takes back the letter; the return typed before it stays.
  ASSERT_EQ(run("undo"), "");
  EXPECT_EQ(text(), std::string(t_text).insert(t_at, "\n"));
  ASSERT_EQ(run("put empty into line 3 of v\n" + Compare("field 1")), "");
  EXPECT_EQ(m_harness.global("g"), "");
}

// Paragraphs changed behind the chunk layer's back (here straight through
// the paragraph) still move every line after them.
TEST_F(FieldChunkPlaceTest, ParagraphsChangedDirectlyMoveTheLinesAfterThem) {
  m_field->open();
  ASSERT_EQ(run(Fill("field 1")), "");
  auto t_line = [&](uint32_t p_line) {
    KyEvalContext t_text;
    uint32_t t_start = 0;
    bool t_found = false;
    EXPECT_TRUE(m_field->exportlines(0, p_line, 1, t_text, t_start, t_found));
    return std::string(t_text.getstring().chars, t_text.getstring().length) + "@" + std::to_string(t_start);
  };
  const std::string t_far = t_line(120);
  KyParagraph *t_second = m_field->getparagraphs(0)->next();
  t_second->deletestring(0, 5);
  EXPECT_EQ(t_line(120), "line 121 word121,end@" + std::to_string(std::stoul(t_far.substr(t_far.find('@') + 1)) - 5));
  t_second->join(false);
  EXPECT_EQ(t_line(119), "line 121 word121,end@" + std::to_string(std::stoul(t_far.substr(t_far.find('@') + 1)) - 6));
}

// The same reads and edits through the shipped program.
TEST(FieldChunkPlaceE2e, EditsBeforeTheLastPlaceThroughTheProgram) {
  std::string t_body;
  for (const char *t_edit : kEdits) {
    t_body += Fill("field \"f\"") + Compare("field \"f\"") + Applied(t_edit, "field \"f\"") + "\n" +
              Applied(t_edit, "v") + "\n" + Compare("field \"f\"") + "put g after tAll\n";
  }
  ProcessOutcome t_run = RunInstallerScript("script \"Place\"\non startUp\n  create field \"f\"\n" + t_body +
                                            "put \"[\" & tAll & \"]\"\nquit 0\nend startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "[]\n") << t_run.err;
}

}  // namespace

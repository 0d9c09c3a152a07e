// Field text through the clipboard with its styles, and what undo makes of
// cuts, pastes and moves, run as script over an open field with the
// clipboard in memory.
#include <gtest/gtest.h>

#include <string>

#include "builtins/builtins.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/undo_list.h"
#include "script/transfer.h"
#include "support/clipboard_screen.h"
#include "field_script_fixture.h"
#include "text/paragraph_ring.h"

namespace {

// Runs copy, cut, paste and move on one open field and checks the text, the selection and the undo
// list after each. SetUp swaps the global screen for one in memory, so the script commands and the
// direct field calls share a clipboard that a test can also fill as if from another program. Undo
// list, active field and screen are globals, so each test starts with an empty undo list and
// TearDown puts the screen back. Calling undo twice in a row redoes the change, which several
// tests use to check both directions.
class FieldStyledClipboardTest : public FieldScriptTest {
 protected:
  // The in-memory screen goes in before the transfer boards are created, and the undo list is
  // emptied so that tests can check its exact count.
  void SetUp() override {
    FieldScriptTest::SetUp();
    KyBuiltinsRegister();
    m_saved_screen = Kyscreen;
    Kyscreen = &m_screen;
    ASSERT_TRUE(KyTransferBoardsCreate());
    Kyundos->clear();
    KyEvalContext t_on;
    t_on.copychars("true", 4);
    EXPECT_EQ(m_field->setprop(0, kKyPropertyTraversalOn, t_on, false), kKyExecStatusNormal);
    m_field->open();
  }
  // Undoes SetUp in reverse: the boards go while the in-memory screen is still current, and the
  // saved pointer returns before m_screen is destroyed with the fixture.
  void TearDown() override {
    Kyundos->clear();
    Kyactivefield = nullptr;
    KyTransferBoardsDestroy();
    Kyscreen = m_saved_screen;
    FieldScriptTest::TearDown();
  }
  // Gives the selection as "start-end" in offsets from 0, so "4-7" is three characters and equal
  // numbers such as "19-19" are a bare caret; "none" means the field reports no range.
  std::string selection() {
    uint32_t s = 0, e = 0;
    if (!m_field->selectedrange(false, s, e, true)) return "none";
    return std::to_string(s) + "-" + std::to_string(e);
  }
  void undo() { ASSERT_TRUE(Kyundos->undo()); }

  KyClipboardScreen m_screen;
  KyScreen *m_saved_screen = nullptr;
};

TEST_F(FieldStyledClipboardTest, ACopiedBoldWordPastesBackBold) {
  settext("plain bold rest");
  ASSERT_EQ(run("set the textStyle of word 2 of field 1 to \"bold\"\nselect word 2 of field 1\ncopy"), "");
  // The plain form goes beside the styles for other programs.
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "bold");
  // The text has 15 characters, so this puts the caret at its end; the four pasted ones become
  // chars 16 to 19 and the caret ends at 19.
  ASSERT_EQ(run("select after char 15 of field 1\npaste"), "");
  EXPECT_EQ(text(), "plain bold restbold");
  EXPECT_EQ(value("the textStyle of char 16 to 19 of field 1"), "bold");
  // The text it went after keeps no style of its own.
  EXPECT_EQ(value("the textStyle of char 12 to 15 of field 1"), "");
  EXPECT_EQ(selection(), "19-19");
}

TEST_F(FieldStyledClipboardTest, PlainTextFromAnotherProgramPastesWithoutStyles) {
  KyLocalPasteboard *t_board = new KyLocalPasteboard();
  KySharedData *t_item = KySharedDataCreate(KyStringSliceFromCString("two\nlines"));
  ASSERT_TRUE(t_board->add(kKyTransferTypeText, t_item));
  // Drops only the reference from creation; the board goes on using the item after this.
  KySharedDataRelease(t_item);
  m_screen.taken(t_board);
  settext("ab");
  ASSERT_EQ(run("set the textStyle of char 1 to 2 of field 1 to \"italic\"\nselect after char 1 of field 1\npaste"),
            "");
  EXPECT_EQ(text(), "atwo\nlinesb");
  EXPECT_EQ(value("the textStyle of char 1 of field 1"), "italic");
  // Nine characters, the line break included, went in at offset 1, so the caret stands at 10.
  EXPECT_EQ(selection(), "10-10");
}

TEST_F(FieldStyledClipboardTest, UnicodeTextFromAnotherProgramKeepsItsCharacters) {
  KyLocalPasteboard *t_board = new KyLocalPasteboard();
  // "\u00e9\u4e2d" as UTF-16.
  const char t_utf16[] = {'\xe9', '\x00', '\x2d', '\x4e'};
  // The length is given outright because the second byte is zero, where a C string would end.
  KySharedData *t_item = KySharedDataCreate(KyStringSliceMake(t_utf16, 4));
  ASSERT_TRUE(t_board->add(kKyTransferTypeUnicode, t_item));
  KySharedDataRelease(t_item);
  m_screen.taken(t_board);
  settext("ab");
  ASSERT_EQ(run("select after char 1 of field 1\npaste"), "");
  EXPECT_EQ(value("the number of chars of field 1"), "4");
  // 233 is 0xE9, the first pasted character, so the byte pair was read low byte first.
  EXPECT_EQ(value("charToNum(char 2 of field 1)"), "233");
}

TEST_F(FieldStyledClipboardTest, UndoOfCutAndPasteRestoresTextAndSelection) {
  settext("one two three");
  ASSERT_EQ(run("select word 2 of field 1\ncut"), "");
  EXPECT_EQ(text(), "one  three");
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "two");
  undo();
  EXPECT_EQ(text(), "one two three");
  EXPECT_EQ(selection(), "4-7");
  undo();  // again: the cut once more
  EXPECT_EQ(text(), "one  three");

  // A paste over a selection: undo brings the replaced text back selected.
  settext("alpha beta");
  // The clipboard still holds "two" from the cut above, as undo changes only the field.
  ASSERT_EQ(run("select word 1 of field 1\npaste"), "");
  EXPECT_EQ(text(), "two beta");
  // Removing "alpha" and inserting "two" make one entry, so a single undo reverses both.
  EXPECT_EQ(Kyundos->count(), 1u);
  undo();
  EXPECT_EQ(text(), "alpha beta");
  EXPECT_EQ(selection(), "0-5");
  undo();
  EXPECT_EQ(text(), "two beta");
}

TEST_F(FieldStyledClipboardTest, CutWithoutASelectionChangesNothing) {
  settext("keep");
  m_field->setscript("on textChanged\nglobal g\nput \"changed\" into g\nend textChanged\n");
  ASSERT_EQ(run("put empty into g\nselect after char 2 of field 1\ncut"), "");
  EXPECT_EQ(text(), "keep");
  // The handler would have left "changed" here, so an empty g shows that no textChanged was sent.
  EXPECT_EQ(m_harness.global("g"), "");
  EXPECT_TRUE(Kyundos->isempty());
}

TEST_F(FieldStyledClipboardTest, ThePasteKeyAndThePasteCommandEachSendTextChangedOnce) {
  settext("ab");
  m_field->setscript("on textChanged\nglobal g\nadd 1 to g\nend textChanged\n");
  // g is zeroed after the copy, so it counts only messages sent by the paste.
  ASSERT_EQ(run("select char 1 of field 1\ncopy\nput 0 into g\nselect after char 2 of field 1\npaste"), "");
  EXPECT_EQ(text(), "aba");
  EXPECT_EQ(m_harness.global("g"), "1");

  ASSERT_EQ(run("put 0 into g"), "");
  m_cards[0]->setfocus(m_field);
  m_field->selectindices(3, 3);
  const uint32_t kPasteKey = 0x1004FF04;
  EXPECT_TRUE(m_cards[0]->keydown("", kPasteKey));
  EXPECT_EQ(text(), "abaa");
  EXPECT_EQ(m_harness.global("g"), "1");

  // A paste that finds nothing to take changes nothing and says nothing.
  ASSERT_EQ(run("put 0 into g\nset the lockText of field 1 to true"), "");
  // The card still reports the key as handled although the locked field takes nothing.
  EXPECT_TRUE(m_cards[0]->keydown("", kPasteKey));
  EXPECT_EQ(text(), "abaa");
  EXPECT_EQ(m_harness.global("g"), "0");
}

TEST_F(FieldStyledClipboardTest, AMoveLandsInTheTextWithoutTheSelectionAndUndoesInOneStep) {
  settext("0123456789abcdeFGHIJklmnopqrst");
  m_field->seltext(10, 15, false, false);
  // The target offset 20 counts the text before the removal. Taking out the five characters at 10
  // to 15 shifts it to 15, so the moved text ends up selected at 15-20.
  ASSERT_TRUE(m_field->movetext(m_field->copyselection(), 20));
  EXPECT_EQ(text(), "0123456789FGHIJabcdeklmnopqrst");
  EXPECT_EQ(selection(), "15-20");
  ASSERT_EQ(Kyundos->count(), 1u);
  undo();
  EXPECT_EQ(text(), "0123456789abcdeFGHIJklmnopqrst");
  EXPECT_EQ(selection(), "10-15");
  undo();
  EXPECT_EQ(text(), "0123456789FGHIJabcdeklmnopqrst");
}

TEST_F(FieldStyledClipboardTest, ALockedFieldTakesNoPasteAndTheRingIsStillFreed) {
  settext("locked");
  KyEvalContext t_on;
  t_on.copychars("true", 4);
  ASSERT_EQ(m_field->setprop(0, kKyPropertyLockText, t_on, false), kKyExecStatusNormal);
  m_field->seltext(0, 0, false, false);
  // The ring is built within the call and handed straight over, so the test keeps no handle to it;
  // the refusal shows as a false result.
  EXPECT_FALSE(m_field->insertparagraphs(m_field->texttoparagraphs(KyStringSliceFromCString("x"), false)));
  EXPECT_EQ(text(), "locked");
}

TEST_F(FieldStyledClipboardTest, ListFieldsCopyEveryHilitedLineWhole) {
  settext("a1\nb2\nc3\nd4");
  ASSERT_EQ(run("set the listBehavior of field 1 to true\nset the multipleHilites of field 1 to true\n"
                "set the noncontiguousHilites of field 1 to true\nset the hilitedLines of field 1 to \"1,3\""),
            "");
  std::string t_lines;
  {
    KyParagraphRing t_copy = m_field->copyselection();
    ASSERT_FALSE(t_copy.empty());
    for (KyParagraph *p : t_copy) t_lines += std::to_string(p->gettextlength()) + ";";
  }
  EXPECT_EQ(t_lines, "2;2;");
  ASSERT_TRUE(m_field->copytext());
  // The plain form joins the two lines with a line break and skips the unhilited line between
  // them.
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "a1\nc3");
}

}  // namespace

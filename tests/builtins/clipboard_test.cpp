// copy, cut and paste run as script over a stack with two cards and a
// field, with the clipboard in memory: objects go to the clipboard as a
// pickle and come back as new objects, straight copies land on another
// card, and the refused forms fail with their numbers or results.
#include <gtest/gtest.h>

#include <string>

#include "core/eval_context.h"
#include "core/geometry.h"
#include "objects/interface_state.h"
#include "support/clipboard_stack_fixture.h"
#include "text/field.h"

namespace {

class ClipboardCommandsTest : public KyClipboardStackTest {
 protected:
  void SetUp() override {
    KyClipboardStackTest::SetUp();
    if (HasFatalFailure()) return;
    m_stack = newstack("Clips", m_cards);
    // Pasted controls go onto the card of an open top-level stack.
    m_stack->setmode(kKyStackModeToplevel);
    m_stack->KyObject::open();
    KyField *t_field = new KyField();
    t_field->setname("Alpha");
    t_field->setidfield(m_stack->newid());
    t_field->setrect(KyRectangleSet(10, 10, 200, 100));
    m_stack->appendcontrol(t_field);
    t_field->setparent(m_cards[0]);
    ASSERT_NE(m_cards[0]->newcontrol(t_field), nullptr);
    EXPECT_TRUE(t_field->settext(0, KyStringSliceFromCString("hello"), false));
  }

  void TearDown() override {
    Kyactivefield = nullptr;
    KyClipboardStackTest::TearDown();
  }

  std::string value(const std::string &p_expression) {
    run("put " + p_expression + " into g");
    return m_harness.global("g");
  }

  KyStack *m_stack = nullptr;
  KyCard *m_cards[2] = {};
};

TEST_F(ClipboardCommandsTest, CopiedObjectsPasteBackAsNewObjects) {
  KyScriptOutcome t_out = run("copy field \"Alpha\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the clipboard"), "objects");
  EXPECT_TRUE(Kyclipboarddata->contains(kKyTransferTypeObjects, false));
  t_out = run("paste\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_out.result, "");
  std::string t_id = m_harness.global("g");
  EXPECT_NE(t_id.find("field id"), std::string::npos) << t_id;
  EXPECT_EQ(value("the number of fields"), "2");
  EXPECT_EQ(value("field 2"), "hello");
  EXPECT_NE(value("the id of field 2"), value("the id of field 1"));
}

TEST_F(ClipboardCommandsTest, CutObjectsLeaveTheCardAndStayOnTheClipboard) {
  KyScriptOutcome t_out = run("cut field \"Alpha\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of fields"), "0");
  t_out = run("paste");
  EXPECT_EQ(value("the number of fields"), "1");
  EXPECT_EQ(value("field 1"), "hello");
}

TEST_F(ClipboardCommandsTest, CopyAloneCopiesTheSelectedObjects) {
  run("copy");
  EXPECT_EQ(value("the clipboard"), "");
  run("set the selected of field \"Alpha\" to true\ncut");
  EXPECT_EQ(value("the number of fields"), "0");
  EXPECT_EQ(value("the clipboard"), "objects");
}

TEST_F(ClipboardCommandsTest, ACopyToAnotherCardLeavesItsIdInIt) {
  KyScriptOutcome t_out = run("copy field \"Alpha\" to card 2\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_NE(m_harness.global("g").find("field id"), std::string::npos) << m_harness.global("g");
  EXPECT_EQ(value("the number of fields of card 2"), "1");
  // A cut to a destination leaves the object where it is.
  run("cut field \"Alpha\" to card 2");
  EXPECT_EQ(value("the number of fields of card 1"), "1");
  EXPECT_EQ(value("the number of fields of card 2"), "1");
  // Nothing went to the clipboard, which has never held anything.
  EXPECT_EQ(value("the clipboard"), "");
}

TEST_F(ClipboardCommandsTest, RefusedFormsFailWithTheirNumbers) {
  struct Case {
    const char *statements;
    const char *error;
  } const t_cases[] = {
      {"copy card 1 to field \"Alpha\"", "124,"},
      {"copy field \"Alpha\" to card 9", "125,"},
      {"copy field \"Nope\"", "126,"},
      {"cut char 1 of field 1 and char 2 of field 1", "640,"},
  };
  for (const Case &t_case : t_cases) {
    KyScriptOutcome t_out = run(t_case.statements);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.statements;
    // The command's own number, after the chunk's where it failed first.
    EXPECT_NE(("\n" + t_out.execerrors).find(std::string("\n") + t_case.error), std::string::npos)
        << t_case.statements << ": " << t_out.execerrors;
  }
  EXPECT_EQ(value("the number of fields"), "1");
}

TEST_F(ClipboardCommandsTest, EmptyClipboardsAndUnwritableOnesAreResults) {
  KyScriptOutcome t_out = run("paste\nput \"on\" into g");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal);
  EXPECT_EQ(t_out.result, "can't paste (empty clipboard or locked destination)");
  EXPECT_EQ(m_harness.global("g"), "on");
  // Nothing selected: the clipboard is left as it was.
  t_out = run("copy");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal);
  EXPECT_EQ(value("the clipboard"), "");

  // A picture alone becomes an image, but not one that cannot be decoded.
  run("set the clipboardData[\"image\"] to \"GIF89a...\"");
  t_out = run("paste");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal);
  EXPECT_EQ(t_out.result, "can't paste (empty clipboard or locked destination)");
  EXPECT_EQ(value("the number of images"), "0");

  m_screen.m_refuse = true;
  t_out = run("cut field \"Alpha\"");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal);
  EXPECT_EQ(t_out.result, "unable to write to clipboard");
  EXPECT_EQ(value("the number of fields"), "1");
}


// Field text goes to the clipboard as text and comes back into the active
// field's selection; the closed field of another card is left alone.
class FieldClipboardTest : public ClipboardCommandsTest {
 protected:
  void SetUp() override {
    ClipboardCommandsTest::SetUp();
    m_field = static_cast<KyField *>(m_stack->getcontrols());
    m_field->open();
    EXPECT_TRUE(m_field->settext(0, KyStringSliceFromCString("hello world\nsecond line"), false));
  }
  void TearDown() override {
    while (m_field->isopen()) m_field->close();
    ClipboardCommandsTest::TearDown();
  }
  std::string text() {
    KyEvalContext t_text;
    EXPECT_TRUE(m_field->exporttext(0, false, t_text));
    return std::string(t_text.gettextorempty().chars, t_text.gettextorempty().length);
  }
  KyField *m_field = nullptr;
};

TEST_F(FieldClipboardTest, CopyCutAndPasteMoveFieldText) {
  struct Case {
    const char *statements;
    const char *text;       // the field's text afterwards
    const char *clipboard;  // the clipboard's text afterwards
  } const t_cases[] = {
      {"copy char 1 to 5 of field \"Alpha\"", "hello world\nsecond line", "hello"},
      {"cut char 7 to 11 of field 1", "hello \nsecond line", "world"},
      // Over two paragraphs, line end included.
      {"cut char 10 to 16 of field 1", "hello wornd line", "ld\nseco"},
      {"select char 1 to 5 of field 1\ncopy", "hello world\nsecond line", "hello"},
      {"select char 1 to 6 of field 1\ncut", "world\nsecond line", "hello "},
      // Paste replaces the selection and leaves the caret after it.
      {"set the clipboardData[\"text\"] to \"HEY\"\nselect char 1 to 5 of field 1\npaste\npaste",
       "HEYHEY world\nsecond line", "HEY"},
      {"set the clipboardData[\"text\"] to \"one\" & return & \"two\"\nselect after char 5 of field 1\npaste",
       "helloone\ntwo world\nsecond line", "one\ntwo"},
  };
  for (const Case &t_case : t_cases) {
    run("set the clipboardData[\"text\"] to empty");
    EXPECT_TRUE(m_field->settext(0, KyStringSliceFromCString("hello world\nsecond line"), false));
    KyScriptOutcome t_out = run(t_case.statements);
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.statements << ": " << t_out.execerrors;
    EXPECT_EQ(text(), t_case.text) << t_case.statements;
    EXPECT_EQ(value("the clipboardData[\"text\"]"), t_case.clipboard) << t_case.statements;
  }
}

TEST_F(FieldClipboardTest, NothingSelectedOrLockedChangesNothing) {
  run("set the clipboardData[\"text\"] to \"kept\"");
  // A caret only: cut and copy leave both the text and the clipboard.
  KyScriptOutcome t_out = run("select after char 3 of field 1\ncut\ncopy");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(text(), "hello world\nsecond line");
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "kept");
  // lockText refuses the paste with the paste's result.
  run("select char 1 to 5 of field 1\nset the lockText of field 1 to true");
  t_out = run("paste");
  EXPECT_EQ(t_out.result, "can't paste (empty clipboard or locked destination)");
  EXPECT_EQ(text(), "hello world\nsecond line");
  // traversalOn false: nothing can be selected, so a copy of a range
  // leaves the clipboard.
  run("set the traversalOn of field 1 to false");
  t_out = run("copy char 1 to 5 of field 1");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "kept");
}

}  // namespace

// A stack of two cards showing one field (rect 10,10,200,100), whose
// script-level tests set the text, run statements and read the text back,
// with the field open on the first card when asked. The stack records the
// areas its controls ask to redraw.
#ifndef KY_TESTS_TEXT_FIELD_SCRIPT_FIXTURE_H
#define KY_TESTS_TEXT_FIELD_SCRIPT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eval_context.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/script_harness.h"
#include "text/field.h"
#include "text_fixture.h"

class RedrawRecordingStack : public KyStack {
 public:
  void dirtyrect(const KyRectangle &p_rect) override { dirty.push_back(p_rect); }
  std::vector<KyRectangle> dirty;
};

class FieldScriptTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }

  void SetUp() override {
    m_stack = new RedrawRecordingStack();
    m_stack->setname("Chunks");
    Kydefaultstack = m_stack;
    for (KyCard *&t_card : m_cards) {
      t_card = new KyCard();
      t_card->setidfield(m_stack->newid());
      m_stack->appendcard(t_card);
    }
    m_stack->setcurrentcardonly(m_cards[0]);
    m_field = addfield();
  }
  void TearDown() override {
    while (m_field->isopen()) m_field->close();
    delete m_stack;
    Kydefaultstack = nullptr;
  }

  KyField *addfield() {
    KyField *t_field = new KyField();
    t_field->setidfield(m_stack->newid());
    t_field->setrect(KyRectangleSet(10, 10, 200, 100));
    EXPECT_TRUE(t_field->setfontattrs("DejaVu Sans", 12, kKyTextStylePlain));
    m_stack->appendcontrol(t_field);
    t_field->setparent(m_stack);
    for (KyCard *t_card : m_cards) EXPECT_NE(t_card->newcontrol(t_field), nullptr);
    return t_field;
  }

  void settext(const std::string &p_text, KyField *p_field = nullptr) {
    KyEvalContext t_value;
    t_value.copychars(p_text.data(), static_cast<uint32_t>(p_text.size()));
    EXPECT_EQ((p_field != nullptr ? p_field : m_field)->setprop(0, kKyPropertyText, t_value, false),
              kKyExecStatusNormal);
  }
  // Runs the statements; answers "" or the execution errors.
  std::string run(const std::string &p_statements) {
    EXPECT_TRUE(m_harness.load("on runit\nglobal g\n" + p_statements + "\nend runit\n")) << m_harness.parseerrors();
    KyScriptOutcome t_out = m_harness.call("runit");
    m_result = t_out.result;
    if (t_out.status != kKyExecStatusNormal) return "<error " + t_out.execerrors + ">";
    return "";
  }
  // The value of an expression.
  std::string value(const std::string &p_expression) {
    const std::string t_errors = run("put " + p_expression + " into g");
    if (!t_errors.empty()) return t_errors;
    return m_harness.global("g");
  }
  std::string text(uint32_t p_card = 0, KyField *p_field = nullptr) {
    KyEvalContext t_value;
    EXPECT_EQ((p_field != nullptr ? p_field : m_field)->getprop(p_card, kKyPropertyText, t_value, false),
              kKyExecStatusNormal);
    return std::string(t_value.getstring().chars, t_value.getstring().length);
  }
  std::string prop(KyPropertyCode p_which) {
    KyEvalContext t_value;
    EXPECT_EQ(m_field->getprop(0, p_which, t_value, false), kKyExecStatusNormal);
    return std::string(t_value.gettextorempty().chars, t_value.gettextorempty().length);
  }

  // Opens the field with the text and the caret (or a selection from
  // p_anchor) at byte indices, freshly focused on the card.
  void startediting(const std::string &p_text, uint32_t p_anchor, uint32_t p_caret) {
    settext(p_text);
    m_field->open();
    m_cards[0]->setfocus(nullptr);
    m_cards[0]->setfocus(m_field);
    m_field->selectindices(p_anchor, p_caret);
    m_field->placecaret(false, true);
  }
  // "start,end" of the selection, or the caret alone.
  std::string where() {
    uint32_t s = 0, e = 0;
    if (m_field->selectedrange(false, s, e, true) && e > s) return std::to_string(s) + "," + std::to_string(e);
    return std::to_string(m_field->getcaretindex());
  }

  KyScriptHarness m_harness;
  RedrawRecordingStack *m_stack = nullptr;
  KyCard *m_cards[2] = {};
  KyField *m_field = nullptr;
  std::string m_result;
};

#endif

// A stack with one field on its card, for the text interchange tests:
// scripts read and set the field's text forms, and the tests shape its
// paragraphs directly where no script form exists.
#ifndef KY_TESTS_TEXT_INTERCHANGE_FIXTURE_H
#define KY_TESTS_TEXT_INTERCHANGE_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/script_harness.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text_fixture.h"

class InterchangeTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TextSuiteFinalize(); }

  void SetUp() override {
    m_stack = new KyStack();
    m_stack->setname("Interchange");
    Kydefaultstack = m_stack;
    m_card = new KyCard();
    m_card->setidfield(m_stack->newid());
    m_stack->appendcard(m_card);
    m_stack->setcurrentcardonly(m_card);
    m_field = new KyField();
    m_field->setidfield(m_stack->newid());
    m_field->setrect(KyRectangleSet(10, 10, 200, 100));
    m_stack->appendcontrol(m_field);
    m_field->setparent(m_stack);
    ASSERT_NE(m_card->newcontrol(m_field), nullptr);
    if (Kyexecerrors != nullptr) Kyexecerrors->clear();
  }
  void TearDown() override {
    delete m_stack;
    Kydefaultstack = nullptr;
  }

  // Runs the statements in a handler; the errors when it fails, else "".
  std::string run(const std::string &p_statements) {
    EXPECT_TRUE(m_harness.load("on runit\nglobal g, h\n" + p_statements + "\nend runit\n")) << m_harness.parseerrors();
    KyScriptOutcome t_out = m_harness.call("runit");
    return t_out.status != kKyExecStatusNormal ? "<error " + t_out.execerrors + ">" : "";
  }
  std::string get(KyPropertyCode p_which, bool p_effective = false) {
    KyEvalContext t_value;
    EXPECT_EQ(m_field->getprop(0, p_which, t_value, p_effective), kKyExecStatusNormal);
    return std::string(t_value.gettextorempty().chars, t_value.gettextorempty().length);
  }
  void set(KyPropertyCode p_which, const std::string &p_text) {
    KyEvalContext t_value;
    t_value.copychars(p_text.data(), static_cast<uint32_t>(p_text.size()));
    EXPECT_EQ(m_field->setprop(0, p_which, t_value, false), kKyExecStatusNormal);
  }
  KyParagraph *paragraph(uint32_t p_index) {
    KyParagraph *p = m_field->getparagraphs(0);
    while (p_index-- > 0) p = p->next();
    return p;
  }
  uint32_t paragraphcount() {
    uint32_t n = 0;
    KyParagraph *t_first = m_field->getparagraphs(0), *p = t_first;
    do {
      n++;
      p = p->next();
    } while (p != t_first);
    return n;
  }
  void setattr(uint32_t p_paragraph, KyPropertyCode p_which, const char *p_value) {
    EXPECT_TRUE(paragraph(p_paragraph)->setattribute(p_which, KyStringSliceFromCString(p_value)));
  }
  // Sets a character property over [start, end) of a paragraph.
  void setatts(uint32_t p_paragraph, uint32_t p_start, uint32_t p_end, uint16_t p_property, const char *p_text,
               uint32_t p_number = 0) {
    paragraph(p_paragraph)->setatts(p_start, p_end, p_property, p_text, p_number, nullptr);
  }

  KyScriptHarness m_harness;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyField *m_field = nullptr;
};

// A fixture file of tests/data as bytes ("" when it cannot be read).
inline std::string ReadTestData(const char *p_name) {
  std::ifstream t_file(std::string(KY_TEST_DATA_DIR) + "/" + p_name, std::ios::binary);
  std::stringstream t_bytes;
  t_bytes << t_file.rdbuf();
  return t_bytes.str();
}

inline std::string U16(const std::u16string &p_text) {
  return std::string(reinterpret_cast<const char *>(p_text.data()), p_text.size() * 2);
}

#endif

// Graphics copied, pasted and cut through the clipboard by script: the
// pasted graphic keeps its points, gradient and label.
#include <gtest/gtest.h>

#include <string>

#include "support/editing_stack_fixture.h"

namespace {

class GraphicClipboardTest : public KyEditingStackTest {
 protected:
  // Lets a script work out the expression into the global g and returns that as text, so the
  // checks see what a script would see.
  std::string value(const std::string &p_expression) {
    run("put " + p_expression + " into g");
    return m_harness.global("g");
  }
};

TEST_F(GraphicClipboardTest, CopiedGraphicPastesWhole) {
  KyScriptOutcome t_out = run(
      "create graphic \"G\"\nset the style of graphic \"G\" to \"curve\"\n"
      "set the points of graphic \"G\" to \"1,2\" & return & \"30,40\" & return & \"55,9\"\n"
      "set the strokeGradient[\"type\"] of graphic \"G\" to \"spiral\"\n"
      "set the label of graphic \"G\" to \"curly\"\ncopy graphic \"G\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // Paste goes to the current card. m_cards counts from 0, so this is the card the script calls
  // card 2.
  m_stack->setcurrentcardonly(m_cards[1]);
  t_out = run("paste");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of graphics of card 2"), "1");
  EXPECT_EQ(value("the points of graphic 1 of card 2"), "1,2\n30,40\n55,9");
  // The && joins both values with a single space, so one comparison covers gradient and label.
  EXPECT_EQ(value("the strokeGradient[\"type\"] of graphic 1 of card 2 && the label of graphic 1 of card 2"),
            "spiral curly");
  t_out = run("cut graphic 1 of card 2");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of graphics of card 2"), "0");
  // The original is still on card 1, since it was copied and not cut, and deleting it has to work
  // after the copy is gone.
  t_out = run("delete graphic 1 of card 1");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of graphics of card 1"), "0");
}

}  // namespace

// The object editing commands run as script over a default stack of two
// cards with the templates made, without a user interface: what they make,
// where it lands, what "it" holds, and the errors of the refused forms.
#include <gtest/gtest.h>

#include <string>

#include "builtins/builtins.h"
#include "builtins/object_edit.h"
#include "core/error_list.h"
#include "core/geometry.h"
#include "core/screen.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/templates.h"
#include "objects/undo_list.h"
#include "core/engine_start.h"
#include "script/transfer.h"
#include "support/clipboard_screen.h"
#include "support/script_harness.h"
#include "text/fonts.h"

namespace {

class ObjectEditTest : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    KyFontFinalize();
    KyGfxFinalize();
  }

  void SetUp() override {
    KyBuiltinsRegister();
    m_saved_noui = Kynoui;
    Kynoui = true;
    m_saved_screen = Kyscreen;
    Kyscreen = &m_screen;
    ASSERT_TRUE(KyTransferBoardsCreate());
    KySelectionListsReset();
    Kydispatcher = new KyDispatcher();
    KyStackListsInitialize();
    Kytemplatestack = new KyStack();
    Kytemplatecard = new KyCard();
    Kytemplategroup = new KyGroup();
    KyObjectEditMakeTemplates();
    m_stack = new KyStack();
    m_stack->setname("Edits");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    Kydefaultstack = m_stack;
    for (KyCard *&t_card : m_cards) {
      t_card = new KyCard();
      t_card->setidfield(m_stack->newid());
      m_stack->appendcard(t_card);
    }
    m_stack->setcurrentcardonly(m_cards[0]);
    m_stack->setrect(KyRectangleSet(0, 0, 400, 300));
    for (KyCard *t_card : m_cards) t_card->setrect(KyRectangleSet(0, 0, 400, 300));
    m_stack->setmode(kKyStackModeToplevel);
    m_stack->KyObject::open();
  }

  void TearDown() override {
    KySelectionListsReset();
    KyObjectEditDestroyTemplates();
    delete Kytemplatestack;
    delete Kytemplatecard;
    delete Kytemplategroup;
    Kytemplatestack = nullptr;
    Kytemplatecard = nullptr;
    Kytemplategroup = nullptr;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    KyStackListsFinalize();
    Kydefaultstack = nullptr;
    KyTransferBoardsDestroy();
    Kyscreen = m_saved_screen;
    Kynoui = m_saved_noui;
  }

  KyScriptOutcome run(const std::string &p_statements) {
    EXPECT_TRUE(m_harness.load("on runit\nglobal g\n" + p_statements + "\nend runit\n")) << m_harness.parseerrors();
    return m_harness.call("runit");
  }

  // The numbers of the parse errors of a line that should not parse.
  std::string parseerrors(const std::string &p_statement) {
    EXPECT_FALSE(m_harness.load("on runit\n" + p_statement + "\nend runit\n")) << p_statement;
    return " " + codes(m_harness.parseerrors()) + " ";
  }

  std::string value(const std::string &p_expression) {
    KyScriptOutcome t_out = run("put " + p_expression + " into g");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << p_expression << ": " << t_out.execerrors;
    return m_harness.global("g");
  }

  // The number of the first error line: the command's own.
  static std::string first(const std::string &p_errors) { return p_errors.substr(0, p_errors.find(',')); }

  // The numbers of the error lines, blank separated.
  static std::string codes(const std::string &p_errors) {
    std::string t_codes;
    size_t t_at = 0;
    while (t_at < p_errors.size()) {
      size_t t_end = p_errors.find('\n', t_at);
      if (t_end == std::string::npos) t_end = p_errors.size();
      std::string t_line = p_errors.substr(t_at, t_end - t_at);
      if (!t_codes.empty()) t_codes += " ";
      t_codes += t_line.substr(0, t_line.find(','));
      t_at = t_end + 1;
    }
    return t_codes;
  }

  KyScriptHarness m_harness;
  KyClipboardScreen m_screen;
  KyScreen *m_saved_screen = nullptr;
  bool m_saved_noui = false;
  KyStack *m_stack = nullptr;
  KyCard *m_cards[2] = {};
};

TEST_F(ObjectEditTest, CreateMakesControlsOnTheCurrentCardWithTheirIdsInIt) {
  KyScriptOutcome t_out = run("create button \"Go\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), value("the long id of button \"Go\""));
  EXPECT_NE(m_harness.global("g").find("button id"), std::string::npos);
  t_out = run("new field \"Notes\"\ncreate scrollbar\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_NE(m_harness.global("g").find("scrollbar id"), std::string::npos);
  EXPECT_EQ(value("the number of buttons"), "1");
  EXPECT_EQ(value("the number of fields"), "1");
  EXPECT_EQ(value("the number of scrollbars of card 1"), "1");
  EXPECT_EQ(value("the number of controls of card 2"), "0");
  // Never placed, the template's copies are centred on the card.
  const KyRectangle &t_card = m_cards[0]->getrect();
  const int t_width = std::stoi(value("the width of button 1"));
  EXPECT_EQ(value("the left of button 1"), std::to_string((t_card.width - t_width) / 2));
}

TEST_F(ObjectEditTest, CreateInvisibleLeavesTheTemplateVisible) {
  KyScriptOutcome t_out = run("create invisible button \"Hid\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the visible of button \"Hid\""), "false");
  EXPECT_TRUE(Kytemplatebutton->getflag(kKyObjectFlagVisible));
  run("create button \"Shown\"");
  EXPECT_EQ(value("the visible of button \"Shown\""), "true");
}

TEST_F(ObjectEditTest, CreateInAGroupAndTheRefusedContainers) {
  ASSERT_EQ(run("create group \"Box\"").status, kKyExecStatusNormal);
  KyScriptOutcome t_out = run("create button \"Inside\" in group \"Box\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons of group \"Box\""), "1");
  EXPECT_EQ(value("the short name of the owner of button \"Inside\""), "Box");

  t_out = run("create button in card 1");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(first(t_out.execerrors), "131");
}

TEST_F(ObjectEditTest, NewCardCopiesTheTemplateAndACantModifyStackRefuses) {
  KyScriptOutcome t_out = run("new card \"Third\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of cards"), "3");
  EXPECT_EQ(value("the short name of this card"), "Third");
  EXPECT_EQ(value("the number of this card"), "2");

  m_stack->setflag(true, kKyStackFlagCantModify);
  t_out = run("new card");
  EXPECT_EQ(first(t_out.execerrors), "134");
  t_out = run("create button");
  EXPECT_EQ(first(t_out.execerrors), "134");
  m_stack->setflag(false, kKyStackFlagCantModify);
  EXPECT_EQ(value("the number of cards"), "3");
}

TEST_F(ObjectEditTest, CreateStackOpensANewMainStackAndKeepsTheDefault) {
  KyScriptOutcome t_out = run("create stack \"Fresh\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(Kydefaultstack, m_stack);
  EXPECT_EQ(value("the number of cards of stack \"Fresh\""), "1");
  EXPECT_EQ(value("the mainStack of stack \"Fresh\""), "Fresh");
  t_out = run("create invisible stack \"Quiet\" with stack \"Fresh\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the visible of stack \"Quiet\""), "false");
  EXPECT_TRUE(Kytemplatestack->getflag(kKyObjectFlagVisible));

  t_out = run("create script only stack \"Lib\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the visible of stack \"Lib\""), "false");
  EXPECT_EQ(value("the number of cards of stack \"Lib\""), "1");
}

TEST_F(ObjectEditTest, ImageGraphicPlayerAndEpsAreNotAvailableYet) {
  for (const char *t_type : {"image", "graphic", "player", "eps"}) {
    KyScriptOutcome t_out = run(std::string("create ") + t_type);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_type;
    EXPECT_EQ(first(t_out.execerrors), "900") << t_type;
  }
}

TEST_F(ObjectEditTest, ParseErrorsOfTheObjectForms) {
  struct Case {
    const char *statement;
    const char *code;
  };
  const Case t_cases[] = {
      {"create", "71"},
      {"create invisible", "71"},
      {"create 12", "70"},
      {"create line", "67"},
      {"create script stack", "67"},
      {"create script only button", "67"},
      {"create script only stack \"x\" in group 1", "67"},
      {"create button \"x\" in", "65"},
  };
  for (const Case &t_case : t_cases)
    EXPECT_NE(parseerrors(t_case.statement).find(std::string(" ") + t_case.code + " "), std::string::npos)
        << t_case.statement << ": " << m_harness.parseerrors();
}

}  // namespace

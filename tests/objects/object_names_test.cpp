/*
 * Checks the text that objects answer for their name and id properties, and what happens when
 * script text is run or evaluated with an object as its context. The tests build on the message
 * path fixture, where a button lies in a group, on a card, in the stack "Main", and the long forms
 * spell out that chain of owners. Handlers placed on the card or the stack show how far a message
 * or a function call travels from the object it starts in. The target, the results of scripts and
 * both error lists are global, so the tests also check what a run leaves there.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/eval_context.h"
#include "objects/message_path_fixture.h"

namespace {

// A refused property and a value that cannot become text give two different markers, so neither
// can pass for a real answer. The text is built from pointer and length and needs no terminator.
std::string NameProp(KyObject *p_object, KyPropertyCode p_which) {
  KyEvalContext t_value;
  if (!KyObjectGetNameProp(p_object, p_which, t_value)) return "<false>";
  if (!t_value.ensurestring()) return "<no text>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

using ObjectNamesTest = MessagePathTest;

TEST_F(ObjectNamesTest, NameAndIdForms) {
  // Without a name the button falls back to its id, even for the name and short name. The group
  // below keeps its name and shows the quoted forms.
  button->setname(static_cast<KyName *>(nullptr));
  button->setidfield(1003);
  const std::string t_card = "card id 1002 of stack \"Main\"";
  struct {
    KyObject *object;
    KyPropertyCode code;
    std::string text;
  } t_cases[] = {
      {button, kKyPropertyName, "button id 1003"},
      {button, kKyPropertyShortName, "button id 1003"},
      {button, kKyPropertyAbbreviatedName, "button id 1003"},
      {button, kKyPropertyLongName, "button id 1003 of group \"grp\" of " + t_card},
      {button, kKyPropertyId, "1003"},
      {button, kKyPropertyShortId, "1003"},
      {button, kKyPropertyAbbreviatedId, "button id 1003"},
      {button, kKyPropertyLongId, "button id 1003 of group id 1004 of " + t_card},
      {&group, kKyPropertyName, "group \"grp\""},
      {&group, kKyPropertyShortName, "grp"},
      {&group, kKyPropertyLongName, "group \"grp\" of " + t_card},
      {&card, kKyPropertyName, "card id 1002"},
  };
  for (auto &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    EXPECT_EQ(NameProp(t_case.object, t_case.code), t_case.text);
  }
  // The alternate id is no name form, so the getter returns false and leaves the reading of it to
  // others.
  EXPECT_EQ(NameProp(button, kKyPropertyAltId), "<false>");
}

TEST_F(ObjectNamesTest, TemplatesBackgroundsAndHyperCardAddressing) {
  // No parent and no id: the long id then names the template, while the long name falls back to id
  // 0.
  PathObject t_template(kKyObjectTypeButton, "button");
  EXPECT_EQ(NameProp(&t_template, kKyPropertyLongId), "the templateButton");
  EXPECT_EQ(NameProp(&t_template, kKyPropertyLongName), "button id 0");

  // A group placed directly on a stack is a background.
  PathObject t_background(kKyObjectTypeGroup, "group");
  t_background.setparent(&stack);
  t_background.setidfield(1010);
  EXPECT_EQ(NameProp(&t_background, kKyPropertyLongId), "bkgnd id 1010 of stack \"Main\"");
  t_background.setname("bar");
  EXPECT_EQ(NameProp(&t_background, kKyPropertyLongName), "bkgnd \"bar\" of stack \"Main\"");
  // The word "bkgnd" belongs to the long forms; the plain name still says "group".
  EXPECT_EQ(NameProp(&t_background, kKyPropertyName), "group \"bar\"");

  // The stack answers its own long forms where its class does.
  stack.m_long_form = "stack \"/tmp/main.qor\"";
  EXPECT_EQ(NameProp(&t_background, kKyPropertyLongId), "bkgnd id 1010 of stack \"/tmp/main.qor\"");

  // With this stack flag on, even the plain name tells where a control lies: directly on a card,
  // or inside a group.
  stack.setflag(true, kKyStackFlagHcAddressing);
  PathObject t_on_card(kKyObjectTypeButton, "button");
  t_on_card.setparent(&card);
  t_on_card.setname("OK");
  EXPECT_EQ(NameProp(&t_on_card, kKyPropertyName), "card button \"OK\"");
  EXPECT_EQ(NameProp(button, kKyPropertyName), "bkgnd button \"btn\"");
}

TEST_F(ObjectNamesTest, DoscriptRunsTextInTheObject) {
  EXPECT_EQ(button->doscript(KyStringSliceFromCString("")), kKyExecStatusNormal);
  card.setscript(Logger("card", "hello").c_str());
  // The text runs in the button, but "hello" is answered by the card's handler. The second line
  // shows that the run goes on after that message returns.
  EXPECT_EQ(button->doscript(KyStringSliceFromCString("hello\nput 3 into $gDone")), kKyExecStatusNormal);
  EXPECT_EQ(Log(), "card:hello ");
  EXPECT_EQ(harness.global("$gDone"), "3");
  EXPECT_EQ(Kytarget, nullptr);

  // A text that does not parse records nothing; one that fails leaves no
  // execution errors behind.
  EXPECT_EQ(button->doscript(KyStringSliceFromCString("put")), kKyExecStatusError);
  EXPECT_TRUE(Kyparseerrors->isempty());
  // Unlike the lone "put" above, this parses as a message and fails when it is sent.
  EXPECT_EQ(button->doscript(KyStringSliceFromCString("nosuchcommand")), kKyExecStatusError);
  EXPECT_TRUE(Kyexecerrors->isempty());
}

TEST_F(ObjectNamesTest, EvaluatingAnExpressionInAnObject) {
  KyEvalContext t_value;
  EXPECT_TRUE(KyObjectEvalExpression(button, KyStringSliceFromCString("1 + 2"), t_value));
  ASSERT_TRUE(t_value.ensurestring());
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "3");
  EXPECT_EQ(t_value.gethandlerlist(), nullptr);

  // The function lives in the stack's script, so the call from the button must climb the message
  // path to find it: 21 * 2 gives 42.
  stack.setscript("function twice x\nreturn x * 2\nend twice\n");
  EXPECT_TRUE(KyObjectEvalExpression(button, KyStringSliceFromCString("twice(21)"), t_value));
  ASSERT_TRUE(t_value.ensurestring());
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "42");

  // The first text breaks off in the middle of an expression, the second calls a function nobody
  // has. Both return false and leave the same message as the value.
  for (const char *t_bad : {"1 +", "nosuchfunction(1)"}) {
    SCOPED_TRACE(t_bad);
    KyEvalContext t_failed;
    EXPECT_FALSE(KyObjectEvalExpression(button, KyStringSliceFromCString(t_bad), t_failed));
    ASSERT_TRUE(t_failed.ensurestring());
    EXPECT_EQ(std::string(t_failed.getstring().chars, t_failed.getstring().length), "Error parsing expression\n");
  }
  Kyexecerrors->clear();
  Kyparseerrors->clear();
}

TEST_F(ObjectNamesTest, EditScriptGoesToTheCurrentCard) {
  // The stack's current card; the fixture keeps owning it.
  stack.appendcard(&card);
  card.setscript("on editScript a, b\nglobal gLog\nput a & \"|\" & b after gLog\nend editScript\n");
  KyObjectEditScript(&group, KyStringSliceFromCString("12"));
  // Must come before the fixture is torn down, or the stack would still list a card that it does
  // not own.
  stack.removecard(&card);
  EXPECT_EQ(Log(), "group id 1004 of card id 1002 of stack \"Main\"|12");
}

}  // namespace

// The object editing commands run as script over a default stack of two
// cards with the templates made, without a user interface: what they make,
// where it lands, what "it" holds, and the errors of the refused forms.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "builtins/object_edit.h"
#include "core/error_list.h"
#include "core/geometry.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "objects/undo_list.h"
#include "core/engine_start.h"
#include "support/editing_stack_fixture.h"
#include "support/deleted_objects.h"

namespace {

// The open main stack of that name, or null.
KyStack *FindStack(const char *p_name) {
  // getstacks() gives one member of a ring linked through next(). The walk tests that member first
  // and stops on coming back to it, so a name that is not there ends in null rather than an
  // endless loop.
  KyStack *t_stacks = Kydispatcher->getstacks();
  if (t_stacks == nullptr) return nullptr;
  KyStack *t_stack = t_stacks;
  do {
    if (strcmp(KyNameGetCString(t_stack->getname()), p_name) == 0) return t_stack;
    t_stack = static_cast<KyStack *>(t_stack->next());
  } while (t_stack != t_stacks);
  return nullptr;
}

// Helpers for tests that act through scripts and look at the outcome through more scripts. value()
// evaluates an expression by way of the script global g, the same global in which the tests keep
// "it", so a kept value has to be read before the next value() call. The error helpers reduce the
// harness's error text to its numbers, so that a test depends neither on positions nor on wording.
class ObjectEditTest : public KyEditingStackTest {
 protected:
  // The numbers of the parse errors of a line that should not parse.
  std::string parseerrors(const std::string &p_statement) {
    // The statement is wrapped in a handler of its own, and a script that does load is itself
    // reported as a failure. The blanks around the result let a caller search for " 71 " without
    // matching 710 or 671.
    EXPECT_FALSE(m_harness.load("on runit\n" + p_statement + "\nend runit\n")) << p_statement;
    return " " + codes(m_harness.parseerrors()) + " ";
  }

  std::string value(const std::string &p_expression) {
    KyScriptOutcome t_out = run("put " + p_expression + " into g");
    // A failing expression is reported with its errors but does not stop the test. The return
    // value is then whatever g holds, so a mismatch reported right after this one is usually only
    // its consequence.
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << p_expression << ": " << t_out.execerrors;
    return m_harness.global("g");
  }

  // The number of the first error line: the command's own.
  static std::string first(const std::string &p_errors) { return p_errors.substr(0, p_errors.find(',')); }

  // Whether one of the error lines has the number.
  static bool has(const std::string &p_errors, const std::string &p_code) {
    // Blanks on both sides of the list and of the number make this a match of whole numbers, also
    // for the first and the last one in the list.
    return (" " + codes(p_errors) + " ").find(" " + p_code + " ") != std::string::npos;
  }

  // The numbers of the error lines, blank separated.
  static std::string codes(const std::string &p_errors) {
    // Takes what stands before the first comma of each line: "131,2,5" and "134,3,1" on two lines
    // give "131 134". A line without a comma is taken whole, and empty input gives an empty
    // string.
    std::string t_codes;
    size_t t_at = 0;
    while (t_at < p_errors.size()) {
      size_t t_end = p_errors.find('\n', t_at);
      // The last line may lack its newline. Its end is then the end of the text, and t_end + 1
      // lies past the size, which ends the loop.
      if (t_end == std::string::npos) t_end = p_errors.size();
      std::string t_line = p_errors.substr(t_at, t_end - t_at);
      if (!t_codes.empty()) t_codes += " ";
      t_codes += t_line.substr(0, t_line.find(','));
      t_at = t_end + 1;
    }
    return t_codes;
  }

};

TEST_F(ObjectEditTest, CreateMakesControlsOnTheCurrentCardWithTheirIdsInIt) {
  KyScriptOutcome t_out = run("create button \"Go\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), value("the long id of button \"Go\""));
  EXPECT_NE(m_harness.global("g").find("button id"), std::string::npos);
  // "new" is taken like "create". Both statements set "it", so what reaches g is the id of the
  // scrollbar, the later of the two.
  t_out = run("new field \"Notes\"\ncreate scrollbar\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_NE(m_harness.global("g").find("scrollbar id"), std::string::npos);
  EXPECT_EQ(value("the number of buttons"), "1");
  EXPECT_EQ(value("the number of fields"), "1");
  EXPECT_EQ(value("the number of scrollbars of card 1"), "1");
  // No container was named, so the controls belong on the current card and the second card has to
  // stay empty.
  EXPECT_EQ(value("the number of controls of card 2"), "0");
  // Never placed, the template's copies are centred on the card.
  const KyRectangle &t_card = m_cards[0]->getrect();
  // The width is asked of the button instead of being written down, so the check survives a change
  // of the template's size. The division is an integer one: a button 81 wide on a card 400 wide
  // would be expected at 159.
  const int t_width = std::stoi(value("the width of button 1"));
  EXPECT_EQ(value("the left of button 1"), std::to_string((t_card.width - t_width) / 2));
}

TEST_F(ObjectEditTest, CreateMenuMakesAMenuBarButtonAndStackCopiesAGroup) {
  // The template is shared by later create commands. Its flags are remembered so that the check
  // below can show that the menu's style and flags went to the new button and not to the template.
  const uint32_t t_template_flags = Kytemplatebutton->getflags();
  KyScriptOutcome t_out = run("create menu \"File\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the style of button \"File\""), "rectangle");
  // The && operator joins with a blank, hence "true true" for the two properties.
  EXPECT_EQ(value("the opaque of button \"File\" && the showName of button \"File\""), "true true");
  EXPECT_EQ(Kytemplatebutton->getflags(), t_template_flags);

  // The group gets a field before it is used, so that the counts below show its contents being
  // copied along with the group itself.
  ASSERT_EQ(run("create group \"Box\"\ncreate field \"Inner\" in group \"Box\"").status, kKyExecStatusNormal);
  t_out = run("create stack \"Boxed\" in group \"Box\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of groups of stack \"Boxed\""), "1");
  EXPECT_EQ(value("the number of fields of stack \"Boxed\""), "1");
  EXPECT_EQ(value("the width of stack \"Boxed\""), value("the width of this stack"));
  // A button cannot be the source of a new stack. has() is used here because it accepts the number
  // on any of the error lines, where first() looks at the first line alone.
  t_out = run("create stack \"Lost\" in button \"File\"");
  EXPECT_TRUE(has(t_out.execerrors, "131")) << t_out.execerrors;
}

TEST_F(ObjectEditTest, CreateInvisibleLeavesTheTemplateVisible) {
  KyScriptOutcome t_out = run("create invisible button \"Hid\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the visible of button \"Hid\""), "false");
  // Asked of the template directly, then once more through a second button: if "invisible" had
  // been set on the template, later buttons would come out hidden as well.
  EXPECT_TRUE(Kytemplatebutton->getflag(kKyObjectFlagVisible));
  run("create button \"Shown\"");
  EXPECT_EQ(value("the visible of button \"Shown\""), "true");
}

TEST_F(ObjectEditTest, CreateInAGroupAndTheRefusedContainers) {
  ASSERT_EQ(run("create group \"Box\"").status, kKyExecStatusNormal);
  KyScriptOutcome t_out = run("create button \"Inside\" in group \"Box\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons of group \"Box\""), "1");
  // The count alone would not tell a direct child from a nested one, so the owner is asked for by
  // name too.
  EXPECT_EQ(value("the short name of the owner of button \"Inside\""), "Box");
  t_out = run("create group \"Nested\" in group \"Box\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the short name of the owner of group \"Nested\""), "Box");

  // A card is the owner when no container is given, yet naming one after "in" is refused, with the
  // same number as a button named as the source of a stack.
  t_out = run("create button in card 1");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(first(t_out.execerrors), "131");
}

TEST_F(ObjectEditTest, NewCardCopiesTheTemplateAndACantModifyStackRefuses) {
  KyScriptOutcome t_out = run("new card \"Third\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of cards"), "3");
  EXPECT_EQ(value("the short name of this card"), "Third");
  // The new card goes in behind the current one, not at the end: made while card 1 of 2 was
  // current, it becomes number 2 and the old second card number 3. It also becomes the current
  // card.
  EXPECT_EQ(value("the number of this card"), "2");

  // The flag stops cards and controls alike with 134. The count after it is cleared again is still
  // 3, so the refused "new card" left nothing behind.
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
  // Scripts resolve "this stack" and unqualified objects against the default stack. If creating a
  // stack moved it, the statements that follow would act on the new stack.
  EXPECT_EQ(Kydefaultstack, m_stack);
  EXPECT_EQ(value("the number of cards of stack \"Fresh\""), "1");
  // A stack that names itself as its mainStack is a main stack, not a substack of the default one.
  EXPECT_EQ(value("the mainStack of stack \"Fresh\""), "Fresh");
  t_out = run("create invisible stack \"Quiet\" with stack \"Fresh\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the visible of stack \"Quiet\""), "false");
  EXPECT_TRUE(Kytemplatestack->getflag(kKyObjectFlagVisible));

  // No "invisible" is given here: a script only stack is hidden by its kind, but it still gets one
  // card.
  t_out = run("create script only stack \"Lib\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the visible of stack \"Lib\""), "false");
  EXPECT_EQ(value("the number of cards of stack \"Lib\""), "1");
}

TEST_F(ObjectEditTest, GraphicAndPlayerAreNotAvailableYet) {
  // Both types get through the parser and are refused when the command runs, so the number is
  // looked for among the execution errors.
  for (const char *t_type : {"graphic", "player"}) {
    KyScriptOutcome t_out = run(std::string("create ") + t_type);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_type;
    EXPECT_EQ(first(t_out.execerrors), "900") << t_type;
  }
}

TEST_F(ObjectEditTest, CloneNamesTheCopyAndPlacesControlsAnOffsetAway) {
  ASSERT_EQ(run("create button \"B\"\nset the rect of button \"B\" to 10,20,90,43").status, kKyExecStatusNormal);
  KyScriptOutcome t_out = run("clone button \"B\"\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons"), "2");
  // The copy lies 32 to the right and 32 down: 10,20,90,43 becomes 42,52,122,75. All four edges
  // move by the same amount, so the size stays 80 by 23.
  EXPECT_EQ(value("the rect of button 2"), "42,52,122,75");
  EXPECT_EQ(m_harness.global("g"), value("the long id of button 2"));

  // "as" names the copy; the original keeps its name.
  t_out = run("clone invisible button \"B\" as \"C\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the short name of button 1"), "B");
  // The copy is number 3, above both buttons that were there, and not next to its original.
  EXPECT_EQ(value("the short name of button 3"), "C");
  EXPECT_EQ(value("the visible of button \"C\""), "false");

  // A stack copies through its records, which fields have.
  ASSERT_EQ(run("delete button 3 and button 2 and button 1\ncreate field \"Kept\"").status, kKyExecStatusNormal);
  t_out = run("clone this stack\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(Kydefaultstack, m_stack);
  // Without "as", the copy of a stack is named by putting "Copy of " before the original's name,
  // so the two can be told apart by name.
  EXPECT_EQ(m_harness.global("g"), value("the long id of stack \"Copy of Edits\""));
  EXPECT_EQ(value("the number of cards of stack \"Copy of Edits\""), "2");
  EXPECT_EQ(value("the number of fields of card 1 of stack \"Copy of Edits\""), "1");
  // Inside a copied stack the objects keep their ids. A control pasted within the same stack needs
  // a new one, as CopiedButtonPastesOntoAnotherCard checks.
  EXPECT_EQ(value("the id of field \"Kept\" of stack \"Copy of Edits\""), value("the id of field \"Kept\""));

  t_out = run("clone card 1");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of cards"), "3");
}

TEST_F(ObjectEditTest, GroupAndUngroupRoundTripsKeepTheGroupAndTheIds) {
  // "Top" is left out of the grouping, so the card still holds a control outside the group.
  ASSERT_EQ(run("create button \"A\"\ncreate field \"F\"\ncreate button \"Top\"").status, kKyExecStatusNormal);
  const std::string t_button = value("the id of button \"A\"");
  const std::string t_field = value("the id of field \"F\"");
  KyScriptOutcome t_out = run("group button \"A\" and field \"F\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of groups"), "1");
  EXPECT_EQ(value("the number of buttons of group 1"), "1");
  EXPECT_EQ(value("the short name of the owner of field \"F\""), value("the short name of group 1"));
  const std::string t_group = value("the id of group 1");
  // The name is set before ungrouping so that it can serve as a mark: finding "Pair" again below
  // shows that the old group came back with its properties and not as a fresh one.
  t_out = run("set the name of group 1 to \"Pair\"\nungroup group \"Pair\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of groups"), "0");
  EXPECT_EQ(value("the id of button \"A\""), t_button);
  EXPECT_EQ(value("the id of field \"F\""), t_field);
  t_out = run("group button \"A\" and field \"F\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // Grouping the same controls again brings back the group with its former id, so a reference by
  // id stays good across the round trip.
  EXPECT_EQ(value("the id of group 1"), t_group);
  EXPECT_EQ(value("the short name of group 1"), "Pair");
  // Ungrouping the selection, then grouping it again.
  t_out = run("ungroup group 1\ngroup");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the id of group 1"), t_group);
}

TEST_F(ObjectEditTest, RelayerMovesWithinAndBetweenOwners) {
  ASSERT_EQ(run("create button \"A\"\ncreate button \"B\"\ncreate button \"C\"").status, kKyExecStatusNormal);
  struct Case {
    const char *statement;
    const char *order;  // the short names of buttons 1 to 3
  };
  // The cases build on each other, each starting from the order the one before it left: A,B,C
  // becomes B,C,A, then A,B,C again, then B,A,C and so on. Buttons are numbered from back to
  // front, so "front" puts A last. A case added or moved changes what the later ones must expect.
  const Case t_cases[] = {
      {"relayer button \"A\" to front of this card", "B,C,A"},
      {"relayer button \"A\" to back of this card", "A,B,C"},
      {"relayer button \"A\" after button \"B\"", "B,A,C"},
      {"relayer button \"C\" before button \"B\"", "C,B,A"},
      {"relayer button \"A\" before layer 1", "A,C,B"},
      {"relayer button \"B\" before button \"C\"", "A,B,C"},
  };
  for (const Case &t_case : t_cases) {
    KyScriptOutcome t_out = run(t_case.statement);
    // Fatal, unlike in the table of failures below, because the later cases count on the order
    // this one should have produced.
    ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_case.statement << ": " << t_out.execerrors;
    EXPECT_EQ(value("the short name of button 1 & comma & the short name of button 2 & comma & "
                    "the short name of button 3"),
              t_case.order)
        << t_case.statement;
  }
  // Into a group and out onto the card again.
  ASSERT_EQ(run("group button \"B\"\nset the name of group 1 to \"G\"").status, kKyExecStatusNormal);
  // The table ended with A, B, C directly on the card, so A has to change its owner here and not
  // just its layer.
  KyScriptOutcome t_out = run("relayer button \"A\" to front of group \"G\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons of group \"G\""), "2");
  t_out = run("relayer button \"A\" to front of this card");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons of group \"G\""), "1");
  // Front of the card means above the whole group, so A ends on a higher layer than the group it
  // has just left.
  EXPECT_EQ(value("the layer of button \"A\" > the layer of group \"G\""), "true");

  struct Failure {
    const char *statement;
    const char *code;
  };
  // These leave the objects where they are, so their order does not matter. A layer past the last
  // one and a control on another card than the button's both give 768, while a layer that is not a
  // number gives 772.
  const Failure t_failures[] = {
      {"relayer group \"G\" to front of group \"G\"", "775"},
      {"relayer button \"A\" before layer 99", "768"},
      {"relayer button \"A\" before layer \"x\"", "772"},
      {"relayer button \"Z\" to back of this card", "769"},
      {"relayer this card to back of this card", "770"},
      {"relayer button \"A\" to back of button \"C\"", "767"},
      {"relayer button \"A\" before this card", "774"},
      {"relayer button \"A\" before button 1 of card 2", "768"},
  };
  for (const Failure &t_failure : t_failures) {
    KyScriptOutcome t_run = run(t_failure.statement);
    EXPECT_EQ(t_run.status, kKyExecStatusError) << t_failure.statement;
    EXPECT_TRUE(has(t_run.execerrors, t_failure.code)) << t_failure.statement << ": " << t_run.execerrors;
  }
}

TEST_F(ObjectEditTest, DeleteWithoutObjectsDeletesTheSelectionOneUndoStepEach) {
  // Layers are kept on the card being shown.
  m_cards[0]->open();
  ASSERT_EQ(run("create button \"A\"\ncreate button \"B\"\ncreate button \"Stay\"").status, kKyExecStatusNormal);
  const std::string t_id = value("the id of button \"B\"");
  KyScriptOutcome t_out = run("set the selected of button \"A\" to true\n"
                              "set the selected of button \"B\" to true\ndelete");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons"), "1");
  ASSERT_NE(Kyundos, nullptr);
  // Two objects were deleted and each has its own entry on the list, yet the single "undo" below
  // brings both back.
  EXPECT_EQ(Kyundos->count(), 2u);
  t_out = run("undo");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons"), "3");
  EXPECT_EQ(value("the id of button \"B\""), t_id);
  // The buttons return to their old layers beneath "Stay", not on top of it, and with their former
  // ids.
  EXPECT_EQ(value("the short name of button 1 && the short name of button 2 && the short name of button 3"),
            "A B Stay");
  // Named objects go without the undo list.
  t_out = run("delete button \"A\" and button \"B\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons"), "1");
  m_cards[0]->close();
}

TEST_F(ObjectEditTest, DeleteAloneTakesTheActiveFieldsSelectedTextFirst) {
  m_cards[0]->open();
  // Both a text selection and a selected button are present when delete runs. Characters 1 to 6
  // are "hello " with its blank, so "world" remains and the button must survive.
  ASSERT_EQ(run("create field \"T\"\nput \"hello world\" into field \"T\"\ncreate button \"Kept\"\n"
                "set the selected of button \"Kept\" to true\nselect char 1 to 6 of field \"T\"\ndelete")
                .status,
            kKyExecStatusNormal);
  EXPECT_EQ(value("field \"T\""), "world");
  EXPECT_EQ(value("the number of buttons"), "1");
  // Without a text selection the field is no longer active.
  run("select empty");
  EXPECT_EQ(Kyselected->count(), 0u);
  // With neither text nor objects selected, delete does nothing and still ends normally.
  EXPECT_EQ(run("delete").status, kKyExecStatusNormal);
  EXPECT_EQ(value("field \"T\""), "world");
  m_cards[0]->close();
}

TEST_F(ObjectEditTest, SelectReplacesOrExtendsTheObjectSelection) {
  // Only what is open can be selected.
  m_cards[0]->open();
  ASSERT_EQ(run("create button \"A\"\ncreate button \"B\"\ncreate field \"F\"").status, kKyExecStatusNormal);
  KyScriptOutcome t_out = run("select button \"A\" and field \"F\"");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(Kyselected->count(), 2u);
  EXPECT_EQ(value("the selected of field \"F\""), "true");
  // A new select drops what was selected before, so the count goes from 2 to 1. Several objects
  // are selected together by joining them with "and".
  run("select button \"B\"");
  EXPECT_EQ(Kyselected->count(), 1u);
  EXPECT_EQ(value("the selected of button \"A\""), "false");
  t_out = run("select button \"none\"");
  EXPECT_TRUE(has(t_out.execerrors, "524")) << t_out.execerrors;
  run("select empty");
  EXPECT_EQ(Kyselected->count(), 0u);
  m_cards[0]->close();
}

TEST_F(ObjectEditTest, RevertReadsTheSavedStackAgainAndKeepsOneWithoutAFile) {
  ASSERT_EQ(run("create stack \"Saved\"").status, kKyExecStatusNormal);
  KyStack *t_saved = FindStack("Saved");
  ASSERT_NE(t_saved, nullptr);
  // mkdtemp() writes the name it made over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char t_folder[] = "/tmp/object_edit_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  const std::string t_path = std::string(t_folder) + "/saved.ky";
  // Saved before the button is made: the file holds a stack without buttons, which is what tells
  // the reverted stack from the edited one.
  ASSERT_EQ(Kydispatcher->savestackfile(t_saved, t_path.c_str()), kKyDispatcherFileDone);
  // "create button" works on the default stack, so that is switched for this one statement and put
  // back before the checks.
  Kydefaultstack = t_saved;
  ASSERT_EQ(run("create button \"Unsaved\"").status, kKyExecStatusNormal);
  Kydefaultstack = m_stack;
  EXPECT_EQ(value("the number of buttons of stack \"Saved\""), "1");

  // revert names no stack and takes Kytopstack. The checks after it go by the stack's name and no
  // longer through t_saved.
  Kytopstack = t_saved;
  KyScriptOutcome t_out = run("revert");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons of stack \"Saved\""), "0");
  Kytopstack = nullptr;
  DestroyDeletedObjects();

  ASSERT_EQ(run("create stack \"Never saved\"").status, kKyExecStatusNormal);
  Kytopstack = FindStack("Never saved");
  ASSERT_NE(Kytopstack, nullptr);
  Kydefaultstack = Kytopstack;
  ASSERT_EQ(run("create button \"Kept\"").status, kKyExecStatusNormal);
  Kydefaultstack = m_stack;
  t_out = run("revert");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // Having no file is not an execution error: the command ends normally, tells the reason in the
  // result, and leaves the unsaved button in place.
  EXPECT_EQ(t_out.result, "can't revert a stack that has no file");
  EXPECT_EQ(value("the number of buttons of stack \"Never saved\""), "1");

  // The home stack is never reverted.
  Kyhomestack = m_stack;
  Kytopstack = m_stack;
  t_out = run("revert");
  EXPECT_EQ(first(t_out.execerrors), "512");
  // Both are globals that outlast this test, so they are cleared to keep them from pointing at its
  // stack afterwards.
  Kytopstack = nullptr;
  Kyhomestack = nullptr;
  // The file goes first, since rmdir() removes a directory only when it is empty.
  unlink(t_path.c_str());
  rmdir(t_folder);
}

TEST_F(ObjectEditTest, CopiedButtonPastesOntoAnotherCard) {
  ASSERT_EQ(run("create button \"P\"\ncopy button \"P\"").status, kKyExecStatusNormal);
  // Paste puts the control on the current card, so the card is switched between the copy and the
  // paste.
  m_stack->setcurrentcardonly(m_cards[1]);
  KyScriptOutcome t_out = run("paste\nput it into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of buttons of card 2"), "1");
  EXPECT_EQ(value("the number of buttons of card 1"), "1");
  EXPECT_EQ(value("the short name of button 1 of card 2"), "P");
  // Both buttons are now in one stack, where an id has to stand for a single object, so the pasted
  // one gets its own.
  EXPECT_NE(value("the id of button 1 of card 2"), value("the id of button 1 of card 1"));
}

TEST_F(ObjectEditTest, DisableEnableHiliteAndUnhiliteSetTheirProperties) {
  ASSERT_EQ(run("create button \"A\"\ncreate button \"B\"").status, kKyExecStatusNormal);
  run("disable button \"A\" and button \"B\"");
  // The & operator joins without a blank, hence "truetrue".
  EXPECT_EQ(value("the disabled of button \"A\" & the disabled of button \"B\""), "truetrue");
  run("enable button \"B\"\nhilite button \"B\"");
  EXPECT_EQ(value("the disabled of button \"B\" & the hilite of button \"B\""), "falsetrue");
  // "unhilite" and "dehilite" are two words for the same effect, tried on one button each.
  run("unhilite button \"B\"\nhilite button \"A\"\ndehilite button \"A\"");
  EXPECT_EQ(value("the hilite of button \"A\" & the hilite of button \"B\""), "falsefalse");
  // For these commands the test asks for a normal end and nothing more. It also shows that the
  // property's owner may follow "of" or "on".
  EXPECT_EQ(run("define myProp of button \"A\"\nundefine myProp on button \"A\"\nredo").status, kKyExecStatusNormal);
  EXPECT_EQ(run("disable button \"none\"").status, kKyExecStatusError);
}

TEST_F(ObjectEditTest, ExecutionErrorsOfTheEditingCommands) {
  ASSERT_EQ(run("create button \"A\"\ncreate group \"G\"").status, kKyExecStatusNormal);
  // "Other" is made on the second card and the first is made current again, so that one of the
  // cases can try to group controls from two cards.
  m_stack->setcurrentcardonly(m_cards[1]);
  ASSERT_EQ(run("create field \"Other\"").status, kKyExecStatusNormal);
  m_stack->setcurrentcardonly(m_cards[0]);
  struct Case {
    const char *statement;
    const char *code;
  };
  // The unknown function passes the parser and fails when the name is evaluated, so these two
  // cases reach the command's own error for a bad name: 103 for clone, 132 for create. The place
  // cases separate a missing group (387), an object that is no group (389), a missing card (388),
  // a target that is no card (390) and a card that has the group already (386).
  const Case t_cases[] = {
      {"clone button \"none\"", "106"},
      {"clone button \"A\" as noSuchFunction()", "103"},
      {"create button noSuchFunction()", "132"},
      {"group button \"A\" and field \"Other\" of card 2", "782"},
      {"group button \"none\"", "238"},
      {"group this card", "796"},
      {"ungroup button \"A\"", "607"},
      {"ungroup group \"none\"", "606"},
      {"place group \"none\" onto card 2", "387"},
      {"place button \"A\" onto card 2", "389"},
      {"place group \"G\" onto card 7", "388"},
      {"place group \"G\" onto button \"A\"", "390"},
      {"place group \"G\" onto card 1", "386"},
  };
  for (const Case &t_case : t_cases) {
    KyScriptOutcome t_out = run(t_case.statement);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.statement;
    EXPECT_TRUE(has(t_out.execerrors, t_case.code)) << t_case.statement << ": " << t_out.execerrors;
  }
  // Placing shows the same group on a second card instead of copying it, which is why its
  // sharedBehavior is true afterwards and a second try is refused with 386, as on its first card.
  KyScriptOutcome t_out = run("place group \"G\" onto card 2");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(value("the number of groups of card 2"), "1");
  EXPECT_EQ(value("the sharedBehavior of group \"G\""), "true");
  EXPECT_EQ(first(run("place group \"G\" onto card 2").execerrors), "386");
}

TEST_F(ObjectEditTest, ParseErrorsOfTheObjectForms) {
  struct Case {
    const char *statement;
    const char *code;
  };
  // Each statement breaks off or goes wrong at a different point of its form. Where the forms
  // share a number, as "disable" and "hilite" do with 79, the same kind of part is missing.
  // "define button of button 1" fails like a bare "define", because "button" is not taken as a
  // property name.
  const Case t_cases[] = {
      {"create", "71"},
      {"create invisible", "71"},
      {"create 12", "70"},
      {"create line", "67"},
      {"create script stack", "67"},
      {"create script only button", "67"},
      {"create script only stack \"x\" in group 1", "67"},
      {"create button \"x\" in", "65"},
      {"clone", "48"},
      {"clone button 1 as", "49"},
      {"place", "272"},
      {"place group 1 onto", "273"},
      {"relayer", "519"},
      {"relayer button 1 to top of card 1", "520"},
      {"relayer button 1 to front card 1", "521"},
      {"relayer button 1 before", "521"},
      {"disable", "79"},
      {"hilite", "79"},
      {"define", "76"},
      {"define button of button 1", "76"},
      {"define myProp of", "75"},
      {"delete variable", "78"},
      {"select", "364"},
      {"select the", "364"},
      {"select before of", "366"},
  };
  // The parser may report further errors after the first, so the expected number is looked for
  // anywhere in the list.
  for (const Case &t_case : t_cases)
    EXPECT_NE(parseerrors(t_case.statement).find(std::string(" ") + t_case.code + " "), std::string::npos)
        << t_case.statement << ": " << m_harness.parseerrors();
}

}  // namespace

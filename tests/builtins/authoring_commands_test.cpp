// doMenu, choose, find, mark, unmark, reset, resolve and edit through the
// shipped program, and the parse errors of their forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "builtins/builtins.h"
#include "builtins/choose.h"
#include "builtins/edit_command.h"
#include "builtins/find.h"
#include "builtins/mark_commands.h"
#include "builtins/menu_commands.h"
#include "builtins/reset_command.h"
#include "support/installer_run.h"
#include "support/script_harness.h"

namespace {

// Whether the error list ("code,line,column" lines) holds the code.
bool HasCode(const std::string &p_errors, int p_code) {
  // Walks the list line by line. An empty list holds no code, and a line feed at the end adds no
  // further line, because the loop stops at the end of the text.
  size_t t_start = 0;
  while (t_start < p_errors.size()) {
    // atoi stops at the first comma, so "622,3,1" is read as 622 and the line and column numbers
    // cannot match by accident.
    if (atoi(p_errors.c_str() + t_start) == p_code) return true;
    size_t t_end = p_errors.find('\n', t_start);
    if (t_end == std::string::npos) break;
    t_start = t_end + 1;
  }
  return false;
}

// "quit 0" is appended directly to the body, so p_body has to end with a line feed or its last
// statement would run into the quit. Further handlers follow after startUp, outside it.
std::string Script(const std::string &p_body, const std::string &p_handlers = "") {
  return "script \"Authoring\"\non startUp\n" + p_body + "  quit 0\nend startUp\n" + p_handlers;
}

// Runs the body and answers what it put, failing on a non-zero exit.
std::string Outputs(const std::string &p_body, const std::string &p_handlers = "") {
  // The status check does not stop the test: the output is still answered, so the caller's
  // comparison shows how far the script got.
  ProcessOutcome t_run = RunInstallerScript(Script(p_body, p_handlers));
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  return t_run.out;
}

// An item without a built-in action is not an error: the script goes on and finds the message in
// the result.
TEST(DoMenuTest, RunsTheItemsScriptOrNamesTheItemInTheResult) {
  EXPECT_EQ(Outputs("  doMenu \"Nothing\"\n  put the result\n  put \"after\"\n"),
            "doMenu \"Nothing\" not implemented\nafter\n");
  // The quit row ends the run before the handler's own quit code.
  ProcessOutcome t_run = RunInstallerScript(Script("  doMenu \"QUIT\"\n  put \"not reached\"\n  quit 3\n"));
  // Status 0 instead of the 3 of the handler's own quit, together with the empty output, shows
  // that doMenu ended the run. "QUIT" in capitals shows that case does not matter.
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "");
  // Rows other than quit run in the handler's object.
  EXPECT_EQ(Outputs("  put the number of cards into n\n  doMenu \"new card\"\n  put the number of cards - n\n"), "1\n");
}

// The browse tool is chosen between the two spray forms, so the second "spray tool" cannot be left
// over from the first. A variable holding just "pencil" names the tool without the word "tool".
TEST(ChooseTest, ToolWordsAndExpressionsChooseTheSameTool) {
  EXPECT_EQ(Outputs("  choose spray can tool\n  put the tool\n  choose browse tool\n  choose the spray tool\n"
                "  put the tool\n  put \"pencil\" into t\n  choose t\n  put the tool\n"),
            "spray tool\nspray tool\npencil tool\n");
}

// A successful find leaves the result empty and the found text set, here "|beta". The search for
// empty text then reports "not found" and clears the found text, which gives "not found|".
TEST(FindTest, EmptyTextForgetsTheFoundTextAndIsNotFound) {
  EXPECT_EQ(Outputs("  create field \"f\"\n  put \"alpha beta\" into field \"f\"\n  find \"beta\"\n"
                "  put the result & \"|\" & the foundText\n  find empty\n"
                "  put the result & \"|\" & the foundText\n  find \"gamma\"\n  put the result\n"),
            "|beta\nnot found|\nnot found\n");
}

// Four cards, the second current; the marks as a list.
const char *kFourCards =
    "  create card\n  create card\n  create card\n  go to card 2\n";
// Prints the four marks without separators and then the number of the current card. The ",2"
// expected after each list shows that marking leaves the script on card 2.
const char *kMarks =
    "  put the mark of card 1 & the mark of card 2 & the mark of card 3 & the mark of card 4 & \",\" & "
    "the number of this card\n";

// The marks build on each other: the condition marks cards 3 and 4, card 1 joins them, everything
// is cleared, then all are marked and card 4 is taken out. The condition reads "this card" as the
// card being tested; taken as the current card 2 it would mark none.
TEST(MarkTest, MarksCardsOneByOneByConditionAndAll) {
  EXPECT_EQ(Outputs(std::string(kFourCards) + "  mark cards where the number of this card > 2\n" + kMarks +
                "  mark card 1\n" + kMarks + "  unmark all cards\n" + kMarks + "  mark all cards\n" +
                "  unmark card 4\n" + kMarks),
            "falsefalsetruetrue,2\ntruefalsetruetrue,2\nfalsefalsefalsefalse,2\ntruetruetruefalse,2\n");
}

// Each card has its own field "f". Finding "x" marks the card with the word x and the one with
// "xylophone"; the whole phrase "an x" marks card 2 alone. The marks are cleared in between, or
// card 3 would keep its mark from the first search.
TEST(MarkTest, MarksTheCardsWhoseTextHoldsTheText) {
  EXPECT_EQ(Outputs("  create field \"f\"\n  put \"nothing\" into field \"f\"\n"
                "  create card\n  create field \"f\"\n  put \"an x here\" into field \"f\"\n"
                "  create card\n  create field \"f\"\n  put \"xylophone\" into field \"f\"\n"
                "  go to card 1\n  mark cards by finding \"x\"\n"
                "  put the mark of card 1 & the mark of card 2 & the mark of card 3\n"
                "  unmark all cards\n  mark cards by finding whole \"an x\"\n"
                "  put the mark of card 1 & the mark of card 2 & the mark of card 3\n"),
            "falsetruetrue\nfalsetruefalse\n");
}

// The statement parses, since any object may follow mark, and fails when it runs. The first item
// of the first error line is the code.
TEST(MarkTest, AnObjectThatIsNoCardIsAnError) {
  EXPECT_EQ(Outputs("  create button \"b\"\n  try\n    mark button \"b\"\n  catch e\n    put item 1 of line 1 of e\n"
                "  end try\n"),
            std::to_string(kKyErrorMarkNotACard) + "\n");
}

// All five settings are first moved away from their starting values, so a setting that reset
// skipped would show in the output.
TEST(ResetTest, PaintSettingsTakeTheirStartingValues) {
  EXPECT_EQ(Outputs("  set the brush to 3\n  set the lineSize to 5\n  set the polySides to 9\n"
                "  set the filled to true\n  set the penColor to \"red\"\n  reset paint\n"
                "  put the brush && the lineSize && the polySides && the filled && the penColor\n"),
            "8 1 4 false black\n");
}

// The button's defaults are read before the change and compared afterwards, so the test does not
// depend on their actual values. A button created after the reset must not have the width 200
// either. The template may be named with or without "the"; for the player and the audio clip it is
// enough that the script goes on.
TEST(ResetTest, ATemplateGetsDefaultSettings) {
  EXPECT_EQ(Outputs("  put the width of the templateButton && the label of the templateButton into t\n"
                "  set the width of the templateButton to 200\n  set the label of the templateButton to \"zz\"\n"
                "  reset the templateButton\n"
                "  put (the width of the templateButton && the label of the templateButton) = t\n"
                "  create button \"b\"\n  put the width of button \"b\" <> 200\n"
                "  set the name of the templateCard to \"c\"\n  reset templateCard\n"
                "  put the name of the templateCard is not \"c\"\n"
                "  reset templatePlayer\n  reset templateAudioClip\n  put \"still running\"\n"),
            "true\ntrue\ntrue\nstill running\n");
}

// The comparison with the values read at the start covers margins and scale together; the last
// line also fixes the margins at 72 on each side.
TEST(ResetTest, PrintingTakesTheDefaultMarginsAndScale) {
  EXPECT_EQ(Outputs("  put the printMargins && the printScale into t\n  set the printMargins to \"1,2,3,4\"\n"
                "  set the printScale to 2\n  reset printing\n  put (the printMargins && the printScale) = t\n"
                "  put the printMargins\n"),
            "true\n72,72,72,72\n");
}

// Checks no more than that the statement lets the script go on to its next line.
TEST(ResetTest, CursorsRebuildWithoutAScreen) { EXPECT_EQ(Outputs("  reset cursors\n  put \"ok\"\n"), "ok\n"); }

// The answer goes into "it" as the image's long id. Names match without regard to case ("PIC"
// finds "pic"). An unknown id or name gives empty and no error, while an id that is no number
// throws 622.
TEST(ResolveTest, FindsTheImageByIdOrNameElseEmpty) {
  EXPECT_EQ(Outputs("  create button \"b\"\n  create image \"pic\"\n  put the id of image \"pic\" into tId\n"
                "  resolve image id tId relative to button 1\n  put it = the long id of image \"pic\"\n"
                "  resolve image \"PIC\" relative to button \"b\"\n  put it = the long id of image \"pic\"\n"
                "  resolve image id 99999 relative to button 1\n  put \"[\" & it & \"]\"\n"
                "  resolve image \"none\" relative to button 1\n  put \"[\" & it & \"]\"\n"
                "  try\n    resolve image id \"x\" relative to button 1\n  catch e\n"
                "    put item 1 of line 1 of e\n  end try\n"),
            "true\ntrue\n[]\n[]\n622\n");
}

TEST(EditTest, SendsEditScriptWithTheObjectAndPosition) {
  const std::string t_handler =
      "on editScript pObject, pAt\n  put (pObject = the long id of button \"b\") && \"[\" & pAt & \"]\"\n"
      "end editScript\n";
  EXPECT_EQ(Outputs("  create button \"b\"\n  edit the script of button \"b\"\n  lock messages\n"
                "  edit the script of button \"b\" at 12\n  unlock messages\n"
                "  try\n    edit the script of button \"none\"\n  catch e\n    put item 1 of line 2 of e\n"
                "  end try\n",
                t_handler),
            "true []\ntrue [12]\n" + std::to_string(kKyErrorEditBadObject) + "\n");
}

// This test parses inside the test process and not in the shipped program, so the statements have
// to be registered here before the first load.
TEST(AuthoringParseTest, MalformedFormsNameTheClauseThatFailed) {
  KyBuiltinsRegister();
  // Each row breaks off or goes wrong at a different clause, so its code shows how far the parser
  // got. Some forms share one code: "reset the" counts as naming nothing, just like "reset", and
  // "mark where" fails like "mark".
  struct Case {
    const char *line;
    int error;
  } const kCases[] = {
      {"doMenu", kKyParseErrorDoMenuBadItem},
      {"choose", kKyParseErrorChooseNoTool},
      {"find", kKyParseErrorFindNothing},
      {"edit", kKyParseErrorEditNoProperty},
      {"edit the script", kKyParseErrorEditNoOf},
      {"edit the script of", kKyParseErrorEditBadObject},
      {"edit the script of button 1 at", kKyParseErrorEditBadAt},
      {"reset", kKyParseErrorResetNothing},
      {"reset the", kKyParseErrorResetNothing},
      {"reset everything", kKyParseErrorResetBadWhat},
      {"mark", kKyParseErrorMarkNothing},
      {"unmark all", kKyParseErrorMarkNothing},
      {"mark where", kKyParseErrorMarkNothing},
      {"mark cards", kKyParseErrorMarkNoCardsForm},
      {"mark cards often", kKyParseErrorMarkBadCardsForm},
      {"mark cards where", kKyParseErrorMarkBadWhere},
      {"mark cards by", kKyParseErrorMarkNoFinding},
      {"mark cards by finding", kKyParseErrorMarkNoText},
      {"mark cards by finding whole", kKyParseErrorMarkBadText},
      {"mark cards by finding \"x\" in", kKyParseErrorMarkBadField},
      {"mark card", kKyParseErrorMarkBadCard},
      {"resolve", kKyParseErrorResolveBadImage},
      {"resolve image", kKyParseErrorResolveBadImage},
      {"resolve image \"a\"", kKyParseErrorResolveNoRelative},
      {"resolve image id 3 relative", kKyParseErrorResolveNoRelative},
  };
  for (const Case &t_case : kCases) {
    // A new harness for each row keeps the errors of one line out of the list searched for the
    // next.
    KyScriptHarness t_harness;
    EXPECT_FALSE(t_harness.load("on t\n" + std::string(t_case.line) + "\nend t\n")) << t_case.line;
    const std::string t_errors = t_harness.parseerrors();
    // The code may stand anywhere in the list, so the test does not fix the order of the errors or
    // how many accompany it.
    EXPECT_TRUE(HasCode(t_errors, t_case.error)) << t_case.line << "\n" << t_errors;
  }
}

}  // namespace

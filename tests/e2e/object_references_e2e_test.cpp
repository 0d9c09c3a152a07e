// Objects named by engine state, by functions and by the menu bar, and the
// object model's own bookkeeping (card ids, fonts, deleting stacks), as an
// installer's scripts meet them in the shipped program.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/installer_run.h"

namespace {

// A script-only stack whose startUp makes the stack "Work", runs p_body
// there and quits; an error is written out with its codes.
ProcessOutcome RunStartUp(const std::string &p_body, const std::vector<std::string> &p_arguments = {}) {
  // p_body is pasted between whole lines, so it must be empty or end in a newline. Work is made
  // the default stack first, so a plain name such as field "F" is looked up there. A statement
  // that fails reaches errorDialog, which prints the error and quits with 1, so the caller sees
  // both a wrong status and wrong output.
  return RunInstallerScript("script \"Setup\"\non startUp\n"
                            "  create invisible stack \"Work\"\n"
                            "  set the defaultStack to \"Work\"\n" +
                                p_body +
                                "  quit 0\nend startUp\n"
                                "on errorDialog e\n  put e\n  quit 1\nend errorDialog\n",
                            p_arguments);
}

// These checks do not end the test, so a caller still reaches its clean-up after a failure. The
// search for ERROR catches a report on standard error from a run that otherwise printed the right
// text and quit with 0.
void ExpectRun(const ProcessOutcome &p_run, const std::string &p_out) {
  EXPECT_EQ(p_run.status, 0) << p_run.err;
  EXPECT_EQ(p_run.out, p_out) << p_run.err;
  EXPECT_EQ(p_run.err.find("ERROR"), std::string::npos) << p_run.err;
}

// Each container is written through, not just read. Replacing the selected "hello" leaves "X
// world", where "world" starts at char 3, so bold set on the found chunk must show at char 3 and
// not at char 1.
TEST(ObjectReferencesE2e, FunctionsThatNameAFieldOrAnObjectAreContainers) {
  ExpectRun(RunStartUp("  create field \"F\"\n"
                       "  put \"hello world\" into field \"F\"\n"
                       "  select char 1 to 5 of field \"F\"\n"
                       "  put \"X\" into the selectedChunk\n"
                       "  put field \"F\"\n"
                       "  find \"world\"\n"
                       "  set the textStyle of the foundChunk to bold\n"
                       "  put the textStyle of char 3 of field \"F\" && (the textStyle of char 1 of field \"F\" is bold)\n"
                       "  create button \"B\"\n"
                       "  select button \"B\"\n"
                       "  set the name of the selectedObject to \"Renamed\"\n"
                       "  put the short name of button 1\n"),
            "X world\nbold false\nRenamed\n");
}

// The field belongs to First alone, since it was made before Second and never grouped. Field 1 of
// recent card therefore has to be looked up on First while Second is the current card, and the
// text is read back after returning there.
TEST(ObjectReferencesE2e, TheRecentCardIsTheCardVisitedBefore) {
  ExpectRun(RunStartUp("  set the name of this card to \"First\"\n"
                       "  create field \"Note\"\n"
                       "  create card \"Second\"\n"
                       "  go card \"First\"\n"
                       "  go card \"Second\"\n"
                       "  put the short name of recent card\n"
                       "  put \"left here\" into field 1 of recent card\n"
                       "  go card \"First\"\n"
                       "  put field \"Note\"\n"),
            "First\nleft here\n");
}

// The new menu must become a button inside the group that the menubar property names: the owner of
// "Edit" is MB, and the group's count goes from one to two.
TEST(ObjectReferencesE2e, MenusAreTheButtonsOfTheMenuBarGroup) {
  ExpectRun(RunStartUp("  create button \"File\"\n"
                       "  set the text of button \"File\" to \"Open\" & return & \"Quit\"\n"
                       "  group button \"File\"\n"
                       "  set the name of group 1 to \"MB\"\n"
                       "  set the menubar of this stack to \"MB\"\n"
                       "  put the text of menu \"File\"\n"
                       "  create menu \"Edit\"\n"
                       "  put the short name of the owner of button \"Edit\"\n"
                       "  put the number of buttons of group \"MB\"\n"),
            "Open\nQuit\nMB\n2\n");
}

// A background field keeps a text per card; a card's new id takes its text
// along, in the running stack and in the file saved.
TEST(ObjectReferencesE2e, ACardsNewIdKeepsItsTextInBackgroundFields) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char t_folder[] = "/tmp/object_references_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  // The id changes while card Two already has its own text, and the first put checks the running
  // stack. Deleting Work before opening the saved file makes the last line come from that file,
  // with the second card found by its id 5000.
  ExpectRun(RunStartUp("  create field \"Bg\"\n"
                       "  group field \"Bg\"\n"
                       "  set the backgroundBehavior of group 1 to true\n"
                       "  put \"one\" into field \"Bg\"\n"
                       "  create card \"Two\"\n"
                       "  put \"two\" into field \"Bg\"\n"
                       "  set the id of this card to 5000\n"
                       "  put field \"Bg\" && the id of this card\n"
                       "  go card 1\n"
                       "  put field \"Bg\"\n"
                       "  save stack \"Work\" as ($1 & \"/work.ky\")\n"
                       "  delete stack \"Work\"\n"
                       "  go invisible stack ($1 & \"/work.ky\")\n"
                       "  put field \"Bg\" of card 1 of stack \"Work\" && field \"Bg\" of card id 5000 of stack \"Work\"\n",
                       {t_folder}),
            "two 5000\none\none two\n");
  // rmdir removes only an empty folder, so the saved stack has to go first.
  unlink((std::string(t_folder) + "/work.ky").c_str());
  rmdir(t_folder);
}

// Text is measured in the object's font, inherited from the stack when the
// object sets none, so longer text is wider and a bigger size taller.
TEST(ObjectReferencesE2e, TextIsMeasuredInTheObjectsFont) {
  // The stack's size goes back to empty before the formatted sizes are compared, because tShort
  // and tHeight were measured without it. The button's formatted width and height are each its
  // label's measure plus 8.
  ExpectRun(RunStartUp("  create button \"B\"\n"
                       "  set the label of button \"B\" to \"Hello\"\n"
                       "  put measureText(\"Hello\", button \"B\") into tShort\n"
                       "  put (tShort > 10) && (measureText(\"Hello there\", button \"B\") > tShort)\n"
                       "  put item 2 of measureText(\"Hello\", button \"B\", \"size\") into tHeight\n"
                       "  set the textSize of this stack to 36\n"
                       "  put item 2 of measureText(\"Hello\", button \"B\", \"size\") > tHeight\n"
                       "  set the textSize of this stack to empty\n"
                       "  put (the formattedWidth of button \"B\" = tShort + 8) && (the formattedHeight of button \"B\" = tHeight + 8)\n"
                       "  set the label of button \"B\" to \"Hello there\"\n"
                       "  put the formattedWidth of button \"B\" > tShort + 8\n"),
            "true true\ntrue\ntrue true\ntrue\n");
}

// Making D2 after the deletion checks that stacks can still be added and found once one has been
// removed.
TEST(ObjectReferencesE2e, ADeletedStackIsGoneOnce) {
  ExpectRun(RunStartUp("  create stack \"D1\"\n"
                       "  delete stack \"D1\"\n"
                       "  put there is a stack \"D1\"\n"
                       "  create stack \"D2\"\n"
                       "  put there is a stack \"D2\"\n"),
            "false\ntrue\n");
}

// The brackets make an empty answer visible. The first is empty because no button exists, the
// second because A and C are in the family but neither is hilited. Hiliting B changes nothing, as
// it has no family. C is reported as card button 3, its number among the card's buttons, not its
// place in the family.
TEST(ObjectReferencesE2e, TheSelectedButtonIsTheHilitedOneOfItsFamily) {
  ExpectRun(RunStartUp("  put \"[\" & the selectedButton of card family 1 & \"]\"\n"
                       "  repeat for each item tName in \"A,B,C\"\n"
                       "    create button tName\n"
                       "    set the style of button tName to radioButton\n"
                       "  end repeat\n"
                       "  set the family of button \"A\" to 1\n"
                       "  set the family of button \"C\" to 1\n"
                       "  put \"[\" & the selectedButton of card family 1 & \"]\"\n"
                       "  set the hilite of button \"B\" to true\n"
                       "  set the hilite of button \"C\" to true\n"
                       "  put the selectedButton of card family 1\n"
                       "  put \"[\" & the selectedButton of bkgnd family 1 & \"]\"\n"),
            "[]\n[]\ncard button 3\n[]\n");
}

}  // namespace

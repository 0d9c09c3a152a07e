// The object editing commands as an installer's script meets them in the
// shipped program, whose start-up makes the templates: a stack built by
// script, saved, and read back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/installer_run.h"

namespace {

TEST(ObjectEditE2e, AScriptBuildsAStackSavesItAndReadsItBack) {
  char t_folder[] = "/tmp/object_edit_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Setup\"\non startUp\n"
      "  create invisible stack \"Window\"\n"
      "  put it into tStack\n"
      "  set the defaultStack to \"Window\"\n"
      "  create field \"Readme\"\n"
      "  put \"hello\" into field \"Readme\"\n"
      "  create scrollbar \"Progress\"\n"
      "  set the style of scrollbar \"Progress\" to \"progress\"\n"
      "  create button \"Install\"\n"
      "  put word 1 of it && the visible of tStack && the number of controls\n"
      "  clone field \"Readme\" as \"Copy\"\n"
      "  put the short name of field 1 && the short name of field 2 && field \"Copy\"\n"
      "  delete button \"Install\"\n"
      "  save stack \"Window\" as ($1 & \"/window.ky\")\n"
      "  put the result & \"saved\"\n"
      "  delete stack \"Window\"\n"
      "  put there is a stack \"Window\"\n"
      "  go invisible stack ($1 & \"/window.ky\")\n"
      "  put the number of fields of stack \"Window\" && field \"Readme\" of stack \"Window\"\n"
      "  quit 0\nend startUp\n",
      {t_folder});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "button false 3\nReadme Copy hello\nsaved\nfalse\n2 hello\n") << t_run.err;
  unlink((std::string(t_folder) + "/window.ky").c_str());
  rmdir(t_folder);
}

// A background of two fields keeps a text of each field per card, each in
// its field's own ring: deleting or cloning a card takes or copies each
// field's text without joining the two rings (which freed a record twice
// when the fields went).
TEST(ObjectEditE2e, CardsWithABackgroundOfTwoFieldsAreDeletedAndClonedWithTheirTexts) {
  struct Case {
    const char *change;
    const char *out;
  } const t_cases[] = {
      {"  go card 1\n  delete card 2\n", "1|one|two\n"},
      {"  clone this card\n", "3|three|four\none|two\n"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.change);
    ProcessOutcome t_run = RunInstallerScript(std::string("script \"P\"\non startUp\n"
                                                          "  create field \"A\"\n"
                                                          "  create field \"B\"\n"
                                                          "  put \"one\" into field \"A\"\n"
                                                          "  put \"two\" into field \"B\"\n"
                                                          "  group field \"A\" and field \"B\"\n"
                                                          "  set the backgroundBehavior of last group to true\n"
                                                          "  create card\n"
                                                          "  put \"three\" into field \"A\"\n"
                                                          "  put \"four\" into field \"B\"\n") +
                                              t_case.change +
                                              "  put the number of cards & \"|\" & field \"A\" & \"|\" & field \"B\"\n"
                                              "  if the number of cards is 3 then\n"
                                              "    go card 1\n"
                                              "    put field \"A\" & \"|\" & field \"B\"\n"
                                              "  end if\n"
                                              "end startUp\n");
    EXPECT_EQ(t_run.status, 0) << t_run.err;
    EXPECT_EQ(t_run.out, t_case.out) << t_run.err;
  }
}

}  // namespace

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

}  // namespace

// prepare image, run as script text by a packed installer: an image's
// frames go into the image cache before it is drawn, a file's are loaded
// for an image to come, and what is no image fails with 391. The clip forms
// are not built. Parse errors through the harness.
#include <gtest/gtest.h>

#include <string>

#include "images/import_fixtures.h"
#include "support/installer_run.h"
#include "support/script_harness.h"

namespace {

using namespace import_fixtures;

TEST(PrepareCommandTest, AnImagesFramesAreCachedBeforeItIsDrawn) {
  CodecScratch t_scratch;
  t_scratch.write("still.gif", StillGif());
  t_scratch.write("pic.ppm", QuarterPpm());
  ProcessOutcome t_run = RunInstallerScript(
      "script \"Prepare\"\non startUp\n"
      "  put \"" + t_scratch.path(".") + "/\" into tDir\n"
      "  create button \"b\"\n"
      "  import gif from file tDir & \"still.gif\"\n"
      "  put the imageCacheUsage into tBefore\n"
      "  prepare image \"still.gif\"\n"
      "  put the imageCacheUsage > tBefore\n"
      "  prepare image file tDir & \"pic.ppm\"\n"
      "  open file tDir & \"no/such/folder\" for read\n"
      "  put \"open \" & (the result is not empty)\n"
      "  prepare image file tDir & \"no such file.png\"\n"
      "  put \"files \" & the result\n"
      "  try\n    prepare image 7\n  catch tError\n    put item 1 of line -1 of tError\n  end try\n"
      "  try\n    prepare image file (1/0)\n  catch tError\n    put item 1 of line -1 of tError\n  end try\n"
      "  prepare audioClip \"beep\"\n  put the result\n"
      "  quit 0\nend startUp\n");
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "true\nopen true\nfiles \n391\n391\nno data in audioClip\n") << "prepare clears the result";
}

TEST(PrepareCommandTest, ParseErrors) {
  KyScriptHarness t_harness;
  struct Case {
    const char *line;
    const char *code;
  } const t_cases[] = {{"prepare image file", "274,"}, {"prepare image", "278,"}};
  for (const Case &t_case : t_cases) {
    EXPECT_FALSE(t_harness.load(std::string("on probe\n  ") + t_case.line + "\nend probe\n")) << t_case.line;
    const std::string t_errors = "\n" + t_harness.parseerrors();
    EXPECT_NE(t_errors.find(std::string("\n") + t_case.code), std::string::npos) << t_case.line << ": " << t_errors;
  }
}

}  // namespace

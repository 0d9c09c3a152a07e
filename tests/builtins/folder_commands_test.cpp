// "create folder" run as script text: the folder made, the result, and its
// errors; the object forms of "create" parse and fail as not available.
#include "builtins/folder_commands.h"
#include "builtins/object_edit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "builtins/builtins.h"
#include "core/engine_start.h"
#include "script/statement.h"
#include "services/security.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

bool IsFolder(const std::string &p_path) {
  struct stat t_status;
  return stat(p_path.c_str(), &t_status) == 0 && S_ISDIR(t_status.st_mode);
}

class FolderCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyBuiltinsRegister();
    char t_template[] = "/tmp/ky_folder_commands_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_harness.setglobal("gFolder", m_folder);
  }
  void TearDown() override {
    Kysecuritymask = 0;
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
  }

  // The body runs as handler "t" from line 3 on.
  KyScriptOutcome run(const std::string &p_body) {
    EXPECT_TRUE(m_harness.load("global gFolder\non t\n" + p_body + "\nend t\n")) << m_harness.parseerrors();
    return m_harness.call("t");
  }

  KyScriptHarness m_harness;
  std::string m_folder;
};

TEST_F(FolderCommandsTest, MakesTheFolderAndSaysWhenItCannot) {
  KyScriptOutcome t_out = run("create folder gFolder & \"/new\"");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_out.result, "");
  EXPECT_TRUE(IsFolder(m_folder + "/new"));

  // Its synonyms; a folder that is there already, or one whose parent is
  // missing, leaves the text in the result and the handler goes on.
  const char *t_bodies[] = {"new directory gFolder & \"/new\"", "create defaultFolder gFolder & \"/a/b\""};
  for (const char *t_body : t_bodies) {
    t_out = run(std::string(t_body) + "\nput 1 into gFolder");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_body;
    EXPECT_EQ(t_out.result, "can't create that directory") << t_body;
    EXPECT_EQ(m_harness.global("gFolder"), "1");
    m_harness.setglobal("gFolder", m_folder);
  }
}

TEST_F(FolderCommandsTest, Errors) {
  Kysecuritymask = 1u << kKySecurityDisk;
  KyScriptOutcome t_out = run("create folder gFolder & \"/denied\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorCreateDiskDisallowed, 3, 1), 0), 0u) << t_out.execerrors;
  EXPECT_FALSE(IsFolder(m_folder + "/denied"));
  Kysecuritymask = 0;

  t_out = run("create folder noSuchFunction()");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_NE(t_out.execerrors.find(ErrorLine(kKyErrorCreateBadName, 3, 1)), std::string::npos) << t_out.execerrors;

  // An object form needs a default stack to put the object in.
  t_out = run("create button \"OK\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorCreateCantModify, 3, 1), 0), 0u) << t_out.execerrors;

  EXPECT_FALSE(m_harness.load("on t\ncreate\nend t\n"));
  EXPECT_EQ(m_harness.parseerrors().rfind("71,", 0), 0u) << m_harness.parseerrors();
  EXPECT_FALSE(m_harness.load("on t\ncreate folder\nend t\n"));
  EXPECT_NE(m_harness.parseerrors().find("69,"), std::string::npos) << m_harness.parseerrors();
}

}  // namespace

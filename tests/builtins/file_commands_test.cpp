// delete, rename and create alias run as script text over a scratch
// folder: what they change, what they leave alone when they fail, and the
// disk category.
#include "builtins/file_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "builtins/builtins.h"
#include "builtins/folder_commands.h"
#include "core/engine_start.h"
#include "services/open_files.h"
#include "services/security.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Runs delete, rename, create and related commands as script text and compares the outcome with
// what is really on the disk. SetUp registers the commands, makes a fresh temporary folder and
// gives its name to scripts as the global gF; run wraps a body in handler t, and the tests then
// look at the folder from the C++ side through path. The security mask and the table of open files
// live outside the fixture, so TearDown puts both back before it removes the folder.
class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyBuiltinsRegister();
    char t_template[] = "/tmp/ky_file_commands_XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a string literal.
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    // The trailing slash lets a script write gF & "a" and mean the same file as path("a") does
    // here.
    m_harness.setglobal("gF", m_folder + "/");
  }
  void TearDown() override {
    KyFileCloseAll();
    // The mask is global state: a bit left set would make the commands of the next test fail as
    // disallowed.
    Kysecuritymask = 0;
    RemoveTree(m_folder);
  }
  KyScriptOutcome run(const std::string &p_body) {
    EXPECT_TRUE(m_harness.load("global gF\non t\n" + p_body + "\nend t\n")) << m_harness.parseerrors() << p_body;
    return m_harness.call("t");
  }
  std::string path(const std::string &p_name) const { return m_folder + "/" + p_name; }

  KyScriptHarness m_harness;
  std::string m_folder;
};

TEST_F(FileCommandsTest, DeleteRenameAndAliasChangeTheDisk) {
  WriteFileBytes(path("a"), "A");
  WriteFileBytes(path("b"), "B");
  WriteFileBytes(path("c"), "C");
  mkdir(path("d").c_str(), 0755);
  // The steps share one folder and depend on their order. "a" becomes "a2" in the first step, the
  // refused rename must leave "a2" in place, and the later delete of the BINFILE URL succeeds just
  // because it is still there.
  struct {
    const char *body;
    const char *result;
  } kSteps[] = {
      {"rename gF & \"a\" to gF & \"a2\"", ""},
      // Never over something that is there: both files stay.
      {"rename file gF & \"a2\" to gF & \"b\"", "can't rename file"},
      {"rename gF & \"missing\" to gF & \"x\"", "can't rename file"},
      {"rename folder gF & \"d\" to gF & \"d2\"", ""},
      {"create alias gF & \"link\" to file gF & \"b\"", ""},
      {"create alias gF & \"link\" to gF & \"c\"", "can't create that alias"},
      // A folder given as a file, a file given as a folder, a missing one.
      {"delete file gF & \"d2\"", "can't delete that file"},
      {"delete folder gF & \"b\"", "can't delete that file"},
      {"delete folder gF & \"nothing\"", "can't delete that file"},
      {"open file gF & \"c\" for read\ndelete file gF & \"c\"", ""},
      {"delete url \"BINFILE:\" & gF & \"a2\"", ""},
      {"delete url \"file:\" & gF & \"d2\"", "can't delete that file"},
      {"delete url \"resfile:\" & gF & \"b\"", "not supported"},
      {"delete folder gF & \"d2\"", ""},
  };
  for (const auto &t_step : kSteps) {
    KyScriptOutcome t_out = run(t_step.body);
    // A refused file operation is no script error: the handler ends normally and the reason stands
    // in the result.
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_step.body << "\n" << t_out.execerrors;
    EXPECT_EQ(t_out.result, t_step.result) << t_step.body;
  }
  // Of a2, b, c, d2 and link, the steps delete a2, c and d2, which leaves b and the link.
  EXPECT_EQ(FolderEntries(m_folder).size(), 2u);
  EXPECT_EQ(ReadFileBytes(path("b")), "B");
  char t_target[4096];
  // readlink adds no terminating zero, so the text is built from the returned length. It reads the
  // link itself, not the file behind it.
  ssize_t t_length = readlink(path("link").c_str(), t_target, sizeof(t_target));
  ASSERT_GT(t_length, 0);
  EXPECT_EQ(std::string(t_target, size_t(t_length)), path("b"));
  // Reading through the link gives "B", so the refused second alias did not turn it towards "c".
  EXPECT_EQ(ReadFileBytes(path("link")), "B");
  // One step opened "c" and deleted it without a close command; the count must be back at zero all
  // the same.
  EXPECT_EQ(Kyopenfilecount, 0u);

  // "file:" alone names no file: it goes to the URL library (no object
  // here to send to) and nothing is touched.
  KyScriptOutcome t_out = run("delete url \"file:\"");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
}

TEST_F(FileCommandsTest, TheDiskCategoryKeepsEverythingAsItWas) {
  WriteFileBytes(path("a"), "A");
  // Each category is one bit of the mask, numbered by its constant, so the shift denies the disk
  // category alone.
  Kysecuritymask = 1u << kKySecurityDisk;
  for (const char *t_body : {"rename gF & \"a\" to gF & \"b\"", "delete file gF & \"a\"",
                             "delete url \"file:\" & gF & \"a\"", "create alias gF & \"l\" to gF & \"a\"",
                             "create folder gF & \"f\""}) {
    KyScriptOutcome t_out = run(t_body);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_body;
    // rfind with position 0 is a test for a prefix: the disk error has to be the first line, and
    // lines of the enclosing handler may follow it.
    EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorDiskDisallowed, 3, 1), 0), 0u) << t_out.execerrors;
  }
  // One entry means that neither "b", "l" nor "f" was made.
  EXPECT_EQ(FolderEntries(m_folder).size(), 1u);
  EXPECT_EQ(ReadFileBytes(path("a")), "A");
}

TEST_F(FileCommandsTest, ParseAndValueErrors) {
  const struct {
    const char *line;
    int code;
  } kParse[] = {
      {"rename", kKyParseErrorRename},   {"rename \"a\" to", kKyParseErrorRename},
      {"launch", kKyParseErrorLaunch},   {"launch url", kKyParseErrorLaunch},
      {"delete file", kKyParseErrorDeletePath}, {"post \"x\"", kKyParseErrorPostNoTo},
      {"load url", kKyParseErrorLoadUrl}, {"unload", kKyParseErrorUnloadUrl},
      {"create alias \"x\" \"y\"", kKyParseErrorCreateNoTo},
  };
  for (const auto &t_case : kParse) {
    EXPECT_FALSE(m_harness.load(std::string("on t\n") + t_case.line + "\nend t\n")) << t_case.line;
    // The code may stand anywhere in the list, because other parse errors can surround it.
    EXPECT_NE(m_harness.parseerrors().find(std::to_string(t_case.code) + ","), std::string::npos)
        << t_case.line << ": " << m_harness.parseerrors();
  }
  KyScriptOutcome t_out = run("rename noSuchFunction() to \"x\"");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  // Searched for anywhere in the list, since the unknown function can report lines of its own
  // ahead of the rename error.
  EXPECT_NE(t_out.execerrors.find(ErrorLine(kKyErrorRenameOld, 3, 1)), std::string::npos) << t_out.execerrors;
  // Recording asks the privacy category first, and is not built.
  t_out = run("record sound file \"x.wav\"");
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorNotAvailable, 3, 1, "record"), 0), 0u) << t_out.execerrors;
  // The privacy bit is set, yet the error expected below is the process one. It replaces the
  // not-available error, which shows that the check comes first.
  Kysecuritymask = 1u << kKySecurityPrivacy;
  t_out = run("record pause");
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorProcessDisallowed, 3, 1), 0), 0u) << t_out.execerrors;
  Kysecuritymask = 0;
  // An object that is not there cannot be deleted; a variable or an
  // element can, and "delete session" finds nothing to delete.
  t_out = run("delete button 1");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_NE(t_out.execerrors.find(ErrorLine(kKyErrorDeleteChunk, 3, 1)), std::string::npos) << t_out.execerrors;
  // gF serves as the output here and loses the folder name, which the later bodies do not use.
  // With "k" deleted a single key is left, so the order of keys cannot matter.
  t_out = run("put 1 into gA[\"k\"]\nput 2 into gA[\"j\"]\ndelete variable gA[\"k\"]\nput the keys of gA into gF");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("gF"), "j");
  t_out = run("delete session");
  EXPECT_EQ(t_out.execerrors.rfind(ErrorLine(kKyErrorDeleteSession, 3, 1), 0), 0u) << t_out.execerrors;
  EXPECT_FALSE(m_harness.load("on t\ndelete local 3\nend t\n"));
  EXPECT_NE(m_harness.parseerrors().find("78,"), std::string::npos) << m_harness.parseerrors();
}

}  // namespace

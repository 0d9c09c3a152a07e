// The installer start-up over ".project" sections made in the test: every
// refusal with the text the program entry shows, and the whole road of a
// good capsule: stacks loaded, start-up script run, "startUp" sent and the
// project stack opened without a window.
#include "installer/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "images/image_rep.h"
#include "installer/capsule_writer.h"
#include "installer/mode_hooks.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "support/capsule_steps.h"
#include "support/file_bytes.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// The stack's script records the messages it gets in the global gLog.
const char kLoggingScript[] =
    "on startUp\n  global gLog\n  put gLog & \"startUp,\" into gLog\nend startUp\n"
    "on preOpenStack\n  global gLog\n  put gLog & \"preOpenStack,\" into gLog\nend preOpenStack\n"
    "on preOpenCard\n  global gLog\n  put gLog & \"preOpenCard,\" into gLog\nend preOpenCard\n"
    "on openStack\n  global gLog\n  put gLog & \"openStack,\" into gLog\nend openStack\n"
    "on openCard\n  global gLog\n  put gLog & \"openCard,\" into gLog\nend openCard\n";

// Each test describes a capsule as steps, wraps it as a section and hands the bytes to start(); it
// then checks the answer, startuperror() on failure, or the engine globals and gLog on success.
// The stacks inside the capsules are real files saved by StackBytes(). Most of the state is in
// engine globals, so SetUp() and TearDown() have to leave them fit for the next test in the
// process.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyBuiltinsRegister();
    Kyswapbytes = true;
    m_saved_noui = Kynoui;
    Kynoui = true;
    Kyquit = 0;
    // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char t_template[] = "/tmp/ky_startup_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    m_engine_path = m_folder + "/installer";
    // The global points into m_engine_path, so that string must stay unchanged until TearDown()
    // clears the pointer.
    Kyenginepath = m_engine_path.c_str();
    // The dispatcher and m_folder must both be set before the StackBytes() calls below, which save
    // through the one into the other.
    Kydispatcher = new KyDispatcher();
    m_project = StackBytes("Installer", kLoggingScript);
    m_helper = StackBytes("Helper", "");
  }
  void TearDown() override {
    // As in start(), the installer state is reset while the dispatcher still exists; the globals
    // that can point at its stacks are cleared after it is gone.
    KyInstallerStartupReset();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    KyObjectsDestroyDeleted();
    Kydefaultstack = Kyhomestack = nullptr;
    Kytarget = nullptr;
    Kynoui = m_saved_noui;
    Kyquit = 0;
    Kyexittop = false;
    Kyenginepath = nullptr;
    std::string t_command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(t_command.c_str()), 0);
  }

  // A binary stack file of a stack with that name and script and one card.
  std::string StackBytes(const char *p_name, const char *p_script) {
    std::unique_ptr<KyStack> t_stack(new KyStack());
    t_stack->setname(p_name);
    // With an empty script setscript is not called at all, which is how the helper stack is made.
    if (p_script[0] != '\0') t_stack->setscript(p_script);
    t_stack->appendcard(new KyCard());
    std::string t_path = m_folder + "/" + p_name;
    EXPECT_EQ(Kydispatcher->savestack(t_stack.get(), t_path.c_str()), kKyDispatcherFileDone);
    // The bytes are read back from the file, so the stack object is no longer needed. The file is
    // named after the stack; a second stack of the same name would replace it.
    t_stack.reset();
    return ReadFileBytes(t_path);
  }

  // The start-up with a fresh dispatcher; its answer.
  uint32_t start(const std::string &p_section) {
    // Clears what an earlier start left behind, so one test can start several times. Script
    // globals such as gLog and the exit code are not cleared here and carry over from one start to
    // the next.
    KyInstallerStartupReset();
    delete Kydispatcher;
    Kydefaultstack = Kyhomestack = nullptr;
    Kydispatcher = new KyDispatcher();
    Kyresult->clear();
    Kyquit = 0;
    Kyexittop = false;
    return KyInstallerStartupWithSection(reinterpret_cast<const uint8_t *>(p_section.data()), p_section.size());
  }

  // What the program entry would show after a failed start.
  std::string startuperror() const {
    // The text belongs to the caller and is released with KyMemoryFree once it has been copied;
    // the caption is not freed.
    const char *t_caption = nullptr;
    char *t_text = nullptr;
    EXPECT_TRUE(KyModeGetStartupError(t_caption, t_text));
    std::string t_shown = std::string(t_caption) + ": " + t_text;
    KyMemoryFree(t_text);
    return t_shown;
  }

  KyScriptHarness m_harness;
  bool m_saved_noui = false;
  std::string m_folder;
  std::string m_engine_path;
  std::string m_project;
  std::string m_helper;
};

TEST_F(StartupTest, EveryRefusalIsShownWithItsText) {
  // The explicit length 13 is the 12 characters of the script plus its closing zero, which a plain
  // literal conversion would drop.
  const std::string t_script("put 1 into x\0", 13);
  struct Case {
    std::vector<CapsuleStep> steps;
    const char *shown;
  };
  // The number in a step is the section type, the string its content. The expected texts show the
  // types: 1 prologue, 2 checksum, 3 project stack, 6 auxiliary stack, 8 start-up script; 5 is not
  // recognized. Sixteen wrong checksum bytes are a mismatch, while the five of "short" cannot be
  // read as a checksum. Data after the first 0 step is unexpected.
  const Case t_cases[] = {
      {{{3, m_project}, {2, std::string(16, 'Z')}}, "Initialization Error: project checksum mismatch"},
      {{{3, m_project}, {2, "short"}}, "Initialization Error: failed to read project checksum"},
      {{{1, ""}, {3, m_project}}, "Initialization Error: failed to read project prologue"},
      {{{3, m_project}, {0, ""}, {0, ""}}, "Initialization Error: unexpected data encountered"},
      {{{3, m_project}, {5, "x"}}, "Initialization Error: unrecognized section encountered"},
      {{{3, "not a stack at all"}}, "Initialization Error: failed to read project stack"},
      {{{3, m_project}, {6, "not a stack at all"}}, "Initialization Error: failed to read auxillary stack"},
      // A capsule without a project stack, or with a script before it, is
      // refused rather than half run.
      {{{1, "x"}, {kCapsuleChecksumHere, ""}, {0, ""}}, "Initialization Error: missing project stack"},
      {{{8, t_script}, {3, m_project}}, "Initialization Error: section encountered before project stack"},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(start(ProjectSectionOf(CapsuleOf(t_case.steps))), kKyModeStartupFailure) << t_case.shown;
    EXPECT_EQ(startuperror(), t_case.shown);
  }

  // A section whose first word is 16 or less is no installer.
  EXPECT_EQ(start(std::string("\x10\0\0\0", 4) + std::string(60, '\0')), kKyModeStartupFailure);
  EXPECT_EQ(startuperror(), "Initialization Error: installer corrupted");
  // An empty section has no first word to look at and gets the same text.
  EXPECT_EQ(start(std::string()), kKyModeStartupFailure);
  EXPECT_EQ(startuperror(), "Initialization Error: installer corrupted");
}

TEST_F(StartupTest, AStartupScriptThatCannotBeReadSaysSo) {
  // A header that promises more than the stream holds.
  KyCapsuleWriter *t_writer = nullptr;
  ASSERT_TRUE(KyCapsuleWriterCreate(t_writer));
  ASSERT_TRUE(KyCapsuleWriterAddSection(t_writer, 3, m_project.data(), static_cast<uint32_t>(m_project.size())));
  // The three bytes after the type, lowest first, are 0x001000, which is 4096.
  const uint8_t t_header[4] = {0x08, 0x00, 0x10, 0x00};  // type 8, 4096 bytes
  // Header and content go in raw because the promised length has to disagree with the 13 bytes
  // that follow. The project stack before them is whole, so the refusal falls on the script.
  ASSERT_TRUE(KyCapsuleWriterAddRaw(t_writer, t_header, 4));
  ASSERT_TRUE(KyCapsuleWriterAddRaw(t_writer, "only a little", 13));
  KyOwnedBlock<uint8_t> t_bytes;
  uint32_t t_length = 0;
  ASSERT_TRUE(KyCapsuleWriterFinish(t_writer, 9, t_bytes, t_length));
  std::string t_capsule(reinterpret_cast<char *>(t_bytes.get()), t_length);
  t_bytes.reset();
  KyCapsuleWriterDestroy(t_writer);
  EXPECT_EQ(start(ProjectSectionOf(t_capsule)), kKyModeStartupFailure);
  EXPECT_EQ(startuperror(), "Initialization Error: failed to read startup script");
}

TEST_F(StartupTest, TheSplitFormWithoutItsDatFileHasNoReason) {
  // Stored, so the capsule is long enough to be split.
  std::string t_capsule = CapsuleOf({{1, std::string(4096, 'p')}, {3, m_project}, {0, ""}}, 0);
  KyOwnedBlock<uint8_t> t_section;
  KyOwnedBlock<uint8_t> t_dat;
  uint32_t t_dat_length = 0;
  // The section half has the fixed size kKyCapsuleSplitSectionSize, so only the length of the
  // other half is returned.
  ASSERT_TRUE(KyCapsuleMakeSplitProject(reinterpret_cast<const uint8_t *>(t_capsule.data()),
                                        static_cast<uint32_t>(t_capsule.size()), t_section, t_dat, t_dat_length));
  std::string t_bytes(reinterpret_cast<char *>(t_section.get()), kKyCapsuleSplitSectionSize);
  std::string t_dat_bytes(reinterpret_cast<char *>(t_dat.get()), t_dat_length);
  t_section.reset();
  t_dat.reset();

  // Nothing has been written beside the engine path yet, so this start must fail; the same bytes
  // succeed below once the file is there.
  EXPECT_EQ(start(t_bytes), kKyModeStartupFailure);
  EXPECT_EQ(startuperror(), "Initialization Error: unknown reason");

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before start() needs it.
  std::ofstream(m_engine_path + ".dat", std::ios::binary) << t_dat_bytes;
  // The streamed startuperror() is evaluated only if the check fails, so it does not ask for an
  // error after a good start.
  EXPECT_EQ(start(t_bytes), kKyModeStartupSuccess) << startuperror();
  EXPECT_STREQ(KyNameGetCString(Kydefaultstack->getname()), "Installer");
}

TEST_F(StartupTest, AGoodCapsuleLoadsRunsSendsAndOpens) {
  // A value other than the default, so the check further down proves that the start-up sets the
  // limit.
  Kyimagecachelimit = 1;
  // 36 characters of script and the closing zero make 37.
  const std::string t_script("global gLog\nput \"script,\" into gLog\0", 37);
  std::string t_section =
      ProjectSectionOf(CapsuleOf({{1, "\x01"}, {3, m_project}, {6, m_helper}, {8, t_script}, {kCapsuleChecksumHere, ""}, {0, ""}}));
  ASSERT_EQ(start(t_section), kKyModeStartupSuccess) << startuperror();

  KyStack *t_project = KyInstallerGetProjectStack();
  ASSERT_NE(t_project, nullptr);
  EXPECT_STREQ(KyNameGetCString(t_project->getname()), "Installer");
  EXPECT_EQ(Kydefaultstack, t_project);
  EXPECT_EQ(Kyhomestack, t_project);
  EXPECT_STREQ(t_project->getfilename(), m_engine_path.c_str());
  // The auxiliary stack is loaded but not opened.
  KyStack *t_helper = static_cast<KyStack *>(t_project->next());
  // If next() led back to the project stack, no second stack would have been loaded.
  ASSERT_NE(t_helper, t_project);
  EXPECT_STREQ(KyNameGetCString(t_helper->getname()), "Helper");
  EXPECT_FALSE(t_helper->isopen());

  // The script ran first, then "startUp", then the open messages.
  EXPECT_EQ(m_harness.global("gLog"), "script,startUp,preOpenStack,preOpenCard,openStack,openCard,");
  EXPECT_EQ(t_project->getmode(), uint32_t{kKyStackModeToplevel});
  ASSERT_NE(t_project->getcurrentcard(), nullptr);
  EXPECT_TRUE(t_project->getcurrentcard()->isopen());
  EXPECT_NE(t_project->getcurrentcard()->getid(), 0u);
  EXPECT_FALSE(t_project->getstate(kKyStackStateOpening));
  EXPECT_EQ(Kyimagecachelimit, uint32_t{kKyImageCacheDefaultLimit});
  // The engine path is the test folder plus "/installer", so its folder is the path without the
  // last part.
  EXPECT_STREQ(KyInstallerGetEngineFolder(), m_folder.c_str());
  EXPECT_NE(KyInstallerGetStartFolder(), nullptr);

  // The project stack may not be saved; another stack may.
  EXPECT_EQ(KyModeCheckStackSave(t_project), 2u);
  EXPECT_EQ(Text(Kyresult->getvalue().getstring()), "can't save into installer");
  EXPECT_EQ(KyModeCheckStackSave(t_helper), 0u);
}

TEST_F(StartupTest, QuittingEarlyLeavesTheStackClosed) {
  const std::string t_quits("quit\0", 5);
  // Quitting from the start-up script still counts as a successful start; Kyquit is what tells the
  // caller to stop.
  ASSERT_EQ(start(ProjectSectionOf(CapsuleOf({{3, m_project}, {8, t_quits}}))), kKyModeStartupSuccess);
  EXPECT_EQ(Kyquit, 1);
  EXPECT_EQ(m_harness.global("gLog").find("open"), std::string::npos);
  EXPECT_FALSE(KyInstallerGetProjectStack()->isopen());

  // The second way to quit early: this capsule has no start-up script, and the stack's own startUp
  // handler quits with an exit code. Kyquit is again 1, and the 3 arrives in Kyexitcode.
  std::string t_stack = StackBytes("Quitter",
                                   "on startUp\n  quit 3\nend startUp\n"
                                   "on openStack\n  global gLog\n  put \"opened\" into gLog\nend openStack\n");
  ASSERT_EQ(start(ProjectSectionOf(CapsuleOf({{3, t_stack}}))), kKyModeStartupSuccess);
  EXPECT_EQ(Kyquit, 1);
  EXPECT_EQ(Kyexitcode, 3);
  EXPECT_EQ(m_harness.global("gLog").find("open"), std::string::npos);
  EXPECT_FALSE(KyInstallerGetProjectStack()->isopen());
  // Neither start() nor TearDown() resets the exit code, so the test puts it back itself.
  Kyexitcode = 0;
}

}  // namespace

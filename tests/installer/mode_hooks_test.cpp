// The installer mode's answers to the runtime's fixed questions.
#include "installer/mode_hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/stream.h"
#include "core/variable.h"
#include "installer/startup.h"
#include "objects/dispatcher.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "script/statement.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Reads the global result as text, with an empty value giving an empty string.
std::string ResultText() {
  if (Kyresult->getvalue().isempty()) return "";
  KyStringSlice t_text = Kyresult->getvalue().getstring();
  return std::string(t_text.chars, t_text.length);
}

// Gives each test a dispatcher of its own and puts the globals the hooks read back to null
// afterwards, so no test sees another's stacks, engine path or project stack.
class ModeHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kydispatcher = new KyDispatcher();
  }
  void TearDown() override {
    // Comes before the dispatcher is deleted, because the start-up state can still name one of its
    // stacks as the project stack.
    KyInstallerStartupReset();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    // A test points this at string literals, and the next test must not find the last of them.
    Kyenginepath = nullptr;
  }

  // Makes a stack directly under the dispatcher, with a script if one is given. The tests leave
  // its deletion to the fixture and do not delete it themselves.
  KyStack *mainstack(const char *p_name, const char *p_script) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    if (p_script != nullptr) t_stack->setscript(p_script);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }

  KyScriptHarness m_harness;
};

// The hooks are called while the table is being built; the loop then compares, with the hook's
// name shown for a row that differs.
TEST_F(ModeHooksTest, FixedAnswers) {
  KyEvalContext t_value;
  struct Row {
    const char *hook;
    bool answer;
    bool expected;
  };
  const Row t_rows[] = {
      {"ShouldRecordExecutableArgument", KyModeShouldRecordExecutableArgument(), true},
      {"ShouldOpenArgumentStacks", KyModeShouldOpenArgumentStacks(), false},
      {"HasNativeUI", KyModeHasNativeUI(), true},
      {"RunsModalLoop", KyModeRunsModalLoop(), true},
      {"DestroysPlayerWindow", KyModeDestroysPlayerWindow(), true},
      {"IsDpiAware", KyModeIsDpiAware(), true},
      {"FeedsRandomEvents", KyModeFeedsRandomEvents(), false},
      {"HandleMessageBoxPut", KyModeHandleMessageBoxPut(), false},
      {"SkipsStackFilePreamble", KyModeSkipsStackFilePreamble(), false},
      {"ProjectStackOwnsStacks", KyModeProjectStackOwnsStacks(), false},
      {"CanAccessHost", KyModeCanAccessHost("example.com"), false},
      {"EncryptText", KyModeEncryptText(t_value), false},
      {"GetArraySaveFlag", KyModeGetArraySaveFlag(), false},
      {"GetArrayLoadFlag", KyModeGetArrayLoadFlag(), false},
      {"CanCompileScript(true)", KyModeCanCompileScript(true), true},
      {"CanCompileScript(false)", KyModeCanCompileScript(false), false},
  };
  for (const Row &t_row : t_rows) EXPECT_EQ(t_row.answer, t_row.expected) << t_row.hook;

  EXPECT_STREQ(KyModeGetEnvironment(), "installer");
  EXPECT_EQ(KyModeResolveStackFilePath("/some/stack"), nullptr);
  // Every property hook lets the caller go on.
  EXPECT_EQ(KyModeGetStackProperty(nullptr, kKyPropertyName, t_value), kKyExecStatusNotHandled);
  // The object is null in these calls, so the hooks have to answer without touching it.
  EXPECT_EQ(KyModeSetStackProperty(nullptr, kKyPropertyName, t_value), kKyExecStatusNotHandled);
  EXPECT_EQ(KyModeGetObjectProperty(nullptr, kKyPropertyName, t_value), kKyExecStatusNotHandled);
  EXPECT_EQ(KyModeGetGlobalProperty(kKyPropertyName, t_value), kKyExecStatusNotHandled);
  EXPECT_EQ(KyModeSetGlobalProperty(kKyPropertyName, t_value), kKyExecStatusNotHandled);
}

TEST_F(ModeHooksTest, OnlyTheInternalCommandIsTheModesOwn) {
  std::unique_ptr<KyStatement> t_internal = KyModeNewCommand(kKyStatementInternal);
  // dynamic_cast of a null pointer gives null, so this one check fails for a missing statement as
  // well as for one of another type.
  EXPECT_NE(dynamic_cast<KyInternal *>(t_internal.get()), nullptr);
  EXPECT_EQ(KyModeNewCommand(kKyStatementCreate), nullptr);
  EXPECT_EQ(KyModeNewFunction(kKyFunctionResult), nullptr);
}

TEST_F(ModeHooksTest, ResourcesFolderIsTheEngineFolder) {
  struct Row {
    const char *engine;
    const char *folder;
  };
  // The folder is what stands before the last slash. For "/installer" that slash is the first
  // character and nothing is left, and a path without a slash gives an empty folder too, while the
  // hook still returns true.
  const Row t_rows[] = {{"/opt/app/installer", "/opt/app"}, {"/installer", ""}, {"installer", ""}};
  for (const Row &t_row : t_rows) {
    Kyenginepath = t_row.engine;
    KyEvalContext t_folder;
    ASSERT_TRUE(KyModeGetResourcesFolder(t_folder));
    EXPECT_EQ(Text(t_folder), t_row.folder) << t_row.engine;
  }
}

TEST_F(ModeHooksTest, OnlyTheProjectStackRefusesToBeSaved) {
  KyStack *t_project = mainstack("Project", nullptr);
  KyStack *t_other = mainstack("Other", nullptr);
  // Cleared first, so the empty text checked below shows that an allowed save writes nothing into
  // the result.
  Kyresult->clear();
  EXPECT_EQ(KyModeCheckStackSave(t_project), 0u);  // before the start-up there is none
  KyInstallerSetProjectStack(t_project);
  EXPECT_EQ(KyModeCheckStackSave(t_other), 0u);
  EXPECT_EQ(ResultText(), "");
  // A refusal is both a nonzero return and a text in the result; 0 lets the save go on.
  EXPECT_EQ(KyModeCheckStackSave(t_project), 2u);
  EXPECT_EQ(ResultText(), "can't save into installer");
}

// The answer depends on the default stack's script. With no default stack the name is left null as
// well.
TEST_F(ModeHooksTest, RelaunchOnlyWithARelaunchHandler) {
  KyName *t_name = nullptr;
  EXPECT_FALSE(KyModeHandleRelaunch(t_name));
  EXPECT_EQ(t_name, nullptr);
  Kydefaultstack = mainstack("Plain", "on startUp\nend startUp\n");
  EXPECT_FALSE(KyModeHandleRelaunch(t_name));
  // The name is filled in although the answer is false, so a caller must go by the return value
  // and not by the name.
  EXPECT_STREQ(KyNameGetCString(t_name), "Plain");
  Kydefaultstack = mainstack("Single", "on relaunch\n  put 1 into x\nend relaunch\n");
  EXPECT_TRUE(KyModeHandleRelaunch(t_name));
  EXPECT_STREQ(KyNameGetCString(t_name), "Single");
}

TEST_F(ModeHooksTest, StartupErrorTextComesFromTheResult) {
  const char *t_caption = nullptr;
  char *t_text = nullptr;
  Kyresult->clear();
  ASSERT_TRUE(KyModeGetStartupError(t_caption, t_text));
  EXPECT_STREQ(t_caption, "Initialization Error");
  EXPECT_STREQ(t_text, "unknown reason");
  // The text is allocated for the caller, who frees it with KyMemoryFree after each call; the
  // caption is a constant and is not freed.
  KyMemoryFree(t_text);
  // With something in the result, that text takes the place of "unknown reason".
  Kyresult->setstring(KyStringSliceFromCString("installer corrupted"));
  ASSERT_TRUE(KyModeGetStartupError(t_caption, t_text));
  EXPECT_STREQ(t_text, "installer corrupted");
  KyMemoryFree(t_text);
}

// A stack that was never opened has no window, and the hooks must say so instead of failing: a
// null owner, a zero handle and false for the rectangle.
TEST_F(ModeHooksTest, WindowsAndBrowserFormWithoutAWindowSystem) {
  // No stack has a window, so dialogs get no owner.
  EXPECT_EQ(KyModeGetDialogOwner(), nullptr);
  KyStack *t_stack = mainstack("Windowless", nullptr);
  Kydefaultstack = t_stack;
  EXPECT_EQ(KyModeGetDialogOwner(), nullptr);
  EXPECT_EQ(KyModeGetStackWindowHandle(t_stack), 0u);
  KyRectangle t_rect;
  EXPECT_FALSE(KyModeGetStackWindowRect(t_stack, t_rect));

  Kyexecerrors->clear();
  // The refusal is recorded as an error carrying the position passed in, here 3 and 4, which
  // ErrorLine builds for the comparison.
  EXPECT_FALSE(KyModeDebugDo("put 1", 3, 4));
  EXPECT_EQ(std::string(Kyexecerrors->gettext().chars, Kyexecerrors->gettext().length),
            ErrorLine(kKyErrorModeNoBrowser, 3, 4));
}

TEST_F(ModeHooksTest, MadeObjectsAndStringBytes) {
  KyStack *t_stack = nullptr;
  ASSERT_TRUE(KyModeNewStack(t_stack));
  KyStack *t_copy = nullptr;
  t_stack->setname("Original");
  ASSERT_TRUE(KyModeCloneStack(t_stack, t_copy));
  EXPECT_STREQ(KyNameGetCString(t_copy->getname()), "Original");
  // These stacks were not added to the dispatcher, so the test deletes both itself.
  delete t_copy;
  delete t_stack;

  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceFromCString("abcdef"));
  ASSERT_NE(t_stream, nullptr);
  char t_bytes[4] = {};
  // The count goes in as the number of bytes wanted and comes out as the number read. Four of the
  // six bytes are asked for, and the last two stay in the stream.
  uint32_t t_count = 4;
  EXPECT_EQ(KyModeReadStringBytes(t_bytes, t_count, t_stream), kKyStreamDone);
  EXPECT_EQ(t_count, 4u);
  EXPECT_EQ(std::string(t_bytes, 4), "abcd");
  KyStreamClose(t_stream);
}

}  // namespace

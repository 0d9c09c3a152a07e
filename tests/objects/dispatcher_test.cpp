/*
 * Exercises the dispatcher, the root of the object tree: how it routes messages, answers inherited
 * properties, finds stacks and starts up. The fixture puts a fresh dispatcher in the global
 * Kydispatcher and swaps the breakpoint statement for a probe that appends its evaluated
 * parameters to g_log. Tests give main stacks scripts that call breakpoint, send a message and
 * compare the returned status with g_log, which shows which handlers ran and in what order. Much
 * of the setup is global state, so tests and teardown must put it back.
 */
#include "objects/dispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/builtins.h"
#include "core/entry.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/variable.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/statement.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Probe calls are separated by semicolons and the parameters of one call by commas: "one;two" is
// two calls, "message,ping" is one.
std::string g_log;

class Probe : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    markposition(p_cursor);
    return parseparameters(p_cursor, m_parameters);
  }
  KyExecStatus exec(KyEvalContext &) override {
    std::string t_values;
    for (KyParameter *t_parameter = m_parameters.get(); t_parameter != nullptr; t_parameter = t_parameter->getnext()) {
      KyEvalContext t_value;
      // Failing here leaves g_log untouched, because the text is appended only after all
      // parameters have been evaluated.
      if (!t_parameter->getexpression()->eval(t_value) || !t_value.ensurestring()) return kKyExecStatusError;
      t_values += (t_parameter == m_parameters.get() ? "" : ",") +
                  std::string(t_value.getstring().chars, t_value.getstring().length);
    }
    g_log += (g_log.empty() ? "" : ";") + t_values;
    return kKyExecStatusNormal;
  }

 private:
  std::unique_ptr<KyParameter> m_parameters;
};
std::unique_ptr<KyStatement> MakeProbe(KyStatementCode) { return KyMakeOwned<Probe>(); }

// The caller owns the returned name and gives it back with KyNameRelease.
KyName *Name(const char *p_text) {
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_text, t_name);
  return t_name;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // As a member, the override is in place before SetUp and so before a test sets any script;
  // parsing breakpoint then makes a Probe.
  KyStatementOverride m_probe{kKyStatementBreakpoint, MakeProbe};

  void SetUp() override {
    KyBuiltinsRegister();
    g_log.clear();
    Kydispatcher = new KyDispatcher();
    m_ping = Name("ping");
  }
  void TearDown() override {
    KyNameRelease(m_ping);
    // Entries hold plain pointers to stacks that were handed to the dispatcher, so the list is
    // emptied before the dispatcher is deleted.
    ClearBackScripts();
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kymessagemessages = false;
    Kytarget = nullptr;
  }
  // Makes a stack and hands it to the dispatcher; the returned pointer is for the test to use, not
  // to delete. Being a main stack does not by itself put its script on the path that ping() takes.
  KyStack *mainstack(const char *p_name, const char *p_script = nullptr) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    if (p_script != nullptr) t_stack->setscript(p_script);
    Kydispatcher->appendstack(t_stack);
    return t_stack;
  }
  // The list owns the entry; the returned pointer stays usable for switching the entry off until
  // the list is cleared.
  KyScriptListEntry *addbackscript(KyObject *p_object) {
    std::unique_ptr<KyScriptListEntry> t_entry(new KyScriptListEntry());
    t_entry->object = p_object;
    return Kybackscripts.append(std::move(t_entry));
  }
  void ClearBackScripts() {
    Kybackscripts.clear();
  }
  // Asks the dispatcher directly, so no object's script is tried ahead of the stacks in use and
  // the back scripts.
  KyExecStatus ping() { return Kydispatcher->handle(kKyHandlerKindMessage, m_ping, nullptr, nullptr); }

  KyScriptHarness m_harness;
  KyName *m_ping = nullptr;
};

TEST_F(DispatcherTest, IsTheRootWithItsName) {
  EXPECT_STREQ(KyNameGetCString(Kydispatcher->getname()), "dispatch");
  EXPECT_EQ(Kydispatcher->gettype(), 0u);
  EXPECT_EQ(Kydispatcher->getflags(), 0u);
  EXPECT_EQ(Kydispatcher->getparent(), nullptr);
  EXPECT_TRUE(Kydispatcher->allowsediting(true));
}

TEST_F(DispatcherTest, StacksInUseNewestFirstThenBackScripts) {
  KyStack *t_one = mainstack("One", "on ping\nbreakpoint \"one\"\npass ping\nend ping\n");
  KyStack *t_two = mainstack("Two", "on ping\nbreakpoint \"two\"\nend ping\n");
  KyStack *t_back = mainstack("Back", "on ping\nbreakpoint \"back\"\nend ping\n");

  // Nothing takes it.
  EXPECT_EQ(ping(), kKyExecStatusNotHandled);

  // One passes; nothing after it takes it: still passed.
  ASSERT_TRUE(KyStacksInUseAdd(t_one));
  EXPECT_EQ(ping(), kKyExecStatusPass);
  EXPECT_EQ(g_log, "one");

  // The newest stack in use comes first and stops the path.
  g_log.clear();
  ASSERT_TRUE(KyStacksInUseAdd(t_two));
  EXPECT_EQ(ping(), kKyExecStatusNormal);
  EXPECT_EQ(g_log, "two");

  // Adding again moves it to the end: now One is tried first, then Two.
  g_log.clear();
  ASSERT_TRUE(KyStacksInUseAdd(t_one));
  // Adding One again moves it instead of duplicating it, so the count stays 2. The order is now
  // Two, One, tried from the end: One logs and passes, then Two takes the message.
  EXPECT_EQ(Kystacksinusecount, 2u);
  EXPECT_EQ(ping(), kKyExecStatusNormal);
  EXPECT_EQ(g_log, "one;two");

  // Back scripts follow; a disabled entry is skipped.
  KyStacksInUseRemove(t_two);
  KyScriptListEntry *t_entry = addbackscript(t_back);
  g_log.clear();
  EXPECT_EQ(ping(), kKyExecStatusNormal);
  EXPECT_EQ(g_log, "one;back");
  // The entry stays in the list but is passed over, so only One runs and the status falls back to
  // pass.
  t_entry->disabled = 1;
  g_log.clear();
  EXPECT_EQ(ping(), kKyExecStatusPass);
  EXPECT_EQ(g_log, "one");
}

TEST_F(DispatcherTest, UnhandledMessageIsWatchedAndTheResultKept) {
  KyStack *t_target = mainstack("Target", "on messageNotHandled k, m\nbreakpoint k, m\nend messageNotHandled\n");
  // Set beforehand so that a result left behind by the messageNotHandled handler would show up in
  // the final check.
  Kyresult->getvalue().setstring(KyStringSliceFromCString("kept"));
  Kytarget = t_target;
  Kymessagemessages = true;
  EXPECT_EQ(ping(), kKyExecStatusNotHandled);
  // The target has no ping handler; it is told the kind of the unhandled handler, "message", and
  // its name, "ping".
  EXPECT_EQ(g_log, "message,ping");
  EXPECT_TRUE(Kymessagemessages);
  KyEvalContext t_result;
  ASSERT_TRUE(Kyresult->getvalue().fetch(t_result, true));
  EXPECT_EQ(Text(t_result), "kept");
}

TEST_F(DispatcherTest, DeepRecursionStopsBeforeAnyStackInUse) {
  KyStack *t_one = mainstack("One", "on ping\nbreakpoint \"one\"\nend ping\n");
  ASSERT_TRUE(KyStacksInUseAdd(t_one));
  void *t_base = Kystackbase;
  uint32_t t_limit = Kyrecursionlimit;
  // A base far above the current position: the distance exceeds the limit.
  char t_here;
  // The distance is 1048576 bytes against a limit of 1024, so the check trips without any real
  // recursion.
  Kystackbase = &t_here + 1024 * 1024;
  Kyrecursionlimit = 1024;
  Kyerrorobject = nullptr;
  EXPECT_EQ(ping(), kKyExecStatusError);
  // Both globals go back before the expectations, so that later code runs under the real limit.
  Kystackbase = t_base;
  Kyrecursionlimit = t_limit;
  EXPECT_EQ(g_log, "");
  KyStringSlice t_errors = Kyexecerrors->gettext();
  // rfind from position 0 is a prefix test: only the start of the error text is compared.
  EXPECT_EQ(std::string(t_errors.chars, t_errors.length).rfind("2,0,0", 0), 0u);
  // One is recorded as the error object although its handler never ran, as the empty log shows.
  EXPECT_EQ(Kyerrorobject, t_one);
  Kyerrorobject = nullptr;
}

TEST_F(DispatcherTest, InheritedDefaults) {
  struct Case {
    KyPropertyCode code;
    const char *want;
  } const t_cases[] = {
      {kKyPropertyTextSize, "14"},      {kKyPropertyTextHeight, "18"}, {kKyPropertyTextFont, "Helvetica"},
      {kKyPropertyTextStyle, "plain"},  {kKyPropertyTextAlign, "left"}, {kKyPropertyForeColor, "black"},
      {kKyPropertyBackColor, "white"},  {kKyPropertyHiliteColor, "white"}, {kKyPropertyFocusColor, "black"},
      {kKyPropertyForePixel, "0"},      {kKyPropertyTopPixel, "16777215"}, {kKyPropertyBackPattern, ""},
  };
  for (const Case &t_case : t_cases) {
    KyEvalContext t_value;
    ASSERT_EQ(Kydispatcher->getprop(0, t_case.code, t_value, false), kKyExecStatusNormal) << t_case.code;
    EXPECT_EQ(Text(t_value), t_case.want) << t_case.code;
  }
  // Height has no default here, so reading it is an error, while setting it below is quietly
  // accepted.
  KyEvalContext t_value;
  EXPECT_EQ(Kydispatcher->getprop(0, kKyPropertyHeight, t_value, false), kKyExecStatusError);
  KyStringSlice t_errors = Kyexecerrors->gettext();
  EXPECT_EQ(std::string(t_errors.chars, t_errors.length).rfind("348,0,0", 0), 0u);

  // Setting anything succeeds and changes nothing.
  KyEvalContext t_new;
  t_new.setnumber(30);
  EXPECT_EQ(Kydispatcher->setprop(0, kKyPropertyTextSize, t_new, false), kKyExecStatusNormal);
  EXPECT_EQ(Kydispatcher->setprop(0, kKyPropertyHeight, t_new, false), kKyExecStatusNormal);
  KyEvalContext t_size;
  Kydispatcher->getprop(0, kKyPropertyTextSize, t_size, false);
  EXPECT_EQ(Text(t_size), "14");
}

TEST_F(DispatcherTest, DestroyingTheHomeStackMovesHomeAndDefault) {
  KyStack *t_home = mainstack("Home");
  KyStack *t_next = mainstack("Next");
  Kyhomestack = Kydefaultstack = t_home;
  Kydispatcher->destroystack(t_home, true);
  // Both globals pointed at the destroyed stack; the remaining main stack takes over both roles.
  EXPECT_EQ(Kyhomestack, t_next);
  EXPECT_EQ(Kydefaultstack, t_next);
  EXPECT_EQ(Kydispatcher->getstacks(), t_next);
  EXPECT_FALSE(Kylockmessages);
}

TEST_F(DispatcherTest, FindsStacksByNameAltIdAndListsMainStacks) {
  KyStack *t_one = mainstack("One");
  KyStack *t_two = mainstack("Two");
  KyStack *t_sub = new KyStack();
  t_sub->setname("Sub");
  t_sub->setaltid(7);
  t_two->appendsubstack(t_sub);

  KyName *t_name = Name("sub");
  EXPECT_EQ(Kydispatcher->findstackbyname(t_name), t_sub);
  KyNameRelease(t_name);
  // From a stack: its family first, then the dispatcher.
  t_name = Name("ONE");
  // Sub's family is Two and Sub, neither of which matches, so the search goes on to the dispatcher
  // and finds One, ignoring case.
  EXPECT_EQ(t_sub->findstackbyname(t_name), t_one);
  KyNameRelease(t_name);
  EXPECT_EQ(Kydispatcher->findstackbyaltid(7), t_sub);
  // One and Two were given no alternate id, and asking for 0 must not match them.
  EXPECT_EQ(Kydispatcher->findstackbyaltid(0), nullptr);
  EXPECT_TRUE(Kydispatcher->ismainstack(t_two));
  EXPECT_FALSE(Kydispatcher->ismainstack(t_sub));

  KyEvalContext t_names;
  ASSERT_TRUE(Kydispatcher->getmainstacknames(t_names));
  // Main stacks are listed in the order they were appended; Sub is left out because it belongs to
  // Two.
  EXPECT_EQ(Text(t_names), "One\nTwo");

  // No window, no stack; and stack files cannot be read yet.
  EXPECT_EQ(Kydispatcher->findstackbywindow(0), nullptr);
  // Starts out non-null so that the check below proves a failed load clears it.
  KyStack *t_loaded = t_one;
  EXPECT_EQ(Kydispatcher->loadfile("/tmp/x.qor", t_loaded), kKyDispatcherFileUnavailable);
  EXPECT_EQ(t_loaded, nullptr);
}

TEST_F(DispatcherTest, StartUpGoesToTheDefaultStack) {
  KyStack *t_stack = mainstack("Start", "on startUp\nbreakpoint \"started\"\nend startUp\n");
  // The stack is not put in use, so the log shows that startUp reaches it through the default
  // stack alone.
  Kydefaultstack = t_stack;
  KyDispatcherStartup(true);
  EXPECT_EQ(g_log, "started");
}

}  // namespace

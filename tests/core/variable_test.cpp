/*
 * Exercises script variables: global lookup, environment mirroring, watches, copies, callbacks and
 * subscripts. The fixture swaps in a recording implementation of the variable services, so a store
 * that shows a message box or fires a watch leaves an entry in a file-level vector that the test
 * then compares. Both vectors are cleared before each test. The name table must exist before a
 * variable is made and must outlive the globals, which fixes the order of setup and teardown. The
 * subscript fixture builds on the same base and walks a chain of keys from a variable down to one
 * element.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable.h"
#include "support/seam_override.h"
#include "support/test_text.h"

namespace {

// Goes through a fresh context, so the stored value is read the way an evaluation would read it
// and p_value's own format does not matter to the caller.
std::string ValueText(KyVariableValue &p_value) {
  KyEvalContext t_context;
  p_value.fetch(t_context, true);
  return Text(t_context);
}

std::vector<std::string> g_shown;

struct Fired {
  std::string name;
  std::string value;
};
std::vector<Fired> g_fired;

// Returned for whichever handler is asked about. SetUp does not reset it, so a test that sets it
// must put nullptr back.
KyName *g_running_handler_name;

// Records the message box and the watches that fire; the running handler
// is named by g_running_handler_name, and the condition "big" is true when
// the value has more than three characters.
struct RecordingVariableServices : KyVariableServices {
  void messageboxput(KyEvalContext &p_context) override { g_shown.push_back(Text(p_context)); }
  KyName *gethandlername(KyHandler *) override { return g_running_handler_name; }
  bool evalcondition(KyHandler *, KyEvalContext &x_context, const char *p_condition) override {
    // The text is taken out first because the answer is written into the same context. "abc" has 3
    // characters and gives "false"; "abcdef" has 6 and gives "TRUE".
    std::string t_value = Text(x_context);
    if (std::string(p_condition) != "big") return false;
    x_context.setstaticcstring(t_value.size() > 3 ? "TRUE" : "false");
    return true;
  }
  void updatevariable(KyEvalContext &p_context, KyName *p_name) override {
    g_fired.push_back({KyNameGetCString(p_name), Text(p_context)});
  }
};

class VariableTest : public ::testing::Test {
 protected:
  RecordingVariableServices m_services;
  // Declared after m_services, so it is constructed once the services exist and destroyed before
  // they are.
  KySeamOverride<KyVariableServices> m_use{m_services};

  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    g_shown.clear();
    g_fired.clear();
  }
  void TearDown() override {
    // Globals go first, while the name table they were created from is still up.
    KyVariableDestroyGlobals();
    // A test points this at an array on its own stack, so the pointer must not survive into the
    // next test.
    Kywatchedvariables = nullptr;
    Kynwatchedvariables = 0;
    KyNameTableFinalize();
  }

  // Stores a text the way a script's put does: through the context, then
  // the variable synchronizes.
  void Put(KyVariable *p_variable, const char *p_text, bool p_notify = true) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    KyEvalContext t_context;
    ASSERT_TRUE(t_context.copycstring(p_text));
    p_variable->setvalue(t_context, p_notify);
  }
};

TEST_F(VariableTest, GlobalsAreFoundCaselesslyAndFlaggedByTheirName) {
  KyVariable *t_path;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("$KyTestPath", t_path));
  // The leading $ alone earns the environment flag; "Counter" below gets just the global one.
  EXPECT_EQ(t_path->getflags(), kKyVariableFlagGlobal | kKyVariableFlagEnvironment);
  KyVariable *t_plain;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("Counter", t_plain));
  EXPECT_EQ(t_plain->getflags(), kKyVariableFlagGlobal);

  // The newest global is at the front; a second ensure finds the first.
  EXPECT_EQ(Kyglobalvariables, t_plain);
  KyVariable *t_again;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("COUNTER", t_again));
  EXPECT_EQ(t_again, t_plain);
  // The spelling from the first ensure is kept, even when a later one differs in case.
  EXPECT_STREQ(KyNameGetCString(t_again->getname()), "Counter");
  EXPECT_EQ(KyVariableFindGlobalWithCString("counter"), t_plain);
  EXPECT_EQ(KyVariableFindGlobalWithCString("neverinterned"), nullptr);
}

TEST_F(VariableTest, StoringIntoAnEnvironmentGlobalWritesTheEnvironment) {
  // Clears any inherited value, so what getenv finds below can only come from the store.
  unsetenv("KYTESTVAR");
  KyVariable *t_variable;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("$KYTESTVAR", t_variable));
  Put(t_variable, "x");
  ASSERT_NE(getenv("KYTESTVAR"), nullptr);
  EXPECT_STREQ(getenv("KYTESTVAR"), "x");

  // A number gets its text under the numberFormat.
  KyEvalContext t_number;
  t_number.setnumber(2.5);
  t_variable->setvalue(t_number, false);
  EXPECT_STREQ(getenv("KYTESTVAR"), "2.5");

  // An array leaves the empty string in the variable and the environment.
  KyEvalContext t_array;
  KyVariableValue *t_elements;
  ASSERT_TRUE(KyVariableValueCreate(t_elements));
  KyEvalContext t_element;
  ASSERT_TRUE(t_element.copycstring("v"));
  ASSERT_TRUE(t_elements->storeelement(t_element, KyStringSliceFromCString("k")));
  // Passing true hands the array to the context, which is why the test never frees t_elements.
  t_array.setarray(t_elements, true);
  t_variable->setvalue(t_array, false);
  EXPECT_STREQ(getenv("KYTESTVAR"), "");
  EXPECT_TRUE(t_variable->getvalue().hasstring());
  EXPECT_EQ(t_variable->getvalue().getstring().length, 0u);

  KyEvalContext t_context;
  t_variable->remove(t_context);
  // Removing the variable unsets the environment entry, which differs from the empty string left
  // by the array above.
  EXPECT_EQ(getenv("KYTESTVAR"), nullptr);
}

TEST_F(VariableTest, ScriptArgumentsMirrorNoEnvironment) {
  // Sentinels under the names that $1 and $# would write to if they were mirrored; they must read
  // "kept" after the stores and removals.
  setenv("1", "kept", 1);
  setenv("#", "kept", 1);
  for (const char *t_name : {"$1", "$12", "$#", "$"}) {
    KyVariable *t_variable;
    ASSERT_TRUE(KyVariableEnsureGlobalWithCString(t_name, t_variable));
    // The flag is still set for these names, so code deciding whether to touch the environment has
    // to ask mirrorsenvironment() instead.
    EXPECT_TRUE(t_variable->hasflag(kKyVariableFlagEnvironment));
    EXPECT_FALSE(t_variable->mirrorsenvironment()) << t_name;
    Put(t_variable, "changed");
    KyEvalContext t_context;
    t_variable->remove(t_context);
  }
  EXPECT_STREQ(getenv("1"), "kept");
  EXPECT_STREQ(getenv("#"), "kept");
  unsetenv("1");
  unsetenv("#");
}

TEST_F(VariableTest, TheMessageBoxVariableShowsEachChange) {
  KyVariable *t_msg;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("msg", t_msg));
  t_msg->setflag(kKyVariableFlagMessageBox);
  Put(t_msg, "hello");
  KyVariable *t_other;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("other", t_other));
  Put(t_other, "quiet");
  EXPECT_EQ(g_shown, (std::vector<std::string>{"hello"}));
}

TEST_F(VariableTest, TheFirstMatchingWatchFiresUnderItsCondition) {

  KyName *t_g, *t_local_name, *t_handler;
  ASSERT_TRUE(KyNameCreateWithCString("g", t_g));
  ASSERT_TRUE(KyNameCreateWithCString("loc", t_local_name));
  ASSERT_TRUE(KyNameCreateWithCString("mouseUp", t_handler));
  KyOwnedBlock<char> t_big;
  ASSERT_TRUE(KyCStringClone("big", t_big));
  // Order matters: the search stops at the first entry that matches the variable, even if its
  // condition then fails. Storing "abc" therefore fires nothing rather than falling through to the
  // unconditional second entry.
  KyWatchedVariable t_watches[] = {
      {nullptr, nullptr, t_g, std::move(t_big)},  // global g, only when big
      {nullptr, nullptr, t_g, nullptr},       // never reached for g
      {nullptr, nullptr, t_local_name, nullptr},  // names neither: globals only
      {nullptr, t_handler, t_local_name, nullptr},
  };
  Kywatchedvariables = t_watches;
  Kynwatchedvariables = 4;

  KyVariable *t_global;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("G", t_global));
  Put(t_global, "abc");
  Put(t_global, "abcdef");
  Put(t_global, "ignored", false);

  // A local named loc matches the handler's watch only while that handler
  // runs.
  KyVariable *t_local;
  ASSERT_TRUE(KyVariableCreateWithName(t_local_name, t_local));
  // Any non-null address serves as the handler here, since the recording services ignore the
  // pointer and answer with g_running_handler_name.
  KyEvalContext t_context(nullptr, nullptr, reinterpret_cast<KyHandler *>(&t_watches));
  ASSERT_TRUE(t_context.copycstring("in handler"));
  g_running_handler_name = t_handler;
  t_local->setvalue(t_context, true);
  // This context carries no handler, so the watch stays silent although g_running_handler_name is
  // still set.
  KyEvalContext t_outside;
  ASSERT_TRUE(t_outside.copycstring("outside"));
  t_local->setvalue(t_outside, true);
  g_running_handler_name = nullptr;

  // Five stores, two firings: "abc" fails the condition, "ignored" was stored without notification
  // and "outside" had no handler.
  ASSERT_EQ(g_fired.size(), 2u);
  EXPECT_EQ(g_fired[0].name, "G");
  EXPECT_EQ(g_fired[0].value, "abcdef");
  EXPECT_EQ(g_fired[1].name, "loc");
  EXPECT_EQ(g_fired[1].value, "in handler");

  // A local is not among the globals that TearDown destroys, so the test frees it, and does so
  // before releasing its name.
  KyVariableFree(t_local);
  KyNameRelease(t_g);
  KyNameRelease(t_local_name);
  KyNameRelease(t_handler);
}

TEST_F(VariableTest, SetStringBorrowsAndDropNameValueForgetsTheName) {
  KyVariable *t_variable;
  ASSERT_TRUE(KyVariableCreateWithCString("tName", t_variable));
  static const char kLiteral[] = "installer corrupted";
  t_variable->setstring(KyStringSliceFromCString(kLiteral));
  // Compares addresses, not text: the characters are not copied, so they must outlive the
  // variable's use of them. A static array does.
  EXPECT_EQ(t_variable->getvalue().getstring().chars, kLiteral);
  t_variable->setstring(KyStringSliceFromCString(""));
  // An empty slice becomes the empty format.
  EXPECT_EQ(t_variable->getvalue().getformat(), kKyValueFormatEmpty);

  // A local never given a value reads as its own name.
  t_variable->setstring(KyNameGetSlice(t_variable->getname()));
  t_variable->setflag(kKyVariableFlagNameValue);
  t_variable->dropnamevalue();
  EXPECT_EQ(t_variable->getvalue().getformat(), kKyValueFormatEmpty);
  EXPECT_FALSE(t_variable->hasflag(kKyVariableFlagNameValue));

  KyVariableFree(t_variable);
}

TEST_F(VariableTest, ACopyHasTheNameAndAnIndependentValueButNoFlags) {
  KyVariable *t_global;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("source", t_global));
  Put(t_global, "text");
  KyVariable *t_copy;
  ASSERT_TRUE(KyVariableCreateCopy(*t_global, t_copy));
  EXPECT_EQ(t_copy->getname(), t_global->getname());
  EXPECT_EQ(t_copy->getflags(), 0);
  // Changing the source after the copy shows that the two values share nothing.
  Put(t_global, "changed");
  EXPECT_EQ(ValueText(t_copy->getvalue()), "text");
  KyVariableFree(t_copy);
}

uint32_t CountingCallback(void *p_count, KyVariable *) {
  ++*static_cast<int *>(p_count);
  return 1;
}

TEST_F(VariableTest, ACallbackVariableStartsWithItsCallbackPending) {
  int t_count = 0;
  KyVariable *t_variable;
  ASSERT_TRUE(KyVariableCreateWithCallback("hosted", CountingCallback, &t_count, t_variable));
  EXPECT_TRUE(t_variable->hasflag(kKyVariableFlagCallbackPending));
  EXPECT_EQ(t_variable->getcallback()(t_variable->getcallbackdata(), t_variable), 1u);
  // A count of exactly 1 shows that creating the variable did not run the callback; only the
  // explicit call did.
  EXPECT_EQ(t_count, 1);
  KyVariableFree(t_variable);
}

// Subscripts.

class SubscriptTest : public VariableTest {
 protected:
  // Resolves the keys in order, as a reference with these subscripts does.
  bool Resolve(KyVariable *p_variable, std::vector<KyEvalContext *> p_keys, bool p_add, KyVariableValue *&r_value) {
    KyEvalContext t_caller;
    // t_value and t_entry carry over between rounds, so each key is looked up in the element the
    // previous key reached.
    KyVariableValue *t_value = &p_variable->getvalue();
    KyArrayEntry *t_entry = nullptr;
    for (KyEvalContext *t_key : p_keys)
      if (!KyVariableResolveSubscript(t_caller, *t_key, p_add, t_value, t_entry)) return false;
    r_value = t_value;
    return true;
  }

  KyEvalContext *Key(const char *p_text) {
    // The vector holds pointers, so the returned context stays put when later keys make the vector
    // grow.
    keys.emplace_back(new KyEvalContext());
    keys.back()->copycstring(p_text);
    return keys.back().get();
  }

  // An owned array context {1 = first, 2 = second, ...}.
  KyEvalContext *Path(std::vector<std::pair<const char *, const char *>> p_entries) {
    KyVariableValue *t_array;
    KyVariableValueCreate(t_array);
    for (auto &t_pair : p_entries) {
      KyEvalContext t_value;
      t_value.copycstring(t_pair.second);
      t_array->storeelement(t_value, KyStringSliceFromCString(t_pair.first));
    }
    keys.emplace_back(new KyEvalContext());
    keys.back()->setarray(t_array, true);
    return keys.back().get();
  }

  std::vector<std::unique_ptr<KyEvalContext>> keys;
};

TEST_F(SubscriptTest, ReadingAMissingElementCreatesNothingAndWritingCreatesIt) {
  KyVariable *t_variable;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("tArray", t_variable));
  KyVariableValue *t_value = nullptr;
  // A missing element still counts as success; the null value is what reports it.
  ASSERT_TRUE(Resolve(t_variable, {Key("a"), Key("b")}, false, t_value));
  EXPECT_EQ(t_value, nullptr);
  EXPECT_FALSE(t_variable->getvalue().isarray());

  ASSERT_TRUE(Resolve(t_variable, {Key("a"), Key("b")}, true, t_value));
  ASSERT_NE(t_value, nullptr);
  KyEvalContext t_text;
  t_text.copycstring("deep");
  t_value->store(t_text);

  // Keys are caseless by default.
  ASSERT_TRUE(Resolve(t_variable, {Key("A"), Key("B")}, false, t_value));
  ASSERT_NE(t_value, nullptr);
  EXPECT_EQ(ValueText(*t_value), "deep");
}

TEST_F(SubscriptTest, AnArraySubscriptIsAPathOfKeys) {
  KyVariable *t_variable;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("tTree", t_variable));
  KyVariableValue *t_value = nullptr;
  ASSERT_TRUE(Resolve(t_variable, {Key("a"), Key("b")}, true, t_value));
  KyEvalContext t_text;
  t_text.copycstring("leaf");
  t_value->store(t_text);

  // The single subscript {1 = a, 2 = b} must reach the same element as the two subscripts [a][b]
  // used to create it.
  ASSERT_TRUE(Resolve(t_variable, {Path({{"1", "a"}, {"2", "b"}})}, false, t_value));
  ASSERT_NE(t_value, nullptr);
  EXPECT_EQ(ValueText(*t_value), "leaf");
}

TEST_F(SubscriptTest, AKeyArrayThatIsNoPathFromOneIsRefused) {
  KyVariable *t_variable;
  ASSERT_TRUE(KyVariableEnsureGlobalWithCString("tBad", t_variable));
  KyVariableValue *t_value = nullptr;
  // Three ways to break the numbering: starting at 2, a key that is no number, and a gap where 2
  // should be. Each makes the call itself fail, unlike a missing element.
  EXPECT_FALSE(Resolve(t_variable, {Path({{"2", "a"}, {"3", "b"}})}, false, t_value));
  EXPECT_FALSE(Resolve(t_variable, {Path({{"x", "a"}})}, false, t_value));
  EXPECT_FALSE(Resolve(t_variable, {Path({{"1", "a"}, {"3", "b"}})}, false, t_value));
}

}  // namespace

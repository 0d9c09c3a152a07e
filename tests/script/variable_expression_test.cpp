// Variable references: reading, writing and deleting variables and their
// elements through subscripts, and the parsing of subscripts.
#include "script/variable_expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/literals.h"
#include "support/test_text.h"

namespace {

// Makes a subscript that is a text constant with no number attached, so Key("1") passes the text
// 1; KeyArraysArePaths relies on that text serving as index 1 of a path.
std::unique_ptr<KyExpression> Key(const char *p_text) {
  return KyMakeOwned<KyConstantLiteral>(KyStringSliceFromCString(p_text), kKyNoNumber);
}

// Gives each test a new, empty variable v. The helpers build a new reference for every access, so
// what carries over from one call to the next is the value of v and the global error lists.
class VariableExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyErrorListsCreate());
    Kyerrorsignored = false;
    // TearDown leaves the error lists in place, and tests compare the whole text of a list, so
    // errors from an earlier test must go first.
    Kyparseerrors->clear();
    Kyexecerrors->clear();
    ASSERT_TRUE(KyVariableCreateWithCString("v", m_variable));
  }
  void TearDown() override {
    // The reverse of SetUp: the variable goes before the name table.
    KyVariableFree(m_variable);
    KyNameTableFinalize();
  }

  // A reference to v with the given keys as subscripts, parsed from text.
  std::unique_ptr<KyVariableExpression> Reference(const char *p_subscripts) {
    std::unique_ptr<KyVariableExpression> t_reference = KyVariableCopyAsExpression(m_variable);
    KyScriptCursor t_cursor(nullptr, nullptr, p_subscripts);
    // A failed parse is reported but the reference is still returned, so the calling test goes on.
    // Empty text gives v itself, with no subscripts.
    EXPECT_EQ(t_reference->parsesubscripts(t_cursor), kKyParseStatusNormal) << p_subscripts;
    return t_reference;
  }

  std::string Get(const char *p_subscripts) {
    std::unique_ptr<KyVariableExpression> t_reference = Reference(p_subscripts);
    KyEvalContext t_context;
    // Failure gives "error", which keeps it apart from a missing element, which reads as "". The
    // text is copied out before the reference is released.
    std::string t_out = t_reference->eval(t_context) ? Text(t_context.getstring()) : "error";
    t_reference.reset();
    return t_out;
  }

  bool Put(const char *p_subscripts, const char *p_value, bool p_append = false) {
    std::unique_ptr<KyVariableExpression> t_reference = Reference(p_subscripts);
    KyEvalContext t_context;
    t_context.copycstring(p_value);
    bool t_done = t_reference->set(t_context, p_append);
    t_reference.reset();
    return t_done;
  }

  // Counts the top level of v only. A value that is no array gives 0, just as an empty array
  // would, so tests that need the difference ask isarray().
  uint32_t Count() {
    const KyArray *t_array = m_variable->getvalue().getarray();
    return t_array != nullptr ? t_array->getcount() : 0;
  }

  KyVariable *m_variable = nullptr;
};

TEST_F(VariableExpressionTest, ReadsAndWritesElements) {
  EXPECT_EQ(Get(""), "");
  EXPECT_TRUE(Put("", "text"));
  EXPECT_EQ(Get(""), "text");
  EXPECT_TRUE(Put("", "+more", true));
  EXPECT_EQ(Get(""), "text+more");

  // Reading a missing element makes nothing; writing makes it.
  EXPECT_EQ(Get("[\"a\"]"), "");
  // v still holds "text+more": the read did not turn it into an array.
  EXPECT_FALSE(m_variable->getvalue().isarray());
  // The write turns v from text into an array. The old text is not kept as an element, as the
  // count of 1 further down shows.
  EXPECT_TRUE(Put("[\"a\"]", "1"));
  EXPECT_EQ(Get("[\"a\"]"), "1");
  // Storing below an element makes that element an array (keys caseless).
  EXPECT_TRUE(Put("[\"A\"][2]", "deep"));
  // The "1" stored before is gone, and an element that is an array reads as empty text.
  EXPECT_EQ(Get("[\"a\"]"), "");
  EXPECT_EQ(Get("[\"a\"][2]"), "deep");
  EXPECT_EQ(Get("[\"a\"][3]"), "");
  // "a" and "A" are one key, and the element [2] below it is not counted.
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(Put("[\"b\"]", "2"));
  EXPECT_TRUE(Put("[\"b\"]", "!", true));
  EXPECT_EQ(Get("[\"b\"]"), "2!");
  EXPECT_EQ(Count(), 2u);
}

TEST_F(VariableExpressionTest, KeyArraysArePaths) {
  ASSERT_TRUE(Put("[\"a\"][\"b\"]", "found"));
  // A subscript that is an array [1 = "a", 2 = "b"] addresses v["a"]["b"].
  KyVariable *t_keys;
  ASSERT_TRUE(KyVariableCreateWithCString("k", t_keys));
  std::unique_ptr<KyVariableExpression> t_keys_reference = KyVariableCopyAsExpression(t_keys);
  KyEvalContext t_context;
  // The context carries the value to store; the key comes from the subscript.
  t_context.copycstring("a");
  t_keys_reference->addsubscript(Key("1"));
  ASSERT_TRUE(t_keys_reference->set(t_context, false));
  // addsubscript() adds to the subscripts already there, so going on with the old reference would
  // address k["1"]["2"].
  t_keys_reference = KyVariableCopyAsExpression(t_keys);
  t_keys_reference->addsubscript(Key("2"));
  t_context.copycstring("b");
  ASSERT_TRUE(t_keys_reference->set(t_context, false));
  t_keys_reference.reset();

  std::unique_ptr<KyVariableExpression> t_reference = KyVariableCopyAsExpression(m_variable);
  t_reference->addsubscript(KyVariableCopyAsExpression(t_keys));
  KyEvalContext t_value;
  ASSERT_TRUE(t_reference->eval(t_value));
  EXPECT_EQ(Text(t_value.getstring()), "found");

  // Keys 2 and 3 are no path: error 620 at the reference.
  KyEvalContext t_key;
  t_key.copycstring("x");
  // Without this, key 1 would stay and the keys would run 1, 2, 3 with no gap at the start.
  t_keys->getvalue().clear();
  t_keys->getvalue().storeelement(t_key, KyStringSliceFromCString("2"));
  t_keys->getvalue().storeelement(t_key, KyStringSliceFromCString("3"));
  t_reference = KyVariableCopyAsExpression(m_variable);
  // An arbitrary position, set so that the error line can be seen to take it from the reference.
  t_reference->setposition(4, 9);
  t_reference->addsubscript(KyVariableCopyAsExpression(t_keys));
  EXPECT_FALSE(t_reference->eval(t_value));
  EXPECT_EQ(Text(Kyexecerrors->gettext()), ErrorLine(kKyErrorBadSubscript, 4, 9));
  // The reference holds a subscript that refers to k, so it is released before k is freed.
  t_reference.reset();
  KyVariableFree(t_keys);
}

TEST_F(VariableExpressionTest, DeletesElementsAndVariables) {
  ASSERT_TRUE(Put("[1]", "one"));
  ASSERT_TRUE(Put("[2]", "two"));
  KyEvalContext t_context;
  EXPECT_TRUE(Reference("[1]")->dodelete(t_context));
  EXPECT_EQ(Count(), 1u);
  // The element left over keeps its key; it does not move down to 1.
  EXPECT_EQ(Get("[2]"), "two");
  // Deleting what is missing changes nothing.
  EXPECT_TRUE(Reference("[7][8]")->dodelete(t_context));
  // Had the walk to [7][8] created element 7 on its way, the count would be 2.
  EXPECT_EQ(Count(), 1u);
  // With no subscripts the value is emptied, but the variable itself stays and can still be used.
  EXPECT_TRUE(Reference("")->dodelete(t_context));
  EXPECT_TRUE(m_variable->getvalue().isempty());
}

TEST_F(VariableExpressionTest, StoringAVariableIntoItsOwnElement) {
  ASSERT_TRUE(Put("", "whole"));
  std::unique_ptr<KyVariableExpression> t_source = Reference("");
  std::unique_ptr<KyVariableExpression> t_target = Reference("[1]");
  KyEvalContext t_context;
  ASSERT_TRUE(t_source->eval(t_context));
  // The text is borrowed from v, which becomes an array: it must survive.
  ASSERT_TRUE(t_target->set(t_context, false));
  EXPECT_EQ(Get("[1]"), "whole");
  // Subscripts play no part in issame(): v and v[1] count as the same because both are built on v.
  EXPECT_TRUE(t_source->issame(t_target.get()));
}

TEST_F(VariableExpressionTest, OnlyAPlainNameIsAVariable) {
  KyEvalContext t_context;
  std::unique_ptr<KyVariableExpression> t_plain = Reference("");
  std::unique_ptr<KyVariableExpression> t_element = Reference("[1]");
  EXPECT_EQ(t_plain->evalvariable(t_context), m_variable);
  EXPECT_EQ(t_element->evalvariable(t_context), nullptr);
  EXPECT_EQ(t_plain->getvarref(), t_plain.get());
  EXPECT_EQ(t_plain->getflags(), kKyVariableReferencePlain);
  KyVariable *t_container = nullptr;
  KyVariableValue *t_value = nullptr;
  // Asking for the container of v[1] gives v, and makes the empty v an array although nothing has
  // been stored yet.
  EXPECT_TRUE(t_element->evalcontainer(t_context, t_container, t_value));
  EXPECT_EQ(t_container, m_variable);
  EXPECT_TRUE(m_variable->getvalue().isarray());
  t_plain.reset();
  t_element.reset();

  // A handler slot names nothing while no handler layer answers for it.
  KyVariableExpression t_slot(nullptr, 2, true);
  EXPECT_EQ(t_slot.evalvariable(t_context), nullptr);
  EXPECT_FALSE(t_slot.eval(t_context));
}

TEST_F(VariableExpressionTest, SubscriptSyntax) {
  struct Case {
    const char *text;
    const char *result;
  };
  // A success gives the number of subscripts and the token left for the next reader, as the + in
  // "[1] + 2". A failure gives the error lines: number, line, column and the token if there is
  // one. In "[1 2]" the 2 stands in column 4, hence 443,1,4,2. Where the expression inside the
  // brackets fails, its own error comes first and 442 follows.
  const Case kCases[] = {
      {"[1] [2]", "2 next:"},
      {"[1] + 2", "1 next:+"},
      {"[1", "fail 443,1,3"},
      {"[1 2]", "fail 443,1,4,2"},
      {"[]", "fail 117,1,2,]\n442,1,2,]"},
      {"[(1]", "fail 119,1,4,]\n442,1,4,]"},
      {"{1}", "1 next:"},
  };
  for (const Case &t_case : kCases) {
    // Each case is compared with the whole list, so errors of the case before must not remain.
    Kyparseerrors->clear();
    std::unique_ptr<KyVariableExpression> t_reference = KyVariableCopyAsExpression(m_variable);
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    std::string t_out;
    if (t_reference->parsesubscripts(t_cursor) == kKyParseStatusNormal) {
      t_out = std::to_string(t_reference->getsubscriptcount()) + " next:";
      KyCharClass t_kind;
      if (t_cursor.nexttoken(t_kind) == kKyParseStatusNormal) t_out += Text(t_cursor.gettoken());
    } else {
      t_out = "fail " + Text(Kyparseerrors->gettext());
    }
    EXPECT_EQ(t_out, t_case.result) << t_case.text;
  }

  // At most 255 subscripts.
  std::string t_many;
  // One more than the limit, so the last subscript is the one refused.
  for (int i = 0; i < 256; i++) t_many += "[1]";
  std::unique_ptr<KyVariableExpression> t_reference = KyVariableCopyAsExpression(m_variable);
  KyScriptCursor t_cursor(nullptr, nullptr, t_many.c_str());
  Kyparseerrors->clear();
  EXPECT_EQ(t_reference->parsesubscripts(t_cursor), kKyParseStatusError);
  EXPECT_EQ(Text(Kyparseerrors->gettext()).substr(0, 4), "442,");
  // The 255 subscripts read before the failure stay in the reference.
  EXPECT_EQ(t_reference->getsubscriptcount(), 255u);
}

}  // namespace

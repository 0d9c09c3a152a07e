/*
 * Checks the factories that turn statement and function codes into script nodes. The first tests
 * of each half walk the whole code range and check which class each code yields. Later ones parse
 * short texts through a cursor, run the resulting node and compare the error it leaves, or
 * register a class of their own and check that the factory then makes it. The name table and the
 * parse and execution error lists are globals, so the fixture creates them before each test and
 * destroys them afterwards. The parse helpers first read the keyword themselves, because a node's
 * parse expects that token to have been consumed already.
 */
#include "script/factories.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/keywords.h"
#include "script/property.h"
#include "script/statement.h"
#include "support/factory_override.h"
#include "support/test_text.h"

namespace {

// Consumes one token, so each call moves the cursor on. "|" stands for a read that did not
// succeed, which the cases use to say that nothing is left to read: "go next; beep" is expected to
// give "|" once the statement has been parsed.
std::string Rest(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return "|";
  return Text(p_cursor.gettoken());
}

// Gives 0 for a word that is not in the class, the same value as a code outside the range that
// starts at 1.
uint16_t Code(KyKeywordClass p_class, const char *p_word) {
  KyStringSlice t_word;
  t_word.setcstring(p_word);
  const KyKeywordEntry *t_entry = KyKeywordLookup(p_class, t_word);
  return t_entry != nullptr ? t_entry->which : 0;
}

class FactoriesTest : public ::testing::Test {
 protected:
  // The lists must exist before they are cleared, since both are reached through global pointers.
  // A failed assertion here makes gtest skip the test body, while TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyErrorListsCreate());
    // This flag is a global apart from the two lists, so clearing them would not reset it.
    Kyerrorsignored = false;
    Kyparseerrors->clear();
    Kyexecerrors->clear();
  }
  // Undoes SetUp in reverse order. The fixture's members are destroyed only after this has run, so
  // m_bare outlives both the error lists and the name table.
  void TearDown() override {
    KyErrorListsDestroy();
    KyNameTableFinalize();
  }

  // The tables as the script language alone leaves them.
  KyBareFactories m_bare;
};

// ---------------------------------------------------------------------------
// Statements

TEST_F(FactoriesTest, EveryStatementCodeMakesAStatement) {
  uint32_t t_keywords = 0;
  // Runs ten codes past the limit, so that values outside the range are shown to give an object as
  // well and not null.
  for (uint32_t t_value = 0; t_value <= kKyStatementCodeLimit + 10; t_value++) {
    KyStatementCode t_code = static_cast<KyStatementCode>(t_value);
    SCOPED_TRACE(t_value);
    std::unique_ptr<KyStatement> t_statement(KyNewStatement(t_code));
    ASSERT_NE(t_statement.get(), nullptr);
    EXPECT_EQ(t_statement->getline(), 0);
    EXPECT_EQ(t_statement->getnext(), nullptr);
    bool t_has_keyword = KyStatementCodeHasKeyword(t_code);
    if (t_has_keyword) t_keywords++;
    if (t_code == kKyStatementInternal) {
      EXPECT_NE(dynamic_cast<KyInternal *>(t_statement.get()), nullptr);
    } else if (t_code == kKyStatementCommand) {
      EXPECT_NE(dynamic_cast<KyCommand *>(t_statement.get()), nullptr);
    } else if (t_has_keyword) {
      KyUnavailableStatement *t_unavailable = dynamic_cast<KyUnavailableStatement *>(t_statement.get());
      ASSERT_NE(t_unavailable, nullptr);
      EXPECT_EQ(t_unavailable->getcode(), t_code);
    } else {
      // What the build mode's factory gives for a code it has no class for.
      EXPECT_EQ(typeid(*t_statement.get()), typeid(KyStatement));
    }
  }
  // 1 to 133 less the four codes without a keyword.
  EXPECT_EQ(t_keywords, 129u);
  // 0 and 134 lie just outside the range; 34, 89, 101 and 120 are the four gaps inside it, which
  // gives 133 - 4 = 129.
  for (uint16_t t_code : {0, 34, 89, 101, 120, 134})
    EXPECT_FALSE(KyStatementCodeHasKeyword(static_cast<KyStatementCode>(t_code))) << t_code;
}

TEST_F(FactoriesTest, StatementKeywordsOfACode) {
  EXPECT_STREQ(KyStatementCodeGetKeyword(kKyStatementClear), "clear");
  EXPECT_STREQ(KyStatementCodeGetKeyword(kKyStatementInternal), "_internal");
  EXPECT_EQ(KyStatementCodeGetKeyword(static_cast<KyStatementCode>(34)), nullptr);
  // Synonyms share one code, so they make the same class.
  const char *t_pairs[][2] = {{"new", "create"}, {"clear", "delete"}, {"release", "stop"},
                              {"dehilite", "unhilite"}, {"on", "private"}};
  for (const auto &t_pair : t_pairs) {
    uint16_t t_first = Code(kKyKeywordClassCommand, t_pair[0]);
    // Two unknown words would both give 0 and compare equal, so the first word must be shown to
    // exist before the pair is compared.
    EXPECT_NE(t_first, 0) << t_pair[0];
    EXPECT_EQ(t_first, Code(kKyKeywordClassCommand, t_pair[1])) << t_pair[1];
  }
}

// Keeps the code its maker was given, so a test can tell which keyword the object was made for.
class RegisteredStatement : public KyStatement {
 public:
  explicit RegisteredStatement(KyStatementCode p_code) : m_code(p_code) {}
  KyStatementCode m_code;
};

std::unique_ptr<KyStatement> MakeRegistered(KyStatementCode p_code) { return KyMakeOwned<RegisteredStatement>(p_code); }

TEST_F(FactoriesTest, RegisteredStatementClassesReplaceTheStandIn) {
  // One maker serves several keywords and tells them apart by the code.
  ASSERT_TRUE(KyRegisterStatement(kKyStatementModal, MakeRegistered));
  ASSERT_TRUE(KyRegisterStatement(kKyStatementPalette, MakeRegistered));
  // The lookup must hand back the very function that was registered, not merely some non-null
  // maker.
  EXPECT_EQ(KyGetStatementConstructor(kKyStatementModal), MakeRegistered);
  for (KyStatementCode t_code : {kKyStatementModal, kKyStatementPalette}) {
    std::unique_ptr<KyStatement> t_statement(KyNewStatement(t_code));
    RegisteredStatement *t_registered = dynamic_cast<RegisteredStatement *>(t_statement.get());
    ASSERT_NE(t_registered, nullptr);
    EXPECT_EQ(t_registered->m_code, t_code);
  }

  ASSERT_TRUE(KyRegisterStatement(kKyStatementModal, nullptr));
  std::unique_ptr<KyStatement> t_statement(KyNewStatement(kKyStatementModal));
  EXPECT_NE(dynamic_cast<KyUnavailableStatement *>(t_statement.get()), nullptr);
  t_statement.reset();

  // The codes the factory serves itself, and codes without a keyword.
  for (uint16_t t_code : {0, 34, 55, 89, 101, 104, 120, 134, 500})
    EXPECT_FALSE(KyRegisterStatement(static_cast<KyStatementCode>(t_code), MakeRegistered)) << t_code;
  // Looking up a code far past the range answers null.
  EXPECT_EQ(KyGetStatementConstructor(static_cast<KyStatementCode>(500)), nullptr);
}

// Parses a statement as the handler does: its keyword has been read.
KyParseStatus ParseStatement(KyStatement &x_statement, KyScriptCursor &x_cursor) {
  KyCharClass t_kind;
  // Reads across line ends, so a text may begin with an empty line, as "\n   delete field 1" does.
  // The keyword is then the current token when parse starts.
  x_cursor.nexttokenanyline(t_kind);
  return x_statement.parse(x_cursor);
}

// The returned status alone carries this failure. A caller that looked only at the parse error
// list would miss it, since the list stays empty.
TEST_F(FactoriesTest, HandlerStartWordFailsWithoutAnErrorOfItsOwn) {
  std::unique_ptr<KyStatement> t_statement(KyNewStatement(kKyStatementCommand));
  KyScriptCursor t_cursor(nullptr, nullptr, "on mouseUp");
  EXPECT_EQ(ParseStatement(*t_statement.get(), t_cursor), kKyParseStatusError);
  EXPECT_EQ(ErrorCodes(Kyparseerrors), (std::vector<int>{}));
}

TEST_F(FactoriesTest, UnavailableStatementParsesItsLineAndFailsWhenRun) {
  struct Case {
    const char *text;
    KyParseStatus status;
    // Compared only when the parse succeeds; a failed case leaves it empty and the cursor's
    // position is not checked.
    const char *rest;
  };
  const Case t_cases[] = {
      {"go to card 2 of stack \"x\"", kKyParseStatusNormal, "|"},
      {"go", kKyParseStatusNormal, "|"},
      {"go next; beep", kKyParseStatusNormal, "|"},
      {"go to card 2 else beep", kKyParseStatusNormal, "else"},
      {"go to (a else b) else beep", kKyParseStatusNormal, "else"},
      {"go \\\n  next", kKyParseStatusNormal, "|"},
      {"go to \"unclosed", kKyParseStatusError, ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    std::unique_ptr<KyStatement> t_statement(KyNewStatement(kKyStatementGo));
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    EXPECT_EQ(ParseStatement(*t_statement.get(), t_cursor), t_case.status);
    if (t_case.status == kKyParseStatusNormal) {
      EXPECT_EQ(Rest(t_cursor), t_case.rest);
    }
  }

  std::unique_ptr<KyStatement> t_statement(KyNewStatement(kKyStatementClear));
  KyScriptCursor t_cursor(nullptr, nullptr, "\n   delete field 1");
  ASSERT_EQ(ParseStatement(*t_statement.get(), t_cursor), kKyParseStatusNormal);
  KyEvalContext t_context;
  EXPECT_EQ(t_statement->exec(t_context), kKyExecStatusError);
  // The text starts with a newline, so the statement stands on its second line and the error
  // carries 2, where the one-line function texts below carry 1. The script says "delete", but the
  // error names "clear", the keyword that the shared code maps back to.
  EXPECT_EQ(Text(Kyexecerrors->gettext()), ErrorLine(kKyErrorNotAvailable, 2, 1, "clear"));
}

TEST_F(FactoriesTest, BareStatementForACodeWithoutKeyword) {
  std::unique_ptr<KyStatement> t_statement(KyNewStatement(static_cast<KyStatementCode>(34)));
  KyScriptCursor t_cursor(nullptr, nullptr, "x");
  EXPECT_EQ(ParseStatement(*t_statement.get(), t_cursor), kKyParseStatusNormal);
  KyEvalContext t_context;
  // Capturing has to begin before exec, because the message goes to stderr and not into the
  // execution error list.
  testing::internal::CaptureStderr();
  EXPECT_EQ(t_statement->exec(t_context), kKyExecStatusError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: tried to exec a statement\n");
}

// ---------------------------------------------------------------------------
// Functions

TEST_F(FactoriesTest, EveryFunctionCodeMakesANode) {
  uint32_t t_classes = 0;
  // Goes five codes past the limit, so values outside the range are also shown to give a node.
  for (uint32_t t_value = 0; t_value <= kKyFunctionCodeLimit + 5; t_value++) {
    KyFunctionCode t_code = static_cast<KyFunctionCode>(t_value);
    SCOPED_TRACE(t_value);
    std::unique_ptr<KyExpression> t_node(KyNewFunction(t_code));
    ASSERT_NE(t_node.get(), nullptr);
    // A new node ranks as an operand and has no left child, whichever class it gets.
    EXPECT_EQ(t_node->getrank(), kKyPrecedenceOperand);
    EXPECT_EQ(t_node->getleft(), nullptr);
    if (KyFunctionCodeHasClass(t_code)) {
      t_classes++;
      KyUnavailableFunction *t_unavailable = dynamic_cast<KyUnavailableFunction *>(t_node.get());
      ASSERT_NE(t_unavailable, nullptr);
      EXPECT_EQ(t_unavailable->getcode(), t_code);
    } else {
      KyGenericFunction *t_generic = dynamic_cast<KyGenericFunction *>(t_node.get());
      ASSERT_NE(t_generic, nullptr);
      EXPECT_EQ(t_generic->getcode(), t_code);
    }
  }
  // 1 to 252 less the four codes without a word and the twelve templates.
  EXPECT_EQ(t_classes, 236u);
  for (uint16_t t_code : {98, 169, 178, 208, 213, 219, 238})
    EXPECT_FALSE(KyFunctionCodeHasClass(static_cast<KyFunctionCode>(t_code))) << t_code;
  EXPECT_EQ(Code(kKyKeywordClassFactor, "average"), Code(kKyKeywordClassFactor, "mean"));
}

// One text with its expected result. The errors are listed in the order they are reported, so a
// missing parenthesis comes before the general bad function error it leads to. The rest is
// compared only after a successful parse.
struct FunctionParse {
  const char *text;
  KyParseStatus status;
  const char *rest;
  std::vector<int> errors;
};

// Parses a function node as the expression parser does: "the" and the word
// have been read.
void CheckFunctionParses(KyFunctionCode p_code, const FunctionParse *p_cases, size_t p_count) {
  for (size_t i = 0; i < p_count; i++) {
    const FunctionParse &t_case = p_cases[i];
    SCOPED_TRACE(t_case.text);
    // The list is shared by all cases, so codes left by one failing text would otherwise show up
    // in the next.
    Kyparseerrors->clear();
    std::unique_ptr<KyExpression> t_node(KyNewFunction(p_code));
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    KyCharClass t_kind;
    t_cursor.nexttoken(t_kind);
    // Leaves the function's own word as the current token in both forms. For "the abs of 2 into x"
    // the first read gives "the", the second gives "abs", parse gets true and takes "of 2", and
    // Rest then finds "into".
    bool t_the = Text(t_cursor.gettoken()) == "the";
    if (t_the) t_cursor.nexttoken(t_kind);
    EXPECT_EQ(t_node->parse(t_cursor, t_the), t_case.status);
    EXPECT_EQ(ErrorCodes(Kyparseerrors), t_case.errors);
    if (t_case.status == kKyParseStatusNormal) {
      EXPECT_EQ(Rest(t_cursor), t_case.rest);
    }
  }
}

// The word stands alone after "the", but without it needs an empty pair of parentheses. An
// argument is refused, with one error where the missing parenthesis gives two.
TEST_F(FactoriesTest, TemplateWordsParseWithoutArgumentsAndFailWhenEvaluated) {
  const FunctionParse t_cases[] = {
      {"the templateButton", kKyParseStatusNormal, "|", {}},
      {"the templateButton into x", kKyParseStatusNormal, "into", {}},
      {"templateButton()", kKyParseStatusNormal, "|", {}},
      {"templateButton", kKyParseStatusError, "", {kKyParseErrorNoLeftParen, kKyParseErrorBadFunction}},
      {"templateButton(1)", kKyParseStatusError, "", {kKyParseErrorBadFunction}},
  };
  CheckFunctionParses(kKyFunctionTemplateButton, t_cases, sizeof(t_cases) / sizeof(t_cases[0]));

  std::unique_ptr<KyExpression> t_node(KyNewFunction(kKyFunctionTemplateButton));
  KyScriptCursor t_cursor(nullptr, nullptr, "the templateButton");
  KyCharClass t_kind;
  t_cursor.nexttoken(t_kind);
  // The first read took "the" and this one takes the word, which matches the true passed to parse.
  t_cursor.nexttoken(t_kind);
  ASSERT_EQ(t_node->parse(t_cursor, true), kKyParseStatusNormal);
  KyEvalContext t_context;
  EXPECT_FALSE(t_node->eval(t_context));
  // The error names the word in lower case, although the script wrote a capital B.
  EXPECT_EQ(Text(Kyexecerrors->gettext()), ErrorLine(kKyErrorNotAvailable, 1, 1, "templatebutton"));
}

TEST_F(FactoriesTest, UnavailableFunctionsParseAnyArgumentsAndFailWhenEvaluated) {
  const FunctionParse t_cases[] = {
      {"abs(-2)", kKyParseStatusNormal, "|", {}},
      {"abs()", kKyParseStatusNormal, "|", {}},
      {"abs(1, 2, 3, 4, 5, 6, 7, 8, 9) & x", kKyParseStatusNormal, "&", {}},
      {"the abs of 2 into x", kKyParseStatusNormal, "into", {}},
      {"the abs on 2", kKyParseStatusNormal, "|", {}},
      {"the abs", kKyParseStatusNormal, "|", {}},
      {"abs", kKyParseStatusError, "", {kKyParseErrorNoLeftParen, kKyParseErrorBadFunction}},
      {"abs(1", kKyParseStatusError, "", {kKyParseErrorPropertyBadParens, kKyParseErrorBadFunction}},
  };
  CheckFunctionParses(kKyFunctionAbs, t_cases, sizeof(t_cases) / sizeof(t_cases[0]));

  std::unique_ptr<KyExpression> t_node(KyNewFunction(kKyFunctionAbs));
  KyScriptCursor t_cursor(nullptr, nullptr, "abs(-2)");
  KyCharClass t_kind;
  t_cursor.nexttoken(t_kind);
  ASSERT_EQ(t_node->parse(t_cursor, false), kKyParseStatusNormal);
  KyEvalContext t_context;
  EXPECT_FALSE(t_node->eval(t_context));
  EXPECT_EQ(Text(Kyexecerrors->gettext()), ErrorLine(kKyErrorNotAvailable, 1, 1, "abs"));
}

// The function counterpart of RegisteredStatement: it keeps the code so the test can check what
// the factory passed on.
class RegisteredFunction : public KyExpression {
 public:
  explicit RegisteredFunction(KyFunctionCode p_code) : m_code(p_code) {}
  KyFunctionCode m_code;
};

std::unique_ptr<KyExpression> MakeRegisteredFunction(KyFunctionCode p_code) {
  return KyMakeOwned<RegisteredFunction>(p_code);
}

TEST_F(FactoriesTest, RegisteredFunctionClassesReplaceTheStandIn) {
  ASSERT_TRUE(KyRegisterFunction(kKyFunctionAbs, MakeRegisteredFunction));
  EXPECT_EQ(KyGetFunctionConstructor(kKyFunctionAbs), MakeRegisteredFunction);
  std::unique_ptr<KyExpression> t_node(KyNewFunction(kKyFunctionAbs));
  RegisteredFunction *t_registered = dynamic_cast<RegisteredFunction *>(t_node.get());
  ASSERT_NE(t_registered, nullptr);
  EXPECT_EQ(t_registered->m_code, kKyFunctionAbs);
  t_node.reset();

  // 0, 253 and 1000 are outside the range of 1 to 252, and 98, 208 and 219 are inside it but have
  // no class; registration must refuse both kinds.
  for (uint16_t t_code : {0, 98, 208, 219, 253, 1000})
    EXPECT_FALSE(KyRegisterFunction(static_cast<KyFunctionCode>(t_code), MakeRegisteredFunction)) << t_code;
}

}  // namespace

// The expression parser: trees pinned by a printed form ("(+ 1 (* 2 3))"),
// parse errors with line and column, the argument-list parsers, literal and
// constant values, value comparison, and calls of script functions.
#include "script/expression_parser.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/handler.h"
#include "script/handler_list.h"
#include "script/literals.h"
#include "script/operators.h"
#include "script/variable_expression.h"
#include "support/factory_override.h"
#include "support/script_calls_fake.h"
#include "support/seam_override.h"
#include "support/test_text.h"

namespace {

// Checks the expression parser by turning script text into a printed tree, a value or error lines
// and comparing that with an expected string. The fixture owns one handler list, and Parse, Value
// and Depth each open a new cursor over it, so a variable that one parse makes is still known to
// the next parse of the same test. Parse, Value and Arguments clear the global parse-error list
// first, so the errors they return come from their own text. The later helpers build contexts for
// value comparison, run the argument-list parsers through a probe node, and record script calls
// through a replaceable function.
std::string ClassName(const KyExpression &p_node) {
  int t_status = 0;
  char *t_name = abi::__cxa_demangle(typeid(p_node).name(), nullptr, nullptr, &t_status);
  // When the name cannot be demangled, the raw type name stands in. The node then misses the
  // symbol table and prints under that raw name, so the test fails with a readable message instead
  // of crashing.
  std::string t_out = t_status == 0 && t_name != nullptr ? t_name : typeid(p_node).name();
  // __cxa_demangle allocates its result with malloc when it is given no buffer, so it has to go
  // back through free and not delete. A null pointer is fine here.
  free(t_name);
  return t_out;
}

// Maps the demangled class name of a plain operator node to the symbol used in expected trees. A
// class that is not listed prints under its own name, which is how "(KyChunk)" and "(KyProperty)"
// come about. A renamed operator class needs its key changed here.
const std::map<std::string, std::string> &Symbols() {
  static const std::map<std::string, std::string> kSymbols = {
      {"KyGrouping", "()"}, {"KyNot", "not"},       {"KyBitNot", "bitnot"},   {"KyPow", "^"},
      {"KyThere", "there"}, {"KyTimes", "*"},       {"KyOver", "/"},          {"KyDiv", "div"},
      {"KyMod", "mod"},     {"KyPlus", "+"},        {"KyMinus", "-"},         {"KyConcat", "&"},
      {"KyConcatSpace", "&&"}, {"KyLessThan", "<"}, {"KyLessThanEqual", "<="}, {"KyGreaterThanEqual", ">="},
      {"KyGreaterThan", ">"}, {"KyContains", "contains"}, {"KyNotEqual", "<>"}, {"KyEqual", "="},
      {"KyBitAnd", "bitand"}, {"KyBitXor", "bitxor"}, {"KyBitOr", "bitor"},   {"KyAnd", "and"},
      {"KyOr", "or"},       {"KyWrap", "wrap"},     {"KyBegins", "begins"},   {"KyEnds", "ends"},
      {"KyComma", ","},
  };
  return kSymbols;
}

// Names an "is" node from its form and, if it tests for a type, appends "-a" and the type's
// number. "x is not a number" has form 5, "is-not", and type 6, so it prints as "is-not-a6".
std::string IsSymbol(const KyIs &p_is) {
  static const char *const kForms[] = {"?",      "is-among", "is-not-among", "is",  "is-in",
                                       "is-not", "is-not-in", "is-within",   "is-not-within"};
  uint32_t t_form = p_is.getform();
  // The bound is the number of entries in kForms, so both must change together. A form past the
  // table prints as "is-board".
  std::string t_out = t_form < 9 ? kForms[t_form] : "is-board";
  if (p_is.gettype() != kKyIsTypeNone) t_out += "-a" + std::to_string(p_is.gettype());
  return t_out;
}

// The tree in prefix form: operators as "(symbol left right)" with an empty
// operand left out, numbers as written, strings quoted, constants in angle
// brackets, variables with their subscripts, calls with their arguments.
std::string Print(KyExpression *p_node) {
  // Only a slot without a node gives "_". The last argument of "f(a,)" has no expression and
  // prints this way, unlike an empty text operand, which prints as a pair of quotes.
  if (p_node == nullptr) return "_";
  // Numbers keep their source spelling and get no quotes, so 1.50 and "1.50" look different in an
  // expected tree, and 1.50 does not turn into 1.5.
  if (auto *t_number = dynamic_cast<KyNumberLiteral *>(p_node)) return Text(KyNameGetSlice(t_number->getname()));
  if (auto *t_literal = dynamic_cast<KyLiteral *>(p_node)) {
    std::string t_text = t_literal->getname() != nullptr ? Text(KyNameGetSlice(t_literal->getname())) : "";
    return "\"" + t_text + "\"";
  }
  if (auto *t_constant = dynamic_cast<KyConstantLiteral *>(p_node)) return "<" + Text(t_constant->gettext()) + ">";
  if (auto *t_reference = dynamic_cast<KyVariableExpression *>(p_node)) {
    KyVariable *t_variable = t_reference->getfixedvariable();
    // A reference without a fixed variable has no name to print, so it shows as "slot".
    std::string t_out = t_variable != nullptr ? Text(KyNameGetSlice(t_variable->getname())) : "slot";
    // Subscripts are printed as trees of their own, so "x [1] [y + 1]" becomes "x[1][(+ y 1)]".
    for (uint32_t i = 0; i < t_reference->getsubscriptcount(); i++)
      t_out += "[" + Print(t_reference->getsubscript(i)) + "]";
    return t_out;
  }
  if (auto *t_call = dynamic_cast<KyFunctionCall *>(p_node)) {
    std::string t_out = Text(KyNameGetSlice(t_call->getname())) + "(";
    for (KyParameter *t_parameter = t_call->getparameters(); t_parameter != nullptr;
         t_parameter = t_parameter->getnext()) {
      t_out += Print(t_parameter->getexpression());
      if (t_parameter->getnext() != nullptr) t_out += ", ";
    }
    return t_out + ")";
  }
  if (auto *t_function = dynamic_cast<KyGenericFunction *>(p_node)) return "fn" + std::to_string(t_function->getcode());
  // The two ways of passing an argument print differently: "the abs of -3" fills the operand and
  // gives "fn1 of (- 3)", while "abs(-3)" fills the argument list and gives "fn1((- 3))".
  if (auto *t_function = dynamic_cast<KyUnavailableFunction *>(p_node)) {
    std::string t_out = "fn" + std::to_string(t_function->getcode());
    if (t_function->getoperand() != nullptr) t_out += " of " + Print(t_function->getoperand());
    // The first argument brings the opening parenthesis and the last one the closing, so a single
    // argument gets both and an empty list prints no parentheses.
    for (KyParameter *t_parameter = t_function->getarguments(); t_parameter != nullptr;
         t_parameter = t_parameter->getnext())
      t_out += (t_parameter == t_function->getarguments() ? "(" : ", ") + Print(t_parameter->getexpression()) +
               (t_parameter->getnext() == nullptr ? ")" : "");
    return t_out;
  }
  std::string t_symbol;
  if (auto *t_is = dynamic_cast<KyIs *>(p_node)) {
    t_symbol = IsSymbol(*t_is);
  } else {
    auto t_found = Symbols().find(ClassName(*p_node));
    t_symbol = t_found != Symbols().end() ? t_found->second : ClassName(*p_node);
  }
  std::string t_out = "(" + t_symbol;
  // Absent operands are skipped rather than printed as "_", which is what separates a sign from a
  // subtraction: "-3" gives "(- 3)" and "1 - 3" gives "(- 1 3)".
  if (p_node->getleft() != nullptr) t_out += " " + Print(p_node->getleft());
  if (p_node->getright() != nullptr) t_out += " " + Print(p_node->getright());
  return t_out + ")";
}

class ExpressionParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name table and the error lists have to exist before the rest of the setup, which clears
    // the lists and creates names through declare(). The fatal assertions stop the setup if either
    // is missing.
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyErrorListsCreate());
    Kyerrorsignored = false;
    // Several tests switch this global on and do not switch it back, so each test has to start by
    // clearing it.
    Kyexplicitvariables = false;
    Kyparseerrors->clear();
    Kyexecerrors->clear();
    m_list = new KyHandlerList;
    // These words are declared up front so that they stay usable when explicit variables are
    // demanded, where an undeclared word is an error.
    for (const char *t_name : {"a", "b", "c", "d", "x", "y", "z", "foo"}) declare(t_name, "");
  }
  void TearDown() override {
    // The list goes before the name table because its variables carry names from that table.
    // m_scope holds plain pointers taken from the list and is emptied so that none is left
    // dangling.
    delete m_list;
    m_scope.clear();
    KyNameTableFinalize();
  }

  // Adds a script local with a starting value to the list and remembers it in m_scope under its
  // name, replacing an earlier entry. The checks are EXPECT because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  KyVariable *declare(const char *p_name, const char *p_value) {
    KyName *t_name, *t_value;
    EXPECT_TRUE(KyNameCreateWithCString(p_name, t_name));
    EXPECT_TRUE(KyNameCreateWithCString(p_value, t_value));
    std::unique_ptr<KyVariableExpression> t_reference;
    EXPECT_EQ(m_list->newvariable(t_name, t_value, t_reference, false), kKyParseStatusNormal);
    // The reference expression is only a means to reach the variable. It is destroyed on return,
    // while the variable stays in the list and the returned pointer remains usable until TearDown.
    KyVariable *t_variable = t_reference->getfixedvariable();
    // Each successful create gives a reference that this function must release. That can happen
    // only after newvariable has been handed both names.
    KyNameRelease(t_name);
    KyNameRelease(t_value);
    m_scope[p_name] = t_variable;
    return t_variable;
  }

  // The tree, then "| token" for what the expression gave back, or
  // "error" and the parse-error lines.
  std::string Parse(const std::string &p_text, bool p_single = false, bool p_commas = false) {
    // Without this, errors from an earlier text would show up in the result. The list is not
    // cleared afterwards, so a test can still read errors that were logged by a parse that
    // succeeded.
    Kyparseerrors->clear();
    KyScriptCursor t_cursor(nullptr, m_list, p_text.c_str());
    std::unique_ptr<KyExpression> t_root;
    std::string t_out;
    if (t_cursor.parseexpression(p_single, p_commas, t_root) == kKyParseStatusNormal) {
      t_out = Print(t_root.get());
      KyCharClass t_kind;
      // Reading one more token shows where the parser stopped. "1 into x" gives "1 | into", which
      // proves that "into" was handed back. At the end of a line no token is delivered and nothing
      // is appended, so "a\nb" gives just "a".
      if (t_cursor.nexttoken(t_kind) == kKyParseStatusNormal) t_out += " | " + Text(t_cursor.gettoken());
    } else {
      t_out = "error " + Text(Kyparseerrors->gettext());
    }
    return t_out;
  }

  // The value of the expression as text, or "error" and the execution errors.
  std::string Value(const std::string &p_text, bool p_commas = false) {
    Kyparseerrors->clear();
    Kyexecerrors->clear();
    KyScriptCursor t_cursor(nullptr, m_list, p_text.c_str());
    std::unique_ptr<KyExpression> t_root;
    std::string t_out;
    if (t_cursor.parseexpression(false, p_commas, t_root) != kKyParseStatusNormal) {
      // The prefix differs from the "error" used for a failed evaluation, so an expected string
      // also pins the stage at which the text failed.
      t_out = "parse error " + Text(Kyparseerrors->gettext());
    } else {
      KyEvalContext t_context;
      // The format is looked at before the text because an array would otherwise read as an empty
      // string and pass for an empty value.
      if (t_root->eval(t_context))
        t_out = t_context.getformat() == kKyValueFormatArray ? "<array>" : Text(t_context.getstring());
      else
        t_out = "error " + Text(Kyexecerrors->gettext());
    }
    return t_out;
  }

  // The longest path from the root, walked without recursion; 0 when the
  // text does not parse.
  size_t Depth(const std::string &p_text) {
    KyScriptCursor t_cursor(nullptr, m_list, p_text.c_str());
    std::unique_ptr<KyExpression> t_root;
    size_t t_depth = 0;
    if (t_cursor.parseexpression(false, false, t_root) == kKyParseStatusNormal) {
      // Node and level pairs wait on a heap-allocated stack, so a tree 100001 levels deep cannot
      // exhaust the call stack as the recursive Print could. For "1+1" the root has level 1 and
      // both operands level 2, giving 2.
      std::vector<std::pair<KyExpression *, size_t>> t_pending = {{t_root.get(), 1}};
      while (!t_pending.empty()) {
        auto t_item = t_pending.back();
        t_pending.pop_back();
        // Missing children are pushed without a check and dropped here. Only left and right
        // operands are followed, so subscripts and call arguments add nothing to the depth.
        if (t_item.first == nullptr) continue;
        t_depth = std::max(t_depth, t_item.second);
        t_pending.push_back({t_item.first->getleft(), t_item.second + 1});
        t_pending.push_back({t_item.first->getright(), t_item.second + 1});
      }
    }
    return t_depth;
  }

  // Lets a test reach a declared variable by name in order to set or inspect it. Variables that
  // the parser makes for unknown words are not entered here.
  std::map<std::string, KyVariable *> m_scope;
  // Owned by the fixture: made in SetUp, deleted in TearDown.
  KyHandlerList *m_list = nullptr;
  // The scope is a script's (the program's hooks): declared script locals,
  // and implicit ones made for unknown words. No class is registered and no
  // call reaches a handler.
  KyBareFactories m_bare;
  // A test may set a function in this object halfway through and later calls use it. It is
  // declared before the override that refers to it, so it is destroyed after the override has
  // ended.
  KyFakeScriptCalls m_calls;
  KySeamOverride<KyScriptCalls> m_use_calls{m_calls};
};

// One table row: the script text and the exact string that Parse must return for it.
struct Case {
  const char *text;
  const char *expected;
};

TEST_F(ExpressionParserTest, PrecedenceAndGrouping) {
  // Equal ranks group to the left, as "8 - 4 - 2" shows, except "^", which groups to the right.
  // Signs bind tighter than "^", so "-2 ^ 2" squares minus two. "=" binds tighter than the bit
  // operators, which is why "3 bitand 4 = 5" compares first. Parentheses stay in the tree as a
  // node of their own.
  const Case kCases[] = {
      {"2 + 3 * 4", "(+ 2 (* 3 4))"},
      {"2 * 3 + 4", "(+ (* 2 3) 4)"},
      {"2 ^ 3 ^ 2", "(^ 2 (^ 3 2))"},
      {"8 - 4 - 2", "(- (- 8 4) 2)"},
      {"2 * 3 ^ 2 ^ 2", "(* 2 (^ 3 (^ 2 2)))"},
      {"2 ^ 3 * 4", "(* (^ 2 3) 4)"},
      {"5 mod 3 * 2 div 4 wrap 6 / 7", "(/ (wrap (div (* (mod 5 3) 2) 4) 6) 7)"},
      {"a & b = c", "(= (& a b) c)"},
      {"a && b & c", "(& (&& a b) c)"},
      {"a = b and c = d", "(and (= a b) (= c d))"},
      {"x or y and z", "(or x (and y z))"},
      {"a and b or c and d", "(or (and a b) (and c d))"},
      {"1 bitor 2 bitxor 3 bitand 4 = 5", "(bitor 1 (bitxor 2 (bitand 3 (= 4 5))))"},
      {"a < b = c > d", "(= (< a b) (> c d))"},
      {"a <> b <= c", "(<> a (<= b c))"},
      {"a >= b contains c", "(contains (>= a b) c)"},
      {"a \xB2 b \xB3 c \xAD d", "(<> (>= (<= a b) c) d)"},
      {"a + b & c - d", "(& (+ a b) (- c d))"},
      // Signs: prefix where an operand belongs, rank 13.
      {"-2 ^ 2", "(^ (- 2) 2)"},
      {"a * -b", "(* a (- b))"},
      {"a + + b", "(+ a (+ b))"},
      {"1 - -1", "(- 1 (- 1))"},
      {"- - 1", "(- (- 1))"},
      {"2 ^ -3", "(^ 2 (- 3))"},
      {"not a = b", "(= (not a) b)"},
      {"not not a", "(not (not a))"},
      {"bitnot 0 + 1", "(+ (bitnot 0) 1)"},
      {"no a", "(not a)"},
      // Parentheses.
      {"(2 + 3) * 4", "(* (() (+ 2 3)) 4)"},
      {"2 * (3 + 4)", "(* 2 (() (+ 3 4)))"},
      {"((1))", "(() (() 1))"},
      {"(1) + (2)", "(+ (() 1) (() 2))"},
      {"-(2) ^ 2", "(^ (- (() 2)) 2)"},
      {"(a or b) and c", "(and (() (or a b)) c)"},
      {"((a + b) * c) - d", "(- (() (* (() (+ a b)) c)) d)"},
      // The phrase operators of "is".
      {"x is a number", "(is-a6 x)"},
      {"x is not a number or y", "(or (is-not-a6 x) y)"},
      {"1 + 2 is an integer", "(is-a4 (+ 1 2))"},
      {"a is in b", "(is-in a b)"},
      {"a is not b", "(is-not a b)"},
      {"a = b is c", "(is (= a b) c)"},
      {"a is in b = c", "(= (is-in a b) c)"},
      {"a begins with b and c ends with d", "(and (begins a b) (ends c d))"},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(Parse(t_case.text), t_case.expected) << t_case.text;
}

TEST_F(ExpressionParserTest, OperandsAndWhereTheExpressionEnds) {
  // A missing argument depends on its place: "f(,a)" has an empty text literal in front, while
  // "f(a,)" ends with a parameter that has no expression. After "of" a function takes one operand
  // only, so the "+ 1" in "the abs of -3 + 1" is added to the function's result.
  const Case kCases[] = {
      {"1.50", "1.50"},
      {"\"a b\"", "\"a b\""},
      {"\"\"", "\"\""},
      {"empty", "<>"},
      {"EMPTY & Comma", "(& <> <,>)"},
      {"x[1]", "x[1]"},
      {"x [1] [y + 1]", "x[1][(+ y 1)]"},
      {"x[a[b]]", "x[a[b]]"},
      {"foo [1]", "foo[1]"},
      {"foo(1)", "foo(1)"},
      {"bar(1, x & 2)", "bar(1, (& x 2))"},
      {"f()", "f()"},
      {"f(a,)", "f(a, _)"},
      {"f(,a)", "f(\"\", a)"},
      {"f((1, 2))", "f((() (, 1 2)))"},
      // A constant's name followed by "(" is a call like any other name.
      {"five", "<5>"},
      {"five()", "five()"},
      {"five (1) + five", "(+ five(1) <5>)"},
      {"empty()", "empty()"},
      {"the date", "fn43"},
      {"the abs of -3 + 1", "(+ fn1 of (- 3) 1)"},
      {"abs(-3) * 2", "(* fn1((- 3)) 2)"},
      {"the date + 1", "(+ fn43 1)"},
      // The end of an expression is given back.
      {"a b", "a | b"},
      {"1 into x", "1 | into"},
      {"a, b", "a | ,"},
      {"a then", "a | then"},
      {"x]", "x | ]"},
      {"(1) (2)", "(() 1) | ("},
      {"1 )", "1 | )"},
      {"a -- comment", "a"},
      {"a\nb", "a"},
      {"a ; b", "a"},
      {"1 +\\\n 2", "(+ 1 2)"},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(Parse(t_case.text), t_case.expected) << t_case.text;
}

TEST_F(ExpressionParserTest, CommasAndSingleOperands) {
  // Commas continue the expression only where the caller allows them, and
  // always inside parentheses.
  EXPECT_EQ(Parse("(1, 2)"), "(() (, 1 2))");
  // The second argument of Parse asks for a single operand, the third lets commas continue the
  // expression. As an operator the comma binds loosest, so the "&" and "+" in the next lines are
  // grouped first.
  EXPECT_EQ(Parse("1, 2", false, true), "(, 1 2)");
  EXPECT_EQ(Parse("1 & 2, 3", false, true), "(, (& 1 2) 3)");
  EXPECT_EQ(Parse("1, 2 + 3", false, true), "(, 1 (+ 2 3))");
  EXPECT_EQ(Parse("(1, 2), 3"), "(() (, 1 2)) | ,");
  // An empty operand before a comma is empty text when commas end the
  // expression, and an error where they continue it.
  EXPECT_EQ(Parse(", 2"), "\"\" | ,");
  // An error line is code, line, column and token. Here the token is itself a comma, hence the two
  // commas at the end.
  EXPECT_EQ(Parse(", 2", false, true), "error 112,1,1,,");
  EXPECT_EQ(Parse("(1, , 2)"), "error 112,1,5,,");

  // Single-operand mode stops after one operand with its prefixes, or after
  // the whole group it opens.
  EXPECT_EQ(Parse("-3 + 1", true), "(- 3) | +");
  // The prefix belongs to the operand, so single-operand mode takes "not x" and leaves "=" for the
  // caller.
  EXPECT_EQ(Parse("not x = y", true), "(not x) | =");
  EXPECT_EQ(Parse("(1 + 2) * 3", true), "(() (+ 1 2)) | *");
  EXPECT_EQ(Parse("x[1] & y", true), "x[1] | &");
  EXPECT_EQ(Parse("\"a\" b", true), "\"a\" | b");
}

TEST_F(ExpressionParserTest, ParseErrorsWithLineAndColumn) {
  // Lines and columns count from 1, and the token is left out when the text has ended. In "(a + b
  // into x" the word "into" starts at column 8, giving "119,1,8,into". Where several levels
  // report, the innermost error comes first: the subscript's 443 stands before the expression's
  // 117.
  const Case kCases[] = {
      {"", "error 114,1,1"},
      {"   ", "error 114,1,4"},
      {"a +", "error 114,1,4"},
      {")", "error 114,1,1,)"},
      {"(", "error 114,1,2"},
      {"()", "error 114,1,2,)"},
      {"(1 +)", "error 114,1,5,)"},
      {"(a + b", "error 116,1,7"},
      {"((a)", "error 116,1,5"},
      {"(a + b into x", "error 119,1,8,into"},
      {"(1 2)", "error 119,1,4,2"},
      {"(a, b c)", "error 119,1,7,c"},
      {"a + into x", "error 117,1,5,into"},
      {"into", "error 117,1,1,into"},
      {"[1]", "error 117,1,1,["},
      {"1 +* 2", "error 117,1,3,+*"},
      {"* 2", "error 112,1,1,*"},
      {"a + * 2", "error 112,1,5,*"},
      {"a not b", "error 113,1,3,not"},
      {"a there is a file x", "error 113,1,3,there"},
      {"1.2.3", "error 118,1,1,1.2.3"},
      {"12abc", "error 118,1,1,12abc"},
      {"1 + 2e", "error 118,1,5,2e"},
      {"the abc", "error 117,1,5,abc"},
      {"the into", "error 117,1,5,into"},
      {"\"abc", "error 268,1,2,abc\n114,1,2,abc"},
      {"1 + \"abc", "error 268,1,6,abc\n114,1,6,abc"},
      {"x[1", "error 443,1,4\n117,1,4"},
      {"x[", "error 114,1,3\n442,1,3\n117,1,3"},
      {"x[1 2]", "error 443,1,5,2\n117,1,5,2"},
      {"a\n+ b", "a"},
      // Chunks parse themselves; a malformed one is the chunk's error and
      // then 109.
      {"word 1 of x", "(KyChunk)"},
      {"the first line of x", "(KyChunk)"},
      {"word 1 of", "error 41,1,10\n109,1,10"},
  };
  for (const Case &t_case : kCases) EXPECT_EQ(Parse(t_case.text), t_case.expected) << t_case.text;
}

TEST_F(ExpressionParserTest, LinesAndColumnsOfLaterLines) {
  // A backslash at the end of a line continues the expression, but the position follows the
  // source: columns start again on the second line, where two blanks, "(2" and a blank put "into"
  // at column 6.
  EXPECT_EQ(Parse("1 +\\\n  (2 into"), "error 119,2,6,into");
  EXPECT_EQ(Parse("/* a\nb */ 1 + into"), "error 117,2,10,into");
}

TEST_F(ExpressionParserTest, UnknownWordsBecomeVariables) {
  // An unknown word is a new local holding its own name; before "[" it is an
  // empty local array; before "(" it is a call.
  EXPECT_EQ(Parse("zzz & 1"), "(& zzz 1)");
  // Both words are unknown, so each is made a variable whose value is its own spelling, and the
  // join reads like plain text.
  EXPECT_EQ(Value("Hello & \" \" & world"), "Hello world");
  EXPECT_EQ(Value("qqq[1] & qqq"), "");
  EXPECT_EQ(Parse("bar(1)"), "bar(1)");
  // Parsing a call does not look for a handler, so the line above succeeds. The missing function
  // shows up only when the call is evaluated.
  EXPECT_EQ(Value("bar(1)"), "error 219,1,1,bar");
  // From here on an unknown word is an error instead of a new variable, whether or not a subscript
  // follows.
  Kyexplicitvariables = true;
  EXPECT_EQ(Parse("other"), "error 118,1,1,other");
  EXPECT_EQ(Parse("other[1]"), "error 118,1,1,other");
  // Those made before are known now.
  EXPECT_EQ(Parse("zzz"), "zzz");
}

TEST_F(ExpressionParserTest, WordsThatAreNoNames) {
  // A property word without "the" or a target is a variable holding its
  // own name; after "the" without a target it stands for itself.
  EXPECT_EQ(Parse("name"), "(KyProperty)");
  EXPECT_EQ(Value("name"), "name");
  EXPECT_EQ(Parse("the name & x"), "(& \"name\" x)");
  // A function word without "the" or "()" falls back to a variable of that
  // name, else to itself; the failed attempt's errors stay in the list.
  EXPECT_EQ(Parse("date"), "\"date\"");
  // The parse above succeeded and still left two errors, so callers must go by the returned status
  // and not by whether the list is empty. Column 5 is the position just after "date".
  EXPECT_EQ(Text(Kyparseerrors->gettext()),
            ErrorList({{kKyParseErrorNoLeftParen, 1, 5}, {kKyParseErrorBadFunction, 1, 5}}));
  // Once a variable has the function word's name, the fallback finds it: "time" now reads as
  // "noon", while "date" still stands for itself.
  declare("time", "noon");
  EXPECT_EQ(Parse("time & date"), "(& time \"date\")");
  EXPECT_EQ(Value("time & date"), "noondate");
  // A function word takes "()" and nothing else.
  EXPECT_EQ(Parse("date()"), "fn43");
  // "the date" is already complete, so the parenthesis is not taken as an argument list but given
  // back.
  EXPECT_EQ(Parse("the date()"), "fn43 | (");

  Kyexplicitvariables = true;
  EXPECT_EQ(Parse("rect"), "error 118,1,1,rect");
  // The first two errors come from trying the word as a function, the last from the fallback to a
  // variable, which explicit variables forbid.
  EXPECT_EQ(Parse("date"), "error 124,1,5\n141,1,5\n118,1,1,date");
  EXPECT_EQ(Parse("zzz"), "error 118,1,1,zzz");
  EXPECT_EQ(Parse("x & \"s\" & 1"), "(& (& x \"s\") 1)");
  EXPECT_EQ(Parse("foo(1)"), "foo(1)");
}

TEST_F(ExpressionParserTest, NestingIsBounded) {
  std::string t_deep;
  // Each open subscript is parsed inside the one before it, so 200 of them mean 200 nested parses.
  // The parser has to refuse this instead of using up the call stack.
  for (int i = 0; i < 200; i++) t_deep += "x[";
  t_deep += "1";
  for (int i = 0; i < 200; i++) t_deep += "]";
  // Only the start is compared, because the enclosing levels may add lines of their own. The exact
  // limit is not pinned, only that 200 lies beyond it.
  EXPECT_EQ(Parse(t_deep).substr(0, 9), "error 117");

  // Long chains and deep parentheses are not recursion, and neither is
  // deleting what they build.
  std::string t_long = "1";
  for (int i = 0; i < 100000; i++) t_long += "+1";
  // Every "+1" puts a new operator above the tree built so far, so 100000 operators and the first
  // number make 100001 levels.
  EXPECT_EQ(Depth(t_long), 100001u);
  std::string t_parens(50000, '(');
  t_parens += "1" + std::string(50000, ')');
  // Each pair of parentheses is a grouping node, so 50000 of them plus the number give 50001.
  EXPECT_EQ(Depth(t_parens), 50001u);
}

TEST_F(ExpressionParserTest, LiteralAndConstantValues) {
  struct ValueCase {
    const char *text;
    KyValueFormat format;
    const char *string;
    double number;
  };
  // The number column is compared only for rows with the format kKyValueFormatBoth, and the 0 in
  // text rows is not checked. A quoted "12" stays text, whereas colon, comma and slash also carry
  // their ASCII code, such as 58 for a colon.
  const ValueCase kCases[] = {
      {"1.50", kKyValueFormatBoth, "1.50", 1.5},
      {"0x1F", kKyValueFormatBoth, "0x1F", 31},
      {"1e+2", kKyValueFormatBoth, "1e+2", 100},
      {"\"12\"", kKyValueFormatString, "12", 0},
      {"colon", kKyValueFormatBoth, ":", 58},
      {"comma", kKyValueFormatBoth, ",", 44},
      {"slash", kKyValueFormatBoth, "/", 47},
      {"backslash", kKyValueFormatString, "\\", 0},
      {"Pi", kKyValueFormatBoth, "3.14159265358979323846", M_PI},
      {"cr", kKyValueFormatString, "\n", 0},
      {"true", kKyValueFormatString, "true", 0},
      {"empty", kKyValueFormatString, "", 0},
      // The no-number marker written out stays text.
      {"1.7976931348623157e308", kKyValueFormatString, "1.7976931348623157e308", 0},
  };
  for (const ValueCase &t_case : kCases) {
    // Literals and constants refer to no variables, so the cursor works without a handler list.
    // The assertion that follows must be fatal, because the root is dereferenced next.
    KyScriptCursor t_cursor(nullptr, nullptr, t_case.text);
    std::unique_ptr<KyExpression> t_root;
    ASSERT_EQ(t_cursor.parseexpression(false, false, t_root), kKyParseStatusNormal) << t_case.text;
    KyEvalContext t_context;
    ASSERT_TRUE(t_root->eval(t_context)) << t_case.text;
    EXPECT_EQ(t_context.getformat(), t_case.format) << t_case.text;
    EXPECT_EQ(Text(t_context.getstring()), t_case.string) << t_case.text;
    if (t_case.format == kKyValueFormatBoth) {
      EXPECT_DOUBLE_EQ(t_context.getnumber(), t_case.number) << t_case.text;
    }
    // Literal text is borrowed, never copied.
    EXPECT_FALSE(t_context.ownsstring()) << t_case.text;
  }

  // "null" is one NUL byte.
  KyScriptCursor t_cursor(nullptr, nullptr, "NULL");
  std::unique_ptr<KyExpression> t_root;
  ASSERT_EQ(t_cursor.parseexpression(false, false, t_root), kKyParseStatusNormal);
  KyEvalContext t_context;
  ASSERT_TRUE(t_root->eval(t_context));
  // The expected string is built with an explicit length, since a C string literal would end at
  // the NUL byte and compare as empty.
  EXPECT_EQ(Text(t_context.getstring()), std::string(1, '\0'));
}

TEST_F(ExpressionParserTest, CommaOperatorValues) {
  EXPECT_EQ(Value("(1, 2)"), "1,2");
  // The number joins with its source spelling, 1.50, and the empty last operand still leaves its
  // comma behind.
  EXPECT_EQ(Value("(1.50, \"a\", empty)"), "1.50,a,");
  EXPECT_EQ(Value("1 + 1, 2 * 2", true), "2,4");
  declare("v", "left");
  EXPECT_EQ(Value("(v, v)"), "left,left");
  // The left text is the variable's: joining must not change the variable.
  EXPECT_EQ(Text(m_scope["v"]->getvalue().getstring()), "left");

  KyComma t_comma;
  // The node is built by hand here, so it needs a position for the error line checked below.
  t_comma.setposition(3, 4);
  t_comma.setleft(KyMakeOwned<KyConstantLiteral>(KyStringSliceFromCString("a"), kKyNoNumber));
  KyEvalContext t_context;
  ASSERT_TRUE(t_comma.eval(t_context));
  // A comma without a right operand is not an error: the left text gets its comma and nothing
  // follows.
  EXPECT_EQ(Text(t_context.getstring()), "a,");
  // A bare KyExpression serves as an operand that cannot be evaluated. The list must then hold
  // just the comma's own error, at the position set above.
  t_comma.setright(KyMakeOwned<KyExpression>());
  EXPECT_FALSE(t_comma.eval(t_context));
  EXPECT_EQ(Text(Kyexecerrors->gettext()), ErrorLine(kKyErrorCommaRight, 3, 4));
}

// --------------------------------------------------------------------------
// Comparison of values

KyEvalContext *Make(const char *p_text) {
  auto *t_context = new KyEvalContext;
  t_context->copycstring(p_text);
  return t_context;
}

// Takes over both contexts and deletes them, so callers can pass fresh ones inline but must not
// use them again. The result is cut down to -1, 0 or 1 because the comparison may return other
// magnitudes, such as 32767 for arrays with different keys.
int Compare(KyEvalContext *p_left, KyEvalContext *p_right, bool p_case_sensitive = false) {
  KyEvalContext t_settings;
  t_settings.setcasesensitive(p_case_sensitive);
  int t_result = KyCompareValues(*p_left, *p_right, t_settings, true);
  delete p_left;
  delete p_right;
  return t_result < 0 ? -1 : (t_result > 0 ? 1 : 0);
}

// Gives a context that holds a number without source text, to set against numbers that must first
// be read from text. The caller owns it.
KyEvalContext *Number(double p_number) {
  auto *t_context = new KyEvalContext;
  t_context->setnumber(p_number);
  return t_context;
}

TEST_F(ExpressionParserTest, ComparesNumbersWithTolerance) {
  // The two differ by about 2e-16, which counts as equal. Two lines below, a difference of 1e-9 at
  // 100 is already too large.
  EXPECT_EQ(Compare(Make("1"), Make("1.0000000000000002")), 0);
  EXPECT_EQ(Compare(Make("0"), Make("1e-16")), 0);
  EXPECT_EQ(Compare(Make("100"), Make("100.000000001")), -1);
  EXPECT_EQ(Compare(Make("100.000000001"), Make("100")), 1);
  EXPECT_EQ(Compare(Make(" 12"), Make("12")), 0);
  EXPECT_EQ(Compare(Make("+5"), Make("5")), 0);
  EXPECT_EQ(Compare(Make(".5"), Make("0.5")), 0);
  // As text "10" would come before "2", so this result shows that strings which read as numbers
  // are compared by value.
  EXPECT_EQ(Compare(Make("2"), Make("10")), -1);
  EXPECT_EQ(Compare(Number(2), Make("10")), -1);
  EXPECT_EQ(Compare(Number(-3), Number(-3)), 0);
  // The gap is about 1e285, far beyond a fixed tolerance, so the tolerance has to grow with the
  // size of the values.
  EXPECT_EQ(Compare(Number(1e300), Number(1e300 * (1 + 1e-15))), 0);
  EXPECT_EQ(Compare(Number(1e300), Number(1.1e300)), -1);
  // Infinity minus infinity is not a number, so a test on the difference alone would not find
  // these equal.
  EXPECT_EQ(Compare(Number(INFINITY), Number(INFINITY)), 0);
}

TEST_F(ExpressionParserTest, ComparesTextBytewiseOrCaselessly) {
  // One side is not a number as a whole, so both are compared as text, and the longer string is
  // greater when the shorter one is its beginning.
  EXPECT_EQ(Compare(Make("12abc"), Make("12")), 1);
  EXPECT_EQ(Compare(Make("abc"), Make("abd")), -1);
  EXPECT_EQ(Compare(Make("ab"), Make("abc")), -1);
  EXPECT_EQ(Compare(Make("ABC"), Make("abc")), 0);
  // With case respected the bytes decide, and "A" (65) comes before "a" (97).
  EXPECT_EQ(Compare(Make("ABC"), Make("abc"), true), -1);
  // Empty text does not count as zero. It compares as text and comes before any character.
  EXPECT_EQ(Compare(Make(""), Make("0")), -1);
  EXPECT_EQ(Compare(Make(""), Make("")), 0);
  EXPECT_EQ(Compare(Make("-"), Make("0")), -1);
  // Too big to be a number: compared as text.
  EXPECT_EQ(Compare(Make("9e999"), Make("10")), 1);
  // Bytes above 0x7F compare unsigned.
  EXPECT_EQ(Compare(Make("\xE9"), Make("z"), true), 1);
  // A number compares through its text where the other side is no number.
  EXPECT_EQ(Compare(Number(1.5), Make("1.5x")), -1);
}

// Builds a context holding an array with the given keys and text values. The caller owns the
// context: pass it to Compare, which deletes it, or keep it in a smart pointer.
KyEvalContext *ArrayOf(std::initializer_list<std::pair<const char *, const char *>> p_entries) {
  KyVariableValue *t_value;
  EXPECT_TRUE(KyVariableValueCreate(t_value));
  KyEvalContext t_settings;
  for (const auto &t_entry : p_entries) {
    KyEvalContext t_element;
    t_element.copycstring(t_entry.second);
    EXPECT_TRUE(t_value->storeelement(t_element, KyStringSliceFromCString(t_entry.first)));
  }
  auto *t_context = new KyEvalContext;
  t_context->setarray(t_value, true);
  return t_context;
}

TEST_F(ExpressionParserTest, ComparesArrays) {
  // The order of insertion does not matter, and elements are compared like single values, so 1 and
  // 1.0 are equal.
  EXPECT_EQ(Compare(ArrayOf({{"a", "1"}, {"b", "2"}}), ArrayOf({{"b", "2"}, {"a", "1.0"}})), 0);
  // An array with fewer entries is less than one with more, even where the shared entries agree.
  EXPECT_EQ(Compare(ArrayOf({{"a", "1"}}), ArrayOf({{"a", "1"}, {"b", "2"}})), -1);
  EXPECT_EQ(Compare(ArrayOf({{"a", "1"}, {"c", "2"}}), ArrayOf({{"a", "1"}, {"b", "2"}})), 1);
  EXPECT_EQ(Compare(ArrayOf({{"a", "1"}}), ArrayOf({{"a", "2"}})), -1);
  EXPECT_EQ(Compare(ArrayOf({{"A", "x"}}), ArrayOf({{"a", "X"}})), 0);
  // With case respected "A" has no partner in the other array, which counts as a missing key and
  // gives 1. Comparing the two keys as text would have given -1.
  EXPECT_EQ(Compare(ArrayOf({{"A", "x"}}), ArrayOf({{"a", "x"}}), true), 1);
  // An array comes before text whatever the text says, and the next line checks the same pair the
  // other way round.
  EXPECT_EQ(Compare(ArrayOf({{"a", "1"}}), Make("zzz")), -1);
  EXPECT_EQ(Compare(Make("zzz"), ArrayOf({{"a", "1"}})), 1);

  std::unique_ptr<KyEvalContext> t_left(ArrayOf({{"a", "1"}, {"c", "2"}}));
  std::unique_ptr<KyEvalContext> t_right(ArrayOf({{"a", "1"}, {"b", "2"}}));
  // Called directly because Compare would reduce the result to its sign. Both arrays have two
  // entries, but "c" is missing on the right, and that yields this fixed value.
  EXPECT_EQ(KyCompareArrays(*t_left->getarray(), *t_right->getarray(), *t_left.get()), 32767);
  t_left.reset();
  t_right.reset();

  // Without arrays allowed an array reads as empty text.
  std::unique_ptr<KyEvalContext> t_array(ArrayOf({{"a", "1"}}));
  std::unique_ptr<KyEvalContext> t_empty(Make(""));
  KyEvalContext t_settings;
  EXPECT_EQ(KyCompareValues(*t_array.get(), *t_empty.get(), t_settings, false), 0);
}

TEST_F(ExpressionParserTest, TruthIsTheTextTrue) {
  // Letter case is ignored but blanks are not trimmed, so " true" is false. Neither "yes" nor a
  // number, 1 included, counts as true.
  const std::pair<const char *, bool> kCases[] = {
      {"true", true}, {"TRUE", true}, {"True", true}, {"yes", false}, {"1", false}, {" true", false}, {"", false}};
  for (const auto &t_case : kCases) {
    KyEvalContext t_context;
    t_context.copycstring(t_case.first);
    EXPECT_EQ(KyValueIsTrue(t_context), t_case.second) << t_case.first;
  }
  KyEvalContext t_number;
  t_number.setnumber(1);
  EXPECT_FALSE(KyValueIsTrue(t_number));
}

// --------------------------------------------------------------------------
// Argument lists of built-in functions

// A function node that reads its arguments with one of the shared parsers.
class ArgumentProbe : public KyExpression {
 public:
  // Names the argument counts an instance accepts. Each value selects one shared parser in
  // parse().
  enum Form { kNone, kOptional, kOne, kOneOrTwo, kTwo, kTwoOrThree, kFourOrFive, kAny };
  explicit ArgumentProbe(Form p_form) : m_form(p_form) {}
  // Passes the cursor to the parser for the chosen form, which fills m_params from the front.
  // p_the tells whether the function was written with "the" and so takes its operand after "of"
  // instead of in parentheses.
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override {
    switch (m_form) {
      case kNone:
        return parsenoparams(p_cursor, p_the);
      case kOptional:
        return parseoptionalparam(p_cursor, m_params[0], p_the);
      case kOne:
        return parseoneparam(p_cursor, m_params[0], p_the);
      case kOneOrTwo:
        return parseoneortwoparams(p_cursor, m_params[0], m_params[1], p_the);
      case kTwo:
        // From two required arguments upwards the parsers take no p_the, so those functions can
        // only be written with parentheses.
        return parsetwoparams(p_cursor, m_params[0], m_params[1]);
      case kTwoOrThree:
        return parsetwoorthreeparams(p_cursor, m_params[0], m_params[1], m_params[2]);
      case kFourOrFive:
        return parsefourorfiveparams(p_cursor, m_params);
      case kAny: {
        // The count is required by the call but not used, as print() shows how many slots were
        // filled.
        uint32_t t_count;
        return parseparams(p_cursor, m_params, t_count);
      }
    }
    // Reached only with a value outside the enum, so that every path returns a status.
    return kKyParseStatusError;
  }
  // Lists the filled slots separated by blanks and skips empty ones, so an omitted optional
  // argument leaves no trace and no arguments at all print as "[]".
  std::string print() const {
    std::string t_out;
    for (const std::unique_ptr<KyExpression> &t_param : m_params) {
      if (t_param != nullptr) t_out += (t_out.empty() ? "" : " ") + Print(t_param.get());
    }
    return "[" + t_out + "]";
  }

 private:
  Form m_form;
  // Null until a parser fills them, and freed with the probe. The array has to hold
  // kKyMaxFunctionParams entries because parseparams may fill it to that limit.
  std::unique_ptr<KyExpression> m_params[kKyMaxFunctionParams];
};

// Parses only what follows a function's name, so the text starts at the parenthesis or at "of".
// The list is local and empty, so words such as a and x become variables on first use and nothing
// carries over between calls.
std::string Arguments(ArgumentProbe::Form p_form, const char *p_text, bool p_the = false) {
  Kyparseerrors->clear();
  KyHandlerList t_list;
  KyScriptCursor t_cursor(nullptr, &t_list, p_text);
  ArgumentProbe t_probe(p_form);
  std::string t_out;
  if (t_probe.parse(t_cursor, p_the) == kKyParseStatusNormal) {
    t_out = t_probe.print();
    KyCharClass t_kind;
    if (t_cursor.nexttoken(t_kind) == kKyParseStatusNormal) t_out += " | " + Text(t_cursor.gettoken());
  } else {
    t_out = "fail " + Text(Kyparseerrors->gettext());
  }
  return t_out;
}

TEST_F(ExpressionParserTest, ArgumentListsOfBuiltInFunctions) {
  using P = ArgumentProbe;
  EXPECT_EQ(Arguments(P::kNone, "()"), "[]");
  EXPECT_EQ(Arguments(P::kNone, "", true), "[]");
  // A well-formed list with the wrong number of arguments fails without logging anything, hence
  // the empty text after "fail". A missing parenthesis does log an error, as the next line shows.
  EXPECT_EQ(Arguments(P::kNone, "(1)"), "fail ");
  EXPECT_EQ(Arguments(P::kNone, "x"), "fail 124,1,1");
  EXPECT_EQ(Arguments(P::kOne, "(a + 1) & b"), "[(+ a 1)] | &");
  EXPECT_EQ(Arguments(P::kOne, "()"), "fail ");
  EXPECT_EQ(Arguments(P::kOne, "(1, 2)"), "fail ");
  // The "the" form takes one single operand after "of".
  EXPECT_EQ(Arguments(P::kOne, "of -3 + 1", true), "[(- 3)] | +");
  EXPECT_EQ(Arguments(P::kOne, "of (1 + 2) * 3", true), "[(() (+ 1 2))] | *");
  // "on" is refused where the operand is required but accepted by the optional form, which also
  // reads a whole expression after it: "on a & b" is taken entirely.
  EXPECT_EQ(Arguments(P::kOne, "on x", true), "fail 123,1,1");
  EXPECT_EQ(Arguments(P::kOne, "of into", true), "fail 117,1,4,into\n122,1,4,into");
  EXPECT_EQ(Arguments(P::kOptional, "", true), "[]");
  EXPECT_EQ(Arguments(P::kOptional, "on a & b", true), "[(& a b)]");
  EXPECT_EQ(Arguments(P::kOptional, "()"), "[]");
  EXPECT_EQ(Arguments(P::kOptional, "(1)"), "[1]");
  EXPECT_EQ(Arguments(P::kOptional, "(1, 2)"), "fail ");
  EXPECT_EQ(Arguments(P::kOneOrTwo, "(1, 2)"), "[1 2]");
  EXPECT_EQ(Arguments(P::kOneOrTwo, "of x", true), "[x]");
  EXPECT_EQ(Arguments(P::kTwo, "(1, 2)"), "[1 2]");
  EXPECT_EQ(Arguments(P::kTwo, "(1)"), "fail ");
  EXPECT_EQ(Arguments(P::kTwoOrThree, "(1, 2, 3)"), "[1 2 3]");
  EXPECT_EQ(Arguments(P::kFourOrFive, "(1, 2, 3, 4)"), "[1 2 3 4]");
  EXPECT_EQ(Arguments(P::kFourOrFive, "(1, 2, 3)"), "fail ");
  // Commas separate arguments; parentheses group as usual.
  EXPECT_EQ(Arguments(P::kAny, "((1, 2), 3)"), "[(() (, 1 2)) 3]");
  EXPECT_EQ(Arguments(P::kAny, "(1, 2, 3, 4, 5, 6, 7)"), "[1 2 3 4 5 6 7]");
  // The eighth argument stands at column 23 and the error at column 24, so it is read before the
  // limit of seven is reported.
  EXPECT_EQ(Arguments(P::kAny, "(1, 2, 3, 4, 5, 6, 7, 8)"), "fail 125,1,24");
  EXPECT_EQ(Arguments(P::kAny, "(1 2)"), "fail 126,1,4,2");
  EXPECT_EQ(Arguments(P::kAny, "(1"), "fail 125,1,3");
  // A comma promises another argument, so ending after it is an error for the missing operand and
  // then one for the parameter.
  EXPECT_EQ(Arguments(P::kAny, "(1,"), "fail 114,1,4\n122,1,4");
  EXPECT_EQ(Arguments(P::kAny, "(1,)"), "fail 114,1,4,)\n122,1,4,)");
}

// --------------------------------------------------------------------------
// Calls of script functions

struct CallRecord {
  int calls = 0;
  std::string arguments;
  uint32_t status = 1;
  const char *result = "done";
};
// RecordCall is a plain function without room for extra data, so it finds its record here. The
// pointer must be set before RecordCall is installed and called.
CallRecord *s_call = nullptr;

// Stands in for running a script function. It writes down each argument, with "&" before those
// passed as variables, stores the planned result in Kyresult and returns the planned status.
uint32_t RecordCall(KyFunctionCall &p_call, KyEvalContext &x_context) {
  s_call->calls++;
  s_call->arguments.clear();
  for (KyParameter *t_parameter = p_call.getparameters(); t_parameter != nullptr;
       t_parameter = t_parameter->getnext()) {
    KyEvalContext t_value;
    t_parameter->getvalue(t_value);
    s_call->arguments += (t_parameter->getvariable() != nullptr ? "&" : "") + Text(t_value.getstring()) + ";";
  }
  KyEvalContext t_result;
  t_result.copycstring(s_call->result);
  // The value travels through the shared result variable and not through x_context, so the calling
  // node has to fetch it from there after the call.
  Kyresult->setvalue(t_result, false);
  (void)x_context;
  return s_call->status;
}

TEST_F(ExpressionParserTest, CallsOfScriptFunctions) {
  // Puts the former result variable back when the test ends, after the test's own variable has
  // been freed at the bottom.
  KyScopedRestore<KyVariable *> t_saved_result(Kyresult);
  ASSERT_TRUE(KyVariableCreate(Kyresult));
  declare("v", "vee");
  CallRecord t_record;
  s_call = &t_record;

  // Without handlers a call has nowhere to go.
  EXPECT_EQ(Value("foo(1)"), "error 219,1,1,foo");

  m_calls.function = RecordCall;
  // Variables pass by reference, everything else by value; the value is the
  // result's after the call.
  EXPECT_EQ(Value("foo(v, v & 1, 2,)"), "done");
  // The plain variable is marked as a reference, "v & 1" arrives as the computed text "vee1", and
  // the trailing comma adds an argument with an empty value.
  EXPECT_EQ(t_record.arguments, "&vee;vee1;2;;");
  EXPECT_EQ(Value("foo(v[1])"), "done");
  // A subscripted variable is passed by value, and as v holds text and no array, its element is
  // empty.
  EXPECT_EQ(t_record.arguments, ";");
  EXPECT_EQ(Value("f() & g()"), "donedone");
  t_record.status = 8;  // passed: still the result's value
  EXPECT_EQ(Value("foo()"), "done");
  t_record.status = 4;
  EXPECT_EQ(Value("foo()"), "done");
  t_record.status = 0;
  // Status 0, and 10 below, give the same error as a function without a handler, even though
  // RecordCall ran and stored a result.
  EXPECT_EQ(Value("foo()"), "error 219,1,1,foo");
  t_record.status = 10;
  EXPECT_EQ(Value("foo()"), "error 219,1,1,foo");

  // An argument that cannot be evaluated stops the call before it is made.
  t_record.status = 1;
  t_record.calls = 0;
  // Errors run from the inside out: the function at column 8, the argument at column 6, where its
  // separating comma stands, and the call at column 1.
  EXPECT_EQ(Value("foo(1, the date)"), "error 900,1,8,date\n380,1,6\n220,1,1");
  // The counter was reset before the call, so zero proves that all arguments are evaluated before
  // control leaves the call node.
  EXPECT_EQ(t_record.calls, 0);

  // A failing parameter list is 143 after the list's own error.
  EXPECT_EQ(Parse("foo(1 2)"), "error 126,1,7,2\n143,1,7,2\n117,1,7,2");

  // The record is a local of this test, so the global pointer must not outlive it.
  s_call = nullptr;
  KyVariableFree(Kyresult);
}

TEST_F(ExpressionParserTest, ParametersCacheTheirValue) {
  KyScriptCursor t_cursor(nullptr, m_list, "x & \"!\"");
  KyParameter t_parameter;
  ASSERT_EQ(t_parameter.parse(t_cursor), kKyParseStatusNormal);
  KyEvalContext t_context;
  t_context.copycstring("one");
  m_scope["x"]->setvalue(t_context, false);
  ASSERT_TRUE(t_parameter.eval(t_context));
  EXPECT_EQ(Text(t_context.getstring()), "one!");
  // After this the parameter answers eval with the stored text and no longer computes its
  // expression.
  ASSERT_TRUE(t_parameter.setvalue(t_context));
  // The cached copy outlives the context's buffer and later changes.
  t_context.copycstring("other");
  KyEvalContext t_again;
  ASSERT_TRUE(t_parameter.eval(t_again));
  EXPECT_EQ(Text(t_again.getstring()), "one!");
  // The text is borrowed from the parameter's own copy, so the parameter has to outlive any
  // context that reads it this way.
  EXPECT_FALSE(t_again.ownsstring());

  // Binding to a variable: getvalue reads the variable; setvalue unbinds.
  KyVariable *t_bound = m_scope["y"];
  t_parameter.setvariable(t_bound);
  KyEvalContext t_text;
  t_text.copycstring("why");
  t_bound->setvalue(t_text, false);
  KyEvalContext t_read;
  ASSERT_TRUE(t_parameter.getvalue(t_read));
  EXPECT_EQ(Text(t_read.getstring()), "why");
  KyEvalContext t_number;
  t_number.setnumber(7);
  // Storing a value ends the binding and replaces the cached "one!". The number is kept as a
  // number, as the format check below shows, and y is no longer read.
  ASSERT_TRUE(t_parameter.setvalue(t_number));
  EXPECT_EQ(t_parameter.getvariable(), nullptr);
  KyEvalContext t_seven;
  ASSERT_TRUE(t_parameter.getvalue(t_seven));
  EXPECT_EQ(t_seven.getformat(), kKyValueFormatNumber);
  EXPECT_EQ(t_seven.getnumber(), 7);

  // A failing parameter expression is 265 where the parameter starts.
  KyScriptCursor t_bad(nullptr, m_list, "  1 + ");
  KyParameter t_failing;
  Kyparseerrors->clear();
  // The missing operand is reported at column 7, the end of the six characters. The parameter's
  // own error has column 1, as its start is noted before the leading blanks are skipped.
  EXPECT_EQ(t_failing.parse(t_bad), kKyParseStatusError);
  EXPECT_EQ(Text(Kyparseerrors->gettext()),
            ErrorList({{kKyParseErrorNoOperand, 1, 7}, {kKyParseErrorBadCommandParam, 1, 1}}));
}

}  // namespace

// Built-in function words parse in their forms with their parse errors, and
// those whose evaluation is not built yet fail with 900 where they stand.
#include "builtins/functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "builtins/put.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "script/factories.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/property.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Checks how built-in function words are parsed, which errors they give and what their nodes keep.
// Tests go in by two routes: load puts the expression into a whole put statement, for parse errors
// and for running it, while parse returns the bare expression tree, whose node classes are then
// told apart with dynamic_cast. Two sweeps walk the keyword table and the function codes, so a new
// word or code is covered without a case of its own; the tests after them spell out single forms.
// Both routes need the classes that SetUp registers.
std::string FirstLine(const std::string &p_list) { return p_list.substr(0, p_list.find('\n')); }

// Members are built before SetUp runs and in the order declared, so m_bare is in place before the
// harness exists and before anything is registered. It is also destroyed after the harness.
class FunctionsTest : public ::testing::Test {
 protected:
  // Only the classes the fixture registers itself.
  KyBareFactories m_bare;

  void SetUp() override {
    // load wraps its expression in a put statement, so put has to be registered although it is not
    // what is being tested.
    KyPutRegisterStatements();
    KyFunctionsRegister();
  }

  // Loads "put <expression> into x" as line 2 of handler t.
  bool load(const std::string &p_expression) { return harness.load("on t\nput " + p_expression + " into x\nend t\n"); }

  // A parse of the expression alone, over a cursor of its own.
  std::unique_ptr<KyExpression> parse(const std::string &p_text, KyHandler *p_handler = nullptr) {
    // This route does not go through the harness's load, so errors left by an earlier expression
    // are cleared by hand. The list may not exist yet, hence the null check.
    if (Kyparseerrors != nullptr) Kyparseerrors->clear();
    KyScriptCursor t_cursor(nullptr, &harness.handlers(), p_text.c_str());
    t_cursor.sethandler(p_handler);
    std::unique_ptr<KyExpression> t_root;
    // A failed parse may leave part of a tree behind. Dropping it gives callers one sign of
    // failure, a null pointer.
    if (t_cursor.parseexpression(false, false, t_root) != kKyParseStatusNormal) t_root.reset();
    return t_root;
  }

  // One harness serves a whole test: load replaces the script text, and parse borrows its handler
  // list.
  KyScriptHarness harness;
};

// ---------------------------------------------------------------------------
// Every function word of the table

// A call of a code in its form, with the word as written.
std::string CanonicalCall(const KyFunctionDescriptor &p_row, const char *p_word) {
  // Builds the shortest call that the form of the row accepts, so that the sweep can parse each
  // word without a hand-written case. Numbers stand for plain values, and y and z for operands
  // that the form reads as an object or a container.
  std::string t_word = p_word;
  std::string t_args;
  switch (p_row.form) {
    case kKyFunctionFormNone:
    case kKyFunctionFormNoneHandler:
    case kKyFunctionFormNoneOrOneBracketed:
    case kKyFunctionFormNoneOrOne:
      return "the " + t_word;
    case kKyFunctionFormOne:
    case kKyFunctionFormOneHandler:
    case kKyFunctionFormOneOrTwo:
      return "the " + t_word + " of 1";
    case kKyFunctionFormCounted:
    case kKyFunctionFormList:
      // Writes as many arguments as the row demands, and one where the minimum is zero. A minimum
      // of 3 gives word(1, 1, 1), a minimum of 0 gives word(1).
      for (uint32_t i = 0; i < (p_row.minimum > 0 ? p_row.minimum : 1); i++) t_args += (i == 0 ? "1" : ", 1");
      return t_word + "(" + t_args + ")";
    case kKyFunctionFormObject:
      return "the " + t_word + " of y";
    case kKyFunctionFormOptionalObject:
      return "the " + t_word;
    case kKyFunctionFormExpression:
      return t_word + "(1, 2)";
    case kKyFunctionFormTarget:
    // These two stand as bare words. "the me" is a parse error of its own, and "me()" leaves its
    // brackets unread.
    case kKyFunctionFormMe:
      return t_word;
    case kKyFunctionFormKeys:
      return "the " + t_word + " of y";
    case kKyFunctionFormValue:
      return t_word + "(1)";
    case kKyFunctionFormIntersect:
      return t_word + "(y, z)";
    case kKyFunctionFormWithin:
      return t_word + "(y, 1)";
    case kKyFunctionFormMeasureText:
      return t_word + "(1, y)";
    case kKyFunctionFormSelectedButton:
      return "the " + t_word + " of family 1";
    case kKyFunctionFormUuid:
      return t_word + "()";
  }
  // Reached just for a form value that has no case above; the bare word then goes to the parser.
  return t_word;
}

// Walks the keyword table and takes each function word through parsing and running. A word has to
// parse without leaving any error, and then fail when it is evaluated.
TEST_F(FunctionsTest, EveryWordParsesInItsFormAndFailsWith900WhereItStands) {
  const KyKeywordEntry *t_table = Kykeywordtables[kKyKeywordClassFactor];
  uint32_t t_words = 0;
  for (uint32_t i = 0; i < Kykeywordcounts[kKyKeywordClassFactor]; i++) {
    if (t_table[i].type != kKyTokenTypeFunction) continue;
    KyFunctionCode t_code = static_cast<KyFunctionCode>(t_table[i].which);
    const KyFunctionDescriptor *t_row = KyFunctionFindDescriptor(t_code);
    // Functions without a descriptor, such as abs, have classes of their own. They are passed over
    // and left out of the count at the end.
    if (t_row == nullptr) continue;
    t_words++;
    std::string t_call = CanonicalCall(*t_row, t_table[i].token);
    ASSERT_TRUE(load(t_call)) << t_call << "\n" << harness.parseerrors();
    EXPECT_EQ(harness.parseerrors(), "") << t_call;
    KyScriptOutcome t_out = harness.call("t");
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_call;
    // A node's position is the start of the token before its word (the
    // position rule of every parse): "the", or "put" when no "the" is
    // written.
    size_t t_column = t_call.compare(0, 4, "the ") == 0 ? 5 : 1;
    // In "put the date into x" the token before "date" is "the" at column 5, which gives
    // "900,2,5,". In "put target into x" it is "put" at column 1, which gives "900,2,1,". The
    // detail at the end comes from the code and not from the word as written, so two words with
    // one code expect the same text.
    std::string t_expected = "900,2," + std::to_string(t_column) + "," + KyFunctionCodeGetKeyword(t_code);
    // Lines added by the enclosing statement and handler follow this one, so the comparison stops
    // at the first.
    EXPECT_EQ(FirstLine(t_out.execerrors), t_expected) << t_call;
  }
  // The keyword table of the built-in functions holds 226 words.
  EXPECT_EQ(t_words, 226u);
}

// Goes the other way from the sweep over words: it starts from the codes, and so also finds a
// descriptor that no word leads to. Codes without a row are skipped, since the range has gaps.
TEST_F(FunctionsTest, EveryCodeOfTheTableHasAWordAndAFrame) {
  for (uint32_t t_code = 0; t_code < kKyFunctionCodeLimit; t_code++) {
    const KyFunctionDescriptor *t_row = KyFunctionFindDescriptor(static_cast<KyFunctionCode>(t_code));
    if (t_row == nullptr) continue;
    EXPECT_TRUE(KyFunctionCodeHasClass(t_row->code)) << t_code;
    // The factory hands over a new node, and the unique_ptr frees it at the end of each round.
    std::unique_ptr<KyExpression> t_node(KyNewFunction(t_row->code));
    // The cast tells a KyFunction frame from a plain expression node; getcode then shows that the
    // frame was built for the code asked for and not for a neighbour.
    KyFunction *t_function = dynamic_cast<KyFunction *>(t_node.get());
    ASSERT_NE(t_function, nullptr) << t_code;
    EXPECT_EQ(t_function->getcode(), t_row->code);
  }
  // Codes outside the table keep the factory's own nodes.
  EXPECT_EQ(KyFunctionFindDescriptor(kKyFunctionAbs), nullptr);
  // Abs must still yield a node of the factory's, one that does not derive from KyFunction.
  std::unique_ptr<KyExpression> t_abs(KyNewFunction(kKyFunctionAbs));
  EXPECT_EQ(dynamic_cast<KyFunction *>(t_abs.get()), nullptr);
}

// Registration fills empty slots and must not replace what is there, so a class for a function can
// be registered before or after this call with the same outcome.
TEST_F(FunctionsTest, RegistrationLeavesClassesAlreadyRegistered) {
  // A lambda without captures turns into a plain function pointer, which is what allows the
  // comparison with the registered constructor below.
  KyFunctionConstructor t_other = [](KyFunctionCode) { return KyMakeOwned<KyExpression>(); };
  // SetUp has already filled this slot, so the call replaces the frame's constructor. Registering
  // directly overrides; KyFunctionsRegister does not.
  ASSERT_TRUE(KyRegisterFunction(kKyFunctionLen, t_other));
  KyFunctionsRegister();
  EXPECT_EQ(KyGetFunctionConstructor(kKyFunctionLen), t_other);
  // A null constructor empties the slot, which lets the next registration put the frame's
  // constructor back.
  KyRegisterFunction(kKyFunctionLen, nullptr);
  KyFunctionsRegister();
  EXPECT_EQ(KyGetFunctionConstructor(kKyFunctionLen), KyNewFunctionFrame);
}

// ---------------------------------------------------------------------------
// Parse forms and their errors

struct FormCase {
  // The text that load places between "put" and "into x", so a form that fails to close its
  // bracket runs on into the word "into".
  const char *expression;
  std::vector<int> errors;  // the leading parse-error codes; none for a clean parse
};

// Takes each form through its accepted spellings and its ways to fail. The order of the expected
// codes matters: a general error from reading the brackets or the "of" comes first, then the code
// of the function itself.
TEST_F(FunctionsTest, FormsParseOrGiveTheirErrors) {
  // Seven parameters are one more than the common parameter reader takes. setresource with six is
  // clean, while with seven it reports kKyParseErrorPropertyBadParens and then its own 350; length
  // with seven gives the same general code and then 213.
  const FormCase kCases[] = {
      // none
      {"the date", {}},
      {"date()", {}},
      {"date(1)", {kKyParseErrorFunctionNoArgs}},
      {"date(1, 2, 3, 4, 5, 6, 7)", {kKyParseErrorPropertyBadParens, kKyParseErrorFunctionNoArgs}},
      {"the globals", {}},
      {"paramcount()", {}},
      // one
      {"the length of x", {}},
      {"the length on x", {}},
      {"length(x & y)", {}},
      {"the length x", {kKyParseErrorNoOf, 213}},
      {"length(a, b)", {213}},
      {"length()", {213}},
      {"length(a, b, c, d, e, f, g)", {kKyParseErrorPropertyBadParens, 213}},
      {"length(a b)", {kKyParseErrorBadParamSeparator, 213}},
      {"length(a", {kKyParseErrorBadParamSeparator, 213}},  // "into" follows
      {"the param of 1", {}},
      {"merge(1)", {}},
      // none or one
      {"the topstack", {}},
      {"the topstack of x & y", {}},
      {"topstack()", {}},
      {"currentwindow(x)", {}},
      {"currentwindow(x, y)", {421}},
      // none or one, bracketed
      {"the fontnames", {}},
      {"fontnames()", {}},
      {"fontnames(1)", {}},
      {"drives(1, 2)", {92}},
      // one or two
      {"the hostnametoaddress of x", {}},
      {"hostnametoaddress(x, y)", {}},
      {"hostnametoaddress(x, y, z)", {183}},
      {"the unidecode of x", {}},
      // counted: "the" makes no difference
      {"fontstyles(a, b)", {}},
      {"the fontstyles of x", {kKyParseErrorNoLeftParen, 139}},
      {"fontstyles(a)", {139}},
      {"baseconvert(a, b, c)", {}},
      {"baseconvert(a, b)", {27}},
      {"replacetext(a, b)", {342}},
      {"offset(a, b)", {}},
      {"wordoffset(a, b, 3)", {}},
      {"lineoffset(a)", {258}},
      {"copyresource(1, 2, 3, 4)", {}},
      {"copyresource(1, 2, 3, 4, 5)", {}},
      {"copyresource(1, 2, 3)", {350}},
      {"setresource(1, 2, 3, 4, 5, 6)", {}},
      {"setresource(1, 2, 3, 4, 5, 6, 7)", {kKyParseErrorPropertyBadParens, 350}},
      {"setregistry(1, 2, 3)", {}},
      // list
      {"format(1)", {}},
      {"format(1,)", {}},
      {"format()", {140}},
      {"the format", {kKyParseErrorNoLeftParen, 140}},
      {"binaryencode(a b)", {kKyParseErrorBadParamSeparator, 29}},
      {"matchtext(a)", {237}},
      {"matchtext(a, b)", {}},
      {"matchchunk(a, b, c, d)", {}},
      // object
      {"the exists of y", {}},
      {"exists of y", {}},
      {"exists(y)", {}},
      {"the existence(y)", {}},
      {"exists y", {kKyParseErrorNoLeftParen}},
      {"exists(y", {kKyParseErrorPropertyBadParens}},
      {"textheightsum(y)", {}},
      {"exists(field 1)", {}},
      {"the owner of button 2 of card 3", {}},
      {"the exists of this card", {}},
      {"exists(field)", {kKyParseErrorNoOperand, kKyParseErrorChunkBadLevel, kKyParseErrorFunctionBadObject}},
      {"intersect(button 1, field \"a\")", {}},
      {"within(card 1, 10)", {}},
      // optional object
      {"the selectedtext", {}},
      {"selectedtext()", {}},
      {"the selection()", {}},
      {"the selectedline of y", {}},
      {"selectedloc(y)", {}},
      {"selectedchunk(y", {kKyParseErrorPropertyBadParens}},
      // expression
      {"flushevents(1)", {}},
      {"flushevents(1, 2)", {}},
      // target and me
      {"the target", {}},
      {"target()", {}},
      {"target", {}},
      {"target(1)", {kKyParseErrorPropertyBadParens}},
      {"me", {}},
      {"the me", {kKyParseErrorFunctionTheMe}},
      // keys
      {"keys(y)", {}},
      {"keys of y", {}},
      {"the keys of y", {}},
      {"the keys of the clipboarddata", {}},
      {"keys(the dragdata)", {}},
      {"keys(the dragdata", {}},
      {"the keys of the result", {}},
      {"the keys y", {kKyParseErrorNoOf}},
      {"keys y", {kKyParseErrorNoLeftParen}},
      {"the keys of the textfont", {kKyParseErrorFunctionKeys}},
      // value
      {"value(y)", {}},
      {"the value of y", {}},
      {"value(y, z)", {}},
      {"value(1 + 2, 3)", {}},
      {"value y", {kKyParseErrorNoLeftParen}},
      {"the value y", {kKyParseErrorNoOf, kKyParseErrorFunctionValue}},
      {"value(y z)", {kKyParseErrorPropertyBadParens}},
      // intersect
      {"intersect(y, z)", {}},
      {"intersect(y, z, 5)", {}},
      {"intersect y", {kKyParseErrorNoLeftParen}},
      {"intersect(y z)", {kKyParseErrorFunctionIntersect}},
      {"intersect(y, z, 5", {kKyParseErrorPropertyBadParens}},
      // within
      {"within(y, 1)", {}},
      {"within(y)", {kKyParseErrorFunctionWithinPoint}},
      {"within(y, 1", {kKyParseErrorPropertyBadParens}},
      // measureText
      {"measuretext(1, y)", {}},
      {"measureunicodetext(1, y, 2)", {}},
      {"measuretext(1)", {kKyParseErrorFunctionMeasureTextObject}},
      {"measuretext(1, y z)", {kKyParseErrorPropertyBadParens}},
      // selectedButton
      {"the selectedbutton of family 1", {}},
      {"selectedbutton of bg family 1 of y", {}},
      {"the selectedbutton of card family 2", {}},
      {"the selectedbutton of cds family 2", {}},
      {"the selectedbutton family 1", {kKyParseErrorNoOf}},
      {"the selectedbutton of 1", {kKyParseErrorFunctionFamily}},
      // uuid
      {"uuid()", {}},
      {"uuid(1)", {}},
      {"uuid(1, 2, 3)", {}},
      {"uuid(1, 2)", {kKyParseErrorFunctionUuid}},
      {"uuid(1, 2, 3, 4)", {kKyParseErrorFunctionUuid}},
      {"the uuid", {kKyParseErrorNoLeftParen, kKyParseErrorFunctionUuid}},
  };
  for (const FormCase &t_case : kCases) {
    bool t_loaded = load(t_case.expression);
    // A clean case needs both checks: a script can load and still leave errors in the list, as the
    // bare word "date" does in the next test.
    if (t_case.errors.empty()) {
      EXPECT_TRUE(t_loaded) << t_case.expression << "\n" << harness.parseerrors();
      EXPECT_TRUE(ErrorCodes(harness.parseerrors()).empty()) << t_case.expression << "\n" << harness.parseerrors();
      continue;
    }
    // Compares as many leading codes as the case names, because the enclosing statement may add
    // more. The outcome of load is not checked here: a word without "the" can fail as a function,
    // be read as a name and still load.
    EXPECT_EQ(FirstErrorCodes(harness.parseerrors(), t_case.errors.size()), t_case.errors) << t_case.expression << "\n"
                                                                                           << harness.parseerrors();
  }
}

// A word that fails as a function without "the" is read as a name; its
// errors stay in the list.
TEST_F(FunctionsTest, AFailedWordWithoutTheIsAName) {
  // After "date" comes "into" and not a bracket, so the function form fails with two errors. The
  // word is then taken as a name and the script loads in spite of them.
  ASSERT_TRUE(load("date"));
  EXPECT_EQ(ErrorCodes(harness.parseerrors()),
            (std::vector<int>{kKyParseErrorNoLeftParen, kKyParseErrorFunctionNoArgs}));
  KyScriptOutcome t_out = harness.call("t");
  // The name evaluates without trouble, where the function node would have failed with 900.
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;

}

// Once a form is complete, what follows belongs to the expression around it. "the date" is whole
// before its brackets, so "()" is left for the put statement, which cannot use it.
TEST_F(FunctionsTest, BracketsAfterTheFormAreLeftToTheEnclosingExpression) {
  for (const char *t_text : {"the date()", "the fontnames(1)", "the fontnames of 1", "the params of x", "me()"}) {
    EXPECT_FALSE(load(t_text)) << t_text;
    std::vector<int> t_codes = ErrorCodes(harness.parseerrors());
    ASSERT_FALSE(t_codes.empty());
    // The first code must not be the function's own complaint about arguments, which would mean
    // that the form had tried to read the brackets.
    EXPECT_NE(t_codes[0], kKyParseErrorFunctionNoArgs) << t_text;
    EXPECT_NE(t_codes[0], 137) << t_text;
  }
}

TEST_F(FunctionsTest, ErrorsStandAtTheFunctionWordAndTheCursor) {
  // The list forms report at the function's own position (that of the
  // token before its word).
  EXPECT_FALSE(load("1 + matchtext(a)"));
  EXPECT_EQ(FirstLine(harness.parseerrors()), "237,2,7");
  // Others at the token where the form failed.
  EXPECT_FALSE(load("length(a, b)"));
  // In "put length(a, b) into x" the closing bracket is at column 16. The error stands there, with
  // the bracket as its detail, because the second parameter is known to be one too many when the
  // list ends.
  EXPECT_EQ(FirstLine(harness.parseerrors()), "213,2,16,)");
}

// ---------------------------------------------------------------------------
// What the forms keep

TEST_F(FunctionsTest, TheOneFormReadsASingleOperand) {
  // Reads as (the length of x) & y: the top node is the joining operator, and the function is its
  // left operand.
  std::unique_ptr<KyExpression> t_joined(parse("the length of x & y"));
  ASSERT_NE(t_joined.get(), nullptr);
  EXPECT_EQ(dynamic_cast<KyFunction *>(t_joined.get()), nullptr);
  EXPECT_NE(dynamic_cast<KyFunction *>(t_joined->getleft()), nullptr);
  t_joined.reset();

  std::unique_ptr<KyExpression> t_whole(parse("length(x & y)"));
  // Brackets enclose a full expression, so here the function is the top node and x & y is its
  // single parameter.
  KyFunctionParams *t_function = dynamic_cast<KyFunctionParams *>(t_whole.get());
  ASSERT_NE(t_function, nullptr);
  EXPECT_EQ(t_function->getcount(), 1u);
  EXPECT_EQ(dynamic_cast<KyFunction *>(t_function->getparam(0)), nullptr);
  t_whole.reset();

  // none or one takes a full expression after "of".
  std::unique_ptr<KyExpression> t_full(parse("the topstack of x & y"));
  // The function is the top node without any brackets, so "& y" went into its operand. With "the
  // length of" the same text splits before the operator.
  ASSERT_NE(dynamic_cast<KyFunctionParams *>(t_full.get()), nullptr);
}

// Evaluates the kept parameters one at a time; a list built back to front would give "3" first.
TEST_F(FunctionsTest, ParametersAreKeptInWrittenOrder) {
  std::unique_ptr<KyExpression> t_node(parse("offset(\"a\", \"b\", 3)"));
  KyFunctionParams *t_offset = dynamic_cast<KyFunctionParams *>(t_node.get());
  ASSERT_NE(t_offset, nullptr);
  ASSERT_EQ(t_offset->getcount(), 3u);
  const char *kTexts[] = {"a", "b", "3"};
  for (uint32_t i = 0; i < 3; i++) {
    KyEvalContext t_value;
    ASSERT_TRUE(t_offset->getparam(i)->eval(t_value));
    // The third parameter is a number, so it is turned into text before the comparison with "3".
    ASSERT_TRUE(t_value.ensurestring());
    EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), kTexts[i]);
  }
  // An index equal to the count gives null, so callers can test for an optional parameter by
  // asking for it.
  EXPECT_EQ(t_offset->getparam(3), nullptr);
  t_node.reset();

  std::unique_ptr<KyExpression> t_uuid(parse("uuid(1, 2, 3)"));
  ASSERT_NE(dynamic_cast<KyFunctionParams *>(t_uuid.get()), nullptr);
  EXPECT_EQ(static_cast<KyFunctionParams *>(t_uuid.get())->getcount(), 3u);
}

// Functions that look into the running handler, such as param or merge, have to remember which
// handler they were written in, since it is known only while parsing.
TEST_F(FunctionsTest, HandlerFormsKeepTheHandlerBeingParsed) {
  // Declared outside the loop so that it outlives the nodes, which hold a plain pointer to it. The
  // check compares addresses and not contents.
  KyHandler t_handler(kKyHandlerKindFunction, false);
  for (const char *t_text : {"param(1)", "the paramcount", "the params", "localnames()", "the variablenames",
                             "merge(1)", "value(1)"}) {
    std::unique_ptr<KyExpression> t_node(parse(t_text, &t_handler));
    ASSERT_NE(t_node.get(), nullptr) << t_text;
    // Three node classes can hold a handler. If a node is of none of them the pointer stays null,
    // and the comparison below fails with the text of the case.
    KyHandler *t_kept = nullptr;
    if (auto *t_params = dynamic_cast<KyFunctionParams *>(t_node.get())) t_kept = t_params->gethandler();
    if (auto *t_none = dynamic_cast<KyFunctionHandlerNoArgs *>(t_node.get())) t_kept = t_none->gethandler();
    if (auto *t_value = dynamic_cast<KyFunctionValueForm *>(t_node.get())) t_kept = t_value->gethandler();
    EXPECT_EQ(t_kept, &t_handler) << t_text;
  }
  // Other one-parameter functions keep none.
  std::unique_ptr<KyExpression> t_length(parse("length(1)", &t_handler));
  ASSERT_NE(dynamic_cast<KyFunctionParams *>(t_length.get()), nullptr);
  // length gets the same cursor with the same handler set, so null here comes from its form and
  // not from a missing handler.
  EXPECT_EQ(static_cast<KyFunctionParams *>(t_length.get())->gethandler(), nullptr);
}

// Some spellings share a node class and differ just in what the parse recorded. These cases check
// that record, since evaluation has nothing else to tell the spellings apart.
TEST_F(FunctionsTest, FlagsSetByParse) {
  struct FlagCase {
    const char *text;
    bool flag;
  };
  // The flag marks the bare word: both "the" in front and brackets behind turn it off.
  for (const FlagCase &t_case :
       {FlagCase{"target", true}, FlagCase{"the target", false}, FlagCase{"target()", false}}) {
    std::unique_ptr<KyExpression> t_node(parse(t_case.text));
    auto *t_target = dynamic_cast<KyFunctionTargetForm *>(t_node.get());
    ASSERT_NE(t_target, nullptr) << t_case.text;
    EXPECT_EQ(t_target->gettextflag(), t_case.flag) << t_case.text;
  }
  // A background word before "family" sets the flag. A card word and no word at all both leave it
  // clear, so the two cannot be told apart from the flag.
  for (const FlagCase &t_case : {FlagCase{"the selectedbutton of bkgnd family 1", true},
                                 FlagCase{"the selectedbutton of cd family 1", false},
                                 FlagCase{"the selectedbutton of family 1 of y", false}}) {
    std::unique_ptr<KyExpression> t_node(parse(t_case.text));
    auto *t_button = dynamic_cast<KyFunctionSelectedButtonForm *>(t_node.get());
    ASSERT_NE(t_button, nullptr) << t_case.text;
    EXPECT_EQ(t_button->getbackgroundflag(), t_case.flag) << t_case.text;
    EXPECT_NE(t_button->getfamily(), nullptr);
  }
  struct BoardCase {
    const char *text;
    KyPropertyCode board;
  };
  for (const BoardCase &t_case : {BoardCase{"the keys of the clipboarddata", kKyPropertyClipboardData},
                                  BoardCase{"keys(the dragdata)", kKyPropertyDragData},
                                  BoardCase{"the keys of the result", kKyPropertyNone}}) {
    std::unique_ptr<KyExpression> t_node(parse(t_case.text));
    auto *t_keys = dynamic_cast<KyFunctionKeysForm *>(t_node.get());
    ASSERT_NE(t_keys, nullptr) << t_case.text;
    EXPECT_EQ(t_keys->getboard(), t_case.board) << t_case.text;
    // Board and operand exclude each other: "the clipboarddata" is kept as a code with a null
    // operand, while "the result" is kept as an operand with kKyPropertyNone as its board.
    EXPECT_EQ(t_keys->getoperand() == nullptr, t_case.board != kKyPropertyNone) << t_case.text;
  }
  std::unique_ptr<KyExpression> t_wide(parse("measureunicodetext(1, y)"));
  ASSERT_NE(dynamic_cast<KyFunctionMeasureTextForm *>(t_wide.get()), nullptr);
  // The unicode spelling is told apart by this flag on the node.
  EXPECT_TRUE(static_cast<KyFunctionMeasureTextForm *>(t_wide.get())->getwideflag());
}

TEST_F(FunctionsTest, ObjectFormsKeepTheirChunks) {
  std::unique_ptr<KyExpression> t_none(parse("the selectedtext"));
  ASSERT_NE(dynamic_cast<KyFunctionObject *>(t_none.get()), nullptr);
  // With no object written the chunk is null, which is how a node for "the selectedtext" differs
  // from one for "the selectedtext of y".
  EXPECT_EQ(static_cast<KyFunctionObject *>(t_none.get())->getobjectchunk(), nullptr);
  t_none.reset();
  std::unique_ptr<KyExpression> t_some(parse("the selectedtext of y"));
  ASSERT_NE(dynamic_cast<KyFunctionObject *>(t_some.get()), nullptr);
  EXPECT_NE(static_cast<KyFunctionObject *>(t_some.get())->getobjectchunk(), nullptr);
  t_some.reset();
  std::unique_ptr<KyExpression> t_value(parse("value(1, y)"));
  ASSERT_NE(dynamic_cast<KyFunctionValueForm *>(t_value.get()), nullptr);
  // The second argument of value is kept as an object chunk and not as a further parameter.
  EXPECT_NE(static_cast<KyFunctionValueForm *>(t_value.get())->getobjectchunk(), nullptr);
}

// Inside the lists of format, matchText and matchChunk a backslash keeps a
// quote from ending a literal; the mode ends with the list.
TEST_F(FunctionsTest, BackslashModeLastsForTheList) {
  // With the C++ escapes removed, the script text is format("a\"b", 1).
  std::unique_ptr<KyExpression> t_node(parse("format(\"a\\\"b\", 1)"));
  auto *t_format = dynamic_cast<KyFunctionList *>(t_node.get());
  ASSERT_NE(t_format, nullptr) << harness.parseerrors();
  KyEvalContext t_value;
  ASSERT_TRUE(t_format->getparameters()->eval(t_value));
  ASSERT_TRUE(t_value.ensurestring());
  // The mode only decides where the literal ends. The backslash stays in the value, which is four
  // characters long: a, backslash, quote, b.
  EXPECT_EQ(std::string(t_value.getstring().chars, t_value.getstring().length), "a\\\"b");
  t_node.reset();

  // After the list (and elsewhere) the quote ends the literal again.
  EXPECT_TRUE(load("format(\"a\\\"b\") & \"c\\\"")) << harness.parseerrors();
  // length has no such mode, so the backslash is an ordinary character and the quote after it
  // closes the literal.
  EXPECT_TRUE(load("length(\"c\\\")")) << harness.parseerrors();
  // Both rules in one line: inside the list the literal goes on past the escaped quote, and after
  // the list "c\" is complete. Were the mode still on, that last literal would have no end.
  EXPECT_TRUE(load("matchtext(\"x\\\"\", y) & \"c\\\"")) << harness.parseerrors();
  // A failed list ends it too.
  EXPECT_FALSE(load("format() & \"c\\\""));
  // 140 is the code of format for an empty list, so the list did fail before the second literal
  // was reached.
  EXPECT_EQ(FirstErrorCodes(harness.parseerrors(), 1), (std::vector<int>{140}));
  // A separate load right after the failure shows that the mode does not carry over into the next
  // script.
  EXPECT_TRUE(load("\"c\\\"")) << harness.parseerrors();
}

}  // namespace

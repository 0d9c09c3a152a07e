// The expression base, argument parsers, parameters, calls of script
// functions and the comparison of values.
#include "script/expression.h"

#include <cmath>
#include <cstring>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/variable.h"
#include "core/seam.h"
#include "script/cursor.h"
#include "script/exec_contexts.h"
#include "script/exec_status.h"
#include "script/keywords.h"
#include "script/owned_array.h"
#include "script/script_calls.h"

namespace {

// Any status but normal counts as "not there", so the callers decide whether that is an error and
// which one to add.
bool SkipFactor(KyScriptCursor &p_cursor, KyTokenType p_type, uint16_t p_which) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, p_type, p_which) == kKyParseStatusNormal;
}

// What follows one parameter in a parenthesised list.
enum class ParamFollower { kClose, kComma, kError };

// Reads exactly one token and adds the error itself, so on kError the callers only drop what they
// have gathered.
ParamFollower NextParamFollower(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
    return ParamFollower::kError;
  }
  if (t_kind == kKyCharClassRightParenthesis) return ParamFollower::kClose;
  if (t_kind != kKyCharClassComma) {
    KyParseErrorAdd(kKyParseErrorBadParamSeparator, p_cursor);
    return ParamFollower::kError;
  }
  return ParamFollower::kComma;
}

}  // namespace

// ---------------------------------------------------------------------------
// The base

KyExpression::KyExpression() : m_line(0), m_column(0), m_rank(kKyPrecedenceOperand), m_root(nullptr) {}

// Trees can be as deep as an expression is long ("1+1+...+1"), so operands
// are deleted without recursion: left subtrees are rotated onto the right
// spine, and each node is deleted once it has no operands left.
static void DeleteOperands(std::unique_ptr<KyExpression> p_tree) {
  // Each rotation moves one more node onto the right spine for good, so the loop ends. For (a+b)
  // the first pass makes a the top with "+" as its right operand; then a, "+" and b are deleted in
  // that order.
  while (p_tree != nullptr) {
    std::unique_ptr<KyExpression> t_left = p_tree->takeleft();
    if (t_left != nullptr) {
      // The left node's right operand must move over before setright, which would otherwise
      // replace it and lose that subtree.
      p_tree->setleft(t_left->takeright());
      t_left->setright(std::move(p_tree));
      p_tree = std::move(t_left);
      continue;
    }
    // The right operand is taken before the assignment deletes the old node, whose destructor then
    // finds both operands null and goes no deeper.
    p_tree = p_tree->takeright();
  }
}

KyExpression::~KyExpression() {
  DeleteOperands(std::move(m_left));
  DeleteOperands(std::move(m_right));
}

// The base reads no token; it only notes where the node stands, which later execution errors
// report.
KyParseStatus KyExpression::parse(KyScriptCursor &p_cursor, bool) {
  markposition(p_cursor);
  return kKyParseStatusNormal;
}

// The base forms answer that there is no value, container or variable, and add no error. Callers
// rely on this: KyFunctionCall::eval takes a null variable to mean that the argument goes by
// value.
bool KyExpression::eval(KyEvalContext &) { return false; }

bool KyExpression::evalcontainer(KyEvalContext &, KyVariable *&, KyVariableValue *&) { return false; }

KyVariable *KyExpression::evalvariable(KyEvalContext &) { return nullptr; }

KyVariableExpression *KyExpression::getvarref() { return nullptr; }

void KyExpression::markposition(KyScriptCursor &p_cursor) { p_cursor.getparseposition(m_line, m_column); }

bool KyExpression::addrecursionerror() const {
  KyExecErrorAdd(kKyErrorRecursion, m_line, m_column);
  return true;
}

// ---------------------------------------------------------------------------
// Argument parsers

KyParseStatus KyExpression::parseparams(KyScriptCursor &p_cursor,
                                        std::unique_ptr<KyExpression> r_params[kKyMaxFunctionParams],
                                        uint32_t &r_count) {
  // Every parenthesised form comes through here by way of parsecount, so the position is marked
  // once for all of them; the forms after "the" must mark it themselves.
  markposition(p_cursor);
  r_count = 0;
  if (!SkipFactor(p_cursor, kKyTokenTypeLeftParenthesis, 0)) {
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }
  if (SkipFactor(p_cursor, kKyTokenTypeRightParenthesis, 0)) return kKyParseStatusNormal;

  for (;;) {
    std::unique_ptr<KyExpression> t_param;
    if (p_cursor.parseexpression(false, false, t_param) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorBadParam, p_cursor);
      break;
    }
    // Tested after the parse and before the store, so exactly kKyMaxFunctionParams parameters fit,
    // and one more is an error instead of a write past the array.
    if (r_count == kKyMaxFunctionParams) {
      KyParseErrorAdd(kKyParseErrorParamCount, p_cursor);
      break;
    }
    r_params[r_count++] = std::move(t_param);

    ParamFollower t_follower = NextParamFollower(p_cursor);
    if (t_follower == ParamFollower::kClose) return kKyParseStatusNormal;
    if (t_follower == ParamFollower::kError) break;
  }
  // On failure the parameters already stored are deleted and the count goes back to zero, so the
  // caller never sees half a list.
  for (uint32_t i = 0; i < r_count; i++) r_params[i].reset();
  r_count = 0;
  return kKyParseStatusError;
}

// p_maximum must not exceed kKyMaxFunctionParams, and r_params needs room for p_maximum entries,
// because that many are always moved. Those beyond the parsed count arrive as null, which is how a
// caller tells an omitted parameter: with limits 1 and 2, "(a)" gives a and null.
KyParseStatus KyExpression::parsecount(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> *r_params,
                                       uint32_t p_minimum, uint32_t p_maximum) {
  std::unique_ptr<KyExpression> t_params[kKyMaxFunctionParams];
  uint32_t t_count;
  if (parseparams(p_cursor, t_params, t_count) != kKyParseStatusNormal) return kKyParseStatusError;
  if (t_count < p_minimum || t_count > p_maximum) return kKyParseStatusError;
  for (uint32_t i = 0; i < p_maximum; i++) r_params[i] = std::move(t_params[i]);
  return kKyParseStatusNormal;
}

// "of" and one single operand, the form after "the".
KyParseStatus KyExpression::parseofoperand(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_param) {
  r_param.reset();
  if (!SkipFactor(p_cursor, kKyTokenTypeOf, kKyPrepositionOf)) {
    KyParseErrorAdd(kKyParseErrorNoOf, p_cursor);
    return kKyParseStatusError;
  }
  if (p_cursor.parseexpression(true, false, r_param) != kKyParseStatusNormal) {
    r_param.reset();
    KyParseErrorAdd(kKyParseErrorBadParam, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyParseStatus KyExpression::parsenoparams(KyScriptCursor &p_cursor, bool p_the) {
  if (p_the) {
    markposition(p_cursor);
    return kKyParseStatusNormal;
  }
  // One unused slot, as an array cannot have zero elements; with both limits at zero nothing is
  // moved into it.
  std::unique_ptr<KyExpression> t_none[1];
  return parsecount(p_cursor, t_none, 0, 0);
}

KyParseStatus KyExpression::parseoptionalparam(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_param,
                                               bool p_the) {
  r_param.reset();
  if (p_the) {
    markposition(p_cursor);
    // Here "of" may be missing, which leaves r_param null and is no error. Once "of" is read, an
    // expression must follow, and it is parsed without the single-operand flag that parseofoperand
    // sets.
    if (!SkipFactor(p_cursor, kKyTokenTypeOf, 0)) return kKyParseStatusNormal;
    if (p_cursor.parseexpression(false, false, r_param) != kKyParseStatusNormal) {
      r_param.reset();
      KyParseErrorAdd(kKyParseErrorBadParam, p_cursor);
      return kKyParseStatusError;
    }
    return kKyParseStatusNormal;
  }
  return parsecount(p_cursor, &r_param, 0, 1);
}

KyParseStatus KyExpression::parseoneparam(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_param,
                                          bool p_the) {
  r_param.reset();
  if (p_the) {
    markposition(p_cursor);
    return parseofoperand(p_cursor, r_param);
  }
  return parsecount(p_cursor, &r_param, 1, 1);
}

// The form after "the" can carry only one operand, so r_second is then null, just as it is for one
// parameter in parentheses.
KyParseStatus KyExpression::parseoneortwoparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                                                std::unique_ptr<KyExpression> &r_second, bool p_the) {
  r_first.reset();
  r_second.reset();
  if (p_the) {
    markposition(p_cursor);
    return parseofoperand(p_cursor, r_first);
  }
  std::unique_ptr<KyExpression> t_params[2];
  if (parsecount(p_cursor, t_params, 1, 2) != kKyParseStatusNormal) return kKyParseStatusError;
  r_first = std::move(t_params[0]);
  r_second = std::move(t_params[1]);
  return kKyParseStatusNormal;
}

KyParseStatus KyExpression::parsetwoparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                                           std::unique_ptr<KyExpression> &r_second) {
  std::unique_ptr<KyExpression> t_params[2];
  r_first.reset();
  r_second.reset();
  if (parsecount(p_cursor, t_params, 2, 2) != kKyParseStatusNormal) return kKyParseStatusError;
  r_first = std::move(t_params[0]);
  r_second = std::move(t_params[1]);
  return kKyParseStatusNormal;
}

KyParseStatus KyExpression::parsetwoorthreeparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                                                  std::unique_ptr<KyExpression> &r_second,
                                                  std::unique_ptr<KyExpression> &r_third) {
  return parsethree(p_cursor, 2, r_first, r_second, r_third);
}

KyParseStatus KyExpression::parsethreeparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                                             std::unique_ptr<KyExpression> &r_second,
                                             std::unique_ptr<KyExpression> &r_third) {
  return parsethree(p_cursor, 3, r_first, r_second, r_third);
}

// Shared by the two-or-three and the exactly-three forms; with a minimum of 2 an omitted third
// parameter comes back null. The outputs are reset first and filled only after the count was
// accepted, so a failure leaves all three null.
KyParseStatus KyExpression::parsethree(KyScriptCursor &p_cursor, uint32_t p_minimum,
                                       std::unique_ptr<KyExpression> &r_first, std::unique_ptr<KyExpression> &r_second,
                                       std::unique_ptr<KyExpression> &r_third) {
  std::unique_ptr<KyExpression> t_params[3];
  r_first.reset();
  r_second.reset();
  r_third.reset();
  if (parsecount(p_cursor, t_params, p_minimum, 3) != kKyParseStatusNormal) return kKyParseStatusError;
  r_first = std::move(t_params[0]);
  r_second = std::move(t_params[1]);
  r_third = std::move(t_params[2]);
  return kKyParseStatusNormal;
}

KyParseStatus KyExpression::parsefourorfiveparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> r_params[5]) {
  // Cleared first because parsecount leaves the array alone when it fails; old expressions would
  // otherwise survive a failed parse. With four parameters the fifth slot is null.
  for (uint32_t i = 0; i < 5; i++) r_params[i].reset();
  return parsecount(p_cursor, r_params, 4, 5);
}

KyParseStatus KyExpression::parsesixparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> r_params[6]) {
  for (uint32_t i = 0; i < 6; i++) r_params[i].reset();
  return parsecount(p_cursor, r_params, 6, 6);
}

// Builds the linked list for calls of script functions. Unlike parseparams it sets no limit on the
// number and accepts a trailing comma. "()" is normal and leaves r_list null.
KyParseStatus KyExpression::parseparameterlist(KyScriptCursor &p_cursor, std::unique_ptr<KyParameter> &r_list) {
  r_list.reset();
  if (!SkipFactor(p_cursor, kKyTokenTypeLeftParenthesis, 0)) {
    KyParseErrorAdd(kKyParseErrorNoLeftParen, p_cursor);
    return kKyParseStatusError;
  }
  if (SkipFactor(p_cursor, kKyTokenTypeRightParenthesis, 0)) return kKyParseStatusNormal;

  KyParameter *t_last = nullptr;
  for (;;) {
    std::unique_ptr<KyParameter> t_owned = KyMakeOwned<KyParameter>();
    if (t_owned == nullptr) break;
    KyParameter *t_parameter = t_owned.get();
    // Appended before it is parsed, so the list owns the parameter from here on and resetting the
    // list on failure deletes it too. The raw pointer stays usable meanwhile.
    KyOwnedListAppend(r_list, t_last, std::move(t_owned));

    // "f(a,)": the comma before ")" stands for one more, empty, parameter.
    if (r_list.get() != t_parameter && SkipFactor(p_cursor, kKyTokenTypeRightParenthesis, 0)) {
      // parse would have set the position; this parameter skips it, so it is set here. Without an
      // expression it evaluates to empty.
      t_parameter->setposition(p_cursor);
      return kKyParseStatusNormal;
    }
    if (t_parameter->parse(p_cursor) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorBadParam, p_cursor);
      break;
    }
    ParamFollower t_follower = NextParamFollower(p_cursor);
    if (t_follower == ParamFollower::kClose) return kKyParseStatusNormal;
    if (t_follower == ParamFollower::kError) break;
  }
  r_list.reset();
  return kKyParseStatusError;
}

// ---------------------------------------------------------------------------
// Comparison

bool KyExpression::peeknumber(KyEvalContext &, double &) { return false; }

void KyEvalContextCopySettings(KyEvalContext &r_fresh, const KyEvalContext &p_caller) {
  // A context given as both sides is left as it is.
  if (&r_fresh == &p_caller) return;
  r_fresh.freshfrom(p_caller);
}

// The left value ends up in x_context, which also supplies the settings, and the right value in a
// context of its own. r_result is set only when the answer is true.
bool KyExpression::compareoperands(KyEvalContext &x_context, int &r_result, bool p_arrays_allowed) {
  if (m_left == nullptr || !m_left->eval(x_context)) {
    KyExecErrorAdd(kKyErrorCompareLeft, m_line, m_column);
    return false;
  }
  // The left value may borrow a variable's text, and the right side may
  // change that variable (a function call), so the left takes its own copy.
  if (!x_context.grab()) {
    KyExecErrorAdd(kKyErrorCompareLeft, m_line, m_column);
    return false;
  }
  KyEvalContext t_right;
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right == nullptr || !m_right->eval(t_right)) {
    KyExecErrorAdd(kKyErrorCompareRight, m_line, m_column);
    return false;
  }
  r_result = KyCompareValues(x_context, t_right, x_context, p_arrays_allowed);
  return true;
}

namespace {

// Whether a value compares as a number, and which: a value with a number
// does; text does when, past leading blanks, it starts like a number and
// converts as a whole without overflowing.
bool ComparesAsNumber(KyEvalContext &p_value, const KyEvalContext &p_settings, double &r_number) {
  switch (p_value.getformat()) {
    case kKyValueFormatNumber:
    case kKyValueFormatBoth:
      r_number = p_value.getnumber();
      return true;
    case kKyValueFormatString:
      break;
    default:
      return false;
  }
  KyStringSlice t_text = p_value.getstring();
  const char *t_chars = t_text.chars;
  uint32_t t_length = t_text.length;
  KyStringSkipSpaces(t_chars, t_length);
  if (t_length == 0) return false;
  char t_first = t_chars[0];
  // Rejects words before the conversion is tried, whatever the number parser might accept. Only
  // this test and the one for empty text use the trimmed text; the parser gets the whole.
  if (!((t_first >= '0' && t_first <= '9') || t_first == '+' || t_first == '-' || t_first == '.')) return false;
  double t_number;
  if (!KyNumberParseReal(t_text, t_number, p_settings.getconvertoctals())) return false;
  if (!std::isfinite(t_number)) return false;
  r_number = t_number;
  return true;
}

int CompareNumbers(double p_left, double p_right) {
  const double kTolerance = 2.220446049250313e-15;
  // Also settles two infinities of the same sign, whose difference would be NaN and never test as
  // equal.
  if (p_left == p_right) return 0;
  double t_smaller = std::fmin(std::fabs(p_left), std::fabs(p_right));
  double t_difference = std::fabs(p_left - p_right);
  // The tolerance is relative to the smaller magnitude, except near zero, where dividing would
  // blow up and the plain difference is used. 0.1+0.2 against 0.3 differs by about 5.6e-17, a
  // ratio of about 1.9e-16, so they are equal; 1 and 1.001 are not.
  bool t_equal = t_smaller >= kTolerance ? t_difference / t_smaller < kTolerance : t_difference < kTolerance;
  if (t_equal) return 0;
  return p_left < p_right ? -1 : 1;
}

// Only the sign of the result has meaning. When the common part is equal the shorter text comes
// first: "abc" against "abcd" compares three characters and gives -1.
int CompareTexts(const KyStringSlice &p_left, const KyStringSlice &p_right, bool p_case_sensitive) {
  uint32_t t_common = p_left.length < p_right.length ? p_left.length : p_right.length;
  if (t_common != 0) {
    int t_order = p_case_sensitive ? memcmp(p_left.chars, p_right.chars, t_common)
                                   : KyMemoryCompareCaseless(p_left.chars, p_right.chars, t_common);
    if (t_order != 0) return t_order;
  }
  if (p_left.length == p_right.length) return 0;
  return p_left.length < p_right.length ? -1 : 1;
}

}  // namespace

int KyCompareValues(KyEvalContext &p_left, KyEvalContext &p_right, const KyEvalContext &p_settings,
                    bool p_arrays_allowed) {
  // An array sorts before anything that is not an array. When arrays are not allowed this step is
  // skipped and an array is compared through the text gettextorempty gives for it.
  if (p_arrays_allowed) {
    KyVariableValue *t_left_array = p_left.getarray();
    KyVariableValue *t_right_array = p_right.getarray();
    if (t_left_array != nullptr && t_right_array != nullptr)
      return KyCompareArrays(*t_left_array, *t_right_array, p_settings);
    if (t_left_array != nullptr) return -1;
    if (t_right_array != nullptr) return 1;
  }
  double t_left_number, t_right_number;
  // Both sides must pass as numbers, or both are compared as text. "10" against "9" gives 1 as
  // numbers, though as text "1" sorts before "9"; "10" against "abc" is compared as text and gives
  // a negative result.
  if (ComparesAsNumber(p_left, p_settings, t_left_number) && ComparesAsNumber(p_right, p_settings, t_right_number))
    return CompareNumbers(t_left_number, t_right_number);
  return CompareTexts(p_left.gettextorempty(), p_right.gettextorempty(), p_settings.getcasesensitive());
}

int KyCompareArrays(const KyVariableValue &p_left, const KyVariableValue &p_right, const KyEvalContext &p_settings) {
  const KyArray *t_left = p_left.getarray();
  KyArray *t_right = const_cast<KyArray *>(p_right.getarray());
  if (t_left == nullptr || t_right == nullptr) return t_left == t_right ? 0 : (t_left == nullptr ? -1 : 1);
  // The array with fewer elements is the lesser one, whatever the elements hold.
  if (t_left->getcount() != t_right->getcount()) return t_left->getcount() < t_right->getcount() ? -1 : 1;

  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = t_left->nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = t_left->nextentry(t_bucket, t_entry)) {
    KyArrayEntry *t_other = t_right->lookup(t_entry->getkey(), p_settings.getcasesensitive(), false);
    // A key the right array lacks makes the arrays unequal, and the left one counts as greater.
    if (t_other == nullptr) return 32767;
    KyEvalContext t_a, t_b;
    KyEvalContextCopySettings(t_a, p_settings);
    KyEvalContextCopySettings(t_b, p_settings);
    // Borrowed fetches: neither element changes.
    t_entry->value.fetch(t_a, false);
    t_other->value.fetch(t_b, false);
    // Nested arrays come back into this function through KyCompareValues. The first element that
    // differs, in the left array's own order of entries, decides the result.
    int t_order = KyCompareValues(t_a, t_b, p_settings, true);
    if (t_order != 0) return t_order;
  }
  return 0;
}

// Only the text "true" in any case counts. The number 1 is not true, and neither is " true", whose
// length is 5, since blanks are not skipped.
bool KyValueIsTrue(KyEvalContext &p_context) {
  KyValueFormat t_format = p_context.getformat();
  if (t_format != kKyValueFormatString && t_format != kKyValueFormatBoth) return false;
  KyStringSlice t_text = p_context.getstring();
  return t_text.length == 4 && KyMemoryCompareCaseless(t_text.chars, "true", 4) == 0;
}

// ---------------------------------------------------------------------------
// Parameters

KyParameter::KyParameter() : m_line(0), m_column(0), m_variable(nullptr), m_has_value(false) {}

// The rest of the list goes one element at a time, not by recursion.
KyParameter::~KyParameter() {
  while (m_next != nullptr) m_next = m_next->takenext();
}

// Takes ownership: the local pointer deletes the head on return, and the head's destructor deletes
// the rest. Null does nothing.
void KyParameterFreeList(KyParameter *p_list) { std::unique_ptr<KyParameter> t_list(p_list); }

void KyParameter::setposition(KyScriptCursor &p_cursor) { p_cursor.getparseposition(m_line, m_column); }

KyParseStatus KyParameter::parse(KyScriptCursor &p_cursor) {
  setposition(p_cursor);
  std::unique_ptr<KyExpression> t_expression;
  if (p_cursor.parseexpression(false, false, t_expression) != kKyParseStatusNormal) {
    // Reported at the start of the parameter, which was stored before parsing, as the cursor may
    // have moved on since. Without an error list only the status tells of the failure.
    if (Kyparseerrors != nullptr) Kyparseerrors->addsimple(kKyParseErrorBadCommandParam, m_line, m_column);
    return kKyParseStatusError;
  }
  setexpression(std::move(t_expression));
  return kKyParseStatusNormal;
}

bool KyParameter::eval(KyEvalContext &x_context) {
  // A cached value wins over the expression, so whoever wants a fresh evaluation must call
  // clearvalue first.
  if (m_has_value) return m_value.fetch(x_context, false);
  // An empty parameter ("f(a,)") has no expression and is empty.
  if (m_expression == nullptr) {
    x_context.clear();
    return true;
  }
  if (!m_expression->eval(x_context)) {
    KyExecErrorAdd(kKyErrorParameter, m_line, m_column);
    return false;
  }
  return true;
}

// Leaves m_variable alone; a caller that changes how the parameter is passed must set that too.
void KyParameter::clearvalue() {
  m_value.clear();
  m_has_value = false;
}

bool KyParameter::setvalue(KyEvalContext &p_context) {
  // The variable must be forgotten, because getvalue prefers it to the cached value. m_has_value
  // stays false until the copy has succeeded, so a failure never exposes a partial value.
  m_variable = nullptr;
  m_has_value = false;
  bool t_done = true;
  switch (p_context.getformat()) {
    case kKyValueFormatEmpty:
      m_value.clear();
      break;
    case kKyValueFormatNumber:
      m_value.setnumber(p_context.getnumber());
      break;
    case kKyValueFormatString:
      // Text the context owns is stored by a call that can fail, hence t_done; other text goes
      // through the static form, which reports nothing.
      if (p_context.ownsstring())
        t_done = m_value.setstring(p_context.getstring());
      else
        m_value.setstaticstring(p_context.getstring());
      break;
    case kKyValueFormatBoth:
      if (p_context.ownsstring())
        t_done = m_value.setstringandnumber(p_context.getstring(), p_context.getnumber());
      else
        m_value.setstaticstringandnumber(p_context.getstring(), p_context.getnumber());
      break;
    case kKyValueFormatArray: {
      KyVariableValue *t_array = p_context.getarray();
      if (t_array == nullptr)
        m_value.clear();
      else
        t_done = m_value.assign(*t_array);
      break;
    }
    default:
      m_value.clear();
      break;
  }
  if (!t_done) {
    m_value.clear();
    return false;
  }
  m_has_value = true;
  return true;
}

// What the called handler reads; it never evaluates the expression. A variable is read at the time
// of the call, so with f(x, g()) a change that g makes to x is seen here. With neither variable
// nor value the parameter is empty.
bool KyParameter::getvalue(KyEvalContext &x_context) {
  if (m_variable != nullptr) return m_variable->getvalue().fetch(x_context, false);
  if (m_has_value) return m_value.fetch(x_context, false);
  x_context.clear();
  return true;
}

KyVariable *KyParameter::evalvariable(KyEvalContext &x_context) {
  return m_expression != nullptr ? m_expression->evalvariable(x_context) : nullptr;
}

bool KyParameter::evalcontainer(KyEvalContext &x_context, KyVariable *&r_variable, KyVariableValue *&r_value) {
  return m_expression != nullptr && m_expression->evalcontainer(x_context, r_variable, r_value);
}

// ---------------------------------------------------------------------------
// Calls of script functions

KyFunctionCall::KyFunctionCall(KyName *p_name)
    : m_name(nullptr), m_handler(nullptr), m_object(nullptr), m_resolved(false) {
  // The call keeps its own reference to the name until its destructor, as eval needs it for the
  // error message.
  if (p_name != nullptr) KyNameRetain(p_name, m_name);
}

KyFunctionCall::~KyFunctionCall() {
  if (m_name != nullptr) KyNameRelease(m_name);
}

KyParseStatus KyFunctionCall::parse(KyScriptCursor &p_cursor, bool) {
  // Parsing only records the script's object and the arguments; the handler is left unresolved.
  m_object = p_cursor.getobject();
  markposition(p_cursor);
  if (parseparameterlist(p_cursor, m_parameters) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorBadFunctionCall, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

bool KyFunctionCall::eval(KyEvalContext &x_context) {
  // Tested on every call, before the arguments are evaluated, so that a script calling functions
  // endlessly can still be stopped.
  if (Kyscreen != nullptr && Kyscreen->checkabortkey()) {
    KyExecErrorAdd(kKyErrorAborted, m_line, m_column);
    return false;
  }
  Kyexittop = false;

  // Arguments that name a variable are passed by reference; the others are
  // evaluated once and cached for the handler to read.
  for (KyParameter *t_parameter = m_parameters.get(); t_parameter != nullptr; t_parameter = t_parameter->getnext()) {
    KyVariable *t_variable = t_parameter->evalvariable(x_context);
    if (t_variable != nullptr) {
      t_parameter->clearvalue();
      t_parameter->setvariable(t_variable);
      continue;
    }
    // Must come before eval, which would otherwise answer with the value cached by the previous
    // call: for f(i+1) with i at 1 the cache holds 2, and with i at 2 it would still give 2
    // instead of 3.
    t_parameter->clearvalue();
    t_parameter->setvariable(nullptr);
    if (!t_parameter->eval(x_context) || !t_parameter->setvalue(x_context)) {
      KyExecErrorAdd(kKyErrorFunctionArgument, m_line, m_column);
      return false;
    }
  }

  uint32_t t_status;
  {
    // Covers the handler run alone. Function calls inside the arguments have already made and
    // removed their own entries, and this one is gone before the result is read.
    KyCallerScope t_caller(x_context, m_line);
    t_status = KySeam<KyScriptCalls>().callfunction(*this, x_context);
  }
  // These endings count as a completed function; any other status, such as an error or exit to
  // top, is reported below with the function's name.
  if (t_status == kKyExecStatusNormal || t_status == kKyExecStatusExitHandler || t_status == kKyExecStatusPass) {
    if (Kyresult == nullptr) {
      x_context.clear();
      return true;
    }
    // Fetched with true, unlike the borrowed fetches of parameters, since a later call may change
    // the result variable. A failed fetch falls through to the same error as a failed handler.
    if (Kyresult->getvalue().fetch(x_context, true)) return true;
  }
  KyExecErrorAddName(kKyErrorFunctionHandler, m_line, m_column, m_name);
  return false;
}

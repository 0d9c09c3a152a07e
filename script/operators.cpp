// The operators: construction, the parse of the phrase operators, and every
// evaluation.
#include "script/operators.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/array.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/text_utils.h"
#include "core/variable_value.h"
#include "core/seam.h"
#include "platform/host/charclass.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "script/transfer.h"
#include "script/date_services.h"
#include "services/files.h"
#include "services/processes.h"
#include "services/security.h"

namespace {

// The repeat table's code of "with", which begins and ends require.
constexpr uint16_t kRepeatWordWith = 7;

// Records the error at the given script position and returns false, so an eval can report and
// leave in one return statement. As each level adds its own entry, a failure deep in a tree leaves
// a trail of the operators around it.
bool Fail(uint16_t p_code, uint16_t p_line, uint16_t p_column) {
  KyExecErrorAdd(p_code, p_line, p_column);
  return false;
}

// As Fail, with the offending text added to the entry.
bool FailWithText(uint16_t p_code, uint16_t p_line, uint16_t p_column, const KyStringSlice &p_text) {
  KyExecErrorAdd(p_code, p_line, p_column, p_text);
  return false;
}

// The parse counterpart of Fail: the position comes from the cursor, so call it before the cursor
// moves on from the faulty token.
KyParseStatus FailParse(uint16_t p_code, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_code, p_cursor);
  return kKyParseStatusError;
}

// Makes the value text the context owns, so that evaluating another operand
// cannot change it underneath (a borrowed variable text). An array becomes
// empty text.
bool OwnText(KyEvalContext &x_context) {
  // Both formats are settled without a copy; clearing first also means that an array left operand
  // joins a concatenation as nothing.
  if (x_context.getformat() == kKyValueFormatArray || x_context.getformat() == kKyValueFormatEmpty) {
    x_context.clear();
    return true;
  }
  return x_context.ownstring();
}

// Unequal lengths settle the answer before a byte is read, which also keeps both comparisons
// within the shorter slice. Two empty slices are equal, and returning early spares the comparison
// from pointers that may be null.
bool SliceIsEqual(const KyStringSlice &p_left, const KyStringSlice &p_right, bool p_case_sensitive) {
  if (p_left.length != p_right.length) return false;
  if (p_left.length == 0) return true;
  if (p_case_sensitive) return memcmp(p_left.chars, p_right.chars, p_left.length) == 0;
  return KyMemoryCompareCaseless(p_left.chars, p_right.chars, p_left.length) == 0;
}

// Whether the lowered token is the word.
bool TokenIs(KyScriptCursor &p_cursor, const char *p_word) {
  // The length test comes first, so "with" does not match the token "within" and the compare stays
  // inside the token. The word must be given in lower case.
  KyStringSlice t_token = p_cursor.gettokenbuffer();
  uint32_t t_length = static_cast<uint32_t>(strlen(p_word));
  return t_token.length == t_length && memcmp(t_token.chars, p_word, t_length) == 0;
}

// The errors of one arithmetic operator. A right-array error of 0 means an
// array on the right is allowed; a zero error of 0 means no divisor test.
struct ArithmeticErrors {
  uint16_t left;
  uint16_t right;
  uint16_t array;
  uint16_t right_array;
  uint16_t zero;
  uint16_t overflow;
};

// Picks the row of error codes for one operator. For minus, a bad left operand gives 312, a bad
// right one 313, a failed array step 311, an array on the right 314 and an overflow 315; its zero
// field is 0, so no divisor test is made. Codes without a case of their own get the row of power.
const ArithmeticErrors &ArithmeticErrorsOf(KyOperatorCode p_code) {
  static const ArithmeticErrors kPlus = {394, 395, 8, 0, 0, 396};
  static const ArithmeticErrors kMinus = {312, 313, 311, 314, 0, 315};
  static const ArithmeticErrors kTimes = {594, 595, 593, 0, 0, 596};
  static const ArithmeticErrors kOver = {375, 376, 374, 377, 379, 378};
  static const ArithmeticErrors kDiv = {155, 156, 154, 157, 159, 158};
  static const ArithmeticErrors kMod = {318, 319, 317, 320, 322, 321};
  static const ArithmeticErrors kWrap = {643, 644, 642, 645, 647, 646};
  // An array on either side of "^" fails as that operand.
  static const ArithmeticErrors kPow = {400, 401, 400, 401, 0, 402};
  switch (p_code) {
    case kKyOperatorPlus:
      return kPlus;
    case kKyOperatorMinus:
      return kMinus;
    case kKyOperatorTimes:
      return kTimes;
    case kKyOperatorOver:
      return kOver;
    case kKyOperatorDiv:
      return kDiv;
    case kKyOperatorMod:
      return kMod;
    case kKyOperatorWrap:
      return kWrap;
    default:
      return kPow;
  }
}

// One arithmetic step on numbers; false with the error code when it fails.
bool Compute(KyOperatorCode p_code, double p_left, double p_right, double &r_result, uint16_t &r_error) {
  const ArithmeticErrors &t_errors = ArithmeticErrorsOf(p_code);
  // Tested before the division, so 5 / 0 reports the operator's divisor error and not an overflow.
  // Negative zero compares equal to 0.0 and is caught as well.
  if (t_errors.zero != 0 && p_right == 0.0) {
    r_error = t_errors.zero;
    return false;
  }
  // Besides the C error number, only +infinity counts as overflow, and only
  // for "*", "/", div, mod and wrap; -infinity passes as it comes. Only the
  // library calls (mod, wrap, power) can set the error number.
  bool t_library = p_code != kKyOperatorPlus && p_code != kKyOperatorMinus && p_code != kKyOperatorTimes &&
                   p_code != kKyOperatorOver && p_code != kKyOperatorDiv;
  // The library sets errno on failure but does not clear it on success, so a value left by an
  // earlier call would be taken for an overflow of this one.
  if (t_library) errno = 0;
  bool t_infinite = false;
  double t_result;
  switch (p_code) {
    case kKyOperatorPlus:
      t_result = p_left + p_right;
      break;
    case kKyOperatorMinus:
      t_result = p_left - p_right;
      break;
    case kKyOperatorTimes:
      t_result = p_left * p_right;
      // HUGE_VAL is positive infinity here, so 1e200 * 1e200 overflows, while -1e200 * 1e200 gives
      // negative infinity and passes.
      t_infinite = t_result == HUGE_VAL;
      break;
    case kKyOperatorOver:
      t_result = p_left / p_right;
      t_infinite = t_result == HUGE_VAL;
      break;
    case kKyOperatorDiv: {
      // The quotient is tested before it is cut to a whole number. Truncation goes toward zero: -7
      // div 2 is -3.5 and becomes -3, not -4.
      double t_quotient = p_left / p_right;
      t_infinite = t_quotient == HUGE_VAL;
      t_result = std::trunc(t_quotient);
      break;
    }
    case kKyOperatorMod:
      // The remainder itself is smaller than the divisor and cannot show the overflow, so the
      // quotient is tested instead: 1e308 mod 1e-10 has a quotient beyond the range of a double
      // and fails.
      t_infinite = p_left / p_right == HUGE_VAL;
      // fmod keeps the sign of the left operand, so -7 mod 3 is -1.
      t_result = std::fmod(p_left, p_right);
      break;
    case kKyOperatorWrap:
      t_infinite = p_left / p_right == HUGE_VAL;
      t_result = KyNumberWrap(p_left, p_right);
      break;
    default:
      // Power makes no infinity test of its own and relies on errno. A domain error, such as -8 to
      // the power 0.5, is therefore reported with the overflow code too where the math library
      // sets errno.
      t_result = std::pow(p_left, p_right);
      break;
  }
  if ((t_library && errno != 0) || t_infinite) {
    // Cleared again so that the error number does not leak into later code that reads it.
    if (t_library) errno = 0;
    r_error = t_errors.overflow;
    return false;
  }
  // Written on success alone; after a failure the caller's result is unchanged and r_error holds
  // the code.
  r_result = t_result;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Logic

KyGrouping::KyGrouping() { m_rank = kKyPrecedenceOpenParenthesis; }

// Hands on the number of the inner expression. False is no error: it says that no number could be
// had this way, and the caller can still use eval, which reports a missing operand or an exhausted
// stack.
bool KyGrouping::peeknumber(KyEvalContext &x_context, double &r_number) {
  return !KyScriptStackExhausted() && m_right != nullptr && m_right->peeknumber(x_context, r_number);
}

bool KyGrouping::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_right == nullptr) return Fail(kKyErrorGroupingOperand, m_line, m_column);
  // The value passes through unchanged, whatever its format. The node's effect lies in its rank,
  // which the parser uses while it builds the tree.
  return m_right->eval(x_context);
}

KyNot::KyNot() { m_rank = kKyPrecedencePrefix; }

bool KyNot::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  // A prefix operator has its operand on the right; m_left is not looked at.
  if (m_right == nullptr || !m_right->eval(x_context)) return Fail(kKyErrorNotOperand, m_line, m_column);
  x_context.setboolean(!KyValueIsTrue(x_context));
  return true;
}

KyAnd::KyAnd() { m_rank = kKyPrecedenceAnd; }

// Evaluates the left operand and stops there when it is not true, so in "x is a number and x > 3"
// the comparison is not run for a text. Scripts may depend on the skipped side effects and errors.
bool KyAnd::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_left == nullptr || !m_left->eval(x_context)) return Fail(kKyErrorAndLeft, m_line, m_column);
  if (!KyValueIsTrue(x_context)) {
    // The operand may be a text that merely counts as not true, so the result is stored afresh as
    // a proper boolean.
    x_context.setboolean(false);
    return true;
  }
  // The left value is no longer needed, so the right operand can overwrite it in the same context.
  if (m_right == nullptr || !m_right->eval(x_context)) return Fail(kKyErrorAndRight, m_line, m_column);
  x_context.setboolean(KyValueIsTrue(x_context));
  return true;
}

KyOr::KyOr() { m_rank = kKyPrecedenceOr; }

// The mirror of KyAnd::eval: a true left operand settles the answer and the right one is not
// evaluated, so its errors do not appear either.
bool KyOr::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_left == nullptr || !m_left->eval(x_context)) return Fail(kKyErrorOrLeft, m_line, m_column);
  if (KyValueIsTrue(x_context)) {
    x_context.setboolean(true);
    return true;
  }
  if (m_right == nullptr || !m_right->eval(x_context)) return Fail(kKyErrorOrRight, m_line, m_column);
  x_context.setboolean(KyValueIsTrue(x_context));
  return true;
}

// ---------------------------------------------------------------------------
// Bits

KyBitNot::KyBitNot() { m_rank = kKyPrecedencePrefix; }

// Flips the bits of the operand rounded to an unsigned integer: with 32 bits, 0 becomes
// 4294967295.
bool KyBitNot::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_right == nullptr || !m_right->eval(x_context) || !x_context.ensurenumber())
    return Fail(kKyErrorBitNotOperand, m_line, m_column);
  x_context.setuintnumber(~x_context.roundtouint());
  return true;
}

// The two error codes are passed in because the three bit operators share one eval but report
// under their own codes.
KyBitOperator::KyBitOperator(KyOperatorCode p_code, uint8_t p_rank, uint16_t p_left_error,
                             uint16_t p_right_error)
    : m_code(p_code), m_left_error(p_left_error), m_right_error(p_right_error) {
  m_rank = p_rank;
}

// Works on unsigned 32-bit integers. For 6 and 3, binary 110 and 011, and gives 2, or gives 7 and
// exclusive or gives 5.
bool KyBitOperator::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_left == nullptr || !m_left->eval(x_context) || !x_context.ensurenumber())
    return Fail(m_left_error, m_line, m_column);
  // Taken out as a plain integer now; the context is written again only when the result is ready.
  uint32_t t_left = x_context.roundtouint();
  KyEvalContext t_right;
  // The right operand is evaluated in a context of its own, which starts with the settings of the
  // outer one so that both sides read the script's values alike.
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right == nullptr || !m_right->eval(t_right) || !t_right.ensurenumber())
    return Fail(m_right_error, m_line, m_column);
  uint32_t t_value = t_right.roundtouint();
  switch (m_code) {
    case kKyOperatorBitAnd:
      t_value &= t_left;
      break;
    case kKyOperatorBitOr:
      t_value |= t_left;
      break;
    default:
      t_value ^= t_left;
      break;
  }
  x_context.setuintnumber(t_value);
  return true;
}

KyBitAnd::KyBitAnd() : KyBitOperator(kKyOperatorBitAnd, kKyPrecedenceBitAnd, kKyErrorBitAndLeft, kKyErrorBitAndRight) {}

KyBitOr::KyBitOr() : KyBitOperator(kKyOperatorBitOr, kKyPrecedenceBitOr, kKyErrorBitOrLeft, kKyErrorBitOrRight) {}

KyBitXor::KyBitXor() : KyBitOperator(kKyOperatorBitXor, kKyPrecedenceBitXor, kKyErrorBitXorLeft, kKyErrorBitXorRight) {}

// ---------------------------------------------------------------------------
// Arithmetic

KyArithmeticOperator::KyArithmeticOperator(KyOperatorCode p_code, uint8_t p_rank) : m_code(p_code), m_peekable(0) {
  m_rank = p_rank;
}

// Tells whether both operands can give numbers directly, without the full evaluation. The answer
// is kept in m_peekable: 0 is not yet known, 1 yes, 2 no. It is worked out once and not again, so
// the operands must be in place before the first call. An exhausted stack answers false without
// storing it, so a later call can still decide.
bool KyArithmeticOperator::peekable() {
  // A tree as deep as the stack allows is left to the full path, which
  // reports it.
  if (m_peekable == 0 && KyScriptStackExhausted()) return false;
  if (m_peekable == 0) {
    // The signs may stand as prefix operators, so for them a missing left operand does not rule
    // out the short way. For the other operators it does.
    bool t_signs = m_code == kKyOperatorPlus || m_code == kKyOperatorMinus;
    bool t_left = m_left != nullptr ? m_left->peekable() : t_signs;
    m_peekable = t_left && m_right != nullptr && m_right->peekable() ? 1 : 2;
  }
  return m_peekable == 1;
}

// Adds the stack test that a call from a parent node needs; eval has already made that test and
// calls peekoperands directly.
bool KyArithmeticOperator::peeknumber(KyEvalContext &x_context, double &r_number) {
  return !KyScriptStackExhausted() && peekoperands(x_context, r_number);
}

// Computes the number from the operands' own peeknumber and adds no error to the list. A false
// result leaves the reporting to eval, which then takes the full path.
bool KyArithmeticOperator::peekoperands(KyEvalContext &x_context, double &r_number) {
  // A missing left operand of a sign counts as 0, so "-5" is worked out as 0 - 5. For the same
  // reason "-0" gives plain 0 and not negative zero.
  double t_left = 0;
  if (m_left == nullptr) {
    if (m_code != kKyOperatorPlus && m_code != kKyOperatorMinus) return false;
  } else if (!m_left->peeknumber(x_context, t_left)) {
    return false;
  }
  double t_right;
  if (m_right == nullptr || !m_right->peeknumber(x_context, t_right)) return false;
  // The two that cannot fail, as Compute works them out.
  if (m_code == kKyOperatorPlus) {
    r_number = t_left + t_right;
    return true;
  }
  if (m_code == kKyOperatorMinus) {
    r_number = t_left - t_right;
    return true;
  }
  // The code is dropped here. When a division by zero fails on this path, eval computes again in
  // full and reports the error with its position.
  uint16_t t_error;
  return Compute(m_code, t_left, t_right, r_number, t_error);
}

// Tries the short way first, then evaluates in full: the left operand into x_context, the right
// into a context of its own, then the step itself. An array on the left has the operator applied
// to its elements; an array on the right is taken by plus and times, and otherwise fails. The
// result replaces the value in x_context.
bool KyArithmeticOperator::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  double t_number;
  // m_peekable is read before peekable() is called, so once the answer is known each evaluation
  // saves a call. If the operands decline or the step fails, nothing has been reported yet and the
  // code below starts over.
  if ((m_peekable == 1 || (m_peekable == 0 && peekable())) && peekoperands(x_context, t_number)) {
    x_context.setnumber(t_number);
    return true;
  }
  const ArithmeticErrors &t_errors = ArithmeticErrorsOf(m_code);
  bool t_signs = m_code == kKyOperatorPlus || m_code == kKyOperatorMinus;
  double t_left = 0;
  if (m_left == nullptr) {
    // Only the signs are prefix operators: a missing left operand is 0.
    if (!t_signs) return Fail(t_errors.left, m_line, m_column);
  } else {
    if (!m_left->eval(x_context)) return Fail(t_errors.left, m_line, m_column);
    if (x_context.getformat() == kKyValueFormatArray) {
      // Power refuses an array before the right operand is evaluated, so side effects on the right
      // do not happen.
      if (m_code == kKyOperatorPow) return Fail(t_errors.left, m_line, m_column);
      // The operand's array may belong to a variable: work on a copy.
      if (!x_context.ownarray()) return Fail(t_errors.array, m_line, m_column);
      KyEvalContext t_right;
      KyEvalContextCopySettings(t_right, x_context);
      if (m_right == nullptr || !m_right->eval(t_right)) return Fail(t_errors.right, m_line, m_column);
      // The right context is passed on whole and not turned into a number first, so this path
      // leaves it to applytoelements to deal with a right operand that is itself an array. The
      // result stays in the array x_context now owns.
      if (!x_context.getarray()->applytoelements(t_right, m_code)) return Fail(t_errors.array, m_line, m_column);
      return true;
    }
    // A text that is not a number fails as the left operand. The number is then saved in t_left,
    // as x_context may be reused below.
    if (!x_context.stringtonumber()) return Fail(t_errors.left, m_line, m_column);
    t_left = x_context.getnumber();
  }

  KyEvalContext t_right;
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right == nullptr || !m_right->eval(t_right)) return Fail(t_errors.right, m_line, m_column);
  if (t_right.getformat() == kKyValueFormatArray) {
    // For example 5 - array stops here with code 314, while plus and times have 0 in this field
    // and go on.
    if (t_errors.right_array != 0) return Fail(t_errors.right_array, m_line, m_column);
    // "+" and "*" commute: the copy of the right array takes the left number.
    KyVariableValue *t_copy;
    // A separate array is needed because the right one may belong to a variable, which the sum
    // must not change.
    if (!KyVariableValueCreate(t_copy)) return Fail(t_errors.array, m_line, m_column);
    // applytoelements takes its operand as a context, so the left number is put back into
    // x_context to serve as one.
    x_context.setnumber(t_left);
    if (!t_copy->copyfrom(*t_right.getarray()) || !t_copy->applytoelements(x_context, m_code)) {
      // Until setarray below succeeds in taking it, the copy belongs to this method and has to be
      // freed on the way out.
      KyVariableValueFree(t_copy);
      return Fail(t_errors.array, m_line, m_column);
    }
    // Replaces the left number with the finished array; from here on this method no longer frees
    // the copy.
    x_context.setarray(t_copy, true);
    return true;
  }
  if (!t_right.stringtonumber()) return Fail(t_errors.right, m_line, m_column);

  double t_result;
  uint16_t t_error;
  // The code comes from Compute, which tells a zero divisor from an overflow.
  if (!Compute(m_code, t_left, t_right.getnumber(), t_result, t_error)) return Fail(t_error, m_line, m_column);
  x_context.setnumber(t_result);
  return true;
}

// The arithmetic classes differ just in code and rank. Plus and minus share one rank and times,
// over, div, mod and wrap another, so operators within a group are told apart by their position in
// the script and not by rank.
KyPlus::KyPlus() : KyArithmeticOperator(kKyOperatorPlus, kKyPrecedenceAddition) {}
KyMinus::KyMinus() : KyArithmeticOperator(kKyOperatorMinus, kKyPrecedenceAddition) {}
KyTimes::KyTimes() : KyArithmeticOperator(kKyOperatorTimes, kKyPrecedenceMultiplication) {}
KyOver::KyOver() : KyArithmeticOperator(kKyOperatorOver, kKyPrecedenceMultiplication) {}
KyDiv::KyDiv() : KyArithmeticOperator(kKyOperatorDiv, kKyPrecedenceMultiplication) {}
KyMod::KyMod() : KyArithmeticOperator(kKyOperatorMod, kKyPrecedenceMultiplication) {}
KyWrap::KyWrap() : KyArithmeticOperator(kKyOperatorWrap, kKyPrecedenceMultiplication) {}
KyPow::KyPow() : KyArithmeticOperator(kKyOperatorPow, kKyPrecedencePower) {}

// ---------------------------------------------------------------------------
// Text

KyConcat::KyConcat() : KyConcat(false) {}

// One class serves both joins: p_space chooses the delimiter and, in eval, the pair of error
// codes.
KyConcat::KyConcat(bool p_space) : m_space(p_space) { m_rank = kKyPrecedenceConcatenation; }

KyConcatSpace::KyConcatSpace() : KyConcat(true) {}

// Evaluates left, then right, and appends the right text to the left one in place.
bool KyConcat::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  uint16_t t_left_error = m_space ? kKyErrorConcatSpaceLeft : kKyErrorConcatLeft;
  uint16_t t_right_error = m_space ? kKyErrorConcatSpaceRight : kKyErrorConcatRight;
  if (m_left == nullptr || !m_left->eval(x_context)) return Fail(t_left_error, m_line, m_column);
  // Must come before the right operand runs: in a join of a variable with a function call, the
  // function may change that variable, and the result has to use the text from before the call.
  if (!OwnText(x_context)) return Fail(kKyErrorOutOfMemory, m_line, m_column);
  KyEvalContext t_right;
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right == nullptr || !m_right->eval(t_right)) return Fail(t_right_error, m_line, m_column);
  // The operands are already evaluated, so a failure here is reported as lack of memory and not as
  // an operand's error.
  if (!x_context.concat(t_right.gettextorempty(), m_space ? kKyConcatDelimiterSpace : kKyConcatDelimiterNone, false))
    return Fail(kKyErrorOutOfMemory, m_line, m_column);
  return true;
}

KyContains::KyContains() { m_rank = kKyPrecedenceRelation; }

// Looks for the right text inside the left one: "hello" contains "ell" is true. The right operand
// is evaluated first, into its own context, and is made owned before the left one runs. Changing
// that order would change the order of side effects in scripts.
bool KyContains::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  KyEvalContext t_right;
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right == nullptr || !m_right->eval(t_right)) return Fail(kKyErrorContainsRight, m_line, m_column);
  if (!OwnText(t_right)) return Fail(kKyErrorOutOfMemory, m_line, m_column);
  if (m_left == nullptr || !m_left->eval(x_context)) return Fail(kKyErrorContainsLeft, m_line, m_column);
  uint32_t t_offset;
  bool t_found =
      KyStringFind(t_right.gettextorempty(), x_context.gettextorempty(), t_offset, x_context.getcasesensitive());
  x_context.setboolean(t_found);
  return true;
}

KyAffixOperator::KyAffixOperator(bool p_at_end) : m_at_end(p_at_end) { m_rank = kKyPrecedenceRelation; }

// Takes the word "with" that must follow begins or ends, and leaves the cursor at the right
// operand for the caller to parse.
KyParseStatus KyAffixOperator::parse(KyScriptCursor &p_cursor, bool) {
  markposition(p_cursor);
  if (p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordWith) != kKyParseStatusNormal)
    return FailParse(kKyParseErrorNoWith, p_cursor);
  return kKyParseStatusNormal;
}

// Compares the right text with the start or the end of the left one. As in KyContains::eval the
// right operand runs first and is made owned, because evaluating the left one could change a
// variable it borrows from.
bool KyAffixOperator::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  KyEvalContext t_right;
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right == nullptr || !m_right->eval(t_right)) return Fail(kKyErrorBeginsRight, m_line, m_column);
  if (!OwnText(t_right)) return Fail(kKyErrorOutOfMemory, m_line, m_column);
  if (m_left == nullptr || !m_left->eval(x_context)) return Fail(kKyErrorBeginsLeft, m_line, m_column);
  KyStringSlice t_affix = t_right.gettextorempty();
  KyStringSlice t_text = x_context.gettextorempty();
  bool t_result;
  // An empty affix matches each text, the empty one included.
  if (t_affix.length == 0) {
    t_result = true;
  } else if (t_text.length < t_affix.length) {
    t_result = false;
  } else {
    // The length test above keeps this unsigned subtraction from wrapping. For "abcde" ends with
    // "de" the start is 5 - 2 = 3, and the two bytes from there are compared.
    uint32_t t_start = m_at_end ? t_text.length - t_affix.length : 0;
    t_result = SliceIsEqual(KyStringSliceMake(t_text.chars + t_start, t_affix.length), t_affix,
                            x_context.getcasesensitive());
  }
  x_context.setboolean(t_result);
  return true;
}

KyBegins::KyBegins() : KyAffixOperator(false) {}
KyEnds::KyEnds() : KyAffixOperator(true) {}

// ---------------------------------------------------------------------------
// Comparison

KyComparisonOperator::KyComparisonOperator(KyOperatorCode p_code) : m_code(p_code) {
  // Equality tests have a rank of their own, apart from the four ordering operators, so a mixed
  // expression groups by these two ranks.
  m_rank = p_code == kKyOperatorEqual || p_code == kKyOperatorNotEqual ? kKyPrecedenceEquality
                                                                       : kKyPrecedenceRelation;
}

// compareoperands evaluates both sides and reduces them to a sign: below zero when left comes
// first, zero when equal, above zero when it comes last. The operator code then only reads that
// sign.
bool KyComparisonOperator::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  // Tells compareoperands that just equal or unequal matters; the order is then tested against
  // zero alone.
  bool t_equality = m_code == kKyOperatorEqual || m_code == kKyOperatorNotEqual;
  int t_order;
  if (!compareoperands(x_context, t_order, t_equality)) {
    // Each operator has one code for a failure on either side, so the entry names the operator and
    // not which operand was at fault.
    uint16_t t_error;
    switch (m_code) {
      case kKyOperatorEqual:
        t_error = kKyErrorEqualOperand;
        break;
      case kKyOperatorNotEqual:
        t_error = kKyErrorNotEqualOperand;
        break;
      case kKyOperatorLessThan:
        t_error = kKyErrorLessThanOperand;
        break;
      case kKyOperatorLessThanEqual:
        t_error = kKyErrorLessThanEqualOperand;
        break;
      case kKyOperatorGreaterThan:
        t_error = kKyErrorGreaterThanOperand;
        break;
      default:
        t_error = kKyErrorGreaterThanEqualOperand;
        break;
    }
    return Fail(t_error, m_line, m_column);
  }
  bool t_result;
  // For 3 and 5 the order is negative, so less than, less than or equal and not equal hold, and
  // the other three do not. The default branch is greater than or equal.
  switch (m_code) {
    case kKyOperatorEqual:
      t_result = t_order == 0;
      break;
    case kKyOperatorNotEqual:
      t_result = t_order != 0;
      break;
    case kKyOperatorLessThan:
      t_result = t_order < 0;
      break;
    case kKyOperatorLessThanEqual:
      t_result = t_order <= 0;
      break;
    case kKyOperatorGreaterThan:
      t_result = t_order > 0;
      break;
    default:
      t_result = t_order >= 0;
      break;
  }
  x_context.setboolean(t_result);
  return true;
}

KyLessThan::KyLessThan() : KyComparisonOperator(kKyOperatorLessThan) {}
KyLessThanEqual::KyLessThanEqual() : KyComparisonOperator(kKyOperatorLessThanEqual) {}
KyGreaterThanEqual::KyGreaterThanEqual() : KyComparisonOperator(kKyOperatorGreaterThanEqual) {}
KyGreaterThan::KyGreaterThan() : KyComparisonOperator(kKyOperatorGreaterThan) {}
KyNotEqual::KyNotEqual() : KyComparisonOperator(kKyOperatorNotEqual) {}
KyEqual::KyEqual() : KyComparisonOperator(kKyOperatorEqual) {}

// ---------------------------------------------------------------------------
// is

KyIs::KyIs() : m_form(kKyIsFormIs), m_type(kKyIsTypeNone), m_chunk_type(kKyChunkTypeNone) {
  // The rank of a plain "is". parse may replace it once the words after "is" are known, so it is
  // final just after parse returns.
  m_rank = kKyPrecedenceEquality;
}

// Reads the words after "is" and settles the form, the type or the chunk type, which eval later
// dispatches on. A word that belongs to none of the phrases is put back as the start of the right
// operand. A normal status means that an operand still follows; operator complete means that the
// phrase has ended.
KyParseStatus KyIs::parse(KyScriptCursor &p_cursor, bool) {
  markposition(p_cursor);
  // The word "not" is optional: no match is fine, and just an error of the cursor fails the parse.
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeUnaryOperator, kKyOperatorNot);
  if (t_status == kKyParseStatusError) return FailParse(kKyParseErrorIsNoToken, p_cursor);
  bool t_not = t_status == kKyParseStatusNormal;
  m_form = t_not ? kKyIsFormNot : kKyIsFormIs;

  KyCharClass t_kind;
  // Something must follow "is", so the end of the script at this point is a parse error.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return FailParse(kKyParseErrorIsNoToken, p_cursor);

  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal) {
    if (t_entry->type == kKyTokenTypeIn) {
      m_form = t_not ? kKyIsFormNotIn : kKyIsFormIn;
      // "is in" ranks with the relations such as contains, while "is within" keeps the rank set by
      // the constructor.
      m_rank = kKyPrecedenceRelation;
    } else if (TokenIs(p_cursor, "within")) {
      m_form = t_not ? kKyIsFormNotWithin : kKyIsFormWithin;
    } else {
      // The word was a factor keyword but no part of this operator, for instance the start of a
      // function call, so the operand's parse must see it again.
      p_cursor.backup();
    }
    return kKyParseStatusNormal;
  }

  if (p_cursor.lookup(kKyKeywordClassIsType, t_entry) != kKyParseStatusNormal) {
    // Neither table knows the token, as in "x is 5": it is the operand itself.
    p_cursor.backup();
    return kKyParseStatusNormal;
  }

  // Code 0 marks the article and 1 marks "among"; the type words start at kKyIsTypeColor, which is
  // why the test below refuses smaller codes and with them "is a among".
  if (t_entry->which == 0) {  // "a", "an"
    if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal ||
        p_cursor.lookup(kKyKeywordClassIsType, t_entry) != kKyParseStatusNormal || t_entry->which < kKyIsTypeColor)
      return FailParse(kKyParseErrorIsType, p_cursor);
    m_type = static_cast<KyIsType>(t_entry->which);
    // This type is written as two words, so "string" has to follow before the phrase is complete.
    if (m_type == kKyIsTypeAscii &&
        (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal || !TokenIs(p_cursor, "string")))
      return FailParse(kKyParseErrorIsType, p_cursor);
    // There is no right operand in "x is a number", so the parser must not look for one.
    return kKyParseStatusOperatorComplete;
  }

  // A type word without its article, as in "x is integer", ends here as an error and is not read
  // as an operand.
  if (t_entry->which != 1) return FailParse(kKyParseErrorIsBadType, p_cursor);

  // "among": [the] plural chunk word or "keys" [of]
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusError)
    return FailParse(kKyParseErrorIsAmong, p_cursor);
  // After "among" a chunk word or "keys" is required; there is no putting back from here on, and
  // what does not fit is an error.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal ||
      p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal)
    return FailParse(kKyParseErrorIsAmong, p_cursor);
  if (t_entry->type == kKyTokenTypePluralChunk)
    m_chunk_type = static_cast<KyChunkType>(t_entry->which);
  else if (t_entry->type == kKyTokenTypeFunction && t_entry->which == kKyFunctionKeys)
    m_chunk_type = kKyChunkTypeKeys;
  else
    return FailParse(kKyParseErrorIsAmong, p_cursor);
  // Characters are looked for as a substring: "ell" is among the characters of "hello" because the
  // form becomes the same as "is in".
  if (m_chunk_type == kKyChunkTypeCharacter)
    m_form = t_not ? kKyIsFormNotIn : kKyIsFormIn;
  else
    m_form = t_not ? kKyIsFormNotAmong : kKyIsFormAmong;
  // The word "of" may be left out: no match is accepted.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOf) == kKyParseStatusError)
    return FailParse(kKyParseErrorIsAmong, p_cursor);

  if (m_chunk_type == kKyChunkTypeKeys) {
    // "the dragData" or "the clipboardData" is the board itself, not an
    // operand; anything else is given back whole.
    KyScriptCursor t_saved(p_cursor);
    if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusNormal &&
        p_cursor.nexttoken(t_kind) == kKyParseStatusNormal) {
      // Compared in lower case because the token buffer holds the lowered word.
      if (TokenIs(p_cursor, "dragdata")) {
        m_form = t_not ? kKyIsFormNotAmongDragData : kKyIsFormAmongDragData;
        return kKyParseStatusOperatorComplete;
      }
      if (TokenIs(p_cursor, "clipboarddata")) {
        m_form = t_not ? kKyIsFormNotAmongClipboardData : kKyIsFormAmongClipboardData;
        return kKyParseStatusOperatorComplete;
      }
    }
    // Gives back "the" together with the word after it, which one backup of a single token would
    // not do. In "the keys of the customKeys" the operand has to start at its own "the".
    p_cursor.copyposition(t_saved);
  }
  return kKyParseStatusNormal;
}

// Dispatches on what parse settled. The type is tested first because the type phrases leave m_form
// at plain is or is not, which would otherwise be taken for a comparison.
bool KyIs::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_type != kKyIsTypeNone) return evaltype(x_context);
  switch (m_form) {
    case kKyIsFormIs:
    case kKyIsFormNot: {
      int t_order;
      if (!compareoperands(x_context, t_order, true)) return Fail(kKyErrorIsCompare, m_line, m_column);
      // True when both tests agree: unequal operands under "is not" give false == false, hence
      // true.
      x_context.setboolean((t_order == 0) == (m_form == kKyIsFormIs));
      return true;
    }
    case kKyIsFormAmongDragData:
    case kKyIsFormNotAmongDragData:
    case kKyIsFormAmongClipboardData:
    case kKyIsFormNotAmongClipboardData:
      return evalboard(x_context);
    default:
      return evaltwooperands(x_context);
  }
}

// Evaluates the single operand and tests its value against m_type, then turns the answer round for
// "is not a".
bool KyIs::evaltype(KyEvalContext &x_context) {
  // The parser moves the one operand of "is a" to the right.
  KyExpression *t_operand = m_right != nullptr ? m_right.get() : m_left.get();
  if (t_operand == nullptr || !t_operand->eval(x_context)) return Fail(kKyErrorIsLeft, m_line, m_column);
  bool t_result = false;
  // Arrays are settled before a text is asked for. For the remaining types an array answers false,
  // as does an empty text, so "empty is not a number" is true.
  if (m_type == kKyIsTypeArray) {
    t_result = x_context.getformat() == kKyValueFormatArray;
  } else if (x_context.getformat() != kKyValueFormatArray) {
    KyStringSlice t_text = x_context.gettextorempty();
    if (t_text.length != 0) {
      switch (m_type) {
        case kKyIsTypeInteger:
          // A whole value counts however it is written: "3.0" equals its own floor and is an
          // integer, 3.5 has the floor 3 and is not.
          t_result = x_context.stringtonumber() && std::floor(x_context.getnumber()) == x_context.getnumber();
          break;
        case kKyIsTypeNumber:
          t_result = x_context.stringtonumber();
          break;
        case kKyIsTypeBoolean:
          // Case is ignored here whatever the script's case setting, so "TRUE" is a boolean.
          t_result = SliceIsEqual(t_text, KyStringSliceMake("true", 4), false) ||
                     SliceIsEqual(t_text, KyStringSliceMake("false", 5), false);
          break;
        case kKyIsTypePoint: {
          int16_t t_x, t_y;
          // Just the success of the parse matters; the coordinates are dropped, and so are those
          // of the rectangle below.
          t_result = KyPointParse(t_text, t_x, t_y);
          break;
        }
        case kKyIsTypeRectangle: {
          int16_t t_left, t_top, t_right, t_bottom;
          t_result = KyRectangleParse(t_text, t_left, t_top, t_right, t_bottom);
          break;
        }
        case kKyIsTypeAscii:
          t_result = true;
          for (uint32_t i = 0; i < t_text.length; i++) {
            // Without the cast a char may be signed, and a byte such as 0xE9 would be negative and
            // pass as below 128.
            if (static_cast<uint8_t>(t_text.chars[i]) >= 128) {
              t_result = false;
              break;
            }
          }
          break;
        case kKyIsTypeColor: {
          KyColor t_color = {};
          // Uses the screen's own colour parser, so a text is a colour here when that parser
          // accepts it.
          t_result = KyScreen::parsecolor(t_text, t_color, nullptr);
          break;
        }
        case kKyIsTypeDate:
          t_result = KySeam<KyDateServices>().isdate(x_context, t_text);
          break;
        default:
          return FailWithText(kKyErrorIsLeft, m_line, m_column, t_text);
      }
    }
  }
  // Unequal booleans act as an exclusive or: a failed test under "is not a" gives false != true,
  // which is true.
  x_context.setboolean(t_result != (m_form == kKyIsFormNot));
  return true;
}

// Handles in, within and among with their negations. The left operand ends up in x_context and the
// right one in a context of its own; the positive answer is found first and negated at the end.
bool KyIs::evaltwooperands(KyEvalContext &x_context) {
  if (m_left == nullptr || !m_left->eval(x_context)) return Fail(kKyErrorIsLeft, m_line, m_column);
  // t_left below is a slice of this text and is read after the right operand has run, so the
  // context has to own the bytes.
  if (!OwnText(x_context)) return Fail(kKyErrorOutOfMemory, m_line, m_column);
  KyEvalContext t_right;
  KyEvalContextCopySettings(t_right, x_context);
  if (m_right == nullptr || !m_right->eval(t_right)) return Fail(kKyErrorIsRight, m_line, m_column);

  KyStringSlice t_left = x_context.gettextorempty();
  bool t_case_sensitive = x_context.getcasesensitive();
  bool t_result = false;
  bool t_negated = false;
  switch (m_form) {
    case kKyIsFormNotIn:
      t_negated = true;
      [[fallthrough]];
    case kKyIsFormIn: {
      uint32_t t_offset;
      // The left text is the one searched for, the reverse of contains.
      t_result = KyStringFind(t_left, t_right.gettextorempty(), t_offset, t_case_sensitive);
      break;
    }
    case kKyIsFormNotWithin:
      t_negated = true;
      [[fallthrough]];
    case kKyIsFormWithin: {
      int16_t t_x, t_y, t_rect_left, t_rect_top, t_rect_right, t_rect_bottom;
      // An operand of the wrong shape is an error with its text attached, not a false answer.
      if (!KyPointParse(t_left, t_x, t_y)) return FailWithText(kKyErrorIsNotAPoint, m_line, m_column, t_left);
      KyStringSlice t_rect = t_right.gettextorempty();
      if (!KyRectangleParse(t_rect, t_rect_left, t_rect_top, t_rect_right, t_rect_bottom))
        return FailWithText(kKyErrorIsNotARectangle, m_line, m_column, t_rect);
      // Left and top belong to the rectangle, right and bottom do not. In 0,0,10,10 the point 0,0
      // is inside and 10,5 is outside, so rectangles that share an edge do not both hold a point
      // on it.
      t_result = t_x >= t_rect_left && t_x < t_rect_right && t_y >= t_rect_top && t_y < t_rect_bottom;
      break;
    }
    case kKyIsFormNotAmong:
      t_negated = true;
      [[fallthrough]];
    default:
      // Reached by among and, through the fall-through, by not among.
      t_result = evalamong(x_context, t_right);
      break;
  }
  x_context.setboolean(t_result != t_negated);
  return true;
}

// Answers whether the left text is one of the chunks, tokens or keys of the right value. The
// caller applies the negation, so the answer is always the positive one.
bool KyIs::evalamong(KyEvalContext &x_context, KyEvalContext &p_right) {
  KyStringSlice t_left = x_context.gettextorempty();
  bool t_case_sensitive = x_context.getcasesensitive();

  if (m_chunk_type == kKyChunkTypeKeys) {
    // Keys need an array on the right. A value without one has no keys, so the answer is false and
    // no error is raised.
    KyVariableValue *t_value = p_right.getarray();
    KyArray *t_array = t_value != nullptr ? t_value->getarray() : nullptr;
    return t_array != nullptr && t_array->lookup(t_left, t_case_sensitive, false) != nullptr;
  }

  KyStringSlice t_text = p_right.gettextorempty();
  if (m_chunk_type == kKyChunkTypeToken) {
    // The text is tokenized as script; a lexical error in it (an open
    // quote) only ends the search and is no parse error of the script
    // that runs.
    KyScriptCursor t_cursor(t_text);
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    bool t_found = false;
    KyCharClass t_kind;
    // Walks across line ends and stops at the first match, at the end of the text or at a lexical
    // error. The comparison ignores case here, whatever the script's setting.
    while (!t_found && t_cursor.nexttokenanyline(t_kind) == kKyParseStatusNormal)
      t_found = SliceIsEqual(t_cursor.gettoken(), t_left, false);
    return t_found;
  }

  // Empty lines and items are found by their delimiters. With a comma, "a,,b", ",a" and "a," each
  // hold an empty item, while "a,b" does not.
  if ((m_chunk_type == kKyChunkTypeLine || m_chunk_type == kKyChunkTypeItem) && t_left.length == 0 &&
      t_text.length != 0) {
    // An empty chunk: the text begins or ends with a delimiter, or holds two
    // in a row.
    char t_delimiter =
        m_chunk_type == kKyChunkTypeLine ? x_context.getlinedelimiter() : x_context.getitemdelimiter();
    if (t_text.chars[0] == t_delimiter || t_text.chars[t_text.length - 1] == t_delimiter) return true;
    // Starts at 1 because each step also looks at the byte before.
    for (uint32_t i = 1; i < t_text.length; i++)
      if (t_text.chars[i] == t_delimiter && t_text.chars[i - 1] == t_delimiter) return true;
    return false;
  }

  uint32_t t_offset;
  KyChunkOffset(x_context, t_text, true, m_chunk_type, t_offset);
  // The offset is 0 when no chunk matches, so a position found is nonzero.
  return t_offset != 0;
}

// Tests whether the named kind of data is on the drag or the clipboard board. The board was fixed
// by parse, so the single operand is the name of the data type.
bool KyIs::evalboard(KyEvalContext &x_context) {
  KyExpression *t_operand = m_right != nullptr ? m_right.get() : m_left.get();
  if (t_operand == nullptr || !t_operand->eval(x_context)) return Fail(kKyErrorIsLeft, m_line, m_column);
  bool t_drag = m_form == kKyIsFormAmongDragData || m_form == kKyIsFormNotAmongDragData;
  // The cast gives both branches of the choice the same pointer type.
  KyTransferData *t_board = t_drag ? static_cast<KyTransferData *>(Kydragdata) : Kyclipboarddata;
  KyTransferType t_type = KyTransferTypeFromName(x_context.gettextorempty());
  // styledText is never stored: it is there when styles can be had.
  if (t_type == kKyTransferTypeStyledText) t_type = kKyTransferTypeStyles;
  // No board or an unknown type name counts as not among, so the negated forms answer true then.
  // Both tests come before the board is asked.
  bool t_among = t_board != nullptr && t_type != kKyTransferTypeNone && t_board->contains(t_type, true);
  bool t_not = m_form == kKyIsFormNotAmongDragData || m_form == kKyIsFormNotAmongClipboardData;
  x_context.setboolean(t_among != t_not);
  return true;
}

// ---------------------------------------------------------------------------
// there is

KyThere::KyThere() : m_form(kKyIsFormIs), m_kind(kKyThereKindObject) { m_rank = kKyPrecedencePrefix; }

// Reads "there is", an optional "not", an optional article and then either a kind word with a name
// expression or an object reference. Both ways end as operator complete, since the node takes its
// operand itself.
KyParseStatus KyThere::parse(KyScriptCursor &p_cursor, bool) {
  markposition(p_cursor);
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeBinaryOperator, kKyOperatorIs) != kKyParseStatusNormal)
    return FailParse(kKyParseErrorThereNoIs, p_cursor);
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeUnaryOperator, kKyOperatorNot);
  if (t_status == kKyParseStatusNormal) m_form = kKyIsFormNot;
  // Skips an article if there is one. The status then carries an error from either optional word
  // into the one test below.
  if (t_status != kKyParseStatusError) t_status = p_cursor.skiptoken(kKyKeywordClassIsType, kKyTokenTypePlain, 0);
  KyCharClass t_kind;
  if (t_status == kKyParseStatusError || p_cursor.nexttoken(t_kind) != kKyParseStatusNormal)
    return FailParse(kKyParseErrorThereObject, p_cursor);

  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassThere, t_entry) == kKyParseStatusNormal) {
    m_kind = static_cast<KyThereKind>(t_entry->which);
    std::unique_ptr<KyExpression> t_name;
    // The name is parsed here and stored as the right operand, which eval reads for processes,
    // files and folders.
    if (p_cursor.parseexpression(true, false, t_name) != kKyParseStatusNormal)
      return FailParse(kKyParseErrorThereName, p_cursor);
    m_right = std::move(t_name);
    return kKyParseStatusOperatorComplete;
  }

  // The word is no kind keyword, so it begins the object reference and must be read again by the
  // chunk's parse.
  p_cursor.backup();
  m_kind = kKyThereKindObject;
  // The object reference is a chunk expression; until chunks are built in
  // the factory makes none and the phrase cannot be parsed.
  m_chunk = KyNewChunkExpression();
  if (m_chunk == nullptr || m_chunk->parse(p_cursor, false) != kKyParseStatusNormal)
    return FailParse(kKyParseErrorThereObject, p_cursor);
  // The node holds an operand, so nothing after it is taken for one.
  m_right = KyMakeOwned<KyExpression>();
  if (m_right == nullptr) return FailParse(kKyParseErrorThereObject, p_cursor);
  return kKyParseStatusOperatorComplete;
}

// An object is looked up through its chunk; for the other kinds the name is evaluated and then
// checked as a process or on disk. Each path compares its finding with the "not" form in the same
// way.
bool KyThere::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  if (m_kind == kKyThereKindObject) {
    // The chunk comes from KyNewChunkExpression. A reference that finds
    // nothing is an answer, not an error of the script.
    if (m_chunk == nullptr) return Fail(kKyErrorThereName, m_line, m_column);
    // Covers this block alone, so errors of the name expression in the other kinds are still
    // reported.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    // Both the status and the pointer are tested, so a lookup that succeeds without an object
    // counts as not found.
    bool t_found =
        static_cast<KyChunk *>(m_chunk.get())->getobject(x_context, t_object, t_part, true) != 0 && t_object != nullptr;
    x_context.setboolean(t_found != (m_form == kKyIsFormNot));
    return true;
  }
  if (m_right == nullptr || !m_right->eval(x_context)) return Fail(kKyErrorThereName, m_line, m_column);
  if (m_kind == kKyThereKindProcess) {
    // Permission is checked before the process lookup, so a script without it gets an error and
    // learns nothing about running processes.
    if (!KySecureModeIsAllowed(kKySecurityProcess)) return Fail(kKyErrorProcessDisallowed, m_line, m_column);
    uint16_t t_index;
    bool t_open = KyProcessFind(x_context.gettextorempty(), t_index);
    x_context.setboolean(t_open != (m_form == kKyIsFormNot));
    return true;
  }
  // The check is given the position and no error is added here, unlike for processes. It has to
  // stay ahead of the file test.
  if (!KySecureModeCheckDisk(m_line, m_column)) return false;
  // The file test takes a C string, so the value is asked for in that form; a null result fails
  // under the name's error code.
  const char *t_path = x_context.getcstring();
  if (t_path == nullptr) return Fail(kKyErrorThereName, m_line, m_column);
  // A url is tested as a folder of that name.
  bool t_exists = KySystemFileExists(t_path, m_kind == kKyThereKindFile);
  x_context.setboolean(t_exists != (m_form == kKyIsFormNot));
  return true;
}

// ---------------------------------------------------------------------------
// The factory

std::unique_ptr<KyExpression> KyNewOperatorNode(KyOperatorCode p_code) {
  // Maps an operator code to a new node. Classes that share an implementation, such as the
  // arithmetic ones, set their code and rank in their constructors, so nothing more is needed
  // here. A new operator needs a case of its own, or it falls to the default.
  switch (p_code) {
    case kKyOperatorGrouping:
      return KyMakeOwned<KyGrouping>();
    case kKyOperatorNot:
      return KyMakeOwned<KyNot>();
    case kKyOperatorBitNot:
      return KyMakeOwned<KyBitNot>();
    case kKyOperatorPow:
      return KyMakeOwned<KyPow>();
    case kKyOperatorThere:
      return KyMakeOwned<KyThere>();
    case kKyOperatorTimes:
      return KyMakeOwned<KyTimes>();
    case kKyOperatorOver:
      return KyMakeOwned<KyOver>();
    case kKyOperatorDiv:
      return KyMakeOwned<KyDiv>();
    case kKyOperatorMod:
      return KyMakeOwned<KyMod>();
    case kKyOperatorPlus:
      return KyMakeOwned<KyPlus>();
    case kKyOperatorMinus:
      return KyMakeOwned<KyMinus>();
    case kKyOperatorConcat:
      return KyMakeOwned<KyConcat>();
    case kKyOperatorConcatSpace:
      return KyMakeOwned<KyConcatSpace>();
    case kKyOperatorLessThan:
      return KyMakeOwned<KyLessThan>();
    case kKyOperatorLessThanEqual:
      return KyMakeOwned<KyLessThanEqual>();
    case kKyOperatorGreaterThanEqual:
      return KyMakeOwned<KyGreaterThanEqual>();
    case kKyOperatorGreaterThan:
      return KyMakeOwned<KyGreaterThan>();
    case kKyOperatorContains:
      return KyMakeOwned<KyContains>();
    case kKyOperatorNotEqual:
      return KyMakeOwned<KyNotEqual>();
    case kKyOperatorEqual:
      return KyMakeOwned<KyEqual>();
    case kKyOperatorIs:
      return KyMakeOwned<KyIs>();
    case kKyOperatorBitAnd:
      return KyMakeOwned<KyBitAnd>();
    case kKyOperatorBitXor:
      return KyMakeOwned<KyBitXor>();
    case kKyOperatorBitOr:
      return KyMakeOwned<KyBitOr>();
    case kKyOperatorAnd:
      return KyMakeOwned<KyAnd>();
    case kKyOperatorOr:
      return KyMakeOwned<KyOr>();
    case kKyOperatorWrap:
      return KyMakeOwned<KyWrap>();
    case kKyOperatorBegins:
      return KyMakeOwned<KyBegins>();
    case kKyOperatorEnds:
      return KyMakeOwned<KyEnds>();
    default:
      // A code without a case yields a plain KyExpression and not null.
      return KyMakeOwned<KyExpression>();
  }
}

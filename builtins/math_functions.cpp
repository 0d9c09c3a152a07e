// The math and statistics functions.
#include "builtins/math_functions.h"

#include <cerrno>
#include <cmath>
#include <limits>

#include "builtins/digest.h"
#include "builtins/statement_classes.h"
#include "core/array.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/number_text.h"
#include "core/text_utils.h"
#include "core/variable_value.h"
#include "platform/host/charclass.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "services/system.h"

namespace {

// The kind selects both the argument parser in parse and the evaluator in eval. A new kind needs a
// case in eval, which otherwise returns false, and one in parse unless it takes a single argument.
enum Kind : uint8_t {
  kChecked,
  kAbs,
  kTrunc,
  kAtan2,
  kAnnuity,
  kCompound,
  kRound,
  kStatRound,
  kRandom,
  kMd5,
  kSha1,
  kMatrixMultiply,
  kTranspose,
};

// One function: its kind, parse error, the error of its (first) argument,
// of its second argument or of the computation, and for the checked ones
// the computation.
struct MathRow {
  KyFunctionCode code;
  Kind kind;
  uint16_t parse_error;
  // What the three errors mean depends on the kind. A checked function uses error_a for its
  // argument and error_b for the computation, while atan2 uses error_a and error_b for its two
  // arguments and error_c for the computation.
  uint16_t error_a;
  uint16_t error_b;
  uint16_t error_c;
  // Null for every kind but kChecked; evalchecked calls it without a test.
  double (*compute)(double);
};

// A quotient of natural logarithms can differ in the last bit from std::log2, and the same holds
// for Log10 below. Swapping in the library function could change results that scripts compare or
// truncate.
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log(x) / std::log(10.0); }
double Exp10(double x) { return std::pow(10.0, x); }
double Exp(double x) { return std::exp(x); }
// e to the x, minus 1, computed in one step. For tiny x, std::exp(x) - 1 would lose most of its
// digits, since the exponential rounds to a value next to 1.
double Exp1(double x) { return std::expm1(x); }
double Exp2(double x) { return std::exp2(x); }
double Ln(double x) { return std::log(x); }
// The logarithm of 1 + x, the inverse of Exp1, and accurate near 0 for the same reason.
double Ln1(double x) { return std::log1p(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Cos(double x) { return std::cos(x); }
double Sin(double x) { return std::sin(x); }
double Tan(double x) { return std::tan(x); }

// One row for each function code. KyMathFunctionsRegister walks this table, so adding a row also
// registers the function.
const MathRow kRows[] = {
    {kKyFunctionAcos, kChecked, 5, 6, 7, 0, Acos},
    {kKyFunctionAsin, kChecked, 18, 26, 27, 0, Asin},
    {kKyFunctionAtan, kChecked, 23, 34, 35, 0, Atan},
    {kKyFunctionCos, kChecked, 64, 129, 130, 0, Cos},
    {kKyFunctionSin, kChecked, 382, 548, 549, 0, Sin},
    {kKyFunctionTan, kChecked, 415, 588, 589, 0, Tan},
    {kKyFunctionExp, kChecked, 120, 195, 196, 0, Exp},
    {kKyFunctionExp1, kChecked, 100, 184, 185, 0, Exp1},
    {kKyFunctionExp2, kChecked, 101, 186, 187, 0, Exp2},
    {kKyFunctionExp10, kChecked, 99, 182, 183, 0, Exp10},
    {kKyFunctionLn, kChecked, 215, 286, 287, 0, Ln},
    {kKyFunctionLn1, kChecked, 214, 284, 285, 0, Ln1},
    {kKyFunctionLog2, kChecked, 225, 293, 294, 0, Log2},
    {kKyFunctionLog10, kChecked, 224, 291, 292, 0, Log10},
    {kKyFunctionSqrt, kChecked, 387, 554, 555, 0, Sqrt},
    {kKyFunctionAbs, kAbs, 3, 3, 0, 0, nullptr},
    {kKyFunctionTrunc, kTrunc, 424, 602, 0, 0, nullptr},
    // atan2 has no parse error of its own; it shares atan's.
    {kKyFunctionAtan2, kAtan2, 23, 31, 32, 33, nullptr},
    {kKyFunctionAnnuity, kAnnuity, 10, 19, 18, 0, nullptr},
    {kKyFunctionCompound, kCompound, 55, 113, 112, 0, nullptr},
    {kKyFunctionRound, kRound, 354, 516, 516, 0, nullptr},
    {kKyFunctionStatRound, kStatRound, 354, 516, 516, 0, nullptr},
    {kKyFunctionRandom, kRandom, 304, 469, 0, 0, nullptr},
    {kKyFunctionMd5Digest, kMd5, 241, 308, 0, 0, nullptr},
    {kKyFunctionSha1Digest, kSha1, 498, 718, 0, 0, nullptr},
    {kKyFunctionMatrixMultiply, kMatrixMultiply, 238, 304, 305, 0, nullptr},
    {kKyFunctionTranspose, kTranspose, 423, 600, 601, 0, nullptr},
};

const MathRow &RowOf(KyFunctionCode p_code) {
  for (const MathRow &t_row : kRows)
    if (t_row.code == p_code) return t_row;
  // The fallback keeps the returned reference valid for a code without a row. Codes registered
  // from kRows always find their own.
  return kRows[0];
}

// The statistics functions: code, parse error, execution error.
struct StatisticsRow {
  KyFunctionCode code;
  uint16_t parse_error;
  uint16_t error;
};

const StatisticsRow kStatisticsRows[] = {
    {kKyFunctionArithmeticMean, 24, 36},   {kKyFunctionAverageDeviation, 525, 790},
    {kKyFunctionGeometricMean, 526, 791},  {kKyFunctionHarmonicMean, 527, 792},
    {kKyFunctionMax, 239, 306},            {kKyFunctionMedian, 243, 309},
    {kKyFunctionMin, 245, 316},            {kKyFunctionPopStdDev, 528, 793},
    {kKyFunctionPopulationVariance, 529, 794}, {kKyFunctionSampleStandardDeviation, 400, 574},
    {kKyFunctionSampleVariance, 530, 795}, {kKyFunctionSum, 408, 584},
};

// Works as RowOf does, with the first row as the fallback.
const StatisticsRow &StatisticsRowOf(KyFunctionCode p_code) {
  for (const StatisticsRow &t_row : kStatisticsRows)
    if (t_row.code == p_code) return t_row;
  return kStatisticsRows[0];
}

// The first is for a parameter that fails to evaluate or gives no number, the second for a piece
// of a comma list that is no number; the second error carries the text of the piece.
constexpr uint16_t kErrorStatisticsValue = 220;
constexpr uint16_t kErrorStatisticsPiece = 222;

void AddParseErrorAt(uint16_t p_code, uint16_t p_line, uint16_t p_column) {
  // Without an error list the parse error is dropped, and the caller still returns its error
  // status.
  if (Kyparseerrors != nullptr) Kyparseerrors->addsimple(p_code, p_line, p_column);
}

// The C library reports domain and range errors through errno; the engine's
// own error number is cleared with it so the check sees only this call.
void ClearErrorNumbers() {
  // Library calls do not reset errno on success, so a value left by earlier work would make a good
  // result look failed.
  KySystemSetErrno(0);
  errno = 0;
}

bool ErrorNumberSet() { return errno != 0 || KySystemGetErrno() != 0; }

// 10.000000000000002, the double just above 10: rounding to places scales
// by its powers, which keeps the results the scripts were written against.
constexpr double kRoundBase = 10.000000000000002;

// Without places the scale is exactly 1, so the value is neither scaled up nor down. Negative
// places round left of the decimal point: -2 gives a scale of about 0.01, so 1234 becomes 12.34,
// then 12, then about 1200.
double RoundScale(bool p_has_places, double p_places) { return p_has_places ? std::pow(kRoundBase, p_places) : 1.0; }

}  // namespace

double KyMathRound(double p_value, bool p_has_places, double p_places) {
  double t_scale = RoundScale(p_has_places, p_places);
  double c = p_value * t_scale;
  // Halves go away from zero: 2.5 becomes floor(3.0) = 3 and -2.5 becomes ceil(-3.0) = -3. A
  // single floor(c + 0.5) would turn -2.5 into -2.
  double t_rounded = c < 0 ? std::ceil(c - 0.5) : std::floor(c + 0.5);
  return t_rounded / t_scale;
}

double KyMathStatRound(double p_value, bool p_has_places, double p_places) {
  double t_scale = RoundScale(p_has_places, p_places);
  double c = p_value * t_scale;
  double t_rounded;
  if (c >= 0) {
    double e = c + 0.5;
    // Halves go to the even neighbour. For 2.5, e is 3.0, an odd whole number, so 1 is taken off
    // and the result is 2. For 3.5, e is 4.0 and stays 4. For 2.6, e is 3.1, whose remainder is
    // not exactly 1, so floor gives 3.
    t_rounded = std::fmod(e, 2.0) == 1.0 ? e - 1.0 : std::floor(e);
  } else {
    double e = c - 0.5;
    // Mirrors the positive branch. fmod keeps the sign of its first argument, hence the test
    // against -1: -2.5 gives e = -3.0 and the result -2.
    t_rounded = std::fmod(e, 2.0) == -1.0 ? e + 1.0 : std::ceil(e);
  }
  return t_rounded / t_scale;
}

// ---------------------------------------------------------------------------
// One or two arguments

void KyMathFunction::addownparseerror(KyScriptCursor &p_cursor) const {
  // The matrix functions report at the cursor, where parsing stopped. The others report at the
  // function word, so parse must restore the position before calling this.
  const MathRow &t_row = RowOf(m_code);
  if (t_row.kind == kMatrixMultiply || t_row.kind == kTranspose)
    KyParseErrorAdd(t_row.parse_error, p_cursor);
  else
    AddParseErrorAt(t_row.parse_error, m_line, m_column);
}

KyParseStatus KyMathFunction::parse(KyScriptCursor &p_cursor, bool p_the) {
  markposition(p_cursor);
  // Saved because the argument parsers below overwrite m_line and m_column.
  uint16_t t_line = m_line, t_column = m_column;
  const MathRow &t_row = RowOf(m_code);
  KyParseStatus t_status;
  switch (t_row.kind) {
    case kAtan2:
    case kAnnuity:
    case kCompound:
    case kMatrixMultiply:
      t_status = parsetwoparams(p_cursor, m_first, m_second);
      break;
    case kRound:
    case kStatRound:
      t_status = parseoneortwoparams(p_cursor, m_first, m_second, p_the);
      break;
    default:
      t_status = parseoneparam(p_cursor, m_first, p_the);
      break;
  }
  // The argument parsers record their own position; errors and evaluation
  // stay at the function word.
  setposition(t_line, t_column);
  if (t_status == kKyParseStatusNormal) return kKyParseStatusNormal;
  // Drops an argument that was parsed before the failure, so no half-filled function remains.
  m_first.reset();
  m_second.reset();
  addownparseerror(p_cursor);
  return kKyParseStatusError;
}

// Adds no error of its own, because the right code depends on the function and on which argument
// failed. On false, r_number is left unset, and a missing argument counts as a failure.
bool KyMathFunction::evalnumber(KyExpression *p_argument, KyEvalContext &x_context, double &r_number) {
  if (p_argument == nullptr || !p_argument->eval(x_context) || !x_context.ensurenumber()) return false;
  r_number = x_context.getnumber();
  return true;
}

bool KyMathFunction::eval(KyEvalContext &x_context) {
  // Arguments can be nested functions that come back through here, so the stack is checked before
  // anything is evaluated.
  if (stackexhausted()) return false;
  switch (RowOf(m_code).kind) {
    case kChecked:
      return evalchecked(x_context);
    case kAbs:
    case kTrunc: {
      double t_x;
      if (!evalnumber(m_first.get(), x_context, t_x)) {
        adderror(RowOf(m_code).error_a);
        return false;
      }
      // trunc drops the fraction toward zero, so -2.7 gives -2, where floor would give -3.
      x_context.setnumber(RowOf(m_code).kind == kAbs ? std::fabs(t_x) : std::trunc(t_x));
      return true;
    }
    case kAtan2:
    case kAnnuity:
    case kCompound:
      return evaltwo(x_context);
    case kRound:
    case kStatRound:
      return evalround(x_context);
    case kRandom:
      return evalrandom(x_context);
    case kMd5:
    case kSha1:
      return evaldigest(x_context);
    case kMatrixMultiply:
      return evalmatrixmultiply(x_context);
    case kTranspose:
      return evaltranspose(x_context);
  }
  return false;
}

bool KyMathFunction::evalchecked(KyEvalContext &x_context) {
  const MathRow &t_row = RowOf(m_code);
  double t_x;
  if (!evalnumber(m_first.get(), x_context, t_x)) {
    adderror(t_row.error_a);
    return false;
  }
  // Must come after the argument is evaluated, since evaluating it may itself set the error
  // numbers, and directly before the computation.
  ClearErrorNumbers();
  double t_result = t_row.compute(t_x);
  // The NaN test also catches a domain error, such as the square root of -1, where the library
  // leaves errno alone.
  if (ErrorNumberSet() || std::isnan(t_result)) {
    adderror(t_row.error_b);
    return false;
  }
  x_context.setnumber(t_result);
  return true;
}

bool KyMathFunction::evaltwo(KyEvalContext &x_context) {
  const MathRow &t_row = RowOf(m_code);
  double t_first, t_second;
  // The arguments are evaluated left to right, and a failure in the first leaves the second
  // unevaluated.
  if (!evalnumber(m_first.get(), x_context, t_first)) {
    adderror(t_row.error_a);
    return false;
  }
  if (!evalnumber(m_second.get(), x_context, t_second)) {
    adderror(t_row.error_b);
    return false;
  }
  switch (t_row.kind) {
    case kAtan2: {
      ClearErrorNumbers();
      // The first argument is y and the second x, the order of std::atan2, so the signs of both
      // choose the quadrant: atan2(1, -1) is three quarters of pi.
      double t_result = std::atan2(t_first, t_second);
      if (ErrorNumberSet() || std::isnan(t_result)) {
        adderror(t_row.error_c);
        return false;
      }
      x_context.setnumber(t_result);
      return true;
    }
    case kAnnuity:
      // A rate of 0 gives a value that is no number, and no error.
      x_context.setnumber((1.0 - std::pow(1.0 + t_first, -t_second)) / t_first);
      return true;
    default:
      // Compound is the growth of 1 over the periods: a rate of 0.1 over 2 periods gives 1.1
      // squared, about 1.21. The annuity above gives (1 - 1 / 1.21) / 0.1, about 1.736, for the
      // same arguments.
      x_context.setnumber(std::pow(1.0 + t_first, t_second));
      return true;
  }
}

bool KyMathFunction::evalround(KyEvalContext &x_context) {
  const MathRow &t_row = RowOf(m_code);
  double t_x, t_places = 0;
  if (!evalnumber(m_first.get(), x_context, t_x) ||
      (m_second != nullptr && !evalnumber(m_second.get(), x_context, t_places))) {
    adderror(t_row.error_a);
    return false;
  }
  // The presence of the second argument decides, not its value. An explicit 0 gives the same
  // result, since any scale base to the power 0 is 1.
  bool t_has_places = m_second != nullptr;
  x_context.setnumber(t_row.kind == kRound ? KyMathRound(t_x, t_has_places, t_places)
                                           : KyMathStatRound(t_x, t_has_places, t_places));
  return true;
}

bool KyMathFunction::evalrandom(KyEvalContext &x_context) {
  double t_n;
  if (!evalnumber(m_first.get(), x_context, t_n)) {
    adderror(RowOf(m_code).error_a);
    return false;
  }
  // The limit is rounded to a whole number, halves upward: 0.5 becomes 1 and passes, 0.4 becomes 0
  // and fails.
  double t_limit = std::floor(t_n + 0.5);
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too. The upper bound is 2 to the power 32, itself excluded.
  if (!(t_limit >= 1) || t_limit >= 4294967296.0) {
    adderror(RowOf(m_code).error_a);
    return false;
  }
  // Maps a fraction to a whole number starting at 1. With a limit of 6, a fraction of 0.5 gives
  // floor(3.0) + 1 = 4.
  x_context.setnumber(std::floor(KyRandomNext() * t_limit) + 1);
  return true;
}

bool KyMathFunction::evaldigest(KyEvalContext &x_context) {
  const MathRow &t_row = RowOf(m_code);
  if (m_first == nullptr || !m_first->eval(x_context)) {
    adderror(t_row.error_a);
    return false;
  }
  // An array is digested as empty text, not refused.
  KyStringSlice t_text = x_context.getformat() == kKyValueFormatArray ? KyStringSliceMake("", 0)
                                                                      : x_context.gettextorempty();
  // Sized for SHA-1, the longer digest; MD5 fills only the first 16 bytes, which is why t_size
  // goes along.
  uint8_t t_digest[20];
  uint32_t t_size;
  if (t_row.kind == kMd5) {
    KyMd5Context t_state;
    KyMd5Init(t_state);
    KyMd5UpdateAll(t_state, t_text.chars, t_text.length);
    KyMd5Final(t_state, t_digest);
    t_size = 16;
  } else {
    KySha1Context t_state;
    KySha1Init(t_state);
    KySha1Update(t_state, t_text.chars, t_text.length);
    KySha1Final(t_state, t_digest);
    t_size = 20;
  }
  // The result is the raw digest bytes, not hexadecimal text. It can hold zero bytes, so it is
  // copied by length.
  if (!x_context.copybytes(t_digest, t_size)) {
    adderror(t_row.error_a);
    return false;
  }
  return true;
}

bool KyMathFunction::evalmatrixmultiply(KyEvalContext &x_context) {
  const MathRow &t_row = RowOf(m_code);
  // Each argument in a context of its own, which owns its array.
  KyEvalContext t_values[2];
  KyExpression *t_arguments[2] = {m_first.get(), m_second.get()};
  for (int i = 0; i < 2; i++) {
    KyEvalContextCopySettings(t_values[i], x_context);
    if (t_arguments[i] == nullptr || !t_arguments[i]->eval(t_values[i])) {
      adderror(t_row.error_a);
      return false;
    }
    bool t_array = t_values[i].getformat() == kKyValueFormatArray;
    // Empty passes as an argument without an array and is sorted out below; other values that are
    // no array are an error.
    if (!t_array && !t_values[i].isempty()) {
      adderror(t_row.error_a);
      return false;
    }
    if (t_array && !t_values[i].ownarray()) {
      adderror(t_row.error_a);
      return false;
    }
  }
  KyVariableValue *a = t_values[0].getarray(), *b = t_values[1].getarray();
  // Two empty arguments give an empty result. One empty and one array fall through to the error
  // below.
  if (a == nullptr && b == nullptr) {
    x_context.clear();
    return true;
  }
  KyVariableValue *t_result;
  if (a == nullptr || b == nullptr || !KyVariableValueCreate(t_result)) {
    adderror(t_row.error_b);
    return false;
  }
  if (!t_result->matrixmultiply(x_context, *a, *b)) {
    // Until setarray hands it over, the result belongs to this function and must be freed on
    // failure.
    KyVariableValueFree(t_result);
    adderror(t_row.error_b);
    return false;
  }
  x_context.setarray(t_result, true);
  return true;
}

bool KyMathFunction::evaltranspose(KyEvalContext &x_context) {
  const MathRow &t_row = RowOf(m_code);
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, x_context);
  if (m_first == nullptr || !m_first->eval(t_value)) {
    adderror(t_row.error_a);
    return false;
  }
  KyVariableValue *t_source = t_value.getarray();
  // A value without an array, plain text included, gives an empty result and no error.
  if (t_source == nullptr) {
    x_context.clear();
    return true;
  }
  KyVariableValue *t_result;
  if (!KyVariableValueCreate(t_result)) {
    adderror(t_row.error_b);
    return false;
  }
  if (!t_result->transpose(*t_source)) {
    KyVariableValueFree(t_result);
    adderror(t_row.error_b);
    return false;
  }
  x_context.setarray(t_result, true);
  return true;
}

// ---------------------------------------------------------------------------
// List statistics

namespace {

// Feeds every value of the parameters to the accumulator. False after the
// errors 220 or 222 (the function's own is the caller's).
//
// The median's records were sized by a first pass; a parameter that runs
// script may give more values the second time, which must not write past
// them (p_capacity).
bool StatisticsValues(int p_function, KyParameter *p_parameters, KyEvalContext &x_context, uint32_t &x_count,
                      double &x_accumulator, double p_reference, KySortRecord *x_records, uint32_t p_capacity) {
  if (p_parameters == nullptr) return true;
  // The median is bounded even without records. If the first pass counted no values, x_records is
  // null and p_capacity is 0, so a value appearing now must stop here.
  bool t_bounded = x_records != nullptr || p_function == kKyStatisticsMedian;
  // Several parameters are one number each. A single parameter may instead be an array or a comma
  // list, handled further down.
  if (p_parameters->getnext() != nullptr) {
    for (KyParameter *t_parameter = p_parameters; t_parameter != nullptr; t_parameter = t_parameter->getnext()) {
      KyEvalContext t_value;
      KyEvalContextCopySettings(t_value, x_context);
      if (!t_parameter->eval(t_value) || !t_value.ensurenumber()) {
        KyExecErrorAdd(kErrorStatisticsValue, t_parameter->getline(), t_parameter->getcolumn());
        return false;
      }
      if (t_bounded && x_count >= p_capacity) return false;
      KyStatisticsAccumulate(p_function, x_count, x_accumulator, t_value.getnumber(), p_reference, x_records);
    }
    return true;
  }
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, x_context);
  if (!p_parameters->eval(t_value)) {
    KyExecErrorAdd(kErrorStatisticsValue, p_parameters->getline(), p_parameters->getcolumn());
    return false;
  }
  KyVariableValue *t_array = t_value.getarray();
  if (t_array != nullptr) {
    // An array is checked as a whole before any element is added. x_count is still 0 on this path,
    // so the subtraction cannot wrap.
    if (t_bounded && t_array->getarray()->getcount() > p_capacity - x_count) return false;
    if (!t_array->getarray()->accumulate(p_function, x_count, x_accumulator, p_reference, x_records, x_context)) {
      KyExecErrorAdd(kErrorStatisticsValue, p_parameters->getline(), p_parameters->getcolumn());
      return false;
    }
    return true;
  }
  if (!t_value.ensurestring()) return false;
  KyStringSlice t_text = t_value.getstring();
  const char *p = t_text.chars, *t_end = t_text.chars + t_text.length;
  while (p < t_end && KyCharIsSpace(static_cast<uint8_t>(*p))) p++;
  // Empty text or only spaces means no values at all, unlike an empty piece between commas, which
  // counts as 0.
  if (p == t_end) return true;
  for (;;) {
    const char *t_piece_end = p;
    while (t_piece_end < t_end && *t_piece_end != ',') t_piece_end++;
    double t_number = 0;
    KyStringSlice t_piece = KyStringSliceMake(p, static_cast<uint32_t>(t_piece_end - p));
    // An empty piece skips the parser and keeps 0. So "1,,3" holds 1, 0 and 3, and "1,2," holds 1,
    // 2 and a final 0.
    if (t_piece.length != 0 && !KyNumberParseReal(t_piece, t_number, x_context.getconvertoctals())) {
      KyExecErrorAdd(kErrorStatisticsPiece, p_parameters->getline(), p_parameters->getcolumn(), t_piece);
      return false;
    }
    if (t_bounded && x_count >= p_capacity) return false;
    KyStatisticsAccumulate(p_function, x_count, x_accumulator, t_number, p_reference, x_records);
    // Ends only when a piece reaches the end of the text. After a trailing comma the loop runs
    // once more and adds the empty last piece.
    if (t_piece_end == t_end) return true;
    p = t_piece_end + 1;
    while (p < t_end && KyCharIsSpace(static_cast<uint8_t>(*p))) p++;
  }
}

}  // namespace

// Works in up to two passes over the parameters. Some functions first need the average or the
// count of the same values, found by calling this function again, so their parameters are
// evaluated twice. The pass below then feeds the values to an accumulator, and the switch turns
// that into the result.
bool KyListStatistics(int p_function, uint16_t p_error, KyParameter *p_parameters, KyEvalContext &x_context) {
  double t_reference = 0;
  KySortRecord *t_records = nullptr;
  switch (p_function) {
    case kKyStatisticsAverageDeviation:
    case kKyStatisticsPopulationStandardDeviation:
    case kKyStatisticsPopulationVariance:
    case kKyStatisticsStandardDeviation:
    case kKyStatisticsVariance:
      // The average comes back through x_context and becomes the reference value that the
      // accumulator receives with each number.
      if (!KyListStatistics(kKyStatisticsAverage, p_error, p_parameters, x_context)) return false;
      t_reference = x_context.getnumber();
      break;
    case kKyStatisticsGeometricMean:
    case kKyStatisticsMedian:
      if (!KyListStatistics(kKyStatisticsCounting, p_error, p_parameters, x_context)) return false;
      t_reference = x_context.getnumber();
      // The count sizes the median's records. With no values nothing is allocated, and t_records
      // stays null.
      if (p_function == kKyStatisticsMedian && t_reference >= 1 &&
          !KyMemoryNewArray(static_cast<uint32_t>(t_reference), t_records))
        return false;
      break;
    default:
      break;
  }
  uint32_t t_count = 0;
  double t_accumulator = 0;
  uint32_t t_capacity = p_function == kKyStatisticsMedian ? static_cast<uint32_t>(t_reference) : 0;
  bool t_ok = StatisticsValues(p_function, p_parameters, x_context, t_count, t_accumulator, t_reference, t_records,
                               t_capacity);
  // The values may have grown the block; it is owned from here.
  KyOwnedBlock<KySortRecord> t_owned_records(t_records);
  if (!t_ok) return false;
  double t_result = t_accumulator;
  // Guards the divisions below: with no values n would be 0. Functions without a case of their
  // own, such as the sum, keep the accumulator as their result.
  if (t_count != 0) {
    double n = static_cast<double>(t_count);
    switch (p_function) {
      case kKyStatisticsCounting:
        t_result = n;
        break;
      case kKyStatisticsAverage:
      case kKyStatisticsAverageDeviation:
      case kKyStatisticsPopulationVariance:
        t_result = t_accumulator / n;
        break;
      case kKyStatisticsHarmonicMean:
        t_result = n / t_accumulator;
        break;
      case kKyStatisticsMedian:
        if (!KySortRecords(t_records, t_count, kKySortAscending, kKySortTypeNumeric)) return false;
        // The middle of the sorted values, or the mean of the two middle ones. For 1, 3, 9 it is
        // index 1, so 3; for 1, 3, 5, 9 it is indexes 1 and 2, so (3 + 5) / 2 = 4.
        t_result = t_count % 2 == 1 ? t_records[t_count / 2].number
                                    : (t_records[t_count / 2 - 1].number + t_records[t_count / 2].number) / 2;
        break;
      case kKyStatisticsPopulationStandardDeviation:
        t_result = std::sqrt(t_accumulator / n);
        break;
      case kKyStatisticsStandardDeviation:
        // The sample forms divide by n - 1, the population forms by n. An accumulator of 8 over 3
        // values gives a sample variance of 4, so a deviation of 2, against a population variance
        // of about 2.67.
        t_result = std::sqrt(t_accumulator / (n - 1));
        break;
      case kKyStatisticsVariance:
        t_result = t_accumulator / (n - 1);
        break;
      default:
        break;
    }
  } else if (p_function == kKyStatisticsCounting) {
    t_result = 0;
  }
  t_owned_records.reset();
  x_context.setnumber(t_result);
  return true;
}

KyParseStatus KyListStatisticsFunction::parse(KyScriptCursor &p_cursor, bool p_the) {
  markposition(p_cursor);
  uint16_t t_line = m_line, t_column = m_column;
  // These functions need a parameter list in parentheses, so the form with "the" is refused before
  // anything is parsed.
  KyParseStatus t_status = p_the ? kKyParseStatusError : parseparameterlist(p_cursor, m_parameters);
  setposition(t_line, t_column);
  if (t_status == kKyParseStatusNormal) return kKyParseStatusNormal;
  m_parameters.reset();
  AddParseErrorAt(StatisticsRowOf(m_code).parse_error, m_line, m_column);
  return kKyParseStatusError;
}

bool KyListStatisticsFunction::eval(KyEvalContext &x_context) {
  if (stackexhausted()) return false;
  const StatisticsRow &t_row = StatisticsRowOf(m_code);
  // The function code itself is passed as the statistics number, so the kKyStatistics values must
  // equal the matching function codes.
  if (!KyListStatistics(static_cast<int>(m_code), t_row.error, m_parameters.get(), x_context)) {
    // Added after any error from the values, so the report names both the bad value and the
    // function it was given to.
    adderror(t_row.error);
    return false;
  }
  return true;
}

void KyMathFunctionsRegister() {
  // Each code of a table gets the same class; the code kept in m_code leads back to the row at
  // parse and evaluation time.
  for (const MathRow &t_row : kRows) KyRegisterFunction(t_row.code, KyFunctionMake<KyMathFunction>);
  for (const StatisticsRow &t_row : kStatisticsRows)
    KyRegisterFunction(t_row.code, KyFunctionMake<KyListStatisticsFunction>);
}

// The math and statistics functions: trigonometry, logarithms and powers
// (checked against the C library's error number, so domain and range
// errors are script errors), abs, trunc, annuity and compound, round and
// statRound, random, the MD5 and SHA-1 digests, matrixMultiply and
// transpose, and the list statistics (average, median, sum and the rest).
//
// One class serves every function of one argument shape; the code picks
// the computation and the errors from the tables in math_functions.cpp.
// Results are left as numbers (the digests as raw bytes, the matrices as
// arrays). Nothing here may be built with -ffast-math: the rounding rules
// and the errno checks rely on exact IEEE doubles.
//
// Main thread only.
#ifndef KY_BUILTINS_MATH_FUNCTIONS_H
#define KY_BUILTINS_MATH_FUNCTIONS_H

#include <cstdint>
#include <memory>

#include "builtins/functions.h"
#include "script/expression.h"
#include "script/keyword_codes.h"

class KyParameter;

// Functions of one or two expressions: the checked and unchecked math,
// atan2, annuity, compound, round, statRound, random, the digests and the
// matrices.
class KyMathFunction : public KyFunction {
 public:
  explicit KyMathFunction(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;

 private:
  // An argument as a number into r_number; false when it fails or is none.
  bool evalnumber(KyExpression *p_argument, KyEvalContext &x_context, double &r_number);
  bool evalchecked(KyEvalContext &x_context);
  bool evaltwo(KyEvalContext &x_context);
  bool evalround(KyEvalContext &x_context);
  bool evalrandom(KyEvalContext &x_context);
  bool evaldigest(KyEvalContext &x_context);
  bool evalmatrixmultiply(KyEvalContext &x_context);
  bool evaltranspose(KyEvalContext &x_context);
  void addownparseerror(KyScriptCursor &p_cursor) const;

  std::unique_ptr<KyExpression> m_first;
  std::unique_ptr<KyExpression> m_second;
};

// The list statistics, one routine driven by the function code.
class KyListStatisticsFunction : public KyFunction {
 public:
  explicit KyListStatisticsFunction(KyFunctionCode p_code) : KyFunction(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyParameter> m_parameters;
};

// The statistics routine: the value of p_function (a KyStatisticsFunction
// code) over the parameters into the context. False after the errors.
bool KyListStatistics(int p_function, uint16_t p_error, KyParameter *p_parameters, KyEvalContext &x_context);

// round and statRound of one value with an optional number of places.
double KyMathRound(double p_value, bool p_has_places, double p_places);
double KyMathStatRound(double p_value, bool p_has_places, double p_places);

void KyMathFunctionsRegister();

#endif

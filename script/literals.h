// The leaf expressions the expression parser makes itself: numbers as
// written, quoted strings and unquoted words, and the built-in constants.
// Their parse only records the position; their values borrow the text they
// hold, which lives as long as the tree.
#ifndef KY_SCRIPT_LITERALS_H
#define KY_SCRIPT_LITERALS_H

#include <cstdint>

#include "core/string_slice.h"
#include "script/expression.h"

struct KyName;

// A number as written: the text and its value. The value evaluates together
// with the text, so "1.50" keeps its text; a value equal to the no-number
// marker evaluates to the text alone.
class KyNumberLiteral : public KyExpression {
 public:
  // Retains the name.
  KyNumberLiteral(KyName *p_text, double p_value);
  ~KyNumberLiteral() override;
  bool eval(KyEvalContext &x_context) override;
  bool canrunscript() const override { return false; }
  bool peekable() override { return m_value != kKyNoNumber; }
  bool peeknumber(KyEvalContext &, double &r_number) override {
    r_number = m_value;
    return m_value != kKyNoNumber;
  }

  KyName *getname() const { return m_text; }
  double getvalue() const { return m_value; }

 private:
  KyName *m_text;
  double m_value;
};

// A quoted string, an unquoted word, or the value of a script or handler
// constant: evaluates to the name's text.
class KyLiteral : public KyExpression {
 public:
  // Retains the name (null reads as empty).
  explicit KyLiteral(KyName *p_name);
  ~KyLiteral() override;
  bool eval(KyEvalContext &x_context) override;
  bool canrunscript() const override { return false; }

  KyName *getname() const { return m_name; }

 private:
  KyName *m_name;
};

// A built-in constant: text over the constant table (one NUL byte for
// "null") and a number, the no-number marker for text-only constants.
class KyConstantLiteral : public KyExpression {
 public:
  KyConstantLiteral(const KyStringSlice &p_text, double p_number);
  bool eval(KyEvalContext &x_context) override;
  bool canrunscript() const override { return false; }

  const KyStringSlice &gettext() const { return m_text; }
  double getnumber() const { return m_number; }

 private:
  KyStringSlice m_text;
  double m_number;
};

#endif
